#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/os/exe/exeevent.h"
#include "base/os/exe/exetime.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one wait sees, by the kind of event and what was done to it before.
TEST(ExeEvent, WaitsSeeSetAndResetByKind) {
    struct Case {
        bool manualReset, initial, set, reset;
        bool first, second;  // the results of two waits of 0 ms
    } cases[] = {
        {false, false, false, false, false, false},
        {false, true, false, false, true, false},  // an auto-reset event is taken by its wait
        {false, false, true, false, true, false},
        {false, false, true, true, false, false},
        {true, false, true, false, true, true},  // a manual-reset one stays set
        {true, true, false, false, true, true},
        {true, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        ExeEvent* event = ExeEventCreate(c.manualReset, c.initial);
        if (c.set)
            ExeEventSet(event);
        if (c.reset)
            ExeEventReset(event);
        EXPECT_EQ(ExeEventWait(event, 0), c.first) << c.manualReset << c.initial << c.set << c.reset;
        EXPECT_EQ(ExeEventWait(event, 0), c.second) << c.manualReset << c.initial << c.set << c.reset;
        ExeEventClose(event);
    }
}

TEST(ExeEvent, WaitAnyAnswersTheFirstSetInArrayOrder) {
    ExeEvent* events[3] = {ExeEventCreate(false, false), ExeEventCreate(true, false), ExeEventCreate(false, false)};
    EXPECT_EQ(ExeEventWaitAny(events, 3, 0), -1);
    ExeEventSet(events[2]);
    ExeEventSet(events[1]);
    EXPECT_EQ(ExeEventWaitAny(events, 3, 0), 1);
    EXPECT_EQ(ExeEventWaitAny(events, 3, 0), 1);  // manual reset: still set
    ExeEventReset(events[1]);
    EXPECT_EQ(ExeEventWaitAny(events, 3, 0), 2);
    EXPECT_EQ(ExeEventWaitAny(events, 3, 0), -1);
    for (ExeEvent* e : events)
        ExeEventClose(e);
}

// A sleeping waiter wakes for the event it waits on, from another thread;
// one that waits on another event sleeps on to its time-out.
TEST(ExeEvent, SetWakesTheWaitersOfThatEvent) {
    ExeEvent* a = ExeEventCreate(false, false);
    ExeEvent* b = ExeEventCreate(false, false);
    ExeEvent* other = ExeEventCreate(false, false);
    std::atomic<int> woken{-2};
    std::atomic<bool> otherDone{false};
    bool otherResult = true;
    Clock::duration otherWaited{};
    std::thread waiter([&] {
        ExeEvent* both[2] = {a, b};
        woken = ExeEventWaitAny(both, 2, EXE_INFINITE);
    });
    std::thread bystander([&] {
        const auto start = Clock::now();
        otherResult = ExeEventWait(other, 100);
        otherWaited = Clock::now() - start;
        otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), -2);
    ExeEventSet(b);
    waiter.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(ExeEventWait(b, 0));  // the waiter took it
    bystander.join();
    EXPECT_FALSE(otherResult);
    EXPECT_GE(otherWaited, std::chrono::milliseconds(100));
    ExeEventClose(a);
    ExeEventClose(b);
    ExeEventClose(other);
}

// Two threads wait on one auto-reset event: each set lets exactly one go.
TEST(ExeEvent, AutoResetReleasesOneWaiterPerSet) {
    ExeEvent* event = ExeEventCreate(false, false);
    std::atomic<int> released{0};
    auto wait = [&] {
        if (ExeEventWait(event, 5000))
            ++released;
    };
    std::thread first(wait), second(wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ExeEventSet(event);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (released.load() < 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), 1);
    ExeEventSet(event);
    first.join();
    second.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_FALSE(ExeEventWait(event, 0));
    ExeEventClose(event);
}

}  // namespace

namespace {

// A wait to an instant of the performance counter: never over before it,
// and woken by a set from another thread well before a distant one; a set
// event or an instant already past answers at once.
TEST(ExeEvent, WaitUntilEndsAtItsInstantOrAtTheSet) {
    ExeEvent* event = ExeEventCreate(false, false);
    uint64_t perMs = ExePerfCounterFrequency() / 1000;
    for (uint64_t ms : {1, 3, 7}) {
        uint64_t due = ExePerfCounterValue() + ms * perMs + perMs / 3;
        EXPECT_FALSE(ExeEventWaitUntil(event, due)) << ms;
        EXPECT_GE(ExePerfCounterValue(), due) << ms;
    }
    EXPECT_FALSE(ExeEventWaitUntil(event, ExePerfCounterValue() - perMs));
    ExeEventSet(event);
    EXPECT_TRUE(ExeEventWaitUntil(event, ExePerfCounterValue() - perMs));
    ExeEventSet(event);
    EXPECT_TRUE(ExeEventWaitUntil(event, ExePerfCounterValue() + 60000 * perMs));
    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ExeEventSet(event);
    });
    EXPECT_TRUE(ExeEventWaitUntil(event, ExePerfCounterValue() + 600000 * perMs));
    setter.join();
    ExeEventClose(event);
}

}  // namespace
