/*
 * Feeds server messages to their handlers and checks what becomes of both worlds' agents, clocks
 * and notifications. A Rec is filled slot by slot in the order the handler reads it, and Send
 * looks up the row by message id and calls its dispatch. World 0 follows the server's time, while
 * world 1 runs ahead or behind by its own steps until a time message compares the two. Out of
 * range input from the server must be logged and leave the state as it was, whereas a bad
 * definition id from the program itself asserts.
 */
#include <cmath>

#include "engine/agent/tests/agenttest.h"
#include "tests/support/testlog.h"

namespace {

using AgentMsgTest = AgentTest;

TEST_F(AgentMsgTest, EventTimesFallOnBlockEnds) {
    Rec(31).U(5000).Send();
    CreateMsg({}).Send();
    CAgent* agent = AgentFind(0, 1);
    // With these two cleared, the cell update is the one event left to decide the timer.
    agent->m_timeRadiusEvent = agent->m_timeObstacle = 0;
    agent->m_timeCellUpdate = 6000;
    agent->Reschedule(5000);
    // The cell update at 6000 is put off to 6015, the last millisecond of its block, as 6016
    // begins the next one.
    EXPECT_EQ(agent->m_targetMs, 6015u);
    agent->m_timeStopMovement = 6000;
    agent->Reschedule(5000);
    // The end of a movement isn't put off to the block's end: at 6000 it comes before the cell
    // update's 6015 and wins.
    EXPECT_EQ(agent->m_targetMs, 6000u);
    agent->m_timeStopMovement = 0;
    // Already past: due now.
    agent->m_timeCellUpdate = 4000;
    agent->Reschedule(5000);
    EXPECT_EQ(agent->m_targetMs, 5000u);
    agent->m_timeCellUpdate = 0;
    agent->Reschedule(5000);
    // A time of zero means no such event, and with none left the timer leaves the queue.
    EXPECT_FALSE(agent->IsLinked());
}

TEST_F(AgentMsgTest, NotifyWithAgentZeroRemovesEverything) {
    CreateMsg({}).Send();
    CreateMsg({.agent = 2}).Send();
    Rec(34).U(2).U(55).Send();
    EXPECT_EQ(s_notes.back().kind, AGENT_NOTIFY_SERVER);
    EXPECT_EQ(s_notes.back().value, 55u);
    Rec(34).U(0).U(0).Send();
    EXPECT_EQ(Count(AGENT_NOTIFY_DESTROYED), 2);
    EXPECT_FALSE(AgentFind(0, 1));
    EXPECT_FALSE(AgentFind(1, 2));
    // An unknown agent is ignored.
    Rec(34).U(9).U(1).Send();
    // The last note is still the removal's, so the message to agent 9 added none.
    EXPECT_EQ(s_notes.back().kind, AGENT_NOTIFY_DESTROYED);
}

TEST_F(AgentMsgTest, TimeSyncAndTheLag) {
    struct Case {
        int32_t behind;  // world 1 behind world 0 before the message
        int32_t lag;
        uint32_t world1Moves;
    } cases[] = {
        {1001, 0, 1001},
        {1000, 1000, 0},
        {-10001, 0, (uint32_t)-10001},  // fired through, then back at world 0's time
        {-50, -50, 0},
    };
    for (const Case& c : cases) {
        // Message 31 sets both clocks, so each case starts level at 100000 whatever the one before
        // left.
        Rec(31).U(100000).Send();
        // World 1 ahead by stepping it; then world 0 catches up by the sync.
        if (c.behind < 0) {
            // Only world 1 moves here. The time message of 0 ms that follows leaves world 0 where
            // it is and just makes the two clocks be compared.
            AgentWorldAdvance(1, (uint32_t)-c.behind);
            TimeMsg(0).Send();
        } else {
            TimeMsg((uint32_t)c.behind).Send();
        }
        // World 1's time just before the sync. The differences are unsigned and wrap: from 110001
        // back to 100000 is (uint32_t)-10001. At 1001 ms behind, world 1 jumps and the lag is 0;
        // at 1000 it stays and the gap is kept as lag.
        const uint32_t before = 100000 + (c.behind < 0 ? (uint32_t)-c.behind : 0);
        EXPECT_EQ(Ctx()->lag, c.lag) << c.behind;
        EXPECT_EQ(Time(1) - before, c.world1Moves) << c.behind;
        EXPECT_EQ(Ctx()->sinceSync, 0u);
    }
}

TEST_F(AgentMsgTest, FarAheadFiresEveryPredictedTimer) {
    CreateMsg({}).Send();
    // 3.0 rad at this rate need about 95 s and world 1 advances only 10 s, so the notification can
    // come only from the catch-up firing timers that aren't yet due.
    AgentRotateTo(1, 3.0f, 0.03141593f, 9);  // about 95 s
    AgentWorldAdvance(1, 10001);
    TimeMsg(0).Send();
    EXPECT_EQ(Count(AGENT_NOTIFY_ROTATE_DONE), 1);
}

// After the catch-up the predicted clock stands at the server's: a move the
// server starts next is walked, not jumped to (a clock some 2^31 ms away
// read every history entry as long past).
TEST_F(AgentMsgTest, FarAheadThenTheServerMoves) {
    CreateMsg({}).Send();
    AgentWorldAdvance(1, 10001);
    TimeMsg(0).Send();
    EXPECT_EQ(Time(1), Time(0));
    EXPECT_EQ(Ctx()->lag, 0);
    MoveMsg(1, 3000, 1000).Send();  // 20 s at 100 units/s
    // 16 ms at 100 units/s are 1.6 units. A jump to the target would show 3000 here.
    AgentStep(16);
    float p[2];
    AgentGetPositionXY(p, 1);
    EXPECT_NEAR(p[0], 1001.6f, 1.0f);
    Tick(1000);
    AgentGetPositionXY(p, 1);
    EXPECT_NEAR(p[0], Pos(0, 1).x, 10.0f);  // a step ahead, at most
    // World 0 has had exactly 1000 ms since the move began, as AgentStep doesn't advance it; world
    // 1 has had 1016.
    EXPECT_EQ(Pos(0, 1).x, 1100.0f);
    EXPECT_EQ(Count(AGENT_NOTIFY_MOVE_DONE), 0);
}

TEST_F(AgentMsgTest, FlagsKeepInternalBits) {
    CreateMsg({.flags = 0x8}).Send();
    CAgent* agent = AgentFind(0, 1);
    // 0x20000 is an internal bit beside the 0x8 that was sent. Message 38 replaces the sent part,
    // so 0x8 goes and 0x3 comes, but it must leave the internal bit alone in both copies.
    EXPECT_EQ(agent->m_flags, 0x20008u);
    Rec(38).U(1).U(0x03).Send();
    EXPECT_EQ(agent->m_flags, 0x20003u);
    EXPECT_EQ(AgentFind(1, 1)->m_flags, 0x20003u);
}

TEST_F(AgentMsgTest, FacingOfTheControlledAgentChangesOnlyTheServerCopy) {
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 3000}).Send();
    const float d[2] = {1, 0};
    // The client's own call is what sets agent 1 apart from agent 2. After it, message 37 turns
    // world 0's copy to (0, 1) while the predicted copy, which AgentGetDirection reads, stays at
    // (1, 0).
    AgentSetFacing(1, d, 1);
    Rec(37).U(1).F(0).F(1).U(1).Send();
    Rec(37).U(2).F(0).F(1).U(1).Send();
    float h[2];
    AgentFind(0, 1)->GetHeadingAt(0, h);
    EXPECT_EQ(h[1], 1);
    AgentGetDirection(h, 1);
    EXPECT_EQ(h[0], 1);
    AgentGetDirection(h, 2);
    EXPECT_EQ(h[1], 1);
}

