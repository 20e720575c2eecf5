#include "char/chartimer.h"

#include "base/rtl/rtlassert.h"
#include "engine/agent/agent.h"

void CharTimerArm(AgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t* times) {
    ASSERT(timer);
    ASSERT(!mask || !count || times);
    bool found = false;
    uint32_t earliest = 0;
    for (uint32_t i = 0; mask && i < count; ++i) {
        if (!(mask & (1u << (i % 32))))
            continue;
        if (!found || (int32_t)(times[i] - earliest) < 0)
            earliest = times[i];
        found = true;
    }
    // A mask whose bits name no time has nothing to wait for.
    if (!found) {
        AgentTimerRemove(timer);
        return;
    }
    AgentTimerSchedule(timer, earliest);
}
