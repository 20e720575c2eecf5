#include <cmath>

#include "engine/agent/tests/agenttest.h"

namespace {

using AgentContactTest = AgentTest;

TEST_F(AgentContactTest, ContactDistances) {
    struct Case {
        uint32_t defA, defB;
        float rA, rB, teamA, teamB;
        uint32_t tokenA, tokenB;
        float distance;
    } cases[] = {
        {1, 1, 10, 15, 5, 8, 0, 0, 81},
        {1, 1, 10, 15, 5, 8, 7, 7, 10},
        {1, 1, 10, 15, 5, 8, 7, 8, 81},
        {1, 2, 10, 15, 5, 8, 7, 7, 25},
    };
    for (const Case& c : cases) {
        CreateMsg({.agent = 1, .def = c.defA, .bounding = c.rA, .teamRadius = c.teamA, .team = c.tokenA}).Send();
        CreateMsg({.agent = 2, .def = c.defB, .x = 3000, .bounding = c.rB, .teamRadius = c.teamB, .team = c.tokenB})
            .Send();
        EXPECT_FLOAT_EQ(AgentFind(0, 1)->CombinedRadiusSq(AgentFind(0, 2)), c.distance * c.distance);
        EXPECT_FLOAT_EQ(AgentFind(0, 2)->CombinedRadiusSq(AgentFind(0, 1)), c.distance * c.distance);
        AgentRemoveAll(1);
    }
    // A team mate that is the other's target counts as a stranger.
    CreateMsg({.agent = 1, .bounding = 10, .teamRadius = 5, .team = 7}).Send();
    CreateMsg({.agent = 2, .x = 3000, .bounding = 15, .teamRadius = 8, .team = 7}).Send();
    MoveMsg(1, 3000, 1000, 2).Send();
    EXPECT_FLOAT_EQ(AgentFind(0, 1)->CombinedRadiusSq(AgentFind(0, 2)), 81 * 81);
}

TEST_F(AgentContactTest, OnlyAgentsAheadAreExamined) {
    struct Case {
        float degrees;
        bool examined;
    } cases[] = {{0, true}, {30, true}, {55, true}, {70, false}, {180, false}};
    for (const Case& c : cases) {
        const float rad = c.degrees * (float)M_PI / 180;
        CreateMsg({.agent = 1, .bounding = 70, .teamRadius = 5}).Send();
        CreateMsg({.agent = 2, .x = 1000 + 200 * std::cos(rad), .y = 1000 + 200 * std::sin(rad), .bounding = 70,
                   .teamRadius = 5})
            .Send();
        MoveMsg(1, 4000, 1000).Send();
        EXPECT_EQ(AgentFind(0, 1)->m_timeRadiusEvent != 0, c.examined) << c.degrees;
        AgentRemoveAll(1);
    }
}

TEST_F(AgentContactTest, ContactTimesAreWholeMilliseconds) {
    struct Case {
        float gap, speed;
        uint32_t ms;
    } cases[] = {{0.04f, 100, 1}, {100, 1, 60000}, {50, 100, 500}};
    for (const Case& c : cases) {
        CreateMsg({.agent = 1, .maxSpeed = c.speed}).Send();
        CreateMsg({.agent = 2, .x = 1000 + 76 + c.gap}).Send();
        MoveMsg(1, 4000, 1000).Send();
        EXPECT_EQ(AgentFind(0, 1)->m_timeRadiusEvent - Time(0), c.ms) << c.gap;
        AgentRemoveAll(1);
    }
}

TEST_F(AgentContactTest, TouchingTheTargetAgentIsArrival) {
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 1200}).Send();
    CreateMsg({.agent = 3, .x = 1000, .y = 3000}).Send();
    CreateMsg({.agent = 4, .x = 1200, .y = 3000}).Send();
    AgentFind(1, 1)->MoveTo({1300, 1000, 0, 0}, 2, -1);
    // Agent 3 walks at agent 4 without aiming at it and its sidestep point
    // is taken by an obstacle: it stops.
    PathTestMapAddObstacle(1124, 3086, 30);
    PathTestMapInstall();
    AgentFind(1, 3)->MoveTo({1300, 3000, 0, 0}, 0, -1);
    for (int i = 0; i < 4; ++i)
        Tick(500);
    ASSERT_EQ(Count(AGENT_NOTIFY_MOVE_DONE), 1);
    ASSERT_EQ(Count(AGENT_NOTIFY_MOVE_STOPPED), 1);
    for (const AgentNotification& n : s_notes) {
        if (n.kind == AGENT_NOTIFY_MOVE_DONE) {
            EXPECT_EQ(n.agent, 1u);
            EXPECT_EQ(n.other, 2u);
            EXPECT_EQ(n.otherParam, 1002u);
        }
        if (n.kind == AGENT_NOTIFY_MOVE_STOPPED) {
            EXPECT_EQ(n.agent, 3u);
        }
    }
    // Contact times fall on the last millisecond of a 64 ms block: 1.24 s to
    // touch, found at 1279 ms.
    EXPECT_NEAR(Pos(1, 1).x, 1127.9f, 0.01f);
    EXPECT_NEAR(Pos(1, 3).x, 1127.9f, 0.01f);
}

