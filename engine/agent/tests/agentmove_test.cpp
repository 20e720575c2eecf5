/*
 * Checks how an agent's moves and turns are timed, placed and ended. Agents are created by server
 * messages, then driven either by further messages, read back mostly on world 0's copy, or by the
 * client's own calls, read back on world 1's. TimeMsg runs world 0's clock and AgentStep runs
 * world 1's, so a test that needs both to pass an end time uses Tick. Expected times are in
 * milliseconds and speeds in units per second.
 */
#include <cmath>

#include "engine/agent/tests/agenttest.h"

namespace {

using AgentMoveTest = AgentTest;

// Creation gives one notification although there are two copies, and its parameter is the 1000 +
// id that TestFactory handed out. Asking for an unknown agent returns 0 and also zeroes the
// definition, so the value read for agent 1 doesn't linger.
TEST_F(AgentMoveTest, CreatedAgentLivesInBothWorlds) {
    CreateMsg({}).Send();
    EXPECT_TRUE(AgentIsValid(1));
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].kind, AGENT_NOTIFY_CREATED);
    EXPECT_EQ(s_notes[0].param, 1001u);
    uint32_t def;
    uintptr_t object;
    EXPECT_EQ(AgentGetDefObject(1, &def, &object), 1u);
    EXPECT_EQ(def, 1u);
    EXPECT_EQ(object, 1001u);
    EXPECT_EQ(AgentGetDefObject(2, &def, &object), 0u);
    EXPECT_EQ(def, 0u);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 1000);
}

// A move lasts distance / (maxSpeed * moveSpeed), with the fraction of a millisecond dropped: 100
// units at 200 * 0.5 take 1000 ms, and 100 units at 300 take 333.3 ms, stored as 333.
TEST_F(AgentMoveTest, SegmentDurations) {
    struct Case {
        float maxSpeed, moveSpeed, distance;
        uint32_t ms;
    } cases[] = {
        {200, 0.5f, 100, 1000},
        {300, 1, 100, 333},
        {100, 1, 1.5f, 15},
    };
    AgentId id = 1;
    for (const Case& c : cases) {
        CreateArgs a;
        a.agent = id;
        a.x = 1000 * id;
        a.maxSpeed = c.maxSpeed;
        a.moveSpeed = c.moveSpeed;
        CreateMsg(a).Send();
        MoveMsg(id, a.x + c.distance, a.y).Send();
        CAgent* agent = AgentFind(0, id);
        EXPECT_EQ(agent->m_timeStopMovement - Time(0), c.ms) << c.maxSpeed << " " << c.distance;
        EXPECT_FLOAT_EQ(agent->m_velocity[0], c.maxSpeed * c.moveSpeed);
        ++id;
    }
}

TEST_F(AgentMoveTest, ShortMoveSnapsAndIsDone) {
    CreateMsg({}).Send();
    // At 100 units/s these 0.9 units would take 9 ms. Instead the velocity is zero and the end is
    // set 1 ms ahead, so completion still comes through the timer and not from inside the call.
    AgentMoveTo(1, {1000.9f, 1000, 0, 0}, 1, 1, 77);
    CAgent* agent = AgentFind(1, 1);
    EXPECT_EQ(agent->m_velocity[0], 0);
    EXPECT_EQ(agent->m_timeStopMovement, Time(1) + 1);
    AgentStep(1);
    ASSERT_EQ(Count(AGENT_NOTIFY_MOVE_DONE), 1);
    EXPECT_EQ(s_notes.back().value, 77u);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 1000.9f);
    EXPECT_FALSE(agent->IsMoving());
}

TEST_F(AgentMoveTest, PositionAtSegmentEndIsExact) {
    CreateMsg({}).Send();
    AgentMoveTo(1, {1333.3f, 1077.7f, 0, 0}, 1, 1, 0);
    CAgent* agent = AgentFind(1, 1);
    // Stand the clock past the end without firing: the point is the end.
    const AgentPoint end = agent->GetPointAt(agent->m_timeStopMovement + 500);
    EXPECT_EQ(end.x, 1333.3f);
    EXPECT_EQ(end.y, 1077.7f);
    // The way is about 342 units, or 3422 ms, so four ticks pass its end. The comparison is exact:
    // the final point must be the target's own floats, not a sum of start and velocity times time.
    for (int i = 0; i < 4; ++i)
        Tick(1000);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 1333.3f);
    EXPECT_EQ(p.y, 1077.7f);
}

