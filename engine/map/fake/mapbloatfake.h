// A recording fake of the terrain tile builder that the download layer
// uses, standing in until the terrain's tile writers land: it appends a tile
// after the input. Callers use the real module's name.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Builds the terrain texture tile of an "ATTX" file into `output`; 1 when
// it wrote a tile file.
uint32_t MapBuildTerrainTextureFile(uint32_t bytes, const void* data, TArray<uint8_t>* output);

// Bytes of the tile the builder appends after the input.
constexpr uint32_t MAP_FAKE_TILE_BYTES = 64;

// The fake's own controls and record.
// A failing tile build answers 0 and leaves a few bytes in the output.
void MapTileFakeSet(bool succeed);
uint32_t MapTileFakeCalls();
void MapTileFakeReset();
