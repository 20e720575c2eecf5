// A chunk's geometry from its heights: the normal-form vertices in bintree
// vertex order, the per-box error bytes that steer the level of detail and
// the per-box highest samples. Heights are z (down is positive) in rows of
// samples 96 units apart.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/map/terrain/trn.h"

// The heights a chunk's samples read: (33 + 2) x (33 + 2) floats, the
// chunk's 33 x 33 samples framed by one sample of each neighbour, which is
// the centre sample itself where the terrain ends.
constexpr uint32_t TRN_FRAME = 35;

// The frame of chunk (cx, cy) from a terrain's heights in rows of `width`
// samples (the terrain has width x height samples; the chunk's last row and
// column repeat the terrain's last where the terrain ends).
void TrnChunkFrameFromGrid(const float* grid, uint32_t width, uint32_t height, uint32_t cx, uint32_t cy,
                           float frame[TRN_FRAME * TRN_FRAME]);

// Sample normal, not normalised: height differences over 96 and -2.
Coord3f TrnSampleNormal(float left, float right, float up, float down);

// Error byte of one box (0 to 340) over the chunk's 33 x 33 heights.
uint8_t TrnBoxError(const float* heights33, uint32_t box);
// Error bytes of boxes 0 to 340.
void TrnChunkComputeBoxErrors(const float* heights33, uint8_t errors[341]);
// Per box the vertex number of its highest sample, and the chunk's z range.
void TrnChunkComputePeaks(const float* heights33, uint16_t peaks[341], float* minZ, float* maxZ);
// The 1089 normal-form vertices of a chunk whose first sample is at origin.
void TrnChunkBuildVertices(const float frame[TRN_FRAME * TRN_FRAME], const Coord2f& origin, TrnVertex out[1089]);
// The 33 x 33 heights inside a frame.
void TrnFrameInner(const float frame[TRN_FRAME * TRN_FRAME], float heights33[33 * 33]);

// Over a terrain's height pages (the chunk at coord must lie in the grid).

// The chunk's normal-form vertices into the update's staging; nothing when
// the staging holds that chunk already and its heights have not changed
// since (the chunk, where it has a record, is not dirty).
void TrnChunkBuildGeometry(TerrainUpdate* update, const TerrainInstance* terrain, Coord2u coord);
// The chunk's near-form vertices into a new near scratch (the previous one
// freed): four a cell, cells row by row.
void TrnChunkBuildNearGeometry(TerrainUpdate* update, const TerrainInstance* terrain, Coord2u coord);
// Frees the near scratch.
void TrnUpdateFreeNearGeometry(TerrainUpdate* update);
// The chunk record's error bytes, and its peaks with its z range.
void TrnChunkComputeBoxErrors(TerrainUpdate* update, TerrainInstance* terrain, Coord2u coord);
void TrnChunkComputePeaks(TerrainUpdate* update, TerrainInstance* terrain, Coord2u coord);
// The near form's fixed index list: quad q draws (4q, 4q+1, 4q+2) and
// (4q+2, 4q+1, 4q+3).
void TrnQuadIndexFill(uint16_t* indices, uint32_t quads);
