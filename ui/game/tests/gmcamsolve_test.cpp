// The camera's view solve: goal curves, approaches, the eye against glm's
// view, the water plane, sight blockers, the terrain behind the eye and
// teleports.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "ui/game/gmcamsolve.h"

namespace {

constexpr float DEG = 3.14159265f / 180.0f;

struct GroundScope {
    explicit GroundScope(const GmCamGround& g) { GmCamSetGround(g); }
    ~GroundScope() { GmCamSetGround(GmCamGround{}); }
};

// A settled camera: rate 6 for a whole second moves every value all the way.
GmCamParams Settled(float yaw, float pitch, float distance) {
    GmCamParams p;
    p.goalYaw = p.yaw = yaw;
    p.goalPitch = p.pitch = pitch;
    p.goalDistance = p.distance = distance;
    return p;
}

TEST(GmCamSolveTest, PitchFollowsDistanceAlongTheCurve) {
    GmCamParams p;
    auto q = [](double x) { return std::pow(x + 1.0 - 25.0, 0.35); };
    double mid = (q(200.0) - 1.0) / (q(900.0) - 1.0);
    struct Case {
        float distance;
        double t;
    } cases[] = {{25.0f, 0.0}, {10.0f, 0.0}, {200.0f, mid}, {900.0f, 1.0}, {2000.0f, 1.0}};
    for (const Case& c : cases) {
        double want = -22.5 * DEG + (30.0 + 22.5) * DEG * c.t;
        EXPECT_NEAR(GmCamPitchForDistance(p, c.distance), want, 1e-5) << c.distance;
    }
}

TEST(GmCamSolveTest, AnglesWrapAndApproachTheShortWay) {
    const float PI = 3.14159265f;
    struct Case {
        float a, expect;
    } wraps[] = {{0.5f, 0.5f}, {PI + 0.5f, -PI + 0.5f}, {-PI - 0.5f, PI - 0.5f}, {7 * PI + 0.25f, -PI + 0.25f}};
    for (const Case& c : wraps)
        EXPECT_NEAR(GmCamWrapAngle(c.a), c.expect, 1e-4) << c.a;
    // From 170 to -170 degrees is 20 degrees forward, not 340 back.
    float half = GmCamApproachAngle(170 * DEG, -170 * DEG, 5.0f, 0.1f);
    EXPECT_NEAR(half, 180 * DEG, 1e-4);
    EXPECT_FLOAT_EQ(GmCamApproachValue(10.0f, 20.0f, 2.0f, 0.25f), 15.0f);
    EXPECT_FLOAT_EQ(GmCamApproachValue(10.0f, 20.0f, 20.0f, 1.0f), 20.0f);
    EXPECT_FLOAT_EQ(GmCamApproachValue(10.0f, 20.0f, 2.0f, NAN), 10.0f);
}

TEST(GmCamSolveTest, SettledEyeLooksAtTheFocusAsGlmsViewDoes) {
    struct Case {
        float yaw, pitch, distance;
    } cases[] = {{0.0f, 0.224f, 400.0f}, {-2.5f, 0.5f, 700.0f}, {1.0f, -0.1f, 60.0f}};
    for (const Case& c : cases) {
        GmCamParams p = Settled(c.yaw, c.pitch, c.distance);
        Coord3f focus{100.0f, -50.0f, -300.0f};
        ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, focus, Coord2f{0, 1}, 1.0f));
        glm::vec3 eye(p.eye.current.x, p.eye.current.y, p.eye.current.z);
        glm::vec3 target(p.target.current.x, p.target.current.y, p.target.current.z);
        EXPECT_EQ(target, glm::vec3(100.0f, -50.0f, -300.0f));
        // In glm's view space the focus lies straight ahead at the distance.
        glm::mat4 view = glm::lookAt(eye, target, glm::vec3(0, 0, -1));
        glm::vec4 t = view * glm::vec4(target, 1.0f);
        EXPECT_NEAR(t.x, 0.0f, 1e-2);
        EXPECT_NEAR(t.y, 0.0f, 1e-2);
        EXPECT_NEAR(t.z, -c.distance, 1e-2);
        // The eye looks along (cos p cos y, cos p sin y, sin p).
        glm::vec3 dir = glm::normalize(target - eye);
        EXPECT_NEAR(dir.x, std::cos(c.pitch) * std::cos(c.yaw), 1e-4);
        EXPECT_NEAR(dir.y, std::cos(c.pitch) * std::sin(c.yaw), 1e-4);
        EXPECT_NEAR(dir.z, std::sin(c.pitch), 1e-4);
        // The back eye mirrors it in front of the focus.
        EXPECT_NEAR(p.backEye.current.x - focus.x, -(p.eye.current.x - focus.x), 1e-2);
        EXPECT_NEAR(p.backEye.current.y - focus.y, -(p.eye.current.y - focus.y), 1e-2);
        EXPECT_NEAR(p.backEye.current.z, p.eye.current.z, 1e-2);
        EXPECT_FLOAT_EQ(p.fov, 1.0f);
    }
}

