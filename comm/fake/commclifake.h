// A recording stand-in of the comm client's calls that other modules make,
// until the comm client lands: each call counts and writes one log line,
// "Comm client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void CommCliReset();

// Calls of each function since the last clear, in declaration order.
uint32_t CommCliFakeCalls(uint32_t function);
void CommCliFakeClear();
