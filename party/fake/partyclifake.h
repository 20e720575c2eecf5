// A recording stand-in of the party client's calls that other modules make,
// until the party client lands: each call counts and writes one log line,
// "Party client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void PartyCliReset();
// The local player's party (0 until set).
uint32_t PartyCliGetPartyId();
void PartyCliFakeSetPartyId(uint32_t partyId);

// Calls of each function since the last clear, in declaration order.
uint32_t PartyCliFakeCalls(uint32_t function);
void PartyCliFakeClear();