TEST_F(AgentMsgTest, CreationEndTimesFollowEachWorldsClock) {
    Rec(31).U(1000).Send();
    AgentWorldAdvance(1, 24);  // world 1 at 1024, world 0 at 1000
    Rec r(32);
    // Moving: the segment ends at world-0 time (uint32)-24, which is 0 in
    // world 1 and becomes 1.
    r.U(1).U(0).U(1).U(1).F(1000).F(1000).U(0).F(1).F(0).U(1).F(100).F(1).F(10).U(0).F(5);
    r.U(0xFFFFFFE8u).U(0).U(1000).U(0).F(0).F(0).F(1000).F(1000).U(0).U(0).F(1000).F(1000).U(0);
    r.Send();
    EXPECT_EQ(AgentFind(0, 1)->m_timeStopMovement, 0xFFFFFFE8u);
    // World 1 is 24 ms ahead, so its copy gets the sent time plus 24, which wraps to 0. As zero
    // would mean no movement end at all, it is stored as 1.
    EXPECT_EQ(AgentFind(1, 1)->m_timeStopMovement, 1u);
}

TEST_F(AgentMsgTest, EndTimesAlreadyPastAreDueNow) {
    Rec(31).U(5000).Send();
    Rec r(32);
    // A move that ended at 4000 and a rotation that ended at 4500.
    r.U(1).U(0).U(1).U(1).F(1000).F(1000).U(0).F(1).F(0).U(1).F(100).F(1).F(10).U(0).F(5);
    r.U(4000).U(4500).U(3000).U(0).F(100).F(0).F(1100).F(1000).U(0).U(0).F(1100).F(1000).U(0);
    r.Send();
    CAgent* agent = AgentFind(0, 1);
    // Both ends lie before the clock, so the timer is set to the present time and not to 4000.
    EXPECT_EQ(agent->m_targetMs, 5000u);
    // No time passes, yet timers due now fire. That ends the move at its target of 1100 and the
    // rotation too, and leaves nothing to wait for.
    TimeMsg(0).Send();
    EXPECT_FALSE(agent->IsMoving());
    EXPECT_FALSE(agent->IsRotating());
    EXPECT_EQ(agent->m_point.x, 1100);
    EXPECT_FALSE(agent->IsLinked());
}

