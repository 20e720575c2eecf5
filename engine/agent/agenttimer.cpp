#include "engine/agent/agenttimer.h"

#include "base/rtl/rtlassert.h"

namespace {

// Times wrap: the earlier of two is the one the other is ahead of.
bool Before(const AgentTimer* a, const AgentTimer* b) {
    const int32_t diff = (int32_t)(a->m_targetMs - b->m_targetMs);
    if (diff)
        return diff < 0;
    return (int32_t)(a->m_sequence - b->m_sequence) < 0;
}

void Place(AgentTimerQueue* queue, uint32_t index, AgentTimer* timer) {
    queue->heap[index] = timer;
    timer->m_heapIndex = index;
}

void SiftUp(AgentTimerQueue* queue, uint32_t index) {
    AgentTimer* timer = queue->heap[index];
    while (index) {
        const uint32_t parent = (index - 1) / 2;
        if (!Before(timer, queue->heap[parent]))
            break;
        Place(queue, index, queue->heap[parent]);
        index = parent;
    }
    Place(queue, index, timer);
}

void SiftDown(AgentTimerQueue* queue, uint32_t index) {
    AgentTimer* timer = queue->heap[index];
    const uint32_t count = queue->heap.Count();
    for (;;) {
        uint32_t child = index * 2 + 1;
        if (child >= count)
            break;
        if (child + 1 < count && Before(queue->heap[child + 1], queue->heap[child]))
            ++child;
        if (!Before(queue->heap[child], timer))
            break;
        Place(queue, index, queue->heap[child]);
        index = child;
    }
    Place(queue, index, timer);
}

}  // namespace

void AgentTimerInit(AgentTimer* timer, AgentTimerQueue* queue) {
    ASSERT(timer && queue);
    ASSERT(timer->m_heapIndex == AGENT_TIMER_UNQUEUED);
    timer->m_queue = queue;
}

bool AgentTimerIsQueued(const AgentTimer* timer) {
    return timer->m_heapIndex != AGENT_TIMER_UNQUEUED;
}

void AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs) {
    ASSERT(timer && timer->m_queue);
    AgentTimerQueue* queue = timer->m_queue;
    if (AgentTimerIsQueued(timer))
        AgentTimerQueueRemove(queue, timer->m_heapIndex);
    timer->m_targetMs = targetMs;
    timer->m_sequence = queue->nextSequence++;
    queue->heap.Add(timer);
    SiftUp(queue, queue->heap.Count() - 1);
}

void AgentTimerQueueRemove(AgentTimerQueue* queue, uint32_t heapIndex) {
    ASSERT(queue && heapIndex < queue->heap.Count());
    AgentTimer* timer = queue->heap[heapIndex];
    timer->m_heapIndex = AGENT_TIMER_UNQUEUED;
    AgentTimer* last = queue->heap.Pop();
    if (last == timer)
        return;
    Place(queue, heapIndex, last);
    SiftUp(queue, heapIndex);
    SiftDown(queue, last->m_heapIndex);
}

uint32_t AgentTimerQueueRunDue(AgentTimerQueue* queue, uint32_t nowMs) {
    ASSERT(queue);
    uint32_t fired = 0;
    // Timers queued by a firing one wait for the next run, even when due.
    const uint32_t firstSequence = queue->nextSequence;
    while (queue->heap.Count()) {
        AgentTimer* timer = queue->heap[0];
        if ((int32_t)(nowMs - timer->m_targetMs) < 0 || (int32_t)(timer->m_sequence - firstSequence) >= 0)
            break;
        AgentTimerQueueRemove(queue, 0);
        timer->Fire();
        ++fired;
    }
    return fired;
}

void AgentTimerQueueClear(AgentTimerQueue* queue) {
    ASSERT(queue);
    while (queue->heap.Count())
        AgentTimerQueueRemove(queue, queue->heap.Count() - 1);
}