TEST(GmCamSolveTest, UnsetYawStartsFromTheFacingAndIsSaved) {
    GmCamParams p;
    ASSERT_TRUE(GmCamSolve(&p, 0.1f, 6.0f, Coord3f{0, 0, -100}, Coord2f{0, -1}, 1.0f));
    EXPECT_FLOAT_EQ(p.goalYaw, -3.14159265f / 2);
    EXPECT_FLOAT_EQ(p.m_persistentAngle, p.goalYaw);
    EXPECT_NEAR(p.yaw, p.goalYaw, 1e-6);
    EXPECT_FLOAT_EQ(p.resetTimer, 0.1f);
    EXPECT_FLOAT_EQ(p.zoomTimer, GM_CAM_UNSET);
}

TEST(GmCamSolveTest, RateSixRelaxesGraduallyOtherRatesHold) {
    GmCamParams p = Settled(0, 0.2f, 400);
    ASSERT_TRUE(GmCamSolve(&p, 0.1f, 3.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_FLOAT_EQ(p.tension, 3.0f);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(GmCamSolve(&p, 0.1f, 6.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_NEAR(p.tension, 6.0f - 3.0f * std::pow(0.9f, 10.0f), 1e-4);
}

TEST(GmCamSolveTest, EyeBelowTheFocusSinksAtMostSixtyUnits) {
    struct Case {
        float goalDistance, minDistance, expect;
    } cases[] = {{400.0f, 25.0f, 120.0f}, {100.0f, 25.0f, 100.0f}, {400.0f, 150.0f, 150.0f}};
    for (const Case& c : cases) {
        GmCamParams p = Settled(0, -30 * DEG, c.goalDistance);
        p.minDistance = c.minDistance;
        ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, -500}, Coord2f{1, 0}, 1.0f));
        EXPECT_NEAR(p.distance, c.expect, 1e-2) << c.goalDistance;
    }
    // Solve mode 0 owns the pitch through the distance curve instead.
    GmCamParams p = Settled(0, 0.0f, 900.0f);
    p.solveMode = 0;
    ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, -500}, Coord2f{1, 0}, 1.0f));
    EXPECT_NEAR(p.goalPitch, 30 * DEG, 1e-5);
    EXPECT_NEAR(p.pitch, 30 * DEG, 1e-5);
}

