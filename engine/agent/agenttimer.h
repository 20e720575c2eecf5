// Timers of the agents and of the clients that follow them: each timer sits
// at most once in its queue, which fires them in the order of their target
// times (32-bit milliseconds that wrap), then in the order they were queued.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t AGENT_TIMER_UNQUEUED = 0xFFFFFFFFu;

struct AgentTimerQueue;

struct AgentTimer {
    virtual void Destroy() = 0;
    virtual void Fire() = 0;

    AgentTimerQueue* m_queue = nullptr;
    uint32_t m_heapIndex = AGENT_TIMER_UNQUEUED;
    uint32_t m_targetMs = 0;
    uint32_t m_sequence = 0;

protected:
    ~AgentTimer() = default;
};

struct AgentTimerQueue {
    TArray<AgentTimer*> heap;
    uint32_t nextSequence = 0;
};

// Gives the timer its queue; it must not be queued elsewhere.
void AgentTimerInit(AgentTimer* timer, AgentTimerQueue* queue);
// Queues the timer at the target, moving it there when it is already queued.
void AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs);
// Takes the timer at the heap index off the queue.
void AgentTimerQueueRemove(AgentTimerQueue* queue, uint32_t heapIndex);
bool AgentTimerIsQueued(const AgentTimer* timer);
// Fires, in order, every timer due at now; each leaves the queue before it
// fires and may queue itself again. Returns how many fired.
uint32_t AgentTimerQueueRunDue(AgentTimerQueue* queue, uint32_t nowMs);
// Takes every timer off the queue without firing it.
void AgentTimerQueueClear(AgentTimerQueue* queue);
