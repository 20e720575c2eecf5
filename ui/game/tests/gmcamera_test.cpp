// The game camera's state: the controller kind the modes choose, the
// follow camera framing its subject, the first-person lock, the focus
// agent's fade, shakes, buffs and refused input. Agents and the character
// are a small table; the ground is flat.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/textapi.h"
#include "ui/game/gmcamera.h"

namespace {

struct FakeAgent {
    Coord3f position;
    Coord2f facing;
    float height;
};

std::map<uint32_t, FakeAgent> s_agents;
std::vector<std::pair<uint32_t, int>> s_alphas;
std::vector<bool> s_inside;
uint32_t s_focus;
uint32_t s_map;
float s_random = 0.5f;
Coord2f s_look{1, 0};
uint32_t s_partner;
struct CineFrame {
    Coord3f eye, target;
    float fov;
    uint32_t flags;
};
std::vector<CineFrame> s_cine;  // one per step, front first
std::vector<uint32_t> s_budgets;
uint32_t s_status;

GmCamWorld FakeWorld() {
    GmCamWorld w;
    w.validate = [](uint32_t a) { return s_agents.count(a) != 0; };
    w.position = [](uint32_t a, Coord3f* out) {
        auto it = s_agents.find(a);
        if (it == s_agents.end())
            return false;
        *out = it->second.position;
        return true;
    };
    w.facing = [](uint32_t a, Coord2f* out) {
        auto it = s_agents.find(a);
        if (it == s_agents.end())
            return false;
        *out = it->second.facing;
        return true;
    };
    w.height = [](uint32_t a) { return s_agents.count(a) ? s_agents[a].height : 0.0f; };
    w.status = [](uint32_t) { return s_status; };
    w.focusAgent = [] { return s_focus; };
    w.setAlpha = [](uint32_t a, uint8_t alpha) { s_alphas.push_back({a, alpha}); };
    w.setCameraInside = [](bool inside) { s_inside.push_back(inside); };
    w.lookDirection = [](Coord2f* out) {
        *out = s_look;
        return true;
    };
    w.setLookDirection = [](const Coord2f& d) { s_look = d; };
    w.mapId = [] { return s_map; };
    w.random = [] { return s_random; };
    w.markerPosition = [](uint32_t marker, Coord3f* out) {
        *out = Coord3f{(float)marker * 100.0f, 50.0f, 0.0f};
        return true;
    };
    w.partner = [] { return s_partner; };
    w.cinematicStep = [](float, Coord3f* eye, Coord3f* target, float* fov, uint32_t* flags) {
        if (s_cine.empty())
            return false;
        *eye = s_cine.front().eye;
        *target = s_cine.front().target;
        *fov = s_cine.front().fov;
        *flags = s_cine.front().flags;
        s_cine.erase(s_cine.begin());
        return true;
    };
    w.setTerrainBudget = [](uint32_t level) { s_budgets.push_back(level); };
    w.agentsInRect = [](const MathRect& r, uint32_t, std::vector<uint32_t>* out) {
        for (const auto& [id, a] : s_agents) {
            if (a.position.x >= r.x0 && a.position.x <= r.x1 && a.position.y >= r.y0 && a.position.y <= r.y1)
                out->push_back(id);
        }
    };
    w.teamToken = [](uint32_t agent) { return agent < 100 ? 1u : 2u; };
    return w;
}

class GmCameraTest : public testing::Test {
protected:
    void SetUp() override {
        s_agents.clear();
        s_agents[7] = FakeAgent{{1000, 2000, 0}, {1, 0}, 100};
        s_alphas.clear();
        s_inside.clear();
        s_focus = 7;
        s_map = 1;
        s_random = 0.5f;
        s_look = Coord2f{1, 0};
        s_partner = 0;
        s_cine.clear();
        s_budgets.clear();
        s_status = 0;
        GmCamSetWorld(FakeWorld());
        GmCamSetGround(GmCamGround{});
        GmCamSetFov(75.0f);
        GmCamSetRotationSpeed(1.0f);
        GmCamConstruct();
        GmCamReset();
    }
    void TearDown() override {
        GmCamReset();
        GmCamSetWorld(GmCamWorld{});
    }
    // One frame; false when no view came out.
    bool Frame(float dt, Coord3f* eye = nullptr, Coord3f* target = nullptr) {
        Coord3f e{NAN, NAN, NAN}, t{NAN, NAN, NAN};
        float fov = NAN;
        GmCamUpdate(dt, &e, &t, &fov);
        if (eye)
            *eye = e;
        if (target)
            *target = t;
        return !std::isnan(fov);
    }
};

TEST_F(GmCameraTest, ModesChooseTheControllerKindByPriority) {
    struct Case {
        std::vector<uint32_t> modes;
        int kind;
    } cases[] = {
        {{}, 0},
        {{GM_CAMMODE_FREE_FLIGHT, GM_CAMMODE_CINEMATIC}, 3},
        {{GM_CAMMODE_CINEMATIC, GM_CAMMODE_DEATH}, 1},
        {{GM_CAMMODE_DEATH, GM_CAMMODE_WALK}, 2},
        {{GM_CAMMODE_OVERVIEW, GM_CAMMODE_OBSERVE}, 8},
        {{GM_CAMMODE_OBSERVE, GM_CAMMODE_PAIR}, 7},
        {{GM_CAMMODE_PAIR, GM_CAMMODE_HOLD_WALK}, 9},
        {{GM_CAMMODE_HOLD_WALK, GM_CAMMODE_STEER}, 6},
        {{GM_CAMMODE_STEER, GM_CAMMODE_WALK}, 4},
        {{GM_CAMMODE_WALK, GM_CAMMODE_MOUSE_LOOK, GM_CAMMODE_OUTPOST}, 5},
        {{GM_CAMMODE_MOUSE_LOOK, GM_CAMMODE_OUTPOST}, 0},
    };
    for (const Case& c : cases) {
        GmCamReset();
        GmCamSetAgent(7);
        for (uint32_t m : c.modes)
            GmCamSetMode(m, 1);
        EXPECT_EQ(GmCamGetControllerKind(), c.kind) << c.modes.size() << " modes, first " << c.modes[0];
        for (uint32_t m : c.modes)
            EXPECT_EQ(GmCamGetMode(m), 1u);
    }
    // Clearing free flight hands over to the cut-scene camera.
    GmCamReset();
    GmCamSetAgent(7);
    GmCamSetMode(GM_CAMMODE_FREE_FLIGHT, 1);
    GmCamSetMode(GM_CAMMODE_CINEMATIC, 1);
    GmCamSetMode(GM_CAMMODE_FREE_FLIGHT, 0);
    EXPECT_EQ(GmCamGetControllerKind(), 1);
}

TEST_F(GmCameraTest, ObserversWithoutSubjectOrMarkerHaveNoCameraAndNoView) {
    GmCamSetMode(GM_CAMMODE_OBSERVE, 1);
    EXPECT_EQ(GmCamGetControllerKind(), -1);
    Coord3f eye{1, 2, 3};
    float fov = 9;
    GmCamUpdate(0.1f, &eye, &eye, &fov);
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(fov, 9.0f);
    // Mode 5 or 9 alone creates nothing either.
    GmCamReset();
    GmCamSetMode(GM_CAMMODE_MOUSE_LOOK, 1);
    GmCamSetMode(GM_CAMMODE_OUTPOST, 1);
    EXPECT_EQ(GmCamGetControllerKind(), -1);
    // An agent the view does not know gives a follow camera without a view.
    GmCamSetAgent(99);
    EXPECT_EQ(GmCamGetControllerKind(), 0);
    EXPECT_FALSE(Frame(0.1f));
}

TEST_F(GmCameraTest, FollowCameraLooksTheWayTheCharacterFaces) {
    const float PI = 3.14159265f;
    struct Case {
        Coord2f facing;
        float yaw;
    } cases[] = {{{1, 0}, 0.0f}, {{-1, 0}, PI}, {{0, 1}, PI / 2}, {{0, -1}, -PI / 2}};
    for (const Case& c : cases) {
        GmCamReset();
        s_agents[7].facing = c.facing;
        GmCamSetAgent(7);
        Coord3f eye, target;
        ASSERT_TRUE(Frame(1.0f, &eye, &target));
        // Chest high: 92 percent of the height over the feet.
        EXPECT_FLOAT_EQ(target.x, 1000.0f);
        EXPECT_FLOAT_EQ(target.y, 2000.0f);
        EXPECT_FLOAT_EQ(target.z, -92.0f);
        float d = 400.0f, p = 0.224f;
        EXPECT_NEAR(eye.x, 1000.0f - d * std::cos(p) * std::cos(c.yaw), 1e-2) << c.yaw;
        EXPECT_NEAR(eye.y, 2000.0f - d * std::cos(p) * std::sin(c.yaw), 1e-2) << c.yaw;
        EXPECT_NEAR(eye.z, -92.0f - d * std::sin(p), 1e-2) << c.yaw;
        Coord3f dir = GmCamGetDirection(false);
        EXPECT_NEAR(std::atan2(dir.y, dir.x), c.yaw, 1e-4);
    }
}

TEST_F(GmCameraTest, FocusFollowsBuffsAndStatusAndBuffsCarryToTheNextCamera) {
    // The subject stands at (1000, 2000, 0), 100 tall, facing +x. Each buff
    // is added under the other walking camera first, so the camera checked
    // only knows it from the table replayed when it is made.
    struct Case {
        const char* name;
        uint32_t mode;  // the camera checked: 0 follow, else hold-to-walk
        uint32_t skill;
        uint32_t status;
        Coord3f focus;
    } cases[] = {
        {"chest high", 0, 0, 0, {1000, 2000, -92}},
        {"status 0x2000: a third of the height", 0, 0, 0x2000, {1000, 2000, -33}},
        {"status 0x2000 is the follow camera's only", GM_CAMMODE_HOLD_WALK, 0, 0x2000, {1000, 2000, -92}},
        {"buff 3401: 80 over the feet", 0, GM_CAM_SKILL_LOW_FOCUS, 0, {1000, 2000, -80}},
        {"buff 2504: 180 up, 150 ahead", 0, GM_CAM_SKILL_HIGH_VIEW, 0, {1150, 2000, -180}},
        {"buff 3401 replayed into hold-to-walk", GM_CAMMODE_HOLD_WALK, GM_CAM_SKILL_LOW_FOCUS, 0, {1000, 2000, -80}},
    };
    for (const Case& c : cases) {
        GmCamReset();
        s_status = c.status;
        GmCamSetAgent(7);
        if (c.mode == 0)
            GmCamSetMode(GM_CAMMODE_HOLD_WALK, 1);
        if (c.skill)
            GmCamOnBuffAdded(c.skill, 0, 40);
        GmCamSetMode(GM_CAMMODE_HOLD_WALK, c.mode ? 1 : 0);
        EXPECT_EQ(GmCamGetControllerKind(), c.mode ? 6 : 0) << c.name;
        Coord3f eye, target;
        ASSERT_TRUE(Frame(1.0f, &eye, &target)) << c.name;
        EXPECT_NEAR(target.x, c.focus.x, 1e-2) << c.name;
        EXPECT_NEAR(target.y, c.focus.y, 1e-2) << c.name;
        EXPECT_NEAR(target.z, c.focus.z, 1e-2) << c.name;
    }
}

TEST_F(GmCameraTest, SteeringIgnoresRotationWhileLookingAtAnotherAgent) {
    s_agents[8] = FakeAgent{{1000, 2500, 0}, {1, 0}, 100};
    GmCamSetAgent(7);
    GmCamSetMode(GM_CAMMODE_STEER, 1);
    ASSERT_EQ(GmCamGetControllerKind(), 4);
    ASSERT_TRUE(Frame(1.0f));
    GmCamParams* p = GmCamGetParams();
    // Alone: only the goal turns, the camera follows in its own time.
    float yaw = p->yaw, goal = p->goalYaw;
    GmCamRotate(GM_CAM_ROTATE, -100.0f, 0.0f);
    EXPECT_NEAR(p->goalYaw, goal + 0.13962634f, 1e-5);
    EXPECT_EQ(p->yaw, yaw);
    // Looking at agent 8 (due +y): the mouse does nothing, the goal turns
    // toward it.
    GmCamSetLookAtAgent(8);
    ASSERT_EQ(GmCamGetControllerKind(), 4);
    ASSERT_TRUE(Frame(0.1f));
    goal = p->goalYaw;
    EXPECT_NEAR(goal, 3.14159265f / 2, 1e-5);
    GmCamRotate(GM_CAM_ROTATE, -100.0f, 50.0f);
    EXPECT_EQ(p->goalYaw, goal);
}

TEST_F(GmCameraTest, WalkingCameraDriftsBackTo275UntilThePlayerZoomsOrSelects) {
    GmCamSetAgent(7);
    GmCamSetMode(GM_CAMMODE_WALK, 1);
    ASSERT_EQ(GmCamGetControllerKind(), 5);
    GmCamParams* p = GmCamGetParams();
    ASSERT_FLOAT_EQ(p->goalDistance, 400.0f);
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FLOAT_EQ(p->goalDistance, 395.0f);  // 5 a second
    p->goalDistance = 277.0f;
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FLOAT_EQ(p->goalDistance, 275.0f);  // not past 275
    p->goalDistance = 400.0f;
    GmCamNoteSelect();  // a selection in the last minute stops it
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FLOAT_EQ(p->goalDistance, 400.0f);
}

TEST_F(GmCameraTest, WheelIntoFirstPersonAndOut) {
    GmCamSetAgent(7);
    ASSERT_TRUE(Frame(1.0f));
    for (int i = 0; i < 4; ++i)
        GmCamZoom(1.0f);  // 400 - 4 x 93.75 = 25
    EXPECT_FLOAT_EQ(GmCamGetParams()->goalDistance, 25.0f);
    EXPECT_TRUE(GmCamGetFirstPerson()->lock);
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FLOAT_EQ(GmCamGetParams()->distance, 2.0f);
    GmCamZoom(1.0f);  // closer is ignored while locked
    EXPECT_FLOAT_EQ(GmCamGetParams()->goalDistance, 2.0f);
    // Two notches out drain again; three quick ones release.
    GmCamZoom(-1.0f);
    GmCamZoom(-1.0f);
    ASSERT_TRUE(Frame(0.1f));
    EXPECT_TRUE(GmCamGetFirstPerson()->lock);
    EXPECT_NEAR(GmCamGetFirstPerson()->release, 2.0f - 0.05f, 1e-5);
    GmCamZoom(-1.0f);
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FALSE(GmCamGetFirstPerson()->lock);
    EXPECT_FLOAT_EQ(GmCamGetParams()->distance, 25.0f);

    // With buff 2504 the camera never gets that close.
    GmCamReset();
    GmCamSetAgent(7);
    GmCamOnBuffAdded(GM_CAM_SKILL_HIGH_VIEW, 0, 55);
    ASSERT_TRUE(Frame(1.0f));
    for (int i = 0; i < 6; ++i)
        GmCamZoom(1.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->goalDistance, 400.0f);
    EXPECT_FALSE(GmCamGetFirstPerson()->lock);
}

TEST_F(GmCameraTest, FocusAgentFadesAsTheEyeComesClose) {
    struct Case {
        float distance;
        uint32_t agent;
        int alpha;
    } cases[] = {{70.0f, 0, 255}, {61.0f, 7, 153}, {55.0f, 7, 0}, {65.0f, 0, 255}};
    GmCamSetAgent(7);
    for (const Case& c : cases) {
        GmCamParams* p = GmCamGetParams();
        p->goalDistance = p->distance = c.distance;
        s_alphas.clear();
        s_inside.clear();
        ASSERT_TRUE(Frame(1.0f));
        EXPECT_EQ(GmCamGetFadedAgent(), c.agent) << c.distance;
        EXPECT_EQ(GmCamGetFadedAlpha(), c.alpha) << c.distance;
        if (c.agent) {
            ASSERT_FALSE(s_alphas.empty());
            EXPECT_EQ(s_alphas.back(), (std::pair<uint32_t, int>{7, c.alpha}));
            ASSERT_FALSE(s_inside.empty());
            EXPECT_EQ(s_inside.back(), c.alpha == 0);
        }
    }
    // Back out of range: the agent is opaque again and the eye outside.
    EXPECT_EQ(s_alphas, (std::vector<std::pair<uint32_t, int>>{{7, 255}}));
    EXPECT_EQ(s_inside, std::vector<bool>{false});
}

TEST_F(GmCameraTest, ShakesMoveEyeAndTargetOnlyWhileTheyLast) {
    GmCamSetAgent(7);
    Coord3f eye0, target0, eye, target;
    ASSERT_TRUE(Frame(1.0f, &eye0, &target0));
    s_random = 0.75f;
    GmCamJitter(10.0f, 0.25f);
    ASSERT_TRUE(Frame(0.0f, &eye, &target));
    EXPECT_NEAR(eye.x - eye0.x, 2.5f, 1e-3);
    EXPECT_NEAR(target.z - target0.z, 2.5f, 1e-3);
    ASSERT_TRUE(Frame(0.5f, &eye, &target));
    EXPECT_NEAR(eye.x, eye0.x, 1e-3);
    // A smooth shake runs from its middle offset: all offsets equal here.
    GmCamShake(8.0f, 0.1f, 1.0f);
    ASSERT_TRUE(Frame(0.05f, &eye, &target));
    EXPECT_NEAR(target.x - target0.x, 2.0f, 1e-3);
    // A period far shorter than the frame does not spin.
    // Periods so short that the frame's phase step overflows to infinity
    // leave a finite view as well.
    for (float period : {1e-30f, 1e-45f}) {
        GmCamShake(8.0f, period, 1.0f);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(Frame(0.05f, &eye, &target));
            EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.z) && std::isfinite(target.y)) << period;
        }
    }
}

