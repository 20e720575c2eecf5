// A recording stand-in of the account client's calls that other modules make,
// until the account client lands: each call counts and writes one log line,
// "Account client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void AccountCliOnGameConnected();
void AccountCliResetGame();

// Calls of each function since the last clear, in declaration order.
uint32_t AccountCliFakeCalls(uint32_t function);
void AccountCliFakeClear();
