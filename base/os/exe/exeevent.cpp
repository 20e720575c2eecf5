// All events share one mutex and one condition variable: events are few and
// rarely set, and a wait for any of several needs nothing more.
#include "base/os/exe/exeevent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/rtl/rtlassert.h"

struct ExeEvent {
    bool m_manualReset;
    bool m_signalled;
};

namespace {

std::mutex& EventMutex() {
    static std::mutex* s_mutex = new std::mutex;  // outlives every exit procedure
    return *s_mutex;
}

std::condition_variable& EventCond() {
    static std::condition_variable* s_cond = new std::condition_variable;
    return *s_cond;
}

int FindSignalled(ExeEvent* const* events, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (events[i]->m_signalled) {
            if (!events[i]->m_manualReset)
                events[i]->m_signalled = false;
            return (int)i;
        }
    }
    return -1;
}

}  // namespace

ExeEvent* ExeEventCreate(bool manualReset, bool initialState) {
    return new ExeEvent{manualReset, initialState};
}

void ExeEventClose(ExeEvent* event) {
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(EventMutex());
    delete event;
}

void ExeEventSet(ExeEvent* event) {
    ASSERT(event);
    {
        std::lock_guard<std::mutex> lock(EventMutex());
        event->m_signalled = true;
    }
    EventCond().notify_all();
}

void ExeEventReset(ExeEvent* event) {
    ASSERT(event);
    std::lock_guard<std::mutex> lock(EventMutex());
    event->m_signalled = false;
}

bool ExeEventWait(ExeEvent* event, uint32_t timeoutMs) {
    return ExeEventWaitAny(&event, 1, timeoutMs) == 0;
}

int ExeEventWaitAny(ExeEvent* const* events, unsigned count, uint32_t timeoutMs) {
    ASSERT(events && count);
    std::unique_lock<std::mutex> lock(EventMutex());
    int index = FindSignalled(events, count);
    if (index >= 0 || !timeoutMs)
        return index;
    if (timeoutMs == EXE_INFINITE) {
        while ((index = FindSignalled(events, count)) < 0)
            EventCond().wait(lock);
        return index;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while ((index = FindSignalled(events, count)) < 0) {
        if (EventCond().wait_until(lock, deadline) == std::cv_status::timeout)
            return FindSignalled(events, count);
    }
    return index;
}