TEST_F(GmCameraTest, ViewStraightDownRepeatsTheLastOne) {
    GmCamSetAgent(7);
    Coord3f eye0, target0;
    ASSERT_TRUE(Frame(1.0f, &eye0, &target0));
    GmCamParams* p = GmCamGetParams();
    p->eye.current = Coord3f{p->target.current.x, p->target.current.y, -800};
    Coord3f eye, target;
    float fov;
    GmCamGetView(&eye, &target, &fov);
    EXPECT_EQ(eye.x, eye0.x);
    EXPECT_EQ(eye.z, eye0.z);
    EXPECT_EQ(target.z, target0.z);
    EXPECT_FLOAT_EQ(fov, 75.0f * 3.14159265f / 180.0f);
}

TEST_F(GmCameraTest, PairedSkillsOnArenaMapsOnly) {
    GmCamSetAgent(7);
    GmCamOnBuffAdded(2320, 0, 1);
    EXPECT_EQ(GmCamGetMode(GM_CAMMODE_PAIR), 0u);
    GmCamOnBuffRemoved(1);
    s_map = 687;
    GmCamOnBuffAdded(2320, 0, 2);
    EXPECT_EQ(GmCamGetMode(GM_CAMMODE_PAIR), 1u);
    EXPECT_EQ(GmCamGetControllerKind(), 9);
    GmCamOnBuffRemoved(12345);  // not held: nothing
    EXPECT_EQ(GmCamGetMode(GM_CAMMODE_PAIR), 1u);
    EXPECT_TRUE(GmCamHasBuffSkill(2320));
    GmCamOnBuffRemoved(2);
    EXPECT_EQ(GmCamGetMode(GM_CAMMODE_PAIR), 0u);
    EXPECT_FALSE(GmCamHasBuffSkill(2320));
    EXPECT_EQ(GmCamGetControllerKind(), 0);
}

