/*
 * Keeps a fixed array of atomic counters that threads change by signed deltas without a lock.
 * Reads of the two lookup ids go to the lookup code instead, so amounts added to those slots here
 * are never seen.
 */
#include "base/os/exe/exeperf.h"

#include <atomic>

#include "base/os/exe/exeaddr.h"
#include "base/rtl/rtlassert.h"

namespace {

std::atomic<uint32_t> s_perf[NUM_IOPERF_COUNTERS];

}  // namespace

uint32_t ExePerfCounterGet(unsigned id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    if (id >= NUM_IOPERF_COUNTERS)
        return 0;
    if (id == IOPERF_LOOKUPS_PENDING || id == IOPERF_LOOKUPS_STARTED)
        return ExeLookupPerfCounter(id);
    return s_perf[id].load();
}

void ExePerfCounterAdd(unsigned id, int32_t delta) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    s_perf[id].fetch_add((uint32_t)delta);
}
