// One mutex guards every event; each waiting thread sleeps on a condition of
// its own, listed on the events it waits for, so setting an event wakes only
// the threads that wait for it.
#include "base/os/exe/exeevent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/os/exe/exetime.h"
#include "base/rtl/rtlassert.h"

namespace {

struct EventWaiter {
    std::condition_variable cond;
};

// A waiter's entry on one of the events it waits for.
struct EventLink {
    EventWaiter* waiter;
    EventLink* next;
};

constexpr unsigned MAX_WAIT_EVENTS = 8;

}  // namespace

struct ExeEvent {
    bool m_manualReset;
    // Set and waited for under the mutex; a look that does not wait takes
    // it without (an auto-reset event by exchange, so that one look takes it).
    std::atomic<bool> m_signalled;
    EventLink* m_waiters;
};

namespace {

std::mutex& EventMutex() {
    static std::mutex* s_mutex = new std::mutex;  // outlives every exit procedure
    return *s_mutex;
}

int FindSignalled(ExeEvent* const* events, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        ExeEvent* event = events[i];
        if (event->m_manualReset ? event->m_signalled.load() : event->m_signalled.exchange(false))
            return (int)i;
    }
    return -1;
}

void Unlink(ExeEvent* event, EventLink* link) {
    for (EventLink** at = &event->m_waiters; *at; at = &(*at)->next) {
        if (*at == link) {
            *at = link->next;
            return;
        }
    }
}

}  // namespace

ExeEvent* ExeEventCreate(bool manualReset, bool initialState) {
    return new ExeEvent{manualReset, initialState, nullptr};
}

void ExeEventClose(ExeEvent* event) {
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(EventMutex());
    ASSERT(!event->m_waiters);
    delete event;
}

void ExeEventSet(ExeEvent* event) {
    ASSERT(event);
    // Already set: every waiter it concerns has been woken for it.
    if (event->m_signalled.load())
        return;
    std::lock_guard<std::mutex> lock(EventMutex());
    event->m_signalled = true;
    // Under the mutex: a waiter that sees the event leaves and its
    // condition goes with it.
    for (EventLink* link = event->m_waiters; link; link = link->next)
        link->waiter->cond.notify_one();
}

void ExeEventReset(ExeEvent* event) {
    ASSERT(event);
    std::lock_guard<std::mutex> lock(EventMutex());
    event->m_signalled = false;
}

bool ExeEventWait(ExeEvent* event, uint32_t timeoutMs) {
    return ExeEventWaitAny(&event, 1, timeoutMs) == 0;
}

namespace {

// Waits until one of the events is signalled or the steady clock passes the
// deadline (none: for ever).
int WaitAnyUntil(ExeEvent* const* events, unsigned count, const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock<std::mutex> lock(EventMutex());
    int index = FindSignalled(events, count);
    if (index >= 0)
        return index;
    EventWaiter waiter;
    EventLink links[MAX_WAIT_EVENTS];
    for (unsigned i = 0; i < count; ++i) {
        links[i] = {&waiter, events[i]->m_waiters};
        events[i]->m_waiters = &links[i];
    }
    if (!deadline) {
        while ((index = FindSignalled(events, count)) < 0)
            waiter.cond.wait(lock);
    } else {
        while ((index = FindSignalled(events, count)) < 0) {
            if (waiter.cond.wait_until(lock, *deadline) == std::cv_status::timeout) {
                index = FindSignalled(events, count);
                break;
            }
        }
    }
    for (unsigned i = 0; i < count; ++i)
        Unlink(events[i], &links[i]);
    return index;
}

}  // namespace

int ExeEventWaitAny(ExeEvent* const* events, unsigned count, uint32_t timeoutMs) {
    ASSERT(events && count && count <= MAX_WAIT_EVENTS);
    if (!timeoutMs)
        return FindSignalled(events, count);
    if (timeoutMs == EXE_INFINITE)
        return WaitAnyUntil(events, count, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return WaitAnyUntil(events, count, &deadline);
}

bool ExeEventWaitUntil(ExeEvent* event, uint64_t counter) {
    ASSERT(event);
    uint64_t now = ExePerfCounterValue();
    if ((int64_t)(counter - now) <= 0)
        return FindSignalled(&event, 1) == 0;
    if (ExePerfCounterFrequency() != 1000000000ull) {
        // A replaced clock counts its own milliseconds: wait as many real ones.
        uint64_t ms = (counter - now) * 1000 / ExePerfCounterFrequency();
        return ExeEventWait(event, ms ? (uint32_t)std::min<uint64_t>(ms, EXE_INFINITE - 1) : 1);
    }
    // The counter is the monotonic clock in nanoseconds, as the steady clock.
    std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(counter)};
    return WaitAnyUntil(&event, 1, &deadline) == 0;
}