TEST_F(GmCameraTest, DeathCameraOrbitsUntilThePlayerTakesOver) {
    GmCamSetAgent(7);
    ASSERT_TRUE(Frame(1.0f));
    GmCamSetMode(GM_CAMMODE_DEATH, 1);
    EXPECT_EQ(GmCamGetControllerKind(), 2);
    float yaw0 = GmCamGetParams()->goalYaw;
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_NEAR(std::fabs(GmCamGetParams()->goalYaw - yaw0), 0.04f, 1e-5);
    EXPECT_FLOAT_EQ(GmCamGetParams()->minDistance, 150.0f);
    GmCamZoom(1.0f);
    EXPECT_EQ(GmCamGetParams()->solveMode, 1u);
    float yaw1 = GmCamGetParams()->goalYaw;
    // A mode that leaves the kind alone keeps this controller, stopped.
    GmCamSetMode(GM_CAMMODE_MOUSE_LOOK, 1);
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FLOAT_EQ(GmCamGetParams()->goalYaw, yaw1);
    GmCamSetMode(GM_CAMMODE_DEATH, 0);
    EXPECT_FLOAT_EQ(GmCamGetParams()->minDistance, 25.0f);

    // The orbit turns from the camera's yaw (0 here) toward the body's
    // facing the shorter way round.
    struct Case {
        Coord2f facing;
        float turn;
    } cases[] = {{{0, 1}, 0.04f}, {{0, -1}, -0.04f}, {{-1, 0.05f}, 0.04f}, {{-1, -0.05f}, -0.04f}};
    for (const Case& c : cases) {
        GmCamReset();
        s_agents[7].facing = Coord2f{1, 0};
        GmCamSetAgent(7);
        ASSERT_TRUE(Frame(1.0f));
        s_agents[7].facing = c.facing;
        GmCamSetMode(GM_CAMMODE_DEATH, 1);
        float before = GmCamGetParams()->goalYaw;
        ASSERT_TRUE(Frame(1.0f));
        EXPECT_NEAR(GmCamGetParams()->goalYaw - before, c.turn, 1e-5) << c.facing.x << "," << c.facing.y;
    }
}

