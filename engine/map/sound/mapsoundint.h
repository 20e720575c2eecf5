// The map sound's objects, shared by its import and its mixing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/sndapi.h"

// Mixer B's sounds play as area sounds, mixer A's as layered ones.
constexpr uint32_t MAP_SOUND_FLAGS_A = 0;
constexpr uint32_t MAP_SOUND_FLAGS_B = 3;
constexpr uint32_t MAP_SOUND_MIXER_SOUNDS = 4;
constexpr uint32_t MAP_SOUND_FADE_DROP_MS = 1000;
constexpr uint32_t MAP_SOUND_FADE_DISABLE_MS = 500;

struct MapSoundSource {
    const char16_t* nameA;  // interned, or null
    const char16_t* nameB;
    float x, y;
    float r0Sq, r1Sq, r2Sq;
};

struct MapSoundEntry {
    uint32_t failed;
    uint32_t stamp;
    int32_t key;  // source index, -1 for the default sound
    const char16_t* name;
    HSound sound;
    float weight;
};

struct MapSoundMixer {
    uint32_t enabled = 1;
    uint32_t stamp = 0;
    std::vector<MapSoundEntry> entries;
};

struct MapSound {
    const char16_t* defaultA = nullptr;
    const char16_t* defaultB = nullptr;
    std::vector<MapSoundSource> sources;
    MapSoundMixer mixerA;
    MapSoundMixer mixerB;
};

void MapSoundMixerAdd(MapSoundMixer* mixer, int32_t key, const char16_t* name, float weight);
void MapSoundMixerApply(MapSoundMixer* mixer, uint32_t flags);
// Closes every sound (stopping it first with the fade when `stop`) and
// empties the mixer.
void MapSoundMixerClear(MapSoundMixer* mixer, bool stop, uint32_t fadeMs);