// Seen from the direction d, mode 1 takes it as it is, 4 reverses it, 7 turns it a quarter
// clockwise to (y, -x) and 8 a quarter counter-clockwise to (-y, x). Modes 0 and 9 leave the
// heading of (1, 0) from creation.
TEST_F(AgentMoveTest, FacingModes) {
    struct Case {
        uint32_t mode;
        float hx, hy;
    } cases[] = {
        {0, 1, 0},  // kept
        {1, 0.6f, 0.8f},
        {2, 0.8f * 2 / std::sqrt(5.0f) + 0.6f / std::sqrt(5.0f) * 0, 0},  // filled in below
        {4, -0.6f, -0.8f},
        {7, 0.8f, -0.6f},
        {8, -0.8f, 0.6f},
        {9, 1, 0},
    };
    for (Case c : cases) {
        CreateMsg({}).Send();
        CAgent* agent = AgentFind(0, 1);
        const float d[2] = {0.6f, 0.8f};
        agent->SetFacing(d, c.mode);
        if (c.mode == 2) {
            // d turned clockwise by atan(1/2).
            const float a = std::atan2(0.8f, 0.6f) - std::atan(0.5f);
            c.hx = std::cos(a);
            c.hy = std::sin(a);
        }
        float h[2];
        agent->GetHeadingAt(Time(0), h);
        EXPECT_NEAR(h[0], c.hx, 1e-6) << c.mode;
        EXPECT_NEAR(h[1], c.hy, 1e-6) << c.mode;
        // The next case creates agent 1 again, which is refused while the id is in use, and needs
        // its heading back at (1, 0).
        AgentRemoveAll(1);
    }
    CreateMsg({}).Send();
    const float d[2] = {1, 0};
    AgentFind(0, 1)->SetFacing(d, 7);
    float h[2];
    AgentFind(0, 1)->GetHeadingAt(0, h);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[1], -1);
}

TEST_F(AgentMoveTest, Rotations) {
    CreateMsg({}).Send();
    CAgent* agent = AgentFind(0, 1);
    // Endless rotation toward +infinity: counter-clockwise.
    agent->RotateTo(HUGE_VALF, 1);
    EXPECT_EQ(agent->m_timeStopRotation, Time(0) + 0x1FFFFFFFu);
    EXPECT_NEAR(agent->GetAngleAt(Time(0) + 500), 0.5f, 1e-5);
    agent->StopRotating();
    // From 3.0 to -3.0 the short way: +0.283 rad.
    const float d[2] = {std::cos(3.0f), std::sin(3.0f)};
    agent->SetFacing(d, 1);
    agent->RotateTo(-3.0f, 1);
    // -3.0 - 3.0 is -6.0; a full turn added makes it 0.2832 rad, which at 1 rad/s lasts 283 whole
    // milliseconds.
    const float turn = -6.0f + 2 * (float)M_PI;
    EXPECT_EQ(agent->m_timeStopRotation - Time(0), (uint32_t)std::floor(turn * 1000));
    EXPECT_NEAR(agent->GetAngleAt(Time(0) + 100), 3.1f, 1e-4);
    // 400 ms pass the end at 283, so the heading must rest on the target and not run on.
    Tick(400);
    float h[2];
    agent->GetHeadingAt(Time(0), h);
    EXPECT_NEAR(h[0], std::cos(-3.0f), 1e-5);
    EXPECT_NEAR(h[1], std::sin(-3.0f), 1e-5);
    EXPECT_FALSE(agent->IsRotating());
}

// The client's own call holds the rate between pi/100 and 20 pi rad/s; 2 lies within and is kept.
TEST_F(AgentMoveTest, RotateToClampsTheRate) {
    CreateMsg({}).Send();
    struct Case {
        float rate, used;
    } cases[] = {{1000, 62.831856f}, {0.001f, 0.03141593f}, {2, 2}};
    for (const Case& c : cases) {
        AgentRotateTo(1, 1.0f, c.rate, 0);
        EXPECT_FLOAT_EQ(AgentFind(1, 1)->m_rotationRate, c.used);
        AgentStopRotating(1, 0);
    }
}

