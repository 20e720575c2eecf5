// A recording fake of the map module's file conversions, standing in until
// the map module lands: the map conversion succeeds or fails as the test says
// and records whether it ran in an interactive context; the terrain tile
// builder appends a tile after the input. Callers use the real module's names.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Converts a map file (container type 3); non-zero on success. Runs only in
// the game's interactive context.
uint32_t MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t, uint32_t, uint32_t);
// Builds the terrain texture tile of an "ATTX" file into `output`; 1 when
// it wrote a tile file.
uint32_t MapBuildTerrainTextureFile(uint32_t bytes, const void* data, TArray<uint8_t>* output);

// Bytes of the tile the builder appends after the input.
constexpr uint32_t MAP_FAKE_TILE_BYTES = 64;

// The fake's own controls and record.
void MapBloatFakeSet(bool succeed);
// A failing tile build answers 0 and leaves a few bytes in the output.
void MapTileFakeSet(bool succeed);
uint32_t MapBloatFakeCalls();
// Calls made outside an interactive context.
uint32_t MapBloatFakeCallsOutsideInteractive();
uint32_t MapTileFakeCalls();
void MapBloatFakeReset();
