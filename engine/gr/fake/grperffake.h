// A recording fake of the graphics core's performance counters: the core's
// own declarations, where a counter reads what a test set and every read is
// counted.
#pragma once

#include <cstdint>

#include "engine/gr/grperf.h"

// The fake's own controls.
void GrPerfFakeSet(uint32_t counter, uint32_t period, uint32_t value);
uint32_t GrPerfFakeReads();
void GrPerfFakeReset();
