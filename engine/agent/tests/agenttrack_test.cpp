#include <cmath>

#include "engine/agent/tests/agenttest.h"

namespace {

std::vector<uint32_t> s_sent;

void RecordSend(MsgConn*, uint32_t bytes, const void* record) {
    EXPECT_EQ(bytes, 4u);
    s_sent.push_back(ByteLoadU32(record));
}

class AgentTrackTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        s_sent.clear();
        AgentSetMsgSender(RecordSend);
        AgentSetConnection(reinterpret_cast<MsgConn*>(&s_sent));
    }
    void TearDown() override {
        AgentSetConnection(nullptr);
        AgentSetMsgSender(nullptr);
        AgentTest::TearDown();
    }
    static AgentTrackRecord& Record(AgentId a) { return Ctx()->track.records[a]; }
};

TEST_F(AgentTrackTest, ClockRate) {
    struct Case {
        uint32_t since;  // before the frame
        int32_t lag;
        uint32_t remainder;
        uint32_t frame;
        uint32_t advanced, remainderAfter;
    } cases[] = {
        {984, 0, 0, 16, 16, 0},
        {984, 300, 0, 16, 16, 16},
        {1000, 300, 16, 16, 17, 0},
        {1000, 251, 0, 32, 33, 0},
        {1000, 250, 0, 32, 32, 0},
        {1000, -50, 0, 32, 32, 0},
        {1000, -51, 0, 32, 31, 0},
        {1968, 0, 0, 32, 20, 0},   // s = 2000: rate 20
        {1218, 0, 0, 32, 32, 0},   // s = 1250: rate 32
        {3217, 0, 0, 32, 1, 0},    // s = 3249: rate 1
        {3218, 0, 0, 32, 0, 0},    // s = 3250: world 1 stands still
    };
    for (const Case& c : cases) {
        Ctx()->sinceSync = c.since;
        Ctx()->track.previousSinceSync = c.since;
        Ctx()->lag = c.lag;
        Ctx()->track.rateRemainder = c.remainder;
        uint32_t ms = c.frame;
        AgentTrackAdjustRate(&ms);
        EXPECT_EQ(ms, c.advanced) << c.since << " " << c.lag;
        EXPECT_EQ(Ctx()->track.rateRemainder, c.remainderAfter) << c.since << " " << c.lag;
    }
}

TEST_F(AgentTrackTest, StalledAndResumedAreSentOnce) {
    AgentStep(1200);
    EXPECT_TRUE(s_sent.empty());
    AgentStep(100);
    AgentStep(100);
    EXPECT_EQ(s_sent, std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED});
    TimeMsg(10).Send();
    EXPECT_EQ(s_sent.size(), 1u);
    AgentStep(16);
    AgentStep(16);
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED, AGENT_MSG_CLOCK_RESUMED}));
    // No connection: nothing goes out.
    AgentSetConnection(nullptr);
    AgentStep(2000);
    EXPECT_EQ(s_sent.size(), 2u);
}

// Without a synchronisation the predicted world stays stopped however long
// the frames run: the count since the last one does not wrap back under the
// stall.
TEST_F(AgentTrackTest, ALongStallStaysStopped) {
    const uint32_t before = Time(1);
    // 2^32 ms in all.
    AgentStep(0x7FFFFFFF);
    AgentStep(0x7FFFFFFF);
    AgentStep(2);
    AgentStep(16);
    EXPECT_EQ(Time(1), before);
    EXPECT_EQ(s_sent, std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED});
}

// The last agent going (a map change while the server's clock stands)
// forgets the count the previous frame saw; the server still hears of the
// stall once, and of its end once.
TEST_F(AgentTrackTest, TheLastAgentGoingDuringAStall) {
    CreateMsg({}).Send();
    AgentStep(1300);
    EXPECT_EQ(s_sent, std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED});
    AgentRemoveAll(1);
    ASSERT_EQ(Ctx()->track.agentCount, 0u);
    AgentStep(16);
    AgentStep(16);
    EXPECT_EQ(s_sent, std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED});
    TimeMsg(10).Send();
    AgentStep(16);
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED, AGENT_MSG_CLOCK_RESUMED}));
}