TEST_F(AgentMsgTest, CheckPositionOnlyLogs) {
    CreateMsg({}).Send();
    LogCapture log;
    // The agent's own checksum matches and logs nothing; the made-up one below logs once, until
    // the warning is turned off.
    Rec(35).U(1).U(AgentFind(0, 1)->GetChecksum()).Send();
    EXPECT_EQ(LogCapture::Count("2:Agent 1 position out of sync with server"), 0);
    Rec(35).U(1).U(12345).Send();
    EXPECT_EQ(LogCapture::Count("2:Agent 1 position out of sync with server"), 1);
    AgentDisableSyncWarning();
    Rec(35).U(1).U(12345).Send();
    EXPECT_EQ(LogCapture::Count("2:Agent 1 position out of sync with server"), 1);
}

// Agent 1 exists for the cases that need a valid agent, and the refused creations use id 5 or
// other ids, so a leftover can be looked for at the end. A refused message still returns 1 from
// its handler, logs one line and notifies nobody.
TEST_F(AgentMsgTest, HostileMessagesAreLoggedAndDropped) {
    CreateMsg({}).Send();
    const float inf = HUGE_VALF, nan = NAN;
    CreateArgs farAway;
    farAway.agent = 5;
    farAway.x = 1e7f;
    CreateArgs badDef;
    badDef.agent = 5;
    badDef.def = 7;
    CreateArgs bigTeam;
    bigTeam.agent = 5;
    bigTeam.teamRadius = 50;
    CreateArgs nanRadius;
    nanRadius.agent = 5;
    nanRadius.bounding = nan;
    CreateArgs bigId;
    // The low 16 bits of 65536 are zero, and those of the 65537 further down are 1, an agent that
    // exists. An id cut to 16 bits before its check would find that one.
    bigId.agent = 65536;
    struct Case {
        const char* name;
        Rec msg;
    } cases[] = {
        {"created twice", CreateMsg({})},
        {"id of 65536", CreateMsg(bigId)},
        {"outside the world", CreateMsg(farAway)},
        {"invalid position", [] {
             CreateArgs c;
             c.agent = 5;
             c.x = c.y = HUGE_VALF;
             return CreateMsg(c);
         }()},
        {"no factory", CreateMsg(badDef)},
        {"team radius", CreateMsg(bigTeam)},
        {"nan radius", CreateMsg(nanRadius)},
        {"elapsed 2^31", TimeMsg(0x80000000u)},
        {"destroy unknown", Rec(33).U(9)},
        {"move unknown", MoveMsg(9, 10, 10)},
        {"move outside", MoveMsg(1, -1e6f, 10)},
        {"move nan", MoveMsg(1, nan, 10)},
        {"move to id 70000", MoveMsg(1, 10, 10, 70000)},
        {"teleport outside", Rec(44).U(1).F(inf).F(3).U(0)},
        {"facing nan", Rec(37).U(1).F(nan).F(0).U(1)},
        {"max speed inf", Rec(39).U(1).F(inf)},
        {"move speed nan", Rec(43).U(1).F(nan).U(1)},
        {"angle 4", Rec(46).U(1).F(4).F(1)},
        {"rate nan", Rec(46).U(1).F(1).F(nan)},
        {"check unknown", Rec(35).U(3).U(0)},
        {"flags unknown", Rec(38).U(65537).U(0)},
        {"team unknown", Rec(47).U(2).U(0)},
        {"stop unknown", Rec(40).U(0)},
    };
    const uint32_t time = Time(0);
    for (const Case& c : cases) {
        LogCapture log;
        // Agent 1's creation has already left a note, so the count is compared with the one before
        // the message and not with zero.
        const size_t notes = s_notes.size();
        EXPECT_EQ(c.msg.Send(), 1) << c.name;
        EXPECT_EQ(s_logged.size(), 1u) << c.name;
        EXPECT_EQ(s_notes.size(), notes) << c.name;
    }
    // The elapsed time of 2^31 must not have moved the clock, not even in part.
    EXPECT_EQ(Time(0), time);
    EXPECT_FALSE(AgentFind(0, 5));
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 1000);
    EXPECT_FALSE(AgentFind(0, 1)->IsMoving());
}

