// A recording stand-in of the sound system's start-up, activity and
// shut-down calls (the names of engine/sound/sndcompat.h); each call writes
// one log line, "Sound stand-in: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/sndcompat.h"

struct SndFakeRecord {
    uint32_t device;  // 0 until set
    std::vector<uint32_t> varKeys;
    std::u16string categories;
    std::u16string settings;
    uint32_t initializeCalls;
    std::vector<uint32_t> active;
    uint32_t shutdownCalls;
};
const SndFakeRecord& SndFakeGet();
void SndFakeReset();