TEST(GmCamSolveTest, WaterPlaneLiftsFocusAndShiftsEverythingTogether) {
    // Focus on the ground (z 0) is lifted to -20; a level eye stays there.
    GmCamParams p = Settled(0, 0.0f, 400);
    p.flags = GM_CAM_FLAG_NO_SIGHT;
    ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, 0}, Coord2f{1, 0}, 1.0f));
    EXPECT_FLOAT_EQ(p.target.current.z, -20.0f);
    EXPECT_NEAR(p.eye.current.z, -20.0f, 1e-3);
    // A focus just under the plane with the eye well above it: only the
    // focus moves.
    GmCamParams r = Settled(0, 0.5f, 400);
    r.flags = GM_CAM_FLAG_NO_SIGHT;
    ASSERT_TRUE(GmCamSolve(&r, 1.0f, 6.0f, Coord3f{0, 0, -10}, Coord2f{1, 0}, 1.0f));
    EXPECT_FLOAT_EQ(r.target.current.z, -20.0f);
    EXPECT_NEAR(r.eye.current.z, -20.0f - 400.0f * std::sin(0.5f), 1e-3);
    // An eye looking up from below sinks under the plane: all three rise.
    GmCamParams q = Settled(0, -0.2f, 100);
    q.flags = GM_CAM_FLAG_NO_SIGHT;
    ASSERT_TRUE(GmCamSolve(&q, 1.0f, 6.0f, Coord3f{0, 0, -30}, Coord2f{1, 0}, 1.0f));
    float drop = 100.0f * std::sin(0.2f);  // the eye's z is -30 + drop
    float shift = -20.0f - (-30.0f + drop);
    EXPECT_NEAR(q.eye.current.z, -20.0f, 1e-3);
    EXPECT_NEAR(q.target.current.z, -30.0f + shift, 1e-3);
}

bool s_blocked;
float s_fraction;
int s_sightCalls;
bool FakeSight(const Coord3f&, const Coord3f&, float, float* fraction) {
    ++s_sightCalls;
    *fraction = s_fraction;
    return s_blocked;
}
int s_clearCalls;
Coord3f FakeClear(const Coord3f& p, float radius) {
    ++s_clearCalls;
    EXPECT_EQ(radius, 50.0f);
    return Coord3f{p.x, p.y, p.z - 30.0f};
}

TEST(GmCamSolveTest, SightBlockerPullsTheEyeInAndTheGroundPushesItUp) {
    GroundScope scope(GmCamGround{nullptr, nullptr, FakeSight, FakeClear});
    struct Case {
        const char* name;
        uint32_t flags;
        float distance;
        bool blocked;
        float fraction;
        float expectX, expectZ;  // of the eye, focus at (0, 0, -100), pitch 0
        int calls;
    } cases[] = {
        {"clear", 0, 400.0f, false, 0.0f, -400.0f, -130.0f, 1},
        {"blocked halfway", 0, 400.0f, true, 0.5f, -200.0f, -130.0f, 1},
        {"a fraction past the eye is no block", 0, 400.0f, true, 1.5f, -400.0f, -130.0f, 1},
        {"sight test off", GM_CAM_FLAG_NO_SIGHT, 400.0f, true, 0.5f, -400.0f, -100.0f, 0},
        {"close camera", 0, 55.0f, true, 0.5f, -55.0f, -100.0f, 0},
    };
    for (const Case& c : cases) {
        GmCamParams p = Settled(0, 0, c.distance);
        p.flags = c.flags | GM_CAM_FLAG_NO_TERRAIN_PITCH;
        s_blocked = c.blocked;
        s_fraction = c.fraction;
        s_sightCalls = s_clearCalls = 0;
        ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
        EXPECT_NEAR(p.eye.current.x, c.expectX, 1e-2) << c.name;
        EXPECT_NEAR(p.eye.current.z, c.expectZ, 1e-2) << c.name;
        EXPECT_EQ(s_sightCalls, c.calls) << c.name;
        EXPECT_EQ(s_clearCalls, c.calls) << c.name;
    }
}

// Flat ground at z 0 with a ridge 300 high at x -200.
float RidgeAltitude(float x, float) {
    return std::fabs(x + 200.0f) < 1.0f ? -300.0f : 0.0f;
}
bool RidgeLine(const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points) {
    for (int i = 0; i <= 8; ++i) {
        float x = from.x + (to.x - from.x) * (float)i / 8, y = from.y + (to.y - from.y) * (float)i / 8;
        points->push_back(Coord3f{x, y, RidgeAltitude(x, y)});
    }
    return true;
}