TEST_F(AgentMsgTest, TimeResetAfterTheClientsOwnCalls) {
    CreateMsg({}).Send();
    AgentMoveTo(1, {2000, 1000, 0, 0}, 1, 1, 0);
    AgentStopMoving(1, 9);  // queued until the next delivery point
    // Drops the creation's note, so that the queued stop is the first one delivered. Setting the
    // clocks must not lose what the client's calls have queued.
    s_notes.clear();
    Rec(31).U(5000).Send();
    EXPECT_EQ(Time(0), 5000u);
    EXPECT_EQ(Time(1), 5000u);
    ASSERT_EQ(Count(AGENT_NOTIFY_MOVE_STOPPED), 1);
    EXPECT_EQ(s_notes[0].value, 9u);
}

// Headings are unit vectors whatever length the server's direction has: at
// creation (none faces +x) and through message 37 in the modes that take the
// direction as it is.
TEST_F(AgentMsgTest, ServerDirectionsBecomeUnitHeadings) {
    struct Case {
        AgentId agent;
        float hx, hy;
        float wantX, wantY;
    } cases[] = {
        {1, 0, 5, 0, 1},
        {2, 0, 0, 1, 0},
        {3, 1e30f, 1e30f, 0.70710678f, 0.70710678f},
        {4, -3e-30f, 4e-30f, -0.6f, 0.8f},
    };
    // The lengths are chosen for their squares: 1e30 squared overflows a float, and 3e-30 squared
    // becomes zero, which would pass for no direction and face +x. Scaled properly, (-3, 4) *
    // 1e-30 gives (-0.6, 0.8).
    for (const Case& c : cases) {
        Rec r(32);
        r.U(c.agent).U(7).U(1).U(0).F(100.0f * c.agent).F(100).U(0).F(c.hx).F(c.hy).U(0).F(100).F(1);
        r.F(20).U(0).F(10).U(0).U(0).U(0).U(0).F(0).F(0);
        r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
        r.Send();
        ASSERT_TRUE(AgentIsValid(c.agent)) << c.agent;
        for (uint32_t world = 0; world < AGENT_WORLDS; ++world) {
            const CAgent* agent = AgentFind(world, c.agent);
            EXPECT_NEAR(agent->m_heading[0], c.wantX, 1e-6f) << c.agent;
            EXPECT_NEAR(agent->m_heading[1], c.wantY, 1e-6f) << c.agent;
        }
    }
    struct Facing {
        uint32_t mode;
        float dx, dy;
        float wantX, wantY;
    } facings[] = {
        {1, 3, 4, 0.6f, 0.8f},
        {4, 0, 7, 0, -1},
        {7, 2e30f, 0, 0, -1},
        {8, 0, 0.5f, -1, 0},
        {2, 3e30f, 0, 0.89442719f, -0.44721360f},
    };
    for (const Facing& f : facings) {
        Rec(37).U(1).F(f.dx).F(f.dy).U(f.mode).Send();
        float d[2];
        // Agent 1 hasn't been turned by the client here, so the predicted copy follows the message
        // as world 0's does. Mode 2 turns +x clockwise by atan(1/2), to (2, -1) / sqrt(5).
        AgentGetDirection(d, 1);
        EXPECT_NEAR(d[0], f.wantX, 1e-6f) << f.mode;
        EXPECT_NEAR(d[1], f.wantY, 1e-6f) << f.mode;
        EXPECT_NEAR(AgentFind(0, 1)->m_heading[0], f.wantX, 1e-6f) << f.mode;
    }
}

