// The map parameters: the map rectangle, a flags word carrying the
// parameters version, and the map's GUID, read from the Map Parameters chunk.
#pragma once

#include <cstdint>

struct MapParams {
    float x0, y0, x1, y1;
    uint32_t flags;
    uint32_t guid[4];
};

// A terrain chunk's side in world units; map rectangles are whole chunks.
constexpr float CHUNK_DIMS = 3072.0f;
// Terrain samples lie this far apart; a map is at most this many a side.
constexpr float MAP_SAMPLE_DIST = 96.0f;
constexpr uint32_t MAP_MAX_SAMPLES = 4096;

constexpr uint32_t MAP_PARAMS_SIGNATURE = 0x5943eeef;
constexpr uint8_t MAP_PARAMS_CHUNK_VERSION = 2;
constexpr uint32_t MAP_PARAMS_CHUNK_BYTES = 41;
constexpr uint32_t MAP_PARAMS_VERSION_SHIFT = 24;
// Set when the parameters version is 3 or more: materials keep their detail.
constexpr uint32_t MAP_PARAMS_FLAG_DETAIL = 0x20;

inline uint32_t MapParamsVersion(const MapParams& params) {
    return params.flags >> MAP_PARAMS_VERSION_SHIFT;
}

// The parameters of a map of `dims` (width, height; whole chunks), centred
// on the origin, version 3.
void MapParamsCreate(MapParams* params, const float dims[2]);
// 1 when the chunk was read into *params; 0 leaves *params alone. The GUID
// words are unscrambled with a key made from `fileName`.
uint32_t MapParamsImport(MapParams* params, const char16_t* fileName, uint32_t bytes, const void* data);
void MapParamsApplyDetail(const MapParams& params);
void MapParamsClearDetail();
