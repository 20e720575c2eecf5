// Timers on a world's millisecond clock and the queue that fires them.
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

namespace {

// The millisecond after the current one; 0 is no time for an agent event.
uint32_t NextMs(uint32_t time) {
    return time + 1 ? time + 1 : 1;
}

uintptr_t TimerLinkOffset() {
    // The priority member is a base of the timer; its offset is fixed.
    alignas(AgentTimer) static unsigned char probe[sizeof(void*) * 8];
    static_assert(sizeof(AgentTimer) <= sizeof(probe));
    AgentTimer* timer = reinterpret_cast<AgentTimer*>(probe);
    return (uintptr_t) static_cast<TPriority*>(timer) - (uintptr_t)timer;
}

AgentTimer* TimerOf(TPriority* priority) {
    return static_cast<AgentTimer*>(priority);
}

}  // namespace

uint32_t AgentTimer::GetTargetMs() const {
    ASSERTMSG(IsLinked(), "IsLinked()");
    return m_targetMs;
}

bool AgentTimer::IsPriorityHigher(const TPriority* other) const {
    const AgentTimer* o = static_cast<const AgentTimer*>(other);
    const int32_t diff = (int32_t)(m_targetMs - o->m_targetMs);
    if (diff)
        return diff < 0;
    return m_orderKey < o->m_orderKey;
}

AgentTimerQueue::AgentTimerQueue() : m_heap(TimerLinkOffset(), 64) {}

AgentTimerQueue::~AgentTimerQueue() {
    m_heap.Destroy();
}

void AgentTimerQueue::Insert(AgentTimer* timer) {
    ASSERTMSG(!timer->IsLinked(), "!priority->IsLinked()");
    // Past the bound at one time, the clock must move before that time
    // takes more.
    if (m_errorRepsAtTime && timer->m_targetMs == m_time)
        timer->m_targetMs = NextMs(m_time);
    m_heap.Add(timer);
    ASSERTMSG((int32_t)(timer->m_targetMs - m_time) >= 0, "(int)(timer->GetTargetMs() - m_time) >= 0");
    ASSERTMSG(!m_errorRepsAtTime || (int32_t)(timer->m_targetMs - m_time) > 0,
              "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)");
}

void AgentTimerQueue::Schedule(AgentTimer* timer, uint32_t targetMs) {
    // A time reset shifts only the queued timers: an owner that keeps its
    // own due times (the item and character timers) may then ask for a time
    // the clock has passed. That is due now, not a broken queue.
    if ((int32_t)(targetMs - m_time) < 0) {
        LogMsg(LOG_WARNING, "Agent timer %u: %u ms past, due now", timer->m_orderKey, m_time - targetMs);
        targetMs = m_time;
    }
    if (timer->m_queue == &m_heap) {
        m_heap.Remove(timer->m_index);
        if (m_errorRepsAtTime && targetMs == m_time)
            targetMs = NextMs(m_time);
        timer->m_targetMs = targetMs;
        m_heap.Add(timer);
        return;
    }
    timer->m_targetMs = targetMs;
    Insert(timer);
}

int32_t AgentTimerQueue::Advance(uint32_t elapsedMs) {
    ASSERTMSG((int32_t)elapsedMs >= 0, "(int)elapsedMs >= 0");
    ASSERTMSG(!m_advancing, "!m_advancing");
    m_advancing = 1;
    uint32_t reps = 0;
    for (;;) {
        AgentNotifyDeliver();
        AgentTimer* top = m_heap.Root();
        if (!top)
            break;
        const uint32_t delay = top->m_targetMs - m_time;
        ASSERTMSG((int32_t)delay >= 0, "(int)delay >= 0");
        if (!delay) {
            ++reps;
            m_errorRepsAtTime = reps > AGENT_REPS_WARN;
            if (reps >= AGENT_REPS_LIMIT) {
                // Beyond the bound the rest wait one millisecond.
                Schedule(top, NextMs(m_time));
                continue;
            }
            top->OnTimer();
            continue;
        }
        if (elapsedMs < delay)
            break;
        m_time += delay;
        elapsedMs -= delay;
        reps = 0;
        m_errorRepsAtTime = 0;
        top->OnTimer();
    }
    if (elapsedMs) {
        m_time += elapsedMs;
        m_errorRepsAtTime = 0;
    }
    m_advancing = 0;
    AgentTimer* top = m_heap.Root();
    if (!top)
        return -1;
    const uint32_t next = top->m_targetMs - m_time;
    ASSERTMSG(next, "delay");
    return (int32_t)next;
}

void AgentTimerQueue::SetTime(uint32_t time) {
    const uint32_t shift = time - m_time;
    for (uint32_t i = 0; i < m_heap.Count(); ++i)
        TimerOf(m_heap[i])->m_targetMs += shift;
    m_time = time;
    m_timeSet = 1;
}

void AgentTimerScheduleWorld(uint32_t world, AgentTimer* timer, uint32_t targetMs) {
    ASSERT(world < AGENT_WORLDS);
    AgentContext* context = AgentContextGet();
    for (AgentWorld& w : context->worlds) {
        if (timer->m_queue == &w.timerQueue.Heap()) {
            w.timerQueue.Schedule(timer, targetMs);
            return;
        }
    }
    context->worlds[world].timerQueue.Schedule(timer, targetMs);
}

void AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs) {
    AgentTimerScheduleWorld(WORLD_SYNC, timer, targetMs);
}

void AgentTimerRemove(AgentTimer* timer) {
    if (timer->m_queue)
        timer->m_queue->Remove(timer->m_index);
}

int32_t AgentWorldAdvance(uint32_t world, uint32_t elapsedMs) {
    return AgentContextGet()->worlds[world].timerQueue.Advance(elapsedMs);
}