// The server's rate is taken as sent; an endless turn at the largest rate
// still gives a heading after seconds (the angle turned overflowed to an
// infinity, and its remainder to no number).
TEST_F(AgentMsgTest, EndlessTurnAtTheLargestRate) {
    CreateMsg({}).Send();
    Rec(46).U(1).F(HUGE_VALF).F(3.4e38f).Send();
    // 3.4e38 rad/s times 1.5 s is 5.1e38, above the largest float of about 3.403e38, so the first
    // tick is already enough to overflow a plain product.
    for (int i = 0; i < 3; ++i)
        Tick(1500);
    float dir[2];
    AgentGetDirection(dir, 1);
    EXPECT_TRUE(std::isfinite(dir[0]) && std::isfinite(dir[1]));
    EXPECT_NEAR(std::hypot(dir[0], dir[1]), 1.0f, 1e-5f);
    CAgent* sync = AgentFind(0, 1);
    sync->GetHeadingAt(sync->Now(), dir);
    EXPECT_TRUE(std::isfinite(dir[0]) && std::isfinite(dir[1]));
    // Stopping stores the angle reached in m_angle, so it has to be finite in both copies or later
    // turns would start from a bad value.
    Rec(45).U(1).Send();
    EXPECT_TRUE(std::isfinite(AgentFind(0, 1)->m_angle));
    EXPECT_TRUE(std::isfinite(AgentFind(1, 1)->m_angle));
}

