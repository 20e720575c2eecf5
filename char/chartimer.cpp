/*
 * Keeps one agent timer aimed at the earliest of a caller's pending times, which a bit mask picks
 * out. Arming finds that time and schedules the timer for it; following does the reverse and
 * carries a move of the queued target back into the caller's times.
 */
#include "char/chartimer.h"

#include "base/rtl/rtlassert.h"
#include "engine/agent/agent.h"

namespace {

// The earliest pending time by the sign of the 32-bit difference.
bool Earliest(uint32_t mask, uint32_t count, const uint32_t* times, uint32_t* earliest) {
    bool found = false;
    for (uint32_t i = 0; mask && i < count; ++i) {
        if (!(mask & (1u << (i % 32))))
            continue;
        // The signed difference orders times across the clock's wrap: 0xfffffff0 against 0x10
        // gives -32, so the time before the wrap wins.
        if (!found || (int32_t)(times[i] - *earliest) < 0)
            *earliest = times[i];
        found = true;
    }
    return found;
}

}  // namespace

uint32_t CharTimerFollowQueue(const AgentTimer* timer, uint32_t* armedMs, uint32_t mask, uint32_t count,
                              uint32_t* times) {
    ASSERT(timer && armedMs);
    ASSERT(!mask || !count || times);
    if (!timer->IsLinked() || timer->m_targetMs == *armedMs)
        return 0;
    // A move back wraps and still works: a target of 900 armed at 1000 gives 0xffffff9c, and
    // adding that takes 100 off a time.
    const uint32_t shift = timer->m_targetMs - *armedMs;
    *armedMs = timer->m_targetMs;
    for (uint32_t i = 0; mask && i < count; ++i) {
        if (mask & (1u << (i % 32)))
            times[i] += shift;
    }
    return shift;
}

void CharTimerArm(AgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t* times) {
    ASSERT(timer);
    ASSERT(!mask || !count || times);
    uint32_t earliest = 0;
    // A mask whose bits name no time has nothing to wait for.
    if (!Earliest(mask, count, times, &earliest)) {
        AgentTimerRemove(timer);
        return;
    }
    AgentTimerSchedule(timer, earliest);
}