TEST(GmCamSolveTest, TerrainBehindTheEyeRaisesItsPitchOnlyOnThatSide) {
    GroundScope scope(GmCamGround{nullptr, RidgeLine, nullptr, nullptr});
    GmCamParams p = Settled(0, 0, 400);
    Coord3f focus{0, 0, -100};
    // The ridge stands 220 over the focus (with 20 of clearance) 200 away:
    // the line must climb with slope 1.1.
    EXPECT_NEAR(GmCamTerrainPitch(&p, Coord2f{1, 0}, 0.0f, 400.0f, focus), std::atan(1.1f), 1e-5);
    EXPECT_FLOAT_EQ(GmCamTerrainPitch(&p, Coord2f{-1, 0}, 0.0f, 400.0f, focus), 0.0f);
    EXPECT_FLOAT_EQ(GmCamTerrainPitch(&p, Coord2f{0, 0}, 0.0f, 400.0f, focus), 0.0f);
    // Already climbing steeper than the ridge: unchanged.
    EXPECT_FLOAT_EQ(GmCamTerrainPitch(&p, Coord2f{1, 0}, 0.9f, 400.0f, focus), 0.9f);
    p.flags = GM_CAM_FLAG_NO_TERRAIN_PITCH;
    EXPECT_FLOAT_EQ(GmCamTerrainPitch(&p, Coord2f{1, 0}, 0.0f, 400.0f, focus), 0.0f);

    GmCamParams s = Settled(0, 0, 400);
    s.flags = GM_CAM_FLAG_NO_SIGHT;
    ASSERT_TRUE(GmCamSolve(&s, 1.0f, 6.0f, focus, Coord2f{1, 0}, 1.0f));
    EXPECT_NEAR(s.eye.current.z, -100.0f - 400.0f * std::sin(std::atan(1.1f)), 1e-2);
    EXPECT_NEAR(s.backEye.current.z, -100.0f, 1e-3);
}

// A ridge that rises steeply just past the first half of the camera's
// reach, relative to a focus at z -100 looking along +x: the line toward -x
// crosses (0, -50), (-200, 20) and (-300, -370).
bool CliffLine(const Coord3f& from, const Coord3f&, std::vector<Coord3f>* points) {
    for (Coord3f q : {Coord3f{0, 0, -50}, Coord3f{-200, 0, 20}, Coord3f{-300, 0, -370}})
        points->push_back(Coord3f{from.x + q.x, from.y + q.y, q.z});
    return true;
}

TEST(GmCamSolveTest, TerrainBeyondTheSphereLiftsTheLineToWhereItMeetsTheSphere) {
    GroundScope scope(GmCamGround{nullptr, CliffLine, nullptr, nullptr});
    GmCamParams p = Settled(0, 0, 400);
    const float D = 400.0f;
    float pitch = GmCamTerrainPitch(&p, Coord2f{1, 0}, 0.0f, D, Coord3f{0, 0, -100});
    ASSERT_TRUE(std::isfinite(pitch));
    // The camera line at the returned pitch leaves the sphere of radius D
    // exactly on the terrain segment between 200 and 300 out, which after
    // the growing clearance runs from (200, 100) to (300, -300) relative
    // to the focus.
    double slope = -std::tan((double)pitch);
    double h = D / std::sqrt(1.0 + slope * slope);
    double z = slope * h;
    EXPECT_GT(h, 200.0);
    EXPECT_LT(h, 300.0);
    double onSegment = 100.0 + (h - 200.0) * (-300.0 - 100.0) / 100.0;
    EXPECT_NEAR(z, onSegment, 0.5);
    EXPECT_GT(pitch, 0.0f);  // the eye rises over the cliff
}

