// The entropy pool's steps with their time and counter inputs given, for
// the pool's own file and its tests.
#pragma once

#include <cstdint>

constexpr uint32_t NET_RANDOM_POOL_BYTES = 20;

struct NetRandomInputs {
    uint32_t ms;        // millisecond clock
    uint64_t fileTime;  // system file time
    uint32_t ioPerf4;   // I/O performance counters 4 and 5
    uint32_t ioPerf5;
};

void NetRandomFillWith(uint32_t bytes, void* buffer, const NetRandomInputs& inputs);
void NetRandomPoolGet(uint8_t pool[NET_RANDOM_POOL_BYTES]);
void NetRandomPoolSet(const uint8_t pool[NET_RANDOM_POOL_BYTES]);
