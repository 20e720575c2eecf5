// A recording stand-in of the trade client's calls that other modules make,
// until the trade client lands: each call counts and writes one log line,
// "Trade client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void TradeCliReset();

// Calls of each function since the last clear, in declaration order.
uint32_t TradeCliFakeCalls(uint32_t function);
void TradeCliFakeClear();
