#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeheap.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/log.h"
#include "tests/support/testprocess.h"

namespace {

std::atomic<uint32_t> g_clock;
uint32_t TestClock() {
    return g_clock.load();
}

void ClearTimerNotes();

struct ExeClock : testing::Test {
    void SetUp() override {
        ClearTimerNotes();
        g_clock = 0xFFFFFF00u;  // close to a wrap
        ExeTimeSetSource(TestClock);
    }
    void TearDown() override { ExeTimeSetSource(nullptr); }
};

// The clock's start is a process's own: checked in a child of its own, as a
// whole run of the tests may have read the clock for longer than the
// distance to the wrap it starts at.
TEST(ExeTime, ClockStartsCloseToAWrap) {
    TestInFreshProcess([] {
        uint32_t t = ExeTimeGetMs();
        uint32_t toSigned = 0x80000000u - t;
        uint32_t toUnsigned = 0u - t;
        EXPECT_TRUE(toSigned <= 65536 || toUnsigned <= 65536) << std::hex << t;
        uint32_t later = ExeTimeGetMs();
        EXPECT_GE((int32_t)(later - t), 0);
        EXPECT_LT((int32_t)(later - t), 1000);
    });
}

TEST(ExeTime, FileTimeCountsFrom1601) {
    uint64_t t = ExeTimeGetFileTime();
    // 2020-01-01 and 2100-01-01 in 100-ns units since 1601.
    EXPECT_GT(t, 132223104000000000ull);
    EXPECT_LT(t, 157469184000000000ull);
}

TEST_F(ExeClock, TimeBaseFollowsAndResynchronises) {
    ExeTimeBase base;
    ExeTimeBaseInit(&base);
    EXPECT_EQ(ExeTimeBaseNow(&base), 0xFFFFFF00u);
    g_clock += 0x150;  // across the wrap
    EXPECT_EQ(ExeTimeBaseNow(&base), 0x50u);
    g_clock += 2500;  // advances the base by whole seconds
    EXPECT_EQ(ExeTimeBaseNow(&base), 0x50u + 2500);
    EXPECT_EQ(ExeTimeBaseNow(&base), 0x50u + 2500);

    // The test clock drives both the counter and the clock; moving the base's
    // counter makes them disagree (one count is one millisecond here).
    const uint32_t c = 0x50u + 2500;
    base.baseCounter -= 80;  // the counter 80 ms ahead: still followed
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 80);
    base.baseCounter -= 220;  // 300 ms ahead: resynchronised, never backwards
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 80);
    EXPECT_EQ(base.baseMs, c + 80);
    g_clock += 10;  // from the new base both move together again
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 90);
    base.baseCounter += 500;  // 500 ms behind: holds at the last answer
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 90);
    g_clock += 200;
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 290);
    base.baseCounter += 130;  // 50 ms behind the clock: still followed
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 160);
    base.baseCounter += 400;  // far behind, last answer behind the clock: the clock
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 210);
    g_clock += 5;
    EXPECT_EQ(ExeTimeBaseNow(&base), c + 215);
}

TEST(ExeTimeBase, DriftBeyond100MsResynchronises) {
    // The counter says 500 ms passed, the clock says 50: the answer must not
    // run ahead of the clock, nor run backwards.
    ExeTimeBase base;
    ExeTimeBaseInit(&base);
    uint32_t first = ExeTimeBaseNow(&base);
    base.baseCounter -= base.frequency / 2;
    uint32_t second = ExeTimeBaseNow(&base);
    EXPECT_GE((int32_t)(second - first), 0);
    EXPECT_LT((int32_t)(second - first), 100);
    EXPECT_EQ(base.baseMs, second);
    EXPECT_EQ(base.lastMs, second);
}

uint32_t g_answers[3];
std::vector<int> g_calls;
PropContext* g_seenContext = (PropContext*)1;
uint32_t Idle0(uint32_t, uint32_t) {
    g_calls.push_back(0);
    g_seenContext = PropContextGet();
    EXPECT_EQ(ExeGetFailWaitCall(), 0u);
    return g_answers[0];
}
uint32_t Idle1(uint32_t, uint32_t) {
    g_calls.push_back(1);
    ExeIdleProcRemove(Idle0);  // the running copy still calls what it took
    return g_answers[1];
}
uint32_t Idle2(uint32_t now, uint32_t worker) {
    g_calls.push_back(2);
    EXPECT_EQ(now, 77u);
    EXPECT_EQ(worker, 2u);
    return g_answers[2];
}

TEST(ExeIdle, RunsEveryProcedureAndAnswersTheSmallest) {
    IoApi api = *IoApiGet();  // no workers: this test drives the procedures
    api.initialize = [] {};
    IoApiSet(api);
    EXPECT_EQ(ExeIdleProcsRun(77, 2), 0xFFFFFFFFu);
    ExeIdleProcAdd(Idle0);
    ExeIdleProcAdd(Idle1);
    ExeIdleProcAdd(Idle2);
    g_answers[0] = 0xFFFFFFFF;
    g_answers[1] = 16;
    g_answers[2] = 0x80000000u;  // compared unsigned
    PropContextSet((PropContext*)0x10);
    EXPECT_EQ(ExeIdleProcsRun(77, 2), 16u);
    EXPECT_EQ(g_seenContext, nullptr);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_EQ(ExeGetFailWaitCall(), 1u);
    g_calls.clear();
    EXPECT_EQ(ExeIdleProcsRun(77, 2), 16u);
    EXPECT_EQ(g_calls, (std::vector<int>{2, 1}));  // the last entry moved into the gap
    ExeIdleProcRemove(Idle1);
    ExeIdleProcRemove(Idle2);
    EXPECT_EQ(ExeIdleProcsRun(77, 2), 0xFFFFFFFFu);
}

