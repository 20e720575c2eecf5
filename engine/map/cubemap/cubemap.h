// Cube-map samples of a map: points with a cube texture of the surroundings,
// the reflection textures of props, terrain and (the global one) characters.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grtexcube.h"
#include "engine/map/mapobjects.h"

inline constexpr uint32_t CUBEMAP_SIGNATURE = 0x45425543;
inline constexpr uint32_t CUBEMAP_VERSION = 2;
inline constexpr uint32_t CUBEMAP_FLAG_GLOBAL = 0x1;
inline constexpr uint32_t CUBEMAP_KIND_GLOBAL = 1;
inline constexpr uint32_t CUBEMAP_DEFAULT_COLOR = 0xFF808080;
inline constexpr uint32_t CUBEMAP_FAILED_COLOR = 0xFFFFFFFF;

struct CubeMapSample {
    Coord3f position;
    HGrTextureCube texture;
    uint32_t flags;
};

struct CubeMap {
    TArray<CubeMapSample> samples{12};
    HGrTextureCube fallback = nullptr;  // made on the first lookup without samples
};

// The nearest sample's texture (the first of equals); without samples the
// shared grey one. No new reference: a caller that keeps it duplicates it.
HGrTextureCube CubeMapFindTexture(CubeMap* cubeMap, const Coord3f& position);
// A new reference to the first sample's texture when that sample is the
// global one and kind is 1; else null (also without a cube map).
HGrTextureCube CubeMapGetGlobal(const CubeMap* cubeMap, uint32_t kind);
