// What the music plug-in stand-in counts and how it answers; the tests reach
// it through the exported ArtistryDoubleState.
#pragma once

#include <cstdint>

#include "engine/sound/mp3/mp3api.h"

struct ArtistryDouble {
    // Answers.
    int32_t initResult;
    int32_t startResult;
    int32_t formatResult;
    WAVEFORMATEX format;
    int32_t volume;
    // Bytes the library hands out before it has no more; the largest piece
    // of one call; bytes it claims beyond what it was asked.
    uint32_t dataLimit;
    uint32_t chunk;
    uint32_t overclaim;
    // Counts.
    int32_t initialized;
    int32_t destroyed;
    int32_t started;
    int32_t stopped;
    int32_t getDataCalls;
    uint32_t produced;
    int32_t params[6];
};

inline ArtistryDouble ArtistryDoubleDefaults() {
    ArtistryDouble state{};
    state.initResult = 1;
    state.startResult = 1;
    state.formatResult = 1;
    state.format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    state.volume = -300;
    state.dataLimit = 0xffffffff;
    state.chunk = 4096;
    return state;
}

// Byte n of the library's stream.
inline uint8_t ArtistryDoubleByte(uint32_t n) {
    return (uint8_t)(n * 7 + (n >> 8));
}

using ArtistryDoubleStateProc = ArtistryDouble* (*)();
