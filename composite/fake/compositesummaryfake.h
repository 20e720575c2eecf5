// A stand-in of the composite subsystem's summary record until it lands:
// the 68-byte record of a composite, zeros for none. Callers use the real
// module's name.
#pragma once

#include <cstdint>

constexpr uint32_t COMPOSITE_SUMMARY_WORDS = 17;

struct Composite;

void CompositeGetSummary(const Composite* composite, uint32_t summary[COMPOSITE_SUMMARY_WORDS]);
