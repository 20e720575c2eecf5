// The map's static point lights, each a graphics light of its own.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grlight.h"
#include "engine/map/mapobjects.h"

inline constexpr uint32_t MAP_LIGHT_SIGNATURE = 0x4554494c;
inline constexpr uint32_t MAP_LIGHT_VERSION = 2;

struct MapLightRecord {
    float x;
    float y;
    float z;
    uint8_t rgb[4];  // as stored (blue, green, red), the fourth byte 0
    float intensity;
    float nearRange;
    float farRange;
};

struct MapLight {
    TArray<MapLightRecord> records{9};
    TArray<HGrLight> lights{64};  // one per record, same index
};

// The intensity a stored code stands for: -30 to 29.765625.
inline float MapLightIntensity(uint8_t code) {
    return 0.234375f * code - 30.0f;
}