TEST_F(GmCameraTest, RotationTurnsTheCharacterUnlessFreeLook) {
    GmCamSetAgent(7);
    ASSERT_TRUE(Frame(1.0f));
    GmCamRotate(GM_CAM_ROTATE, -1000.0f, 0.0f);  // 80 degrees left
    EXPECT_NEAR(GmCamGetParams()->goalYaw, 1.3962634f, 1e-5);
    EXPECT_NEAR(std::atan2(s_look.y, s_look.x), 1.3962634f, 1e-5);
    EXPECT_EQ(GmCamGetParams()->cameraInputTimer, 0.0f);
    GmCamSetFreeLook(true);
    GmCamRotate(GM_CAM_ROTATE, 1000.0f, 0.0f);
    EXPECT_NEAR(GmCamGetParams()->goalYaw, 0.0f, 1e-5);
    EXPECT_NEAR(std::atan2(s_look.y, s_look.x), 1.3962634f, 1e-5);
    // Inverted: the vertical axis turns the other way.
    GmCamSetInvertY(true);
    float pitch = GmCamGetParams()->goalPitch;
    GmCamRotate(GM_CAM_ROTATE, 0.0f, 100.0f);
    EXPECT_NEAR(GmCamGetParams()->goalPitch, pitch + 0.13962634f, 1e-5);
}

