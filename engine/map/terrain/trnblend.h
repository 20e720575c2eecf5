// Tile blending: a code per cell ordering its corners by tile rank, the
// layer list that paints the cell (a base tile in one of four variations,
// overlays of higher rank by their corner masks), the DXT1 colour texture
// of a normal chunk composed block by block from lo-res tile pieces, and
// the atlas coordinates of near-form cells.
#pragma once

#include <cstdint>

#include "base/rtl/random.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trntiletex.h"

constexpr uint32_t TRN_TILE_LAYERS = 3;
constexpr uint32_t TRN_TEX_PHASE_MIPS = 4;

// One layer of a cell: a tile (list position) and a lo-res piece (a corner
// mask) or a hi-res pattern (quadrant, TILE_PATTERN_TURNED).
struct TrnTileLayer {
    uint32_t tile;
    uint16_t pattern;
};

// What the colour phases work on, kept by the texture record.
struct TrnBlendWork {
    RandGen generator = {0, 0};
    Coord2u codesChunk = {0xFFFFFFFF, 0xFFFFFFFF};
    uint8_t codes[CHUNK_SAMPLES] = {};
    uint8_t** m_loResBuffer = nullptr;
};

// The job of the colour phases for the chunk at the texture queue's head.
struct TrnColourJob {
    Coord2u chunk;
    uint32_t level;  // the chunk's texture level, 0-3
    uint32_t step;   // low 16 bits the next row, high 16 bits the level offset
    uint32_t phase;
};

// The code of one cell from its corners' ranks (corners 0 top-left,
// 1 top-right, 2 bottom-left, 3 bottom-right).
uint8_t TrnBlendCode(const uint32_t ranks[4]);
void TrnChunkTileTypes(TrnBlendWork* work, const TerrainInstance* terrain, Coord2u chunk);
void TrnChunkSeedRandom(TrnBlendWork* work, Coord2u chunk);
// The variation of cell (x, y) of the terrain; draws the generator once.
uint32_t TrnCellVariation(TrnBlendWork* work, const TerrainInstance* terrain, uint32_t x, uint32_t y);

// The layers of a cell (base first); at most TRN_TILE_LAYERS, a cell that
// needs more keeping the first three. hiRes: patterns of the atlas, else
// lo-res pieces.
uint32_t TrnCellLayers(uint8_t code, const uint8_t cornerTiles[4], const uint8_t* tileTypes, uint32_t variation,
                       bool hiRes, TrnTileLayer layers[TRN_TILE_LAYERS]);

// The blocks of one cell at composed level b into image level b - level.
void TrnLoResCellBlocks(const TrnTileSet* set, const TrnTileLayer* layers, uint32_t layerCount, uint32_t b,
                        uint8_t* image, uint32_t imageBlocksWide, uint32_t cellX, uint32_t cellY);

// Texture phases 3 and 4 of a normal chunk; 0 without work when the budget
// is short, else the cost is taken off it.
uint32_t TrnTexColourStep(TrnBlendWork* work, const TerrainInstance* terrain, const TrnTileSet* set,
                          TrnColourJob* job, int32_t* budget);
uint32_t TrnTexColourMips(TrnBlendWork* work, TrnColourJob* job, int32_t* budget);

// The three tile coordinate pairs of a near-form cell's vertices (i, j),
// (i + 1, j), (i, j + 1), (i + 1, j + 1).
void TrnCellTileCoords(const TrnTileSet* set, const uint8_t* tileTypes, const uint8_t cornerTiles[4], uint8_t code,
                       uint32_t variation, TrnNearVertex* vertices[4]);
