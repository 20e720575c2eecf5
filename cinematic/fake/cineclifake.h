// A recording stand-in of the cinematic client's calls that other modules make,
// until the cinematic client lands: each call counts and writes one log line,
// "Cinematic client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void CineCliOnGameDisconnect();

// Calls of each function since the last clear, in declaration order.
uint32_t CineCliFakeCalls(uint32_t function);
void CineCliFakeClear();
