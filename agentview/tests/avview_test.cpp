#include "agentview/avview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "agentview/avmanager.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "tests/support/testrecord.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void NoNotify(const AgentNotification*) {}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = NoNotify;
    *param = 0;
}

class Rec : public TestRecordOf<Rec> {
public:
    using TestRecordOf::TestRecordOf;
    void Send() const {
        const uint32_t id = ByteLoadU32(m_bytes.data());
        AgentMsgGetRecvRows()[id - AGENT_MSG_FIRST_SERVER].dispatch(m_bytes.data(), nullptr);
    }
};

void CreateAgent(AgentId agent, float x, float y) {
    Rec r(32);
    r.U(agent).U(7).U(1).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).F(1).F(0).U(1).F(100).F(1);
    r.F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
    r.Send();
}

class AvViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
        const float rect[4] = {0, 0, 16384, 16384};
        ASSERT_TRUE(AgentSetWorldDims(rect));
        AgentSetDefFactory(1, Factory);
        ManagerStartup();
    }
    void TearDown() override {
        ManagerShutdown();
        AgentRemoveAll(1);
        MapUnload();
        PathTestMapReset();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Server time and a frame of the same length, then the views' frame.
    static void Frame(uint32_t ms) {
        Rec(30).U(ms).Send();
        AgentStep(ms);
        ManagerUpdate(ms / 1000.0f);
    }
    PropContext* m_context = nullptr;
};

TEST_F(AvViewTest, ViewsFollowTheirAgentsOnTheTestClock) {
    CreateAgent(1, 1000, 1000);
    CreateAgent(2, 3000, 1000);
    ManagerSetReferencePosition({1000, 1000, 0});
    ManagerSetEyePoint({1000, 1000, 0});
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(1, 0x3)));
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(2, 0x3)));
    EXPECT_FALSE(ManagerAddAgent(std::make_unique<AvView>(1, 0x3))) << "one view per agent";
    AvView* v = ManagerFindAgent(1);
    AvView* far = ManagerFindAgent(2);
    EXPECT_EQ(v->m_position.x, 1000);

    // Northward: the agent turns to face its way.
    Rec(41).U(1).F(1000).F(2000).U(0).U(0).Send();
    for (int i = 0; i < 5; ++i)
        Frame(100);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_GT(p.y, 1000);
    EXPECT_EQ(v->m_position.x, p.x) << "follows the predicted position";
    EXPECT_EQ(v->m_position.y, p.y);
    float vel[2];
    AgentGetVelocity(vel, 1);
    EXPECT_GT(v->m_velocity[1], 0);
    EXPECT_LE(v->m_velocity[1], vel[1]) << "smoothed toward the agent's";
    float dir[2];
    AgentGetDirection(dir, 1);
    EXPECT_NEAR(dir[1], 1, 1e-4) << dir[0];
    EXPECT_NEAR(v->m_facingAngle, kPi / 2, 1e-4) << "turned within half a second";
    EXPECT_TRUE(v->m_flags & AV_VIEW_NEAR_FOCUS);
    EXPECT_FALSE(far->m_flags & AV_VIEW_NEAR_FOCUS) << "2000 units from the focus";
    EXPECT_EQ(far->m_opacity, 255);

    ManagerSetEyePoint({1000 - 4875 + 2000, 1000, 0});
    ManagerSetReferencePosition({9000, 9000, 0});
    Frame(100);
    EXPECT_FALSE(v->m_flags & AV_VIEW_NEAR_FOCUS);
    EXPECT_GT(far->m_opacity, 0);
    EXPECT_LT(far->m_opacity, 255) << "in the fading band";
    EXPECT_EQ(v->m_opacity, 255);
    ManagerSetEyePoint({-5000, 1000, 0});
    Frame(100);
    EXPECT_EQ(far->m_opacity, 0);

    ManagerRemoveAgent(2);
    EXPECT_EQ(ManagerArrayCount(), 2u) << "trimmed to agent 1";
    EXPECT_EQ(ManagerFindAgent(2), nullptr);
}