// Timers run on "ExeTimer"; the tests give them a clock of their own and
// wait (bounded) for the thread to act.
std::atomic<int> g_fired;
std::atomic<int32_t> g_timerAnswer;
std::atomic<PropContext*> g_timerContext;
int32_t CountingTimer(void*) {
    g_timerContext = PropContextGet();
    ++g_fired;
    return g_timerAnswer.load();
}

// Polls with a limit only a hang reaches: under a sanitizer on a loaded
// machine the timer thread can wait seconds for a core.
bool WaitFor(const std::atomic<int>& value, int target) {
    for (int i = 0; i < 15000 && value.load() < target; ++i)
        ExeSleep(2);
    return value.load() >= target;
}

std::vector<std::u16string> g_log;
std::atomic<int> g_logCount;
void LogCapture(int, const char16_t* text) {
    g_log.push_back(text);
    ++g_logCount;
}

// What a timer test counts starts from nothing.
void ClearTimerNotes() {
    g_fired = 0;
    g_timerAnswer = 0;
    g_timerContext = nullptr;
    g_log.clear();
    g_logCount = 0;
}

TEST_F(ExeClock, TimerAnsweringZeroRunsAgainAtOnce) {
    g_timerAnswer = 0;
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, CountingTimer, 0, nullptr, (PropContext*)0x20);
    ASSERT_TRUE(WaitFor(g_fired, 5));
    EXPECT_EQ(g_timerContext.load(), (PropContext*)0x20);
    ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
    ExeTimerShutdown(1000);
}

TEST_F(ExeClock, NegativeAnswerWaitsTwoMinutesAndLogsOnce) {
    ASSERT_TRUE(LogSinkInstall(LogCapture));
    g_timerAnswer = -5;
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, CountingTimer, 10, nullptr, nullptr);
    ExeSleep(30);
    EXPECT_EQ(g_fired.load(), 0);  // the test clock stands still
    g_clock += 10;
    ExeTimerSet(timer, 0, 0);  // wake the thread
    ASSERT_TRUE(WaitFor(g_fired, 1));
    g_clock += 119999;
    ExeTimerSet(timer, 119999, 0);
    ASSERT_TRUE(WaitFor(g_logCount, 1));
    ExeSleep(30);
    EXPECT_EQ(g_fired.load(), 1);
    g_clock += 1;
    ExeTimerSet(timer, 0, EXE_TIMER_FLAG_KEEP_EARLIER);  // due now, earlier than queued
    ASSERT_TRUE(WaitFor(g_fired, 2));
    ExeSleep(20);
    ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
    ExeTimerShutdown(1000);
    LogSinkRemove(LogCapture);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].rfind(u"ExeTimer: negative sleep from ", 0), 0u);
}

TEST_F(ExeClock, SetWithKeepEarlierLeavesAnEarlierDueTime) {
    g_timerAnswer = -1;
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, CountingTimer, 100, nullptr, nullptr);
    ExeTimerSet(timer, 5000, EXE_TIMER_FLAG_KEEP_EARLIER);
    ExeTimerSet(timer, -1, EXE_TIMER_FLAG_KEEP_EARLIER);  // no change
    g_clock += 100;
    ExeTimerSet(timer, 0, EXE_TIMER_FLAG_KEEP_EARLIER);  // nudges; due stays at 100
    ASSERT_TRUE(WaitFor(g_fired, 1));
    // A stopped timer is always started.
    ExeTimerSet(timer, 0, EXE_TIMER_FLAG_KEEP_EARLIER);
    ASSERT_TRUE(WaitFor(g_fired, 2));
    // -1 without the flag stops it.
    ExeTimerSet(timer, 50, 0);
    ExeTimerSet(timer, -1, 0);
    g_clock += 100;
    ExeSleep(30);
    EXPECT_EQ(g_fired.load(), 2);
    ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
    ExeTimerShutdown(1000);
}

TEST(ExeTimer, LeftOverTimerIsLoggedAtShutdown) {
    ClearTimerNotes();
    ASSERT_TRUE(LogSinkInstall(LogCapture));
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, CountingTimer, 100000, nullptr, nullptr);
    ExeTimerShutdown(1000);
    LogSinkRemove(LogCapture);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], u"ExeTimer: 1 timers left at exit");
    ExeTimerDelete(timer, 0);
    ExeTimerShutdown(1000);
}

TEST(ExeTimerDeathTest, WaitingDeleteOnAThreadThatMustNotBlock) {
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, CountingTimer, -1, nullptr, nullptr);
    ExeSetFailWaitCall(1);
    EXPECT_DEATH(ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT), "AssertCanWait");
    ExeSetFailWaitCall(0);
    ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);  // allowed where waiting is
    ExeTimerShutdown(1000);
}

}  // namespace
