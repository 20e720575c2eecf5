// The millisecond clock and the per-thread time base, the idle procedures run
// by the worker holding the idle role, and the "ExeTimer" thread.
#pragma once

#include <cstdint>

struct PropContext;

// Starts less than 65.536 s before a wrap of the signed or unsigned range, so
// every user meets a wrap early; compare only by signed differences.
uint32_t ExeTimeGetMs();
// UTC in 100-nanosecond units since 1601-01-01.
uint64_t ExeTimeGetFileTime();
uint64_t ExePerfCounterValue();
uint64_t ExePerfCounterFrequency();

// Replaces the host's clock (tests): the source answers ExeTimeGetMs itself,
// and the performance counter then counts its milliseconds. Null restores.
using ExeTimeSource = uint32_t (*)();
void ExeTimeSetSource(ExeTimeSource source);

// Smooth milliseconds from the performance counter, kept within 100 ms of the
// millisecond clock.
struct ExeTimeBase {
    uint64_t frequency;
    uint64_t baseCounter;
    uint32_t baseMs;
    uint32_t lastMs;
};
void ExeTimeBaseInit(ExeTimeBase* base);
uint32_t ExeTimeBaseNow(ExeTimeBase* base);

// An idle procedure answers the milliseconds that may pass before it wants
// to run again: 0 at once, all ones no wish.
using ExeIdleProc = uint32_t (*)(uint32_t now, uint32_t worker);
void ExeIdleProcAdd(ExeIdleProc proc);
void ExeIdleProcRemove(ExeIdleProc proc);
uint32_t ExeIdleProcsRun(uint32_t now, uint32_t worker);

// A nonzero value on a thread means that it must not block (idle procedures
// clear it while they run).
uint32_t ExeGetFailWaitCall();
void ExeSetFailWaitCall(uint32_t value);
// Asserts "AssertCanWait" on a thread that must not block.
void ExeAssertCanWait();

// A timer procedure answers the milliseconds until its next call, -1 to stop.
using ExeTimerProc = int32_t (*)(void* param);
struct ExeTimer;
constexpr uint32_t EXE_TIMER_FLAG_KEEP_EARLIER = 1;  // ExeTimerSet
constexpr uint32_t EXE_TIMER_FLAG_WAIT = 1;          // ExeTimerDelete
void ExeTimerCreate(ExeTimer** timer, ExeTimerProc proc, int32_t delay, void* param, PropContext* context);
void ExeTimerSet(ExeTimer* timer, int32_t delay, uint32_t flags);
void ExeTimerDelete(ExeTimer* timer, uint32_t flags);
void ExeTimerShutdown(uint32_t timeoutMs);
inline void ExeTimerDestroy(ExeTimer* timer, bool wait) {
    ExeTimerDelete(timer, wait ? EXE_TIMER_FLAG_WAIT : 0);
}
inline void ExeTimerSetDelay(ExeTimer* timer, int32_t delay, uint32_t flags) {
    ExeTimerSet(timer, delay, flags);
}
