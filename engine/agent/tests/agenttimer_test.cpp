#include "engine/agent/agenttimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> s_fired;

struct Probe : AgentTimer {
    int id = 0;
    // Where the timer queues itself again when it fires, if at all.
    bool again = false;
    uint32_t againMs = 0;
    void Destroy() override {}
    void Fire() override {
        s_fired.push_back(id);
        if (again) {
            again = false;
            AgentTimerSchedule(this, againMs);
        }
    }
};

struct AgentTimerTest : testing::Test {
    AgentTimerQueue queue;
    Probe probes[6];
    void SetUp() override {
        s_fired.clear();
        for (int i = 0; i < 6; ++i) {
            probes[i].id = i;
            AgentTimerInit(&probes[i], &queue);
        }
    }
    void TearDown() override { AgentTimerQueueClear(&queue); }
};

TEST_F(AgentTimerTest, FiresByTargetThenByOrderQueued) {
    const uint32_t targets[] = {500, 100, 300, 100, 200, 300};
    for (int i = 0; i < 6; ++i)
        AgentTimerSchedule(&probes[i], targets[i]);
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 99), 0u);
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 300), 5u);
    EXPECT_EQ(s_fired, (std::vector<int>{1, 3, 4, 2, 5}));
    EXPECT_FALSE(AgentTimerIsQueued(&probes[1]));
    EXPECT_TRUE(AgentTimerIsQueued(&probes[0]));
}

TEST_F(AgentTimerTest, TargetsAcrossTheWrapKeepTheirOrder) {
    AgentTimerSchedule(&probes[0], 0x00000010u);
    AgentTimerSchedule(&probes[1], 0xFFFFFFF0u);
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 0xFFFFFFF5u), 1u);
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 0x00000020u), 1u);
    EXPECT_EQ(s_fired, (std::vector<int>{1, 0}));
}

TEST_F(AgentTimerTest, ScheduleMovesAQueuedTimerAndRemoveKeepsTheRestInOrder) {
    const uint32_t targets[] = {60, 10, 50, 20, 40, 30};
    for (int i = 0; i < 6; ++i)
        AgentTimerSchedule(&probes[i], targets[i]);
    AgentTimerSchedule(&probes[0], 5);  // moved, not queued twice
    EXPECT_EQ(queue.heap.Count(), 6u);
    AgentTimerQueueRemove(&queue, probes[3].m_heapIndex);
    AgentTimerQueueRemove(&queue, probes[2].m_heapIndex);
    EXPECT_FALSE(AgentTimerIsQueued(&probes[3]));
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 1000), 4u);
    EXPECT_EQ(s_fired, (std::vector<int>{0, 1, 5, 4}));
}

TEST_F(AgentTimerTest, ATimerThatQueuesItselfWhenDueWaitsForTheNextRun) {
    probes[0].again = true;
    probes[0].againMs = 100;
    AgentTimerSchedule(&probes[0], 100);
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 100), 1u);
    EXPECT_TRUE(AgentTimerIsQueued(&probes[0]));
    EXPECT_EQ(AgentTimerQueueRunDue(&queue, 100), 1u);
    EXPECT_EQ(s_fired, (std::vector<int>{0, 0}));
}

TEST(AgentTimerDeathTest, RemovingPastTheQueueIsFatal) {
    AgentTimerQueue queue;
    EXPECT_DEATH(AgentTimerQueueRemove(&queue, 0), "heapIndex");
}

}  // namespace