TEST_F(GmCameraTest, RefusedInputNeverReachesTheView) {
    GmCamSetAgent(7);
    Coord3f eye0, eye;
    ASSERT_TRUE(Frame(1.0f, &eye0));
    GmCamRotate(GM_CAM_ROTATE, NAN, 1.0f);
    GmCamZoom(INFINITY);
    GmCamSetRotateVelocity(NAN, 0.0f);
    GmCamShake(NAN, 1.0f, 1.0f);
    GmCamJitter(1.0f, INFINITY);
    EXPECT_FALSE(Frame(NAN));
    EXPECT_FALSE(Frame(-1.0f));
    ASSERT_TRUE(Frame(0.0f, &eye));
    EXPECT_EQ(eye.x, eye0.x);
    EXPECT_EQ(eye.z, eye0.z);
    s_agents[7].position.x = NAN;
    EXPECT_FALSE(Frame(0.1f));

    struct FovCase {
        float degrees, expect;
    } fovs[] = {{60.0f, 60.0f}, {0.0f, 60.0f}, {NAN, 60.0f}, {-5.0f, 60.0f}, {180.0f, 60.0f}, {90.0f, 90.0f}};
    for (const FovCase& c : fovs) {
        GmCamSetFov(c.degrees);
        EXPECT_NEAR(GmCamGetFovTunable(), c.expect * 3.14159265f / 180.0f, 1e-6) << c.degrees;
    }
    GmCamSetRotationSpeed(0.0f);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 0.001f);
}

