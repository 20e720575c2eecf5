// A recording stand-in of the guild client's calls that other modules make,
// until the guild client lands: each call counts and writes one log line,
// "Guild client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void GuildCliOnGameConnected();
void GuildCliReset();
void GuildCliResetGame();
// The value passed with each game server connection (0 until set).
uint32_t GuildCliGetConnectValue();
void GuildCliFakeSetConnectValue(uint32_t value);

// Calls of each function since the last clear, in declaration order.
uint32_t GuildCliFakeCalls(uint32_t function);
void GuildCliFakeClear();