// A server hears that the clock resumed only if it heard that it stalled:
// not after a stall while there was no connection, nor after a stall told
// to the connection before.
TEST_F(AgentTrackTest, ResumedGoesOnlyWhereStalledWent) {
    int other = 0;
    MsgConn* const first = reinterpret_cast<MsgConn*>(&s_sent);
    MsgConn* const second = reinterpret_cast<MsgConn*>(&other);
    struct Case {
        MsgConn* during;  // the connection while the clock stalls
        MsgConn* after;   // the connection when the server synchronises
        std::vector<uint32_t> sent;
    } cases[] = {
        {nullptr, first, {}},
        {first, second, {AGENT_MSG_CLOCK_STALLED}},
        {first, first, {AGENT_MSG_CLOCK_STALLED, AGENT_MSG_CLOCK_RESUMED}},
        {second, nullptr, {AGENT_MSG_CLOCK_STALLED}},
    };
    for (const Case& c : cases) {
        s_sent.clear();
        AgentSetConnection(c.during);
        TimeMsg(10).Send();
        AgentStep(1300);
        AgentSetConnection(c.after);
        TimeMsg(10).Send();
        AgentStep(16);
        AgentStep(16);
        EXPECT_EQ(s_sent, c.sent) << (c.during == first) << (c.after == first);
    }
    // Told on this connection, the next stall's end is told too.
    s_sent.clear();
    AgentSetConnection(second);
    AgentStep(1300);
    TimeMsg(10).Send();
    AgentStep(16);
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{AGENT_MSG_CLOCK_STALLED, AGENT_MSG_CLOCK_RESUMED}));
}

TEST_F(AgentTrackTest, ReplayPlacesACopyThatIsFarOff) {
    struct Case {
        float offset;
        bool placed;
    } cases[] = {{30, true}, {20, false}};
    for (const Case& c : cases) {
        CreateMsg({}).Send();
        Rec(44).U(1).F(1500).F(1500).U(0).Send();  // recorded in world 0's history
        CAgent* predicted = AgentFind(1, 1);
        predicted->m_point.y += c.offset;
        AgentStep(16);
        EXPECT_EQ(predicted->m_point.y == 1500, c.placed) << c.offset;
        AgentRemoveAll(1);
    }
}

TEST_F(AgentTrackTest, ReplayFollowsServerMoves) {
    CreateMsg({}).Send();
    MoveMsg(1, 2000, 1000).Send();
    AgentStep(16);
    CAgent* predicted = AgentFind(1, 1);
    EXPECT_TRUE(predicted->IsMoving());
    EXPECT_EQ(predicted->m_targetPoint.x, 2000);
    // 20 units off the recorded way: only the destination counts.
    predicted->Refresh();
    predicted->m_point.y += 20;
    Tick(16);
    EXPECT_NEAR(Pos(1, 1).y, 1020, 0.01f);
    // 30 units off: back onto the recorded way.
    predicted->Refresh();
    predicted->m_point.y += 10;
    Tick(16);
    EXPECT_NEAR(Pos(1, 1).y, 1000, 0.01f);
    EXPECT_TRUE(predicted->IsMoving());
    for (int i = 0; i < 12; ++i)
        Tick(1000);
    EXPECT_EQ(Pos(1, 1).x, 2000);
    EXPECT_EQ(Pos(0, 1).x, 2000);
    EXPECT_EQ(Count(AGENT_NOTIFY_MOVE_DONE), 1);
}

TEST_F(AgentTrackTest, ClientMovesShowAtOnceAndAreChecked) {
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 5000}).Send();
    const uint32_t start = Time(1);
    AgentMoveTo(1, {3000, 1000, 0, 0}, 1, 1, 0);
    EXPECT_TRUE(Record(1).clientControlled);
    EXPECT_EQ(Ctx()->track.controlled, 1u);
    float v[2];
    AgentGetVelocity(v, 1);
    EXPECT_EQ(v[0], 100);  // moving before the server hears of it
    for (int i = 0; i < 4; ++i)
        Tick(1000);
    // World 1 runs 1/32 fast while it is behind the server.
    const float x = 1000 + 0.1f * (float)(Time(1) - start);
    EXPECT_GT(x, 1400);
    EXPECT_NEAR(Pos(1, 1).x, x, 0.01f);
    // The server's move starts where the client's began: it fits.
    MoveMsg(1, 3000, 1000).Send();
    EXPECT_TRUE(Record(1).clientControlled);
    EXPECT_NEAR(Pos(1, 1).x, x, 0.01f);

    // A server position 400 units from anything recorded: every predicted
    // copy is resynchronised from the server's.
    AgentFind(0, 2)->m_point.y = 1234;  // the server's world differs for agent 2 too
    CAgent* sync = AgentFind(0, 1);
    sync->Refresh();
    sync->m_point.y = 1400;
    MoveMsg(1, 3000, 1400).Send();
    EXPECT_FALSE(Record(1).clientControlled);
    EXPECT_EQ(Pos(1, 1).y, Pos(0, 1).y);
    EXPECT_EQ(Pos(1, 2).y, 1234);
    EXPECT_TRUE(AgentFind(1, 1)->IsMoving());
}