// Ground 150 up everywhere.
float HillAltitude(float, float) {
    return -150.0f;
}

TEST(GmCamSolveTest, HighEyeKeepsBothEyesAHundredOverTheGround) {
    GroundScope scope(GmCamGround{HillAltitude, nullptr, nullptr, nullptr});
    struct Case {
        const char* name;
        uint32_t flags;
        float eyeZ;
    } cases[] = {
        {"kept over the ground", GM_CAM_FLAG_HIGH_EYE, -250.0f},
        {"without the flag", 0, -200.0f - 400.0f * std::sin(0.1f)},
        {"terrain limits off", GM_CAM_FLAG_HIGH_EYE | GM_CAM_FLAG_NO_TERRAIN_PITCH, -200.0f - 400.0f * std::sin(0.1f)},
    };
    for (const Case& c : cases) {
        GmCamParams p = Settled(0, 0.1f, 400);
        p.flags = c.flags | GM_CAM_FLAG_NO_SIGHT;
        ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, -200}, Coord2f{1, 0}, 1.0f));
        EXPECT_NEAR(p.eye.current.z, c.eyeZ, 1e-2) << c.name;
        EXPECT_NEAR(p.backEye.current.z, c.eyeZ, 1e-2) << c.name;
        EXPECT_FLOAT_EQ(p.target.current.z, -200.0f) << c.name;
    }
}