TEST_F(AgentMoveTest, SpeedChangesDuringAMove) {
    CreateArgs a;
    a.maxSpeed = 100;
    CreateMsg(a).Send();
    CreateMsg({.agent = 2, .x = 5000}).Send();
    MoveMsg(1, 2000, 1000, 2).Send();
    CAgent* agent = AgentFind(0, 1);
    // 100 ms at 100 units/s bring the agent to x = 1010.
    Tick(100);
    // A new maximum speed restarts the move toward the same target.
    Rec(39).U(1).F(200).Send();
    EXPECT_FLOAT_EQ(agent->m_velocity[0], 200);
    EXPECT_EQ(agent->m_targetAgent, 2u);
    EXPECT_EQ(agent->m_targetPoint.x, 2000);
    // The restart counts from where the agent is now: 990 units at 200 units/s are 4950 ms.
    EXPECT_EQ(agent->m_timeStopMovement - Time(0), 4950u);  // 990 units left
    // A new move speed waits for the next move.
    Rec(43).U(1).F(0.5f).U(1).Send();
    EXPECT_FLOAT_EQ(agent->m_velocity[0], 200);
    EXPECT_TRUE(agent->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
    MoveMsg(1, 2000, 1000).Send();
    // The new move takes up the waiting factor: 200 * 0.5.
    EXPECT_FLOAT_EQ(agent->m_velocity[0], 100);
    // No speed at all: the move ends where the agent stands.
    Rec(39).U(1).F(-5).Send();
    EXPECT_FALSE(agent->IsMoving());
    EXPECT_EQ(agent->m_maxSpeed, 0);
}

TEST_F(AgentMoveTest, RateOfZeroTurnsAtOnce) {
    CreateMsg({}).Send();
    // The message accepts a rate of zero, which the client's AgentRotateTo asserts against.
    Rec(46).U(1).F(1.0f).F(0).Send();
    CAgent* agent = AgentFind(0, 1);
    EXPECT_FALSE(agent->IsRotating());
    EXPECT_NEAR(agent->GetAngleAt(Time(0)), 1.0f, 1e-6);
}

TEST_F(AgentMoveTest, RotationWhileMovingNeedsPersistentRotation) {
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .flags = AGENT_FLAG_SOLID | AGENT_FLAG_PERSISTENT_ROTATION, .x = 3000}).Send();
    MoveMsg(1, 1500, 1000).Send();
    MoveMsg(2, 3500, 1000).Send();
    Rec(46).U(1).F(1.0f).F(1).Send();
    Rec(46).U(2).F(1.0f).F(1).Send();
    EXPECT_FALSE(AgentFind(0, 1)->IsRotating());
    EXPECT_TRUE(AgentFind(0, 2)->IsRotating());
}

TEST_F(AgentMoveTest, ChecksumOfPointAndVelocity) {
    CreateMsg({}).Send();
    CAgent* agent = AgentFind(0, 1);
    uint32_t x, y;
    // The checksum is made of the floats' bits, not their values. The agent stands still, so only
    // its point shows in the expected result.
    memcpy(&x, &agent->m_point.x, 4);
    memcpy(&y, &agent->m_point.y, 4);
    EXPECT_EQ(agent->GetChecksum(), x ^ y);
}

using AgentMoveDeathTest = AgentMoveTest;

// Bad arguments from the program itself stop it, while the like from the server is logged and
// dropped. The death statements run in a child process, so agent 1 is unchanged for the next one.
TEST_F(AgentMoveDeathTest, CallerErrors) {
    CreateMsg({}).Send();
    EXPECT_DEATH(AgentMoveTo(1, {1e7f, 0, 0, 0}, 1, 1, 0), "target.x >= dims");
    EXPECT_DEATH(AgentMoveTo(1, {100, 100, 0, 0}, 2, 1, 0), "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    EXPECT_DEATH(AgentRotateTo(1, 4.0f, 1, 0), "targetAngle");
    EXPECT_DEATH(AgentRotateTo(1, 1.0f, 0, 0), "rate > 0");
    AgentPoint p;
    EXPECT_DEATH(AgentGetPosition(&p, 9), "asyncPtr");
    const float d[2] = {1, 0};
    EXPECT_DEATH(AgentSetFacing(1, d, 16), "facing <= AGENT_FACING_MASK");
}

}  // namespace