// While one map gives way to the next the server goes on moving agents, and
// the player goes on walking: without a map the ground is open.
TEST_F(AgentTrackTest, MovesWithoutAMapWalkOpenGround) {
    MapUnload();
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 1100}).Send();
    MoveMsg(2, 2000, 1000).Send();
    AgentMoveTo(1, {1000, 3000, 0, 0}, 1, 1, 0);
    EXPECT_TRUE(Record(1).clientControlled);
    Tick(1000);
    MoveMsg(1, 1000, 3000).Send();
    EXPECT_TRUE(Record(1).clientControlled);
    for (int i = 0; i < 30; ++i)
        Tick(1000);
    EXPECT_EQ(Pos(0, 2).x, 2000);
    EXPECT_EQ(Pos(1, 1).y, 3000);
}

TEST_F(AgentTrackTest, ResyncAllAndRelease) {
    CreateMsg({}).Send();
    AgentMoveTo(1, {3000, 1000, 0, 0}, 1, 1, 0);
    Tick(1000);
    AgentReleaseControl(1);
    EXPECT_FALSE(Record(1).clientControlled);
    AgentMoveTo(1, {3000, 1000, 0, 0}, 1, 1, 0);
    AgentResyncAll();
    EXPECT_FALSE(Record(1).clientControlled);
    EXPECT_EQ(Pos(1, 1).x, 1000);
    EXPECT_FALSE(AgentFind(1, 1)->IsMoving());
    AgentStep(0);
    EXPECT_EQ(Count(AGENT_NOTIFY_MOVE_STOPPED), 1);
    // A teleport releases control too.
    AgentMoveTo(1, {3000, 1000, 0, 0}, 1, 1, 0);
    Rec(44).U(1).F(800).F(800).U(0).Send();
    EXPECT_FALSE(Record(1).clientControlled);
    EXPECT_EQ(Pos(1, 1).x, 800);
}

TEST_F(AgentTrackTest, OldHistoryBuffersAreRecycled) {
    CreateMsg({}).Send();
    auto moves = [](int n) {
        for (int i = 0; i < n; ++i)
            MoveMsg(1, 1000 + (float)(i % 2) * 10 + 20, 1000 + (float)i).Send();
    };
    moves(256);
    EXPECT_EQ(Ctx()->track.buffers.size(), 1u);
    Tick(6000);
    moves(300);
    EXPECT_EQ(Ctx()->track.buffers.size(), 2u);
    Tick(6000);
    moves(300);
    EXPECT_EQ(Ctx()->track.buffers.size(), 2u);  // the oldest came back
    uint32_t chain = 0;
    for (AgentHistoryEntry* e = Record(1).history; e; e = e->older) {
        ASSERT_LE(++chain, 600u);
        EXPECT_GE(e->time, 6000u);
    }
}

TEST_F(AgentTrackTest, NearSegment) {
    struct Case {
        AgentPoint s, a, b;
        bool near;
    } cases[] = {
        {{50, 99, 0, 0}, {0, 0, 0, 0}, {100, 0, 0, 0}, true},
        {{50, 101, 0, 0}, {0, 0, 0, 0}, {100, 0, 0, 0}, false},
        {{199, 0, 0, 0}, {0, 0, 0, 0}, {100, 0, 0, 0}, true},
        {{10, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {{100, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentTrackNearSegment(c.s, c.a, c.b, 100), c.near) << c.s.x << "," << c.s.y;
}

}  // namespace
