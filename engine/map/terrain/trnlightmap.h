// Light maps of terrain chunks: one light byte per texel, (256 >> L) a side
// for texture level L, from the corner intensities of each cell darkened by
// the chunk's shadow bits, then packed as DXT5 (alpha = 255 - light) with
// the full mip chain. The work runs in budgeted steps of the texture task.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"
#include "engine/map/terrain/trn.h"

constexpr uint32_t TRN_LIGHT_BUFFER_BYTES = 65536;
constexpr uint32_t TRN_LIGHT_LEVELS = 4;
// The task's step word: a rows step below this, the packing step at it.
constexpr uint32_t TRN_LIGHT_STEP_PACK = 0x10000;
// Texture phases around the light map.
constexpr uint32_t TRN_TEX_PHASE_LIGHT = 2;
constexpr uint32_t TRN_TEX_PHASE_COLOUR = 3;
constexpr uint32_t TRN_TEX_PHASE_INSTALL = 5;

// One cell's light at one level: corners c00 (x, y), c10 (x+1, y),
// c01 (x, y+1), c11 (x+1, y+1); the cell's shadow bits are read from the
// framed shadow buffer (272 rows of 34 bytes) at cell (cellX, cellY) with
// their neighbours; n x n texels go to out, rows `pitch` apart.
using TrnTileShaderProc = void (*)(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow,
                                   uint32_t cellX, uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade);
void TrnTileShader0(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade);
void TrnTileShader1(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade);
void TrnTileShader2(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade);
void TrnTileShader3(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade);

// What a chunk's light map is made from and into. The intensity is the
// chunk's 33 x 33 samples, row by row; the full-shadow cells 128 bytes
// (rows of 32 cells, bit 7 first).
struct TrnLightJob {
    uint32_t level;  // 0-3
    uint32_t step;   // the task's step word
    uint32_t phase;  // the task's phase, moved on by the packing step
    bool nearChunk;
    const uint8_t* intensity;
    const uint8_t* shadow;
    const uint8_t* fullShadowCells;
    uint8_t* lightBuffer;  // TRN_LIGHT_BUFFER_BYTES
    uint32_t colour;       // the light map colour word
    uint8_t** m_lightMap;  // DXT5 bits, made by the packing step
};

// A new handle of the light map installed on the chunk holding sample
// `coord` and that chunk's texture level; null and 0 without a chunk.
HGrTexture TrnGetChunkLightTexture(TerrainInstance* terrain, Coord2u coord, int32_t* level);

// The job of chunk `coord` at a texture level: its intensities gathered
// into `intensity` (33 x 33), the texture record's shadow buffer, the
// chunk's full-shadow cells and light map colour.
TrnLightJob TrnLightJobForChunk(const TerrainInstance* terrain, Coord2u coord, uint32_t level, bool nearChunk,
                                uint8_t* intensity, uint8_t* lightBuffer);

int32_t TrnLightRowsCost(uint32_t level);
int32_t TrnLightPackCost(uint32_t level);
uint32_t TrnLightStepCount(uint32_t level);

// The cells of rows [row0, row1) into the light buffer (pitch 256 >> L).
void TrnLightCells(uint32_t level, uint32_t row0, uint32_t row1, const uint8_t* intensity, const uint8_t* shadow,
                   const uint8_t* fullShadowCells, uint8_t* lightBuffer);
// The light buffer as DXT5 bits with every level; the buffer is used up.
uint8_t** TrnLightPackBuffer(uint32_t level, uint32_t colour, uint8_t* lightBuffer);

// The steps; each answers 0 without work when the budget is short, else
// takes its cost off the budget.
uint32_t TrnLightRows(TrnLightJob* job, int32_t* budget);
uint32_t TrnLightCompress(TrnLightJob* job, int32_t* budget);
uint32_t TrnTexLightStep(TrnLightJob* job, int32_t* budget);