TEST_F(GmCameraTest, EyeForYawStandsBehindThePoint) {
    Coord3f target;
    Coord3f eye = GmCamGetEyeForYaw(Coord3f{10, 20, 0}, 0.0f, &target);
    EXPECT_FLOAT_EQ(target.z, -80.0f);
    EXPECT_NEAR(eye.x, 10.0f - 400.0f * std::cos(0.224f), 1e-3);
    EXPECT_NEAR(eye.y, 20.0f, 1e-3);
    EXPECT_NEAR(eye.z, -80.0f - 400.0f * std::sin(0.224f), 1e-3);
    // Standing under a bridge: the eye is placed from the terrain, not
    // from what stands over it.
    GmCamGround ground;
    ground.altitude = [](float, float) { return -500.0f; };
    ground.terrainAltitude = [](float, float) { return -30.0f; };
    GmCamSetGround(ground);
    GmCamGetEyeForYaw(Coord3f{10, 20, 0}, 0.0f, &target);
    EXPECT_FLOAT_EQ(target.z, -110.0f);
    GmCamSetGround(GmCamGround{});
}

TEST_F(GmCameraTest, CutSceneCutsBlendsAndHandsBack) {
    GmCamSetAgent(7);
    GmCamSetMode(GM_CAMMODE_CINEMATIC, 1);
    EXPECT_EQ(GmCamGetControllerKind(), 1);
    s_cine = {{{0, 0, -100}, {100, 0, -100}, 1.0f, 0},
              {{0, 10, -100}, {100, 0, -100}, 1.2f, 2},
              {{0, 0, -100}, {100, 0, -100}, NAN, 0},
              {{0, 0, -100}, {100, 0, -100}, 1.0f, 1}};
    Coord3f eye, target;
    ASSERT_TRUE(Frame(0.05f, &eye, &target));  // a cut: exactly there
    EXPECT_EQ(eye.x, 0.0f);
    EXPECT_EQ(target.x, 100.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->backEye.current.x, 200.0f);
    ASSERT_TRUE(Frame(0.05f, &eye, &target));  // a blend: half way round
    EXPECT_GT(eye.y, 0.0f);
    EXPECT_LT(eye.y, 10.0f);
    EXPECT_NEAR(GmCamGetParams()->fov, 1.1f, 1e-5);
    EXPECT_FALSE(Frame(0.05f));  // a broken field of view: no view
    ASSERT_TRUE(Frame(0.05f));   // the end gives the camera back
    EXPECT_EQ(GmCamGetMode(GM_CAMMODE_CINEMATIC), 0u);
    EXPECT_EQ(GmCamGetControllerKind(), 0);
}

