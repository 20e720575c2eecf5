// A recording stand-in of the sound system's start-up, activity and
// shut-down calls; each call writes one log line, "Sound stand-in: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Devices: 1 the sound engine, 2 DirectSound, 3 muted, 4 none.
void SndSetDevice(uint32_t device);
uint32_t SndSetVar(uint32_t key, uint32_t value);
void SndLoadCategories(const char16_t* path);
void SndLoadSettings(const char16_t* path);
void SndInitialize(uint32_t seed);
void SndSetActive(uint32_t active);
void SndShutdown();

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
