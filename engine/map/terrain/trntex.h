// The texture record's working side: the tile set, the blend and light jobs
// of the chunk being textured, and the texture phases that turn them into a
// chunk's light map, colour texture and material.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnblend.h"
#include "engine/map/terrain/trnlightmap.h"
#include "engine/map/terrain/trntiletex.h"

struct TrnTexWork {
    TrnTileSet tiles;
    TrnBlendWork blend;
    TrnLightJob light = {};
    TrnColourJob colour = {};
    uint8_t intensity[33 * 33] = {};
    uint8_t* lightBuffer = nullptr;  // TRN_LIGHT_BUFFER_BYTES
};

// Made with the terrain, and the texture phases and light-map source it
// serves installed; freed with the terrain.
void TrnTexMgrInit(TerrainInstance* terrain);
void TrnTexMgrDestroy(TerrainInstance* terrain);
// Frees the light map and colour image of an abandoned texture task.
void TrnTexMgrFreeImages(TerrainInstance* terrain);

// The three tile coordinate pairs of a near-form chunk's vertices (four a
// cell, row by row), from the tile set's atlas.
void TrnTexNearTileCoords(const TerrainInstance* terrain, Coord2u chunk, TrnNearVertex* vertices);

// The layer sampling flags of every terrain material at a texture quality.
uint32_t TrnTexSamplingFlags(uint32_t quality);