TEST(GmCamSolveTest, TeleportJumpsAWalkGlides) {
    GmCamParams p = Settled(0, 0, 400);
    p.flags = GM_CAM_FLAG_NO_SIGHT;
    ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    ASSERT_TRUE(GmCamSolve(&p, 0.05f, 6.0f, Coord3f{100, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_NEAR(p.target.current.x, 50.0f, 1e-3);  // rate 10 x 0.05 of the way
    EXPECT_FLOAT_EQ(p.target.goal.x, 100.0f);
    ASSERT_TRUE(GmCamSolve(&p, 0.05f, 6.0f, Coord3f{700, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_FLOAT_EQ(p.target.current.x, 700.0f);
    EXPECT_FLOAT_EQ(p.eye.current.x, 300.0f);

    GmCamPoint limited;
    GmCamSmoothPoint(&limited, 0.1f, 100.0f, 10.0f, Coord3f{0, 0, 0}, false);  // unset: snaps
    GmCamSmoothPoint(&limited, 0.1f, 100.0f, 10.0f, Coord3f{1000, 0, 0}, false);
    EXPECT_FLOAT_EQ(limited.current.x, 10.0f);  // at most 100 per second
}

TEST(GmCamSolveTest, GoalAdjustersClampRememberAndIgnoreNonFinite) {
    GmCamParams p = Settled(0.0f, 0.2f, 400);
    p.solveMode = 0;
    p.flags = GM_CAM_FLAG_REMEMBER;
    GmCamTurnGoalPitch(&p, 2.0f, true);
    EXPECT_FLOAT_EQ(p.goalPitch, GM_CAM_PITCH_LIMIT);
    EXPECT_FLOAT_EQ(p.pitch, GM_CAM_PITCH_LIMIT);
    EXPECT_FLOAT_EQ(p.savedPitch, GM_CAM_PITCH_LIMIT);
    EXPECT_EQ(p.solveMode, 1u);
    GmCamTurnGoalPitch(&p, -5.0f, false);
    EXPECT_FLOAT_EQ(p.goalPitch, -GM_CAM_PITCH_LIMIT);
    EXPECT_FLOAT_EQ(p.pitch, GM_CAM_PITCH_LIMIT);

    GmCamMoveGoalDistance(&p, -1000.0f, false);
    EXPECT_FLOAT_EQ(p.goalDistance, 25.0f);
    EXPECT_FLOAT_EQ(p.savedDistance, 25.0f);
    EXPECT_FLOAT_EQ(p.distance, 400.0f);
    GmCamMoveGoalDistance(&p, 5000.0f, true);
    EXPECT_FLOAT_EQ(p.distance, 900.0f);

    // Turning past half a turn wraps the goal; the current yaw follows
    // round so that the two stay within half a turn.
    p.goalYaw = p.yaw = 3.0f;
    GmCamTurnGoalYaw(&p, 0.5f, false);
    EXPECT_NEAR(p.goalYaw, 3.5f - 6.2831853f, 1e-5);
    EXPECT_NEAR(p.yaw, 3.0f - 6.2831853f, 1e-5);
    EXPECT_FLOAT_EQ(p.m_persistentAngle, p.goalYaw);

    GmCamParams before = p;
    GmCamTurnGoalYaw(&p, NAN, true);
    GmCamTurnGoalPitch(&p, INFINITY, true);
    GmCamMoveGoalDistance(&p, NAN, true);
    GmCamSetGoalYawFromDirection(&p, Coord2f{NAN, 1});
    EXPECT_EQ(p.goalYaw, before.goalYaw);
    EXPECT_EQ(p.goalPitch, before.goalPitch);
    EXPECT_EQ(p.goalDistance, before.goalDistance);

    p.goalYaw = 10 * DEG;
    EXPECT_TRUE(GmCamIsAlignedWithCharacter(p, Coord2f{std::cos(10.5f * DEG), std::sin(10.5f * DEG)}));
    EXPECT_FALSE(GmCamIsAlignedWithCharacter(p, Coord2f{std::cos(12 * DEG), std::sin(12 * DEG)}));
}

TEST(GmCamSolveTest, NonFiniteInputsLeaveTheCameraAlone) {
    GmCamParams p = Settled(0, 0, 400);
    ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    Coord3f eye = p.eye.current;
    EXPECT_FALSE(GmCamSolve(&p, 0.1f, 6.0f, Coord3f{NAN, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_FALSE(GmCamSolve(&p, INFINITY, 6.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_FALSE(GmCamSolve(&p, -1.0f, 6.0f, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_FALSE(GmCamSolve(&p, 0.1f, NAN, Coord3f{0, 0, -100}, Coord2f{1, 0}, 1.0f));
    EXPECT_EQ(p.eye.current.x, eye.x);
    EXPECT_EQ(p.eye.current.z, eye.z);
    // A facing of (0, 0) or NaN on an unset yaw gives a yaw, never NaN.
    GmCamParams q;
    ASSERT_TRUE(GmCamSolve(&q, 0.1f, 6.0f, Coord3f{0, 0, -100}, Coord2f{NAN, NAN}, 1.0f));
    EXPECT_TRUE(std::isfinite(q.yaw));
    EXPECT_TRUE(std::isfinite(q.eye.current.x));
}

TEST(GmCamSolveTest, SphereDroppedOnATriangleTouchesFaceEdgeOrNothing) {
    // A flat cell 96 wide at height 0 (z down), its front facing up.
    Coord3f a{0, 96, 0}, b{96, 96, 0}, c{0, 0, 0};
    Coord3f down{0, 0, 1};
    struct Case {
        const char* name;
        Coord3f centre;
        float length;
        float expect;  // -1: none
    } cases[] = {
        {"on the face", {20, 50, -1000}, 10000, 1000 - 50},
        {"over the edge x = 0, 30 outside", {-30, 50, -1000}, 10000, 1000 - 40},
        {"too far outside", {-60, 50, -1000}, 10000, -1},
        {"too short a drop", {20, 50, -1000}, 900, -1},
        {"starting below", {20, 50, 10}, 10000, -1},
    };
    for (const Case& k : cases) {
        float t = GmCamSweepSphereTriangle(k.centre, 50.0f, down, k.length, a, b, c);
        EXPECT_NEAR(t, k.expect, 1e-2) << k.name;
    }
}

}  // namespace
