// The processor's instruction-set extensions, as the runtime library's
// run-time choices name them (CPU_FEATURE_* of base/rtl/cpu.h).
#pragma once

#include <cstdint>

uint32_t OsCpuFeatures();
