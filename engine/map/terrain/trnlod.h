// Level of detail of the chunks: a distance level per chunk, a quadtree of
// boxes chosen from the eye distance and the boxes' error bytes, each leaf
// box drawn as a bintree of right triangles refined where a neighbouring
// box (in this chunk or the next) is finer, so that no crack or T-junction
// remains, and the index list of what is drawn.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/terrain/trn.h"

constexpr uint8_t EDGE_VERTICAL = 0x10;
constexpr uint8_t EDGE_HORIZONTAL = 0x20;
constexpr uint8_t EDGE_LEFT = 0x11;
constexpr uint8_t EDGE_RIGHT = 0x12;
constexpr uint8_t EDGE_TOP = 0x24;
constexpr uint8_t EDGE_BOTTOM = 0x28;

// Distance per texture quality beyond which the level grows.
constexpr float TRN_LOD_LEVEL_OFFSET[5] = {1535.6929f, 1535.6929f, 3071.6929f, 3071.6929f, 3071.6929f};

// TrnStitchJob and TrnLodWork live with the update state (trn.h).

// s below 0.1 counts as 0.1; a terrain given re-evaluates every level.
void TrnSetLodScale(TerrainInstance* terrain, float s);
float TrnGetLodScale();

// 0 nothing, 1 rebuild, 2 re-texture.
uint32_t TrnChunkComputeLevel(TerrainChunk* chunk, uint32_t textureQuality, const Coord2f& eye);
void TrnChunkPredecimate(TerrainChunk* chunk, const Coord3f& eye, TrnLodWork* work);
void TrnChunkDecimate(TerrainChunk* chunk, Coord2u gridDims, TrnLodWork* work);
void TrnChunkRequestIncomingSplits(TerrainChunk* chunk, TrnLodWork* work);
void TrnChunkStitch(TerrainChunk* sender, TerrainChunk* receiver, uint32_t direction, Coord2u gridDims,
                    TrnLodWork* work);
void TrnChunkModel(TerrainChunk* chunk);
// Releases the shared scratch of the steps (with the last terrain).
void TrnLodScratchRelease();

// Box map queries of a chunk's current state.
bool TrnBoxIsSplit(const ChunkBox* map, uint32_t box);
// The leaf box that holds cell (x, y) of the chunk.
uint32_t TrnBoxLeafAt(const ChunkBox* map, uint32_t x, uint32_t y);
// Leaf list of a box map (Hilbert order).
void TrnChainAppend(TrnChain* chain, uint16_t value);
uint16_t TrnChainAt(const TrnChain* chain, uint32_t index);
void TrnChainMove(TrnChain* dest, TrnChain* source);