TEST_F(GmCameraTest, FreeFlightFliesWithItsKeysOnly) {
    GmCamSetAgent(7);
    ASSERT_TRUE(Frame(1.0f));
    EXPECT_FALSE(GmCamFreeKeyDown(87));  // not in free flight
    GmCamSetMode(GM_CAMMODE_FREE_FLIGHT, 1);
    EXPECT_EQ(GmCamGetControllerKind(), 3);
    EXPECT_EQ(s_budgets, std::vector<uint32_t>{1});
    EXPECT_TRUE(GmCamGetParams()->flags & GM_CAM_FLAG_NO_SIGHT);
    Coord3f before = GmCamGetParams()->target.current;
    ASSERT_TRUE(Frame(1.0f));
    Coord3f start = GmCamGetParams()->target.current;
    EXPECT_NE(start.x, before.x);  // the fly point is the old eye
    EXPECT_TRUE(GmCamFreeKeyDown(87));
    EXPECT_TRUE(GmCamFreeKeyDown(83));  // S clears W
    EXPECT_EQ(GmCamGetFreeKeys(), 0x2u);
    EXPECT_TRUE(GmCamFreeKeyUp(83));
    EXPECT_TRUE(GmCamFreeKeyDown(87));
    EXPECT_FALSE(GmCamFreeKeyDown(120));
    ASSERT_TRUE(Frame(0.1f));
    ASSERT_TRUE(Frame(1.0f));
    // Forward is along the view (+x here): 50 units per second at first.
    EXPECT_NEAR(GmCamGetParams()->target.current.x - start.x, 5.0f * std::cos(0.224f) + 225.0f * std::cos(0.224f), 1.0f);
    GmCamSetMode(GM_CAMMODE_FREE_FLIGHT, 0);
    EXPECT_EQ(s_budgets, (std::vector<uint32_t>{1, 0}));
    EXPECT_FALSE(GmCamGetParams()->flags & GM_CAM_FLAG_NO_SIGHT);
    // W was still held when flight ended; its release no longer reaches the
    // camera, so the next flight must not start flying on its own.
    EXPECT_FALSE(GmCamFreeKeyUp(87));
    GmCamSetMode(GM_CAMMODE_FREE_FLIGHT, 1);
    EXPECT_EQ(GmCamGetFreeKeys(), 0u);
}

TEST_F(GmCameraTest, ObserverLooksOverTheSubjectOrTheMarker) {
    GmCamSetAgent(7);
    GmCamSetMode(GM_CAMMODE_OBSERVE, 1);
    EXPECT_EQ(GmCamGetControllerKind(), 7);
    Coord3f eye, target;
    ASSERT_TRUE(Frame(1.0f, &eye, &target));
    EXPECT_FLOAT_EQ(target.x, 1000.0f);
    EXPECT_FLOAT_EQ(target.z, -100.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->minDistance, 150.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->maxDistance, 1400.0f);
    // Without a subject: the marker's ground point, lifted.
    GmCamReset();
    GmCamSetMode(GM_CAMMODE_OBSERVE, 1);
    GmCamSetMarker(3);
    ASSERT_TRUE(Frame(1.0f, &eye, &target));
    EXPECT_FLOAT_EQ(target.x, 300.0f);
    EXPECT_FLOAT_EQ(target.y, 50.0f);
    EXPECT_FLOAT_EQ(target.z, -100.0f);
    GmCamSetMode(GM_CAMMODE_OBSERVE, 0);
    EXPECT_FLOAT_EQ(GmCamGetParams()->maxDistance, 900.0f);
    EXPECT_FALSE(GmCamGetParams()->flags & GM_CAM_FLAG_HIGH_EYE);
}

TEST_F(GmCameraTest, PairedCameraFramesBothOrFollowsAlone) {
    s_map = 686;
    s_agents[8] = FakeAgent{{1000, 2600, 0}, {0, -1}, 100};
    GmCamSetAgent(7);
    GmCamOnBuffAdded(2401, 0, 4);
    EXPECT_EQ(GmCamGetControllerKind(), 9);
    Coord3f eye, target;
    ASSERT_TRUE(Frame(1.0f, &eye, &target));  // alone: like following
    EXPECT_FLOAT_EQ(target.y, 2000.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->maxDistance, 900.0f);
    s_partner = 8;
    ASSERT_TRUE(Frame(1.0f, &eye, &target));
    EXPECT_FLOAT_EQ(target.y, 2300.0f);  // half way to the partner
    EXPECT_FLOAT_EQ(target.z, -92.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->minDistance, 600.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->distance, 600.0f);
}

TEST_F(GmCameraTest, OverviewKeepsItsPointAndTurnsTowardTheOtherGroup) {
    // No agents, no subject: the marker's point, lifted once only.
    s_agents.clear();
    GmCamSetMode(GM_CAMMODE_OVERVIEW, 1);
    GmCamSetMarker(3);
    EXPECT_EQ(GmCamGetControllerKind(), 8);
    Coord3f eye, target;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Frame(0.5f, &eye, &target));
    EXPECT_FLOAT_EQ(target.x, 300.0f);
    EXPECT_FLOAT_EQ(target.z, -100.0f);
    EXPECT_FLOAT_EQ(GmCamGetParams()->minDistance, 500.0f);

    // The subject's team at home, the other team 1500 due east: the view
    // turns to look east, toward a point 600 past the subject's group.
    GmCamReset();
    s_agents[7] = FakeAgent{{1000, 2000, 0}, {0, 1}, 100};
    s_agents[101] = FakeAgent{{2500, 2000, 0}, {0, 1}, 100};
    GmCamSetMode(GM_CAMMODE_OVERVIEW, 1);
    GmCamSetAgent(7);
    GmCamGetParams()->goalYaw = GmCamGetParams()->yaw = 3.14159265f / 2;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(Frame(0.1f, &eye, &target));
    // It stops turning within 11.25 degrees of the look point.
    float toLook = std::atan2(2000.0f - eye.y, 1600.0f - eye.x);
    EXPECT_LE(std::fabs(GmCamGetParams()->goalYaw - toLook), 0.19634955f);
    Coord3f dir = GmCamGetDirection(false);
    EXPECT_LT(std::fabs(std::atan2(dir.y, dir.x)), 0.2f);
    EXPECT_NEAR(target.x, 1000.0f, 1.0f);
    EXPECT_NEAR(target.z, -100.0f, 1.0f);
}

