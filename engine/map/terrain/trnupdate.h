// The camera's side of the terrain: the active rectangle of chunks around
// it, the requests and releases as it moves, the work loop that builds,
// triangulates, lights and textures chunks within a budget of work units,
// the preferences, and the models handed to the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/grmodel.h"
#include "engine/map/terrain/trn.h"

constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;
constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;
constexpr uint32_t TRN_PREF_REFLECTIONS = 1;
constexpr uint32_t TRN_PREF_TEX_QUALITY = 2;
// A budget level (thousands of work units) that finishes all queued work.
constexpr uint32_t TRN_BUDGET_FLUSH = 5000;

// Request flags.
constexpr uint32_t TRN_REQUEST_DIRTY = 0x1;  // heights changed: rebuild
constexpr uint32_t TRN_REQUEST_LIGHT = 0x2;

// Per frame: the camera, then (run not 0) the work loop.
void TrnUpdate(TerrainInstance* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run);
// Appends the models of the visible built chunks.
void TrnGetModels(TerrainInstance* terrain, uint32_t visibilityIndex, TArray<HGrModel>* models);
// The map's visibility rows around the camera chunk for a visibility index:
// 25 rows of bits, row y - camera row + 12, bit x - camera column + 12.
// Without a source (or rows) every chunk counts as visible.
using TrnVisibilitySource = const uint32_t* (*)(uint32_t visibilityIndex);
void TrnSetVisibilitySource(TrnVisibilitySource source);
void TrnEnableUpdates(TerrainInstance* terrain, uint32_t enable);
// 0, 1 or 2: 3, 5 or 5000 thousand work units a frame.
void TrnSetBudget(TerrainInstance* terrain, uint32_t budget);
// Process-wide factor of the view radius; 0 counts as 1.
void TrnSetRadiusScale(uint32_t scale);
uint32_t TrnGetRadiusScale();
void TrnRequestRect(TerrainInstance* terrain, const TrnGridRect& rect, uint32_t flags);
void TrnRequestRebuild(TerrainInstance* terrain, const TrnGridRect& rect, uint32_t flags);
void TrnRequestRetexture(TerrainInstance* terrain, const TrnGridRect& rect, uint32_t flags);
void TrnReleaseRect(TerrainInstance* terrain, const TrnGridRect& rect);
// Runs queued work to the end.
void TrnFlushTasks(TerrainInstance* terrain);
// Runs the work loop until the chunk is triangulated (or no work is left).
void TrnChunkEnsureTriangulated(TerrainInstance* terrain, TerrainChunk* chunk, uint32_t budget);
// Re-evaluates the levels of the active chunks against the eye.
void TrnRescan(TerrainInstance* terrain);
// The display mode changed: every queued task runs now.
void TrnDisplayModeChanged(TerrainInstance* terrain);

// Preferences 1 reflections (0 to 3), 2 texture quality (0 to 4).
void TrnPrefSet(uint32_t pref, uint32_t value);
uint32_t TrnPrefGet(uint32_t pref);
void TrnPrefApply(TerrainInstance* terrain);
// The texture quality the terrain's textures were last made for.
uint32_t TrnGetTextureQuality(const TerrainInstance* terrain);

// One run of the work loop; level 0 takes the chosen budget. Answers
// whether any step was taken.
uint32_t TrnRunTasks(TerrainInstance* terrain, uint32_t level);

// What the texture task's phases call, and the chunk install's material
// and model: the tile textures, light maps and blending fill these in.
// Each phase step takes its cost off the budget and answers 0 when the
// budget did not cover it (nothing done then); it moves the task's phase
// on when its work is finished. Until filled, a phase moves on at no cost.
struct TrnTexturePhases {
    void (*begin)(TerrainInstance* terrain, TerrainChunk* chunk);  // phase 0: the chunk's tile types
    uint32_t (*light)(TerrainInstance* terrain, int32_t* budget);   // phase 2
    uint32_t (*colour)(TerrainInstance* terrain, int32_t* budget);  // phase 3
    uint32_t (*mips)(TerrainInstance* terrain, int32_t* budget);    // phase 4
    // Phase 5: the chunk's material as its pending material.
    uint32_t (*install)(TerrainInstance* terrain, TerrainChunk* chunk, int32_t* budget);
    // The texture manager drops the chunk it works on (released or abandoned).
    void (*forget)(TerrainInstance* terrain, Coord2u chunk);
};
void TrnSetTexturePhases(const TrnTexturePhases* phases);

// The border debug model: while the terrain's border-debug option is on a
// rendered chunk has one (made at its first need), else it is closed.
void TrnChunkUpdateEdgeDebugModel(TerrainChunk* chunk, TerrainInstance* terrain);
// Ribbon vertices stand this far to either side of the line, their height
// values this much lower than its samples' (-z is up: above the ground).
constexpr float TRN_EDGE_DEBUG_SPREAD = 12.0f;
constexpr float TRN_EDGE_DEBUG_DROP = 50.0f;
// One colour's ribbons: per cell edge six vertices (each sample, then its
// two sides) and four triangles.
struct TrnEdgeDebugMesh {
    uint32_t colour;
    std::vector<Coord3f> vertices;
    std::vector<uint16_t> indices;
};
// A ribbon of the chunk's 32 cell edges along sample row `line` (alongX)
// or column `line`.
void TrnEdgeDebugAddRibbon(TrnEdgeDebugMesh* mesh, const TerrainInstance* terrain, const TerrainChunk* chunk,
                           bool alongX, uint32_t line);
// The green border ribbons and the blue middle ones of a chunk.
void TrnEdgeDebugMeshes(const TerrainInstance* terrain, const TerrainChunk* chunk, TrnEdgeDebugMesh* border,
                        TrnEdgeDebugMesh* middle);

// Chunk install: the pending geometry and material become the chunk's
// model, and the index list from modeling goes to the geometry.
void TrnChunkInstall(TerrainChunk* chunk, TerrainInstance* terrain);
