// A recording fake of the graphics core's performance counters, standing in
// until the graphics core lands: a counter reads what a test set, and every
// read is counted. Callers use the real module's names.
#pragma once

#include <cstdint>

constexpr uint32_t GR_COUNTER_FRAMES = 4;
constexpr uint32_t GR_PERIOD_LAST_SECOND = 3;

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);

// The fake's own controls.
void GrPerfFakeSet(uint32_t counter, uint32_t period, uint32_t value);
uint32_t GrPerfFakeReads();
void GrPerfFakeReset();
