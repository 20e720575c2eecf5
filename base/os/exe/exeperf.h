// The operating-system layer's performance counters: threads running and
// started, host lookups pending and started.
#pragma once

#include <cstdint>

constexpr unsigned NUM_IOPERF_COUNTERS = 17;
constexpr unsigned IOPERF_THREADS_RUNNING = 1;
constexpr unsigned IOPERF_THREADS_STARTED = 2;
// The lookup thread keeps these two itself (ExeLookupPerfCounter).
constexpr unsigned IOPERF_LOOKUPS_PENDING = 14;
constexpr unsigned IOPERF_LOOKUPS_STARTED = 15;

uint32_t ExePerfCounterGet(unsigned id);
inline uint32_t ExeIoPerfGet(unsigned id) {
    return ExePerfCounterGet(id);
}
void ExePerfCounterAdd(unsigned id, int32_t delta);