TEST_F(AvViewTest, TurnsAtTwentyOverPiWithAFloorOfFive) {
    struct Case {
        const char* what;
        float target, seconds, expectedAngle;
        uint32_t turnFlag;
    } cases[] = {
        {"90 degrees at 10 rad/s", kPi / 2, 0.1f, 1.0f, AV_VIEW_TURN_UP},
        {"90 degrees reached by 0.157 s", kPi / 2, 0.158f, kPi / 2, AV_VIEW_TURN_UP},
        {"0.1 rad at the floor of 5", 0.1f, 0.01f, 0.05f, AV_VIEW_TURN_UP},
        {"clockwise", -kPi / 2, 0.1f, -1.0f, AV_VIEW_TURN_DOWN},
        {"under a degree snaps", 0.01f, 0.0001f, 0.01f, AV_VIEW_TURN_UP},
        {"the short way across pi", 3 * kPi / 4 + 2 * kPi, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AvView v(0, 0);
        AvAgentReading r = {{0, 0, 0, 0}, {0, 0}, {std::cos(c.target), std::sin(c.target)}};
        if (!c.turnFlag) {
            // Facing 170 degrees, asked for -170: 20 degrees across pi.
            v.m_facingAngle = 170 * kPi / 180;
            v.m_facing[0] = std::cos(v.m_facingAngle);
            v.m_facing[1] = std::sin(v.m_facingAngle);
            r.direction[0] = std::cos(-170 * kPi / 180);
            r.direction[1] = std::sin(-170 * kPi / 180);
            v.Follow(r, 0.01f);
            EXPECT_GT(v.m_facingAngle, 170 * kPi / 180) << c.what;
            EXPECT_TRUE(v.m_flags & AV_VIEW_TURN_UP) << c.what;
            continue;
        }
        v.Follow(r, c.seconds);
        EXPECT_NEAR(v.m_facingAngle, c.expectedAngle, 1e-4) << c.what;
        EXPECT_EQ(v.m_flags & (AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN), c.turnFlag) << c.what;
        EXPECT_NEAR(v.m_facing[0] * v.m_facing[0] + v.m_facing[1] * v.m_facing[1], 1, 1e-5) << c.what;
    }
    AvView still(0, 0);
    AvAgentReading none = {{0, 0, 0, 0}, {0, 0}, {0, 0}};
    EXPECT_FALSE(still.UpdateFacing(none.direction, 0.1f)) << "no direction counts as (1, 0)";
}

TEST_F(AvViewTest, FadesByDistanceAndTellsTheModelOnlyOfChanges) {
    struct Case {
        float distance;
        uint8_t base;
        bool cinematic, keep;
        uint8_t opacity;
    } cases[] = {
        {4000, 200, false, false, 200}, {4875, 200, false, false, 100}, {5000, 200, false, false, 0},
        {5001, 200, false, false, 0},   {4000, 200, true, false, 255},  {4000, 200, true, true, 200},
        {4875, 255, true, false, 127},  {4751, 1, false, false, 1},
    };
    for (const Case& c : cases) {
        AvView v(0, 0);
        v.m_baseOpacity = c.base;
        v.SetFlags(AV_VIEW_KEEP_OPACITY, c.keep);
        v.FadeByDistance(c.distance, c.cinematic);
        EXPECT_EQ(v.m_opacity, c.opacity) << c.distance << " " << c.cinematic;
    }
    AvView v(0, 0);
    v.FadeByDistance(6000, false);
    float d = 1;
    const float o[3] = {-10, 0, -5}, dir[3] = {1, 0, 0};
    v.m_size[1][0] = 2;
    v.m_size[1][1] = 10;
    EXPECT_EQ(v.Intersect(o, dir, &d), 0u) << "a faded view is not hit";
}

TEST_F(AvViewTest, NameStatesAndMarkers) {
    struct Case {
        uint32_t flags;
        bool shown, byDistance;
        int32_t marker;
    } cases[] = {
        {0, false, false, -6},
        {AV_VIEW_HOVER, true, false, -4},
        {AV_VIEW_SELECTED, true, false, -5},
        {AV_VIEW_HOVER | AV_VIEW_SELECTED, true, false, -4},
        {AV_VIEW_NEAR_FOCUS | AV_VIEW_FILTER2, true, true, -6},
        {AV_VIEW_NEAR_FOCUS | AV_VIEW_FILTER2 | AV_VIEW_NO_DISTANCE_NAME, false, false, -6},
        {AV_VIEW_NEAR_FOCUS, false, false, -6},
        {AV_VIEW_SUSPENDED | AV_VIEW_SELECTED, false, false, -5},
        {AV_VIEW_TARGETED, true, false, -6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvView::NameShown(c.flags), c.shown) << std::hex << c.flags;
        EXPECT_EQ(AvView::NameShownByDistance(c.flags), c.byDistance) << std::hex << c.flags;
        EXPECT_EQ(AvView::MarkerKind(c.flags), c.marker) << std::hex << c.flags;
    }
    ManagerSuspend();
    AvView v(0, 0);
    EXPECT_TRUE(v.m_flags & AV_VIEW_SUSPENDED) << "made while the views are suspended";
    ManagerResume();
}

TEST_F(AvViewTest, ConePickAndUprightRays) {
    AvView v(0, 0);
    v.m_position = {100, 0, 0};
    v.m_size[1][0] = 5;   // pick radius
    v.m_size[1][1] = 20;  // height, up is -z
    struct Case {
        const char* what;
        float p[3], d[3], maxT, spread;
        bool hit;
    } cases[] = {
        {"level ray at the axis", {0, 0, -10}, {1, 0, 0}, 1000, 0, true},
        {"beside by more than the radius", {0, 8, -10}, {1, 0, 0}, 1000, 0, false},
        {"beside, widened by the spread", {0, 8, -10}, {1, 0, 0}, 1000, 0.05f, true},
        {"beyond the maximum", {0, 0, -10}, {1, 0, 0}, 50, 0, false},
        {"over the top", {0, 0, -30}, {1, 0, 0}, 1000, 0, false},
        {"rising over the top", {0, 0, -10}, {1, 0, -0.15f}, 1000, 0, false},
        {"descending onto it", {0, 0, -25}, {1, 0, 0.15f}, 1000, 0, true},
        {"behind the ray's point", {200, 0, -10}, {1, 0, 0}, 1000, 0, false},
        // Upright rays have no foot point along the ground: they pick by
        // their distance to the axis.
        {"straight down on it", {102, 0, -100}, {0, 0, 1}, 1000, 0, true},
        {"straight down beside it", {110, 0, -100}, {0, 0, 1}, 1000, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.IntersectRay(c.p, c.d, c.maxT, c.spread), c.hit) << c.what;
}

}  // namespace
