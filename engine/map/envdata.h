// The settings of one environment and the map's "Environment" chunk that
// they are read from: one global environment, local ones tied to a circle or
// a polygon on the ground, and tags that scripts name them by.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlmath.h"
#include "engine/services/partition.h"

// The groups an environment sets.
constexpr uint32_t ENV_FLAG_CLOUDS = 0x1;
constexpr uint32_t ENV_FLAG_POSTPROC = 0x2;
constexpr uint32_t ENV_FLAG_HAZE = 0x4;
constexpr uint32_t ENV_FLAG_LIGHT = 0x8;
constexpr uint32_t ENV_FLAG_LABEL = 0x20;
constexpr uint32_t ENV_FLAG_SKY = 0x40;
constexpr uint32_t ENV_FLAG_WATER = 0x80;
constexpr uint32_t ENV_FLAG_WIND = 0x100;

constexpr uint32_t ENV_DATA_SIGNATURE = 0x92991030;
constexpr uint32_t ENV_DATA_VERSION = 16;
constexpr uint32_t ENV_TABLES = 8;
constexpr uint16_t ENV_NO_NAME = 0xFFFF;
constexpr uint16_t ENV_GLOBAL_INDEX = 0xFFFF;

// Blue, green, red: the first three bytes of a little-endian ARGB word.
struct EnvColor {
    uint8_t b, g, r;
    bool operator==(const EnvColor&) const = default;
};

// What environments blend and copy as one block. Names are pooled copies
// (see envnames.h), compared by pointer; null for none.
struct EnvValues {
    float x, y;
    float innerRadiusSq;
    float outerRadiusSq;
    uint32_t flags;

    float cloudOpacity;
    float cloudFadeBand;
    float cloudAltitude;
    float cloudTexScale;
    float cloudSpeed;
    const char16_t* cloudTexture;

    float postIntensity;
    float postSaturation;
    float postTintStrength;
    EnvColor postTint;

    EnvColor hazeColor;
    float hazeStart;
    float hazeEnd;
    float hazeHeightStart;
    float hazeHeightEnd;

    EnvColor ambientColor;
    float ambientIntensity;
    EnvColor diffuseColor;
    float diffuseIntensity;
    float sunAngle;

    const char16_t* label;

    float skyDomeScale;
    float skyHazeOffset;
    float skyHazeDistance;
    const char16_t* skyTexture[3];
    float skyScrollSpeed1;
    float skyScrollSpeed2;
    float sunSize;
    const char16_t* sunTexture;

    uint32_t waterKind;
    uint32_t waterFlags;
    float waterLevel;
    float waveHeight;
    float noiseScale;
    float perturbScale;
    float noiseSpeed;
    float patternScale;
    float patternSpeed;
    float waterFresnel;
    float waterSpecular;
    float glintSize;
    uint32_t waterColor1;
    uint32_t waterColor2;
    const char16_t* waterTexture1;
    const char16_t* waterTexture2;

    float windYaw;
    float windPitch;
    float windGust;
    float windSpeed;
};

struct EnvTag {
    uint32_t id;  // first: the tag table's key
    int32_t index;  // in envArray; -1 for the global environment
    uint32_t disabled;  // left out of the blending
    THashLink link;
};

struct Env : EnvValues {
    int32_t index = -1;
    PartitionEntry partitionEntry;
    uint32_t stamp = 0xFFFFFFFF;
    EnvTag* tag = nullptr;
    TArray<Coord2f> points{32};  // a polygon's corners; empty for a circle
};

// The values of the built-in global environment of a map without an
// Environment chunk.
const EnvValues& EnvBuiltInGlobal();

struct Environment;

// The Environment chunk's payload, always read with one-byte sub-record
// headers. `names` is the chunk's file-name list: names each with its
// terminator, an empty name ending the list (null for none). Null when the
// payload is invalid; nothing is logged.
Environment* EnvDataImport(uint32_t bytes, const uint8_t* data, const char16_t* names);
