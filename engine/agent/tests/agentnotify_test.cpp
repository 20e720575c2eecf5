#include "engine/agent/tests/agenttest.h"

namespace {

using AgentNotifyTest = AgentTest;

TEST_F(AgentNotifyTest, QueuedBeforeRemovalIsDelivered) {
    CreateMsg({}).Send();
    s_notes.clear();
    AgentFind(1, 1)->m_moveValue = 5;
    AgentNotifyQueue(AGENT_NOTIFY_MOVE_STOPPED, AgentFind(1, 1), nullptr, 5);
    AgentFind(0, 1)->Remove();
    AgentFind(1, 1)->Remove();
    EXPECT_FALSE(AgentIsValid(1));  // destroying, not yet deleted
    ASSERT_TRUE(AgentFind(1, 1));
    AgentNotifyQueue(AGENT_NOTIFY_MOVE_STOPPED, AgentFind(1, 1), nullptr, 6);  // dropped
    AgentNotifyDeliver();
    ASSERT_EQ(s_notes.size(), 2u);
    EXPECT_EQ(s_notes[0].kind, AGENT_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(s_notes[0].value, 5u);
    EXPECT_EQ(s_notes[1].kind, AGENT_NOTIFY_DESTROYED);
    EXPECT_FALSE(AgentFind(0, 1));
    EXPECT_FALSE(AgentFind(1, 1));
}

bool s_copiesDuringCallback;

void CheckCopies(const AgentNotification* n) {
    TestNotify(n);
    if (n->kind == AGENT_NOTIFY_DESTROYED)
        s_copiesDuringCallback = AgentFind(0, n->agent) && AgentFind(1, n->agent);
    // The first stop asks for another.
    if (n->kind == AGENT_NOTIFY_MOVE_STOPPED && n->agent == 1 && n->value == 1)
        AgentStopMoving(2, 2);
    if (n->kind == AGENT_NOTIFY_MOVE_STOPPED && n->agent == 2 && n->value == 2)
        AgentStopMoving(1, 3);
}

void CheckFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = CheckCopies;
    *param = 0;
}

TEST_F(AgentNotifyTest, CallbacksQueueForTheSecondPass) {
    AgentSetDefFactory(1, CheckFactory);
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 3000}).Send();
    s_notes.clear();
    AgentStopMoving(1, 1);
    EXPECT_TRUE(s_notes.empty());  // calls queue; delivery comes with the step
    AgentStep(0);
    // The first pass's callback is answered in the same call; the second's
    // waits for the next.
    ASSERT_EQ(s_notes.size(), 2u);
    EXPECT_EQ(s_notes[1].agent, 2u);
    AgentStep(0);
    ASSERT_EQ(s_notes.size(), 3u);
    EXPECT_EQ(s_notes[2].value, 3u);
}

TEST_F(AgentNotifyTest, DestroyedDeletesBothCopiesAfterTheCallback) {
    AgentSetDefFactory(1, CheckFactory);
    CreateMsg({}).Send();
    s_copiesDuringCallback = false;
    Rec(33).U(1).Send();
    EXPECT_TRUE(s_copiesDuringCallback);
    EXPECT_FALSE(AgentFind(0, 1));
    EXPECT_FALSE(AgentFind(1, 1));
    CreateMsg({}).Send();  // the id may come again
    EXPECT_TRUE(AgentIsValid(1));
}

TEST_F(AgentNotifyTest, TeamTokenFromThePredictedCopy) {
    CreateMsg({}).Send();
    Rec(47).U(1).U(44).Send();
    EXPECT_EQ(Count(AGENT_NOTIFY_TEAM_TOKEN), 1);
    EXPECT_EQ(s_notes.back().value, 44u);
    EXPECT_EQ(AgentGetTeamToken(1), 44u);
}

}  // namespace

