// A recording stand-in of the item client's calls that other modules make,
// until the item client lands: each call counts and writes one log line,
// "Item client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>

void ItemCliReset();
void ItemCliEnableFileNotify();

// The name the mission client uses.
inline void ItemCliReleaseNotices() {
    ItemCliEnableFileNotify();
}

// Calls of each function since the last clear, in declaration order.
uint32_t ItemCliFakeCalls(uint32_t function);
void ItemCliFakeClear();
