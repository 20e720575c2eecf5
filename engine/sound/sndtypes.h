// Records and constants that the sound API and the devices share.
#pragma once

#include <cstdint>

#include "engine/sound/sndenvelope.h"

constexpr uint32_t SND_NUM_TYPES = 5;
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;
constexpr int32_t SND_VOLUME_SILENT = -10000;

constexpr uint32_t SND_FLAG_TYPE_MASK = 0x0000000f;
constexpr uint32_t SND_FLAG_LOOPING = 0x00000010;
constexpr uint32_t SND_FLAG_UNIQUE = 0x00000020;
constexpr uint32_t SND_FLAG_NO_HANDLE = 0x00000040;
constexpr uint32_t SND_FLAG_VOLUME = 0x00000080;
constexpr uint32_t SND_FLAG_PAN = 0x00000100;
constexpr uint32_t SND_FLAG_PITCH = 0x00000200;
constexpr uint32_t SND_FLAG_3D = 0x00000400;
constexpr uint32_t SND_FLAG_MOVABLE = 0x00000800;
constexpr uint32_t SND_FLAG_RANGE = 0x00001000;
constexpr uint32_t SND_FLAG_HIGH_PRIORITY = 0x00002000;
constexpr uint32_t SND_FLAG_TIMED = 0x00004000;
constexpr uint32_t SND_FLAG_NO_INTERRUPT = 0x00008000;
constexpr uint32_t SND_FLAG_FILTER = 0x00010000;
constexpr uint32_t SND_FLAG_CATEGORY = 0x00040000;
constexpr uint32_t SND_FLAG_VOLUME_ENV = 0x00080000;
constexpr uint32_t SND_FLAG_PITCH_ENV = 0x00100000;
constexpr uint32_t SND_FLAG_PAN_ENV = 0x00200000;
constexpr uint32_t SND_FLAG_MUSIC = 0x10000000;
constexpr uint32_t SND_FLAG_COUNTED = 0x20000000;
constexpr uint32_t SND_FLAG_STREAMING = 0x40000000;
constexpr uint32_t SND_FLAG_NO_HANDLE_MARK = 0x80000000;

// The sound record; zero-filled before use.
struct SndInfo {
    uint32_t flags;
    int32_t volumeOffset;  // mB
    int32_t volume;        // mB, per sound
    int32_t finalVolume;   // mB, computed
    float pan;             // -1..1
    float frequency;       // ratio 0.2..2
    float rangeFactor;
    int32_t duration;  // ms, with SND_FLAG_TIMED
    float position[3];
    uint32_t category;
    // Followed while the sound plays, with the matching SND_FLAG_*_ENV.
    TSndEnvelope<int32_t> volumeEnv;  // mB
    TSndEnvelope<float> freqEnv;
    TSndEnvelope<float> panEnv;
};

// The listener reverb record: 23 words, integers in mB, the rest floats.
struct SndReverb {
    int32_t room;
    int32_t roomHF;
    int32_t roomLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};

// The per-sound reverb, occlusion and obstruction values.
struct SndEaxSource {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float unused;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    int32_t exclusion;
    float exclusionLFRatio;
};
