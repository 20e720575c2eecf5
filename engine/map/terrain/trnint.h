// What the terrain's own files share and no caller needs.
#pragma once

#include "engine/map/terrain/trn.h"

// A terrain record with its map manager, chunk and task managers for dims
// (multiples of 32, not zero), the rectangle as given.
TerrainInstance* TrnAllocate(Coord2u dims, const MathRect& mapRect, uint32_t loadFlags);

// Converts one Stripped packed byte list (tile types, tag 4, or surface
// classes, tag 5) to its Bloated record {u8 n, n bytes}.
uint32_t TrnBloatPackedList(const uint8_t** cursor, const uint8_t* end, uint32_t tag, TArray<uint8_t>* output);