TEST_F(AgentContactTest, SidestepsAroundAnAgent) {
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 1200}).Send();
    AgentFind(1, 1)->MoveTo({1600, 1000, 0, 0}, 0, -1);
    for (int i = 0; i < 20; ++i)
        Tick(500);
    EXPECT_EQ(Count(AGENT_NOTIFY_MOVE_STOPPED), 0);
    EXPECT_EQ(Count(AGENT_NOTIFY_MOVE_DONE), 1);
    EXPECT_NEAR(Pos(1, 1).x, 1600, 1.0f);
    EXPECT_NEAR(Pos(1, 1).y, 1000, 1.0f);
}

TEST_F(AgentContactTest, Obstacles) {
    PathTestMapAddObstacle(1100, 1000, 50);
    PathTestMapInstall();
    // Sidestep and walk on to the target.
    CreateMsg({}).Send();
    MoveMsg(1, 2000, 1000).Send();
    CAgent* agent = AgentFind(0, 1);
    EXPECT_EQ(agent->m_timeObstacle, 400u);
    for (int i = 0; i < 30; ++i)
        Tick(500);
    EXPECT_FALSE(agent->IsMoving());
    EXPECT_NEAR(agent->m_point.x, 2000, 1.0f);
    AgentRemoveAll(1);

    // A target inside the obstacle: stop at it.
    CreateMsg({}).Send();
    const uint32_t t0 = Time(0);
    MoveMsg(1, 1110, 1000).Send();
    agent = AgentFind(0, 1);
    Tick(1000);
    EXPECT_FALSE(agent->IsMoving());
    // Touching 400 ms on, found at the end of that 64 ms block.
    EXPECT_NEAR(agent->m_point.x, 1000 + 0.1f * (float)(((t0 + 400) | 63) - t0), 0.01f);
    AgentRemoveAll(1);

    // The seventh contact in one move does not sidestep: the agent walks on.
    CreateMsg({}).Send();
    MoveMsg(1, 2000, 1000).Send();
    agent = AgentFind(0, 1);
    agent->m_avoidCount = 6;
    Tick(500);
    EXPECT_TRUE(agent->IsMoving());
    EXPECT_EQ(agent->m_timeObstacle, 0u);
    EXPECT_EQ(agent->m_velocity[1], 0);
    EXPECT_EQ(agent->m_segmentPoint.x, 2000);
}

TEST_F(AgentContactTest, BoxedInAgentGivesUpWithinOneMove) {
    // So fast that the obstacle is touched at once from every point: each
    // sidestep and each return toward the target touches it again. The
    // returns belong to the same move, so after six sidesteps the agent
    // walks on instead of stepping aside for ever.
    for (const float target : {100.0f, 500.0f, 2000.0f}) {
        PathTestMapAddObstacle(3000, 3000, 200);
        PathTestMapInstall();
        CreateMsg({.x = 3368, .y = 3368, .maxSpeed = 4e12f, .bounding = 9, .teamRadius = 1}).Send();
        MoveMsg(1, target, target).Send();
        TimeMsg(1).Send();
        const CAgent* agent = AgentFind(0, 1);
        EXPECT_FALSE(agent->IsMoving()) << target;
        EXPECT_LE(agent->m_avoidCount, 6u) << target;
        EXPECT_EQ(agent->m_point.x, target);
        EXPECT_EQ(agent->m_point.y, target);
        AgentRemoveAll(1);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
    }
}

}  // namespace