using GmCameraDeathTest = GmCameraTest;

TEST_F(GmCameraDeathTest, ProgramErrorsAssert) {
    EXPECT_DEATH(GmCamGetMode(GM_CAM_MODES), "mode < arrsize");
    EXPECT_DEATH(GmCamSetMode(11, 1), "mode < arrsize");
    Coord3f v;
    float f;
    EXPECT_DEATH(GmCamGetView(nullptr, &v, &f), "position");
    EXPECT_DEATH(GmCamGetView(&v, &v, nullptr), "fov");
}

}  // namespace

namespace {

// The position line: heading from the view's direction turned half round,
// pitch from its rise, whole numbers.
TEST(GmCamReportTest, ThePositionLineByTheView) {
    struct Case {
        Coord3f eye, target;
        float fov;
        const char16_t* line;
    } cases[] = {
        {{0, 0, 0}, {100, 0, 0}, 1.3089970f,
         u"TargetPos: (100, 0, 0)    CameraPos: (0, 0, 0)    Angle: (180, 0)    ViewDistance: (100)    Fov: (75)"},
        {{1000, 2000, -300}, {1000, 2400, 0}, 1.0f,
         u"TargetPos: (1000, 2400, 0)    CameraPos: (1000, 2000, -300)    Angle: (270, 37)    ViewDistance: (500)    "
         u"Fov: (57)"},
        {{-50, -50, 10}, {-100, -100, 10}, 0.5f,
         u"TargetPos: (-100, -100, 10)    CameraPos: (-50, -50, 10)    Angle: (45, 0)    ViewDistance: (71)    "
         u"Fov: (29)"},
        // A view without length: no pitch rather than a division by 0.
        {{5, 5, 5}, {5, 5, 5}, 1.3089970f,
         u"TargetPos: (5, 5, 5)    CameraPos: (5, 5, 5)    Angle: (180, 0)    ViewDistance: (0)    Fov: (75)"},
    };
    for (const Case& c : cases) {
        GmCamParams p;
        p.eye.current = c.eye;
        p.target.current = c.target;
        p.fov = c.fov;
        char16_t line[256];
        GmCamFormatPosition(&p, line);
        EXPECT_EQ(std::u16string(line), std::u16string(c.line));
    }
}

std::vector<uint32_t> s_reports;
std::u16string s_reportText;

// The report key of free flight posts the line once per press, to the
// notice channel.
TEST_F(GmCameraTest, FreeFlightReportsItsPositionOncePerPress) {
    s_reports.clear();
    // The coded texts live in the interactive context.
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    GmCamWorld w = GmCamGetWorld();
    w.chat = [](uint32_t channel, const char16_t* coded) {
        ASSERT_NE(coded, nullptr);
        // The chat asserts on a coded text it cannot read.
        EXPECT_TRUE(TextValidateCoded(coded));
        s_reports.push_back(channel);
        s_reportText = coded;
    };
    GmCamSetWorld(w);
    GmCamSetAgent(7);
    GmCamSetMode(GM_CAMMODE_FREE_FLIGHT, 1);
    ASSERT_TRUE(Frame(0.1f));
    struct Step {
        bool down;  // the report key pressed, else let go
        uint32_t frames, reports;
    } steps[] = {{true, 3, 1}, {false, 1, 1}, {true, 1, 2}, {true, 2, 2}, {false, 2, 2}};
    for (const Step& s : steps) {
        if (s.down)
            EXPECT_TRUE(GmCamFreeKeyDown(0));
        else
            EXPECT_TRUE(GmCamFreeKeyUp(0));
        for (uint32_t i = 0; i < s.frames; ++i)
            ASSERT_TRUE(Frame(0.1f));
        EXPECT_EQ(s_reports.size(), s.reports);
    }
    EXPECT_EQ(s_reports, (std::vector<uint32_t>{10, 10})) << "the notice channel";
    EXPECT_NE(s_reportText.find(u"ViewDistance: ("), std::u16string::npos) << "the line as a literal";
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

}  // namespace
