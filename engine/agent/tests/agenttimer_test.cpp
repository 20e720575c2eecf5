#include <queue>
#include <random>

#include "engine/agent/tests/agenttest.h"
#include "tests/support/testlog.h"

namespace {

std::vector<uint32_t> s_fired;

// Fires once and leaves its queue.
struct OnceTimer : AgentTimer {
    explicit OnceTimer(uint32_t key) { m_orderKey = key; }
    void OnTimer() override {
        s_fired.push_back(m_orderKey);
        AgentTimerRemove(this);
    }
};

// Reschedules itself at the current time until told to stop.
struct RepeatTimer : AgentTimer {
    AgentTimerQueue* queue = nullptr;
    uint32_t left = 0;
    std::vector<uint32_t> times;
    void OnTimer() override {
        times.push_back(m_targetMs);
        if (left && --left)
            queue->Schedule(this, queue->m_time);
        else
            AgentTimerRemove(this);
    }
};

class AgentTimerTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        s_fired.clear();
    }
    AgentTimerQueue& Queue() { return Ctx()->worlds[0].timerQueue; }
};

TEST_F(AgentTimerTest, AdvanceFiresInOrderOfTargetThenKey) {
    OnceTimer a(9), b(5), c(1);
    Queue().Schedule(&a, 10);
    Queue().Schedule(&b, 10);
    Queue().Schedule(&c, 20);
    EXPECT_EQ(Queue().Advance(5), 5);  // not yet due: 5 ms to go
    EXPECT_TRUE(s_fired.empty());
    EXPECT_EQ(Queue().Advance(100), -1);
    EXPECT_EQ(s_fired, (std::vector<uint32_t>{5, 9, 1}));
    EXPECT_EQ(Queue().m_time, 105u);
}

TEST_F(AgentTimerTest, EmptyQueueMovesTheClock) {
    EXPECT_EQ(Queue().Advance(100), -1);
    EXPECT_EQ(Queue().m_time, 100u);
}

TEST_F(AgentTimerTest, TargetsCompareAcrossTheWrap) {
    Queue().SetTime(0xFFFFFFF0u);
    OnceTimer a(1);
    Queue().Schedule(&a, 0x10);
    EXPECT_EQ(Queue().Advance(0), 32);
    EXPECT_EQ(Queue().Advance(31), 1);
    EXPECT_TRUE(s_fired.empty());
    Queue().Advance(1);
    EXPECT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(Queue().m_time, 0x10u);
}

TEST_F(AgentTimerTest, SetTimeKeepsRemainingDelays) {
    Queue().SetTime(1000);
    OnceTimer a(1);
    Queue().Schedule(&a, 1200);
    Queue().SetTime(5000);
    EXPECT_EQ(a.m_targetMs, 5200u);
    EXPECT_EQ(Queue().m_timeSet, 1u);
}

TEST_F(AgentTimerTest, SameTimeBoundAndLimit) {
    RepeatTimer r;
    r.queue = &Queue();
    r.left = 3072;
    Queue().Schedule(&r, 0);
    Queue().Advance(0);
    // The 3072nd firing at one time sets the flag; it stays until the clock
    // moves.
    ASSERT_EQ(r.times.size(), 3072u);
    EXPECT_EQ(Queue().m_errorRepsAtTime, 1u);
    OnceTimer late(1);
    Queue().Schedule(&late, Queue().m_time);
    EXPECT_EQ(late.m_targetMs, 1u);  // scheduling at the current time moves on
    Queue().Advance(1);
    EXPECT_EQ(Queue().m_errorRepsAtTime, 0u);

    // A timer that keeps rescheduling itself at the current time moves on
    // once the bound is passed.
    RepeatTimer endless;
    endless.queue = &Queue();
    endless.left = 100000;
    Queue().Schedule(&endless, Queue().m_time);
    Queue().Advance(2);
    std::vector<uint32_t> perMs(4, 0);
    for (uint32_t t : endless.times)
        ++perMs[t - 1];
    EXPECT_EQ(perMs[0], 3072u);
    EXPECT_EQ(perMs[1], 3073u);  // the first at a new time comes with the clock
    EXPECT_GT(perMs[2], 0u);
    AgentTimerRemove(&endless);

    // More timers at one time than the hard limit: the rest wait a
    // millisecond instead of ending the program.
    const uint32_t t = Queue().m_time + 1;
    std::vector<std::unique_ptr<OnceTimer>> many;
    for (uint32_t i = 0; i < 5000; ++i) {
        many.push_back(std::make_unique<OnceTimer>(i));
        Queue().Schedule(many.back().get(), t);
    }
    s_fired.clear();
    Queue().Advance(1);
    EXPECT_EQ(s_fired.size(), 4096u);
    Queue().Advance(1);
    EXPECT_EQ(s_fired.size(), 5000u);
}

