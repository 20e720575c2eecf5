/*
 * Serves the current time either from the system clock or from a simulated clock kept in a slot of
 * the context. The getters ask SimulatedTime first and fall back to the ExeTime calls when it
 * gives null; seconds, minutes and Unix time all derive from TimeGetFileTime. A simulated clock is
 * started once by TimeSetRealTime and then moved by TimeAdvance, which work on the slot whatever
 * the mode.
 */
#include "base/rtl/time.h"

#include <atomic>

#include "base/os/exe/exetime.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

constexpr uint64_t FILE_TIME_2001 = 126227808000000000ull;
constexpr uint64_t FILE_TIME_1970 = 116444736000000000ull;

// realTime counts 100-ns units and is 0 until TimeSetRealTime has run; counter is in milliseconds
// and wraps at 2^32.
struct TimeState {
    uint64_t realTime;
    uint32_t counter;
};

// Only 1 selects the simulated clock; 0, the initial value, and 2 both lead to the system clock.
std::atomic<unsigned> s_mode{0};

// The context's time state when simulated time applies, else null.
TimeState* SimulatedTime() {
    if (s_mode.load() != 1)
        return nullptr;
    auto* state = static_cast<TimeState*>(GetContextSafe()->slots[PROP_SLOT_TIME]);
    if (state)
        ASSERTMSG(state->realTime, "context->realTime");
    return state;
}

TimeState* ContextTime() {
    auto* state = static_cast<TimeState*>(GetContextSafe()->slots[PROP_SLOT_TIME]);
    ASSERTMSG(state, "context");
    return state;
}

}  // namespace

void* TimePropCreate() {
    return MemAlloc(sizeof(TimeState), MEM_FLAG_ZERO, "base\\rtl\\time", 36);
}

void TimePropDestroy(void* value) {
    MemFree(value);
}

uint32_t TimeGet() {
    if (TimeState* state = SimulatedTime())
        return state->counter;
    return ExeTimeGetMs();
}

uint32_t TimeGetReal() {
    return ExeTimeGetMs();
}

uint64_t TimeGetFileTime() {
    if (TimeState* state = SimulatedTime())
        return state->realTime;
    return ExeTimeGetFileTime();
}

uint32_t TimeFileToSeconds(uint64_t fileTime) {
    return (uint32_t)((fileTime - FILE_TIME_2001) / 10000000);
}

uint64_t TimeSecondsToFile(uint32_t seconds) {
    // Widened before multiplying, since a 32-bit product would overflow from 430 seconds on.
    return (uint64_t)seconds * 10000000 + FILE_TIME_2001;
}

uint32_t TimeGetSeconds() {
    return TimeFileToSeconds(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    // 210379680 is FILE_TIME_2001 / 600000000, the minutes from the file time epoch to 2001.
    return (uint32_t)(TimeGetFileTime() / 600000000 - 210379680);
}

uint32_t TimeGetUnix() {
    return (uint32_t)((TimeGetFileTime() - FILE_TIME_1970) / 10000000);
}

void TimeSetRealTime(uint32_t timeLow, uint32_t timeHigh, uint32_t ms) {
    uint64_t realTime = ((uint64_t)timeHigh << 32) | timeLow;
    ASSERT(realTime);
    TimeState* context = ContextTime();
    if (!context)
        return;
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->counter = ms;
}

uint32_t TimeAdvance(uint32_t ms) {
    TimeState* context = ContextTime();
    if (!context)
        return 0;
    ASSERT(context->realTime);
    // A millisecond is 10,000 units of 100 ns, so 16 ms adds 160,000 here and 16 to the counter.
    context->realTime += (uint64_t)ms * 10000;
    context->counter += ms;
    return context->counter;
}

void TimeModeContext() {
    s_mode = 1;
}

void TimeModeReal() {
    s_mode = 2;
}

void TimeToUnit(uint32_t seconds, unsigned* unit, uint32_t* count) {
    static const struct {
        uint32_t seconds;
        unsigned unit;
    } s_units[] = {{31556926, TIME_UNIT_YEARS}, {2629744, TIME_UNIT_MONTHS}, {604800, TIME_UNIT_WEEKS},
                   {86400, TIME_UNIT_DAYS},     {3600, TIME_UNIT_HOURS},     {60, TIME_UNIT_MINUTES}};
    // Units run from largest to smallest, so the first that fits wins and the remainder is
    // dropped: 90000 seconds give 1 day.
    for (const auto& u : s_units) {
        if (seconds >= u.seconds) {
            *unit = u.unit;
            *count = seconds / u.seconds;
            return;
        }
    }
    *unit = TIME_UNIT_SECONDS;
    *count = seconds;
}
