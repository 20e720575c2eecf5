// The path tile overlay's picture: a square RGB565 image, a power of two a
// side, red where the path maps cannot walk.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"

// Red of a tile that cannot be walked (15 of the 5-bit channel).
constexpr uint16_t MAP_PATH_TILE_BLOCKED = 0x7800;

// The image of a tile map of `dims` (a byte per tile, nonzero where it
// cannot be walked); `side` out. Empty when the tile map is.
std::vector<uint16_t> MapPathTileImage(const Coord2u& dims, const uint8_t* tiles, uint32_t* side);