TEST_F(AgentTimerTest, QueueOrderMatchesStdPriorityQueue) {
    struct Key {
        uint32_t target, key;
    };
    auto later = [](const Key& a, const Key& b) {
        const int32_t d = (int32_t)(a.target - b.target);
        return d ? d > 0 : a.key > b.key;
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const uint32_t base = rng();
        Queue().SetTime(base);
        std::priority_queue<Key, std::vector<Key>, decltype(later)> oracle(later);
        std::vector<std::unique_ptr<OnceTimer>> timers;
        s_fired.clear();
        for (int i = 0; i < 300; ++i) {
            const uint32_t key = (uint32_t)i;  // keys unique, targets often equal
            const uint32_t target = base + rng() % 40;
            timers.push_back(std::make_unique<OnceTimer>(key));
            Queue().Schedule(timers.back().get(), target);
            // Some are moved before they fire.
            if (rng() % 4 == 0) {
                const uint32_t moved = base + rng() % 40;
                Queue().Schedule(timers.back().get(), moved);
                oracle.push({moved, key});
            } else {
                oracle.push({target, key});
            }
        }
        Queue().Advance(100);
        std::vector<uint32_t> expected;
        for (; !oracle.empty(); oracle.pop())
            expected.push_back(oracle.top().key);
        EXPECT_EQ(s_fired, expected);
    }
}

TEST_F(AgentTimerTest, DestroyingAQueuedTimerLeavesTheQueue) {
    {
        OnceTimer a(1);
        AgentTimerSchedule(&a, 50);
        EXPECT_EQ(Queue().Count(), 1u);
    }
    EXPECT_EQ(Queue().Count(), 0u);
}

// Keeps its own due times, as the item and character timers do, and arms
// itself for the next one after each firing.
struct DueListTimer : AgentTimer {
    std::vector<uint32_t> dues;
    std::vector<uint32_t> firedAt;
    void OnTimer() override {
        firedAt.push_back(AgentGetSyncTime());
        dues.erase(dues.begin());
        if (dues.empty())
            AgentTimerRemove(this);
        else
            AgentTimerSchedule(this, dues.front());
    }
};

// The server's time reset moves the queued target only; the owner's next
// due time is then behind the clock, queued or not. It falls due at once
// (with a log line) instead of breaking the queue's order.
TEST_F(AgentTimerTest, ADueTimeTheClockPassedIsDueNow) {
    LogCapture log;
    DueListTimer t;
    t.m_orderKey = 3;
    t.dues = {6000, 7000, 7500};
    Rec(31).U(1000).Send();
    AgentTimerSchedule(&t, t.dues.front());
    Rec(31).U(100000).Send();
    EXPECT_EQ(t.m_targetMs, 105000u);
    TimeMsg(5000).Send();
    EXPECT_EQ(t.firedAt, (std::vector<uint32_t>{105000, 105000, 105000}));
    EXPECT_EQ(Queue().Count(), 0u);
    EXPECT_EQ(LogCapture::Count("1:Agent timer 3: 98000 ms past, due now"), 1);
    EXPECT_EQ(LogCapture::Count("1:Agent timer 3: 97500 ms past, due now"), 1);
    // Unqueued, the same.
    OnceTimer a(1);
    AgentTimerSchedule(&a, 50);
    EXPECT_EQ(a.m_targetMs, 105000u);
    TimeMsg(1).Send();
    EXPECT_EQ(s_fired, (std::vector<uint32_t>{1}));
}

using AgentTimerDeathTest = AgentTimerTest;

TEST_F(AgentTimerDeathTest, ProgramErrors) {
    EXPECT_DEATH(AgentStep(0x80000000u), "\\(int\\)elapsedMs >= 0");
}

}  // namespace
