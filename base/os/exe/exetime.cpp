/*
 * Turns the host's monotonic clock into a wrapping 32-bit millisecond count, shifted by an offset
 * chosen once, and into a finer counter. A source set by tests replaces both, so they stay in
 * step. A time base, initialised first, estimates milliseconds from the counter and checks them
 * against the count.
 */
#include "base/os/exe/exetime.h"

#include <time.h>

#include <atomic>

#include "base/os/exe/exeio.h"
#include "base/rtl/rtlassert.h"

namespace {

std::atomic<uint32_t> s_offset{0};
std::atomic<ExeTimeSource> s_source{nullptr};

uint32_t SystemMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000);
}

uint32_t Offset() {
    uint32_t offset = s_offset.load();
    if (offset)
        return offset;
    uint32_t t = SystemMs();
    // Keeps the low 16 bits of t, so a wrap is under 65536 ms away: t = 0x12345 has bit 7 clear,
    // giving s = 0xFFFF2345 and offset 0xFFFE0001. The added 1 keeps the offset from being 0,
    // which means unset.
    uint32_t s = 0x7FFF0000u | (t & 0xFFFF) | ((t & 0x80) ? 0 : 0x80000000u);
    offset = (s - t) | 1;
    uint32_t expected = 0;
    // When threads race here, the loser takes the winner's offset.
    if (!s_offset.compare_exchange_strong(expected, offset))
        offset = expected;
    return offset;
}

}  // namespace

void ExeTimeSetSource(ExeTimeSource source) {
    s_source = source;
}

uint32_t ExeTimeGetMs() {
    if (ExeTimeSource source = s_source.load())
        return source();
    return SystemMs() + Offset();
}

uint64_t ExeTimeGetFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 1601-01-01 to 1970-01-01: 11644473600 s.
    return ((uint64_t)ts.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)ts.tv_nsec / 100;
}

uint64_t ExePerfCounterValue() {
    if (ExeTimeSource source = s_source.load())
        return source();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t ExePerfCounterFrequency() {
    return s_source.load() ? 1000 : 1000000000ull;
}

// The frequency is stored, so a base must be initialised again after the time source changes.
void ExeTimeBaseInit(ExeTimeBase* base) {
    base->frequency = ExePerfCounterFrequency();
    ASSERTMSG(base->frequency, "result");
    base->baseCounter = ExePerfCounterValue();
    base->baseMs = base->lastMs = ExeTimeGetMs();
}

uint32_t ExeTimeBaseNow(ExeTimeBase* base) {
    uint64_t c = ExePerfCounterValue();
    uint32_t m = ExeTimeGetMs();
    uint64_t elapsed64 = (c - base->baseCounter) * 1000 / base->frequency;
    uint32_t elapsed = (uint32_t)elapsed64;
    uint32_t est = base->baseMs + elapsed;
    if (est - m <= 100 || m - est <= 100) {
        base->lastMs = est;
        // Moving both bases on by one second leaves the estimate unchanged and keeps the product
        // above small.
        if (elapsed > 1000 && m - base->baseMs > 1000) {
            base->baseCounter += base->frequency;
            base->baseMs += 1000;
        }
        return est;
    }
    // Holds the last answer if it is ahead of the clock, else jumps to the clock: with a last
    // answer of 5000, m = 4800 gives 5000 and m = 5300 gives 5300.
    uint32_t answer = (base->lastMs - m < 0x7FFFFFFF) ? base->lastMs : m;
    base->baseMs = base->lastMs = answer;
    base->baseCounter = c;
    return answer;
}