namespace {

using AgentNotifyInsideTest = AgentTest;

// The map changes from inside a callback the predicted world's step
// delivers (a finished move here): the agents are removed and deleted by
// that step's own delivery, and the new grid holds the next map's agents.
void ChangeMapOnMoveDone(const AgentNotification* n) {
    TestNotify(n);
    if (n->kind == AGENT_NOTIFY_MOVE_DONE) {
        const float rect[4] = {0, 0, 4096, 4096};
        EXPECT_TRUE(AgentSetWorldDims(rect));
    }
}

void MapChangeFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = ChangeMapOnMoveDone;
    *param = 0;
}

TEST_F(AgentNotifyInsideTest, MapChangeInsideAStepCallback) {
    AgentSetDefFactory(1, MapChangeFactory);
    CreateMsg({}).Send();
    CreateMsg({.agent = 2, .x = 15000, .y = 15000}).Send();
    MoveMsg(2, 14000, 15000).Send();  // still moving when the map changes
    AgentMoveTo(1, {1100, 1000, 0, 0}, 1, 1, 9);
    AgentStep(2000);
    EXPECT_EQ(Count(AGENT_NOTIFY_MOVE_DONE), 1);
    EXPECT_EQ(Count(AGENT_NOTIFY_DESTROYED), 2);
    for (AgentId a : {1u, 2u}) {
        EXPECT_FALSE(AgentFind(0, a));
        EXPECT_FALSE(AgentFind(1, a));
    }
    EXPECT_EQ(Ctx()->worldDims[2], 5120);
    AgentSetDefFactory(1, TestFactory);
    CreateMsg({.agent = 1, .x = 100, .y = 100}).Send();
    MoveMsg(1, 4000, 100).Send();
    Tick(100000);
    EXPECT_EQ(Pos(0, 1).x, 4000.0f);
    EXPECT_EQ(Pos(1, 1).x, 4000.0f);
}

// The same from a timer of the server's world (a character's or item's),
// fired by a time message.
struct MapChangeTimer : AgentTimer {
    void OnTimer() override {
        const float rect[4] = {0, 0, 4096, 4096};
        fired = AgentSetWorldDims(rect);
    }
    uint32_t fired = 0;
};

TEST_F(AgentNotifyInsideTest, MapChangeInsideAServerTimer) {
    CreateMsg({}).Send();
    MapChangeTimer timer;
    AgentTimerSchedule(&timer, Time(0) + 50);
    Tick(100);
    EXPECT_EQ(timer.fired, 1u);
    EXPECT_EQ(Count(AGENT_NOTIFY_DESTROYED), 1);
    EXPECT_FALSE(AgentFind(0, 1));
    EXPECT_FALSE(AgentFind(1, 1));
    AgentTimerRemove(&timer);
}

}  // namespace

namespace {

using AgentNotifyNestedTest = AgentTest;

// A server note's callback changes the map: the removal's own step delivers
// while the note's delivery is still running. Each notification reaches its
// owner once, the note before the removal.
void ChangeMapOnServerNote(const AgentNotification* n) {
    TestNotify(n);
    if (n->kind == AGENT_NOTIFY_SERVER) {
        const float rect[4] = {0, 0, 4096, 4096};
        EXPECT_TRUE(AgentSetWorldDims(rect));
    }
}

void NoteFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = ChangeMapOnServerNote;
    *param = 0;
}

TEST_F(AgentNotifyNestedTest, MapChangeInsideAMessageDelivery) {
    AgentSetDefFactory(1, NoteFactory);
    CreateMsg({}).Send();
    CreateMsg({.agent = 2}).Send();
    s_notes.clear();
    Rec(34).U(1).U(77).Send();
    ASSERT_EQ(s_notes.size(), 3u);
    EXPECT_EQ(s_notes[0].kind, AGENT_NOTIFY_SERVER);
    EXPECT_EQ(s_notes[1].kind, AGENT_NOTIFY_DESTROYED);
    EXPECT_EQ(s_notes[2].kind, AGENT_NOTIFY_DESTROYED);
    for (AgentId a : {1u, 2u}) {
        EXPECT_FALSE(AgentFind(0, a));
        EXPECT_FALSE(AgentFind(1, a));
    }
    EXPECT_TRUE(Ctx()->notifyQueue.IsEmpty());
}

}  // namespace
