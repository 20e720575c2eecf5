// The VisData chunk: per terrain chunk of the map, run-coded heights for its
// 16 x 16 visibility cells that lower (raise up) the cells' occluding tops.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/map/mapobjects.h"

inline constexpr uint32_t MAP_VISDATA_SIGNATURE = 0x44534956;
inline constexpr uint32_t MAP_VISDATA_CELLS = 256;  // 16 x 16 cells a chunk
inline constexpr float MAP_VIS_CHUNK_UNITS = 3072.0f;

struct MapVisData {
    uint32_t across = 0;  // chunks over the map's width
    uint32_t down = 0;
    float heightOffset = 240.0f;
    // Per chunk, row-major from the map's top edge: the index of its heights
    // in `heights`, or -1 (no block, or a block that did not decode).
    std::vector<int32_t> block;
    // MAP_VISDATA_CELLS per block; NaN where the code was 0 (no height).
    std::vector<float> heights;
};

// The heights of a chunk's cells (MAP_VISDATA_CELLS, row-major), or null.
inline const float* MapVisDataCells(const MapVisData* data, int32_t chunkX, int32_t chunkY) {
    if (!data || chunkX < 0 || chunkY < 0 || (uint32_t)chunkX >= data->across || (uint32_t)chunkY >= data->down)
        return nullptr;
    int32_t index = data->block[(size_t)chunkY * data->across + (uint32_t)chunkX];
    return index < 0 ? nullptr : &data->heights[(size_t)index * MAP_VISDATA_CELLS];
}

// Decodes one block's run codes into 256 codes; false unless they fill the
// cells exactly within `bytes`.
bool MapVisDataDecodeRuns(const uint8_t* data, uint32_t bytes, uint8_t codes[MAP_VISDATA_CELLS]);
