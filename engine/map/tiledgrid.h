// A cursor over a grid of bytes kept as 32 x 32-byte tiles through an array
// of tile pointers (the terrain's per-sample bytes, the visibility debug
// image).
#pragma once

#include <cstdint>

inline constexpr uint32_t TILED_GRID_SIDE = 32;

struct TiledGridCursor {
    const uint8_t* const* tiles;
    uint32_t tilesAcross;
    uint32_t tileCount;
    uint32_t width;  // bytes of a grid row
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;  // the end of the run: the tile's row or the grid's
};

// Points the cursor at byte (x, y); a position past the last tile restarts
// at (0, 0).
void TiledGridSeek(TiledGridCursor* cursor, uint32_t x, uint32_t y);
