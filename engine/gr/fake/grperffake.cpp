/*
 * Keeps one settable value for each counter and period, and counts reads for a test to check.
 */
#include "engine/gr/fake/grperffake.h"

#include <atomic>

namespace {

constexpr uint32_t COUNTERS = GR_COUNTERS;
constexpr uint32_t PERIODS = GR_PERIODS;

std::atomic<uint32_t> s_values[COUNTERS][PERIODS];
std::atomic<uint32_t> s_reads;

}  // namespace

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    // The read counts before the range check, so an index past the table, which reads 0, still
    // adds one.
    ++s_reads;
    return counter < COUNTERS && period < PERIODS ? s_values[counter][period].load() : 0;
}

void GrPerfFakeSet(uint32_t counter, uint32_t period, uint32_t value) {
    if (counter < COUNTERS && period < PERIODS)
        s_values[counter][period] = value;
}

uint32_t GrPerfFakeReads() {
    return s_reads;
}

void GrPerfFakeReset() {
    for (auto& row : s_values) {
        for (auto& value : row)
            value = 0;
    }
    s_reads = 0;
}