// A server's maximum speed is held below one that crosses the largest world
// in a millisecond: the obstacle query's squares overflowed above it, and
// its time before the obstacle came back below zero.
TEST_F(AgentMsgTest, HugeMaximumSpeedsAreHeld) {
    // The obstacle lies on agent 1's straight way from 1000 to 5000; agent 2 goes along y = 5000,
    // clear of it. The two also get their speed by different ways, one at creation and one through
    // message 39.
    PathTestMapAddObstacle(3000, 1000, 200);
    PathTestMapInstall();
    CreateMsg({.maxSpeed = 1e19f}).Send();
    CreateMsg({.agent = 2, .y = 5000}).Send();
    Rec(39).U(2).F(3e38f).Send();
    for (AgentId a : {1u, 2u}) {
        EXPECT_EQ(AgentFind(0, a)->m_maxSpeed, AGENT_MAX_SERVER_SPEED);
        EXPECT_EQ(AgentFind(1, a)->m_maxSpeed, AGENT_MAX_SERVER_SPEED);
    }
    MoveMsg(1, 5000, 1000).Send();
    MoveMsg(2, 5000, 5000).Send();
    Tick(100);
    EXPECT_EQ(Pos(0, 2).x, 5000.0f);
    // The segment takes no millisecond at that speed: no check on the way.
    EXPECT_EQ(Pos(0, 1).x, 5000.0f);
}

TEST_F(AgentMsgTest, CreationMoveSpeedIsAFactorOfAtMostOne) {
    CreateMsg({.maxSpeed = 100, .moveSpeed = 5}).Send();
    MoveMsg(1, 2000, 1000).Send();
    const CAgent* agent = AgentFind(0, 1);
    EXPECT_EQ(agent->m_velocity[0], 100);
    // With the factor of 5 held at 1, 1000 units at 100 units/s take 10000 ms; taken as sent it
    // would be 2000.
    EXPECT_EQ(agent->m_timeStopMovement - Time(0), 10000u);
}

TEST_F(AgentMsgTest, PathDataMismatchIsLoggedOnce) {
    LogCapture log;
    EXPECT_EQ(AgentGetPathDataMismatch(), 0u);
    AgentSetPathDataMismatch();
    // The second call finds the mark already set and logs nothing more.
    AgentSetPathDataMismatch();
    EXPECT_EQ(AgentGetPathDataMismatch(), 1u);
    EXPECT_EQ(s_logged.size(), 1u);
}

using AgentMsgDeathTest = AgentMsgTest;

TEST_F(AgentMsgDeathTest, DefinitionIdsAreTheProgramsOwn) {
    EXPECT_DEATH(AgentSetDefFactory(9, TestFactory), "agentDef < AGENT_MAX_DEF_COUNT");
    EXPECT_DEATH(AgentSetDefFactory(0, TestFactory), "agentDef && agentDef < AGENT_MAX_DEF_COUNT");
}

// Checks the size of each message as sent, which differs from the record in memory, where fields
// fill 32-bit slots. A wrong size here would put the reading of the server's stream out of step.
TEST_F(AgentMsgTest, RegisteredRows) {
    const AgentMsgRow* recv = AgentMsgGetRecvRows();
    struct Case {
        uint32_t id, wireBytes;
    } cases[] = {{30, 6},  {31, 6},  {32, 99}, {33, 6},  {34, 10}, {35, 10}, {36, 10}, {37, 15}, {38, 7},
                 {39, 10}, {40, 6},  {41, 18}, {42, 22}, {43, 11}, {44, 16}, {45, 6},  {46, 14}, {47, 10}};
    for (uint32_t i = 0; i < AGENT_MSG_RECV_ROWS; ++i) {
        EXPECT_EQ(recv[i].codes[0], cases[i].id);
        uint32_t bytes = 2;
        for (uint32_t f = 1; f < recv[i].count; ++f) {
            const uint32_t code = recv[i].codes[f];
            // A code's low four bits give the kind of field: 4 carries its byte length from bit 8
            // up, 2 is a pair of floats, and the rest count as 4 bytes. With the 2 bytes of the
            // id, message 37 is 2 + 4 + 8 + 1 = 15.
            bytes += (code & 0xF) == 4 ? code >> 8 : (code & 0xF) == 2 ? 8 : 4;
        }
        EXPECT_EQ(bytes, cases[i].wireBytes) << cases[i].id;
    }
    EXPECT_EQ(AgentMsgGetSendRows()[0].codes[0], 10u);
    EXPECT_EQ(AgentMsgGetSendRows()[1].codes[0], 11u);
}

}  // namespace
