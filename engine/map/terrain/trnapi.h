// What the map reaches of the terrain without its records: creation, import,
// conversion, destruction, the rectangle and the altitude query.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"

struct TerrainInstance;

// Progress of a long conversion or import: each step is a share of the
// caller's current step.
struct TrnProgress {
    void (*push)(void* user, float share);
    void (*pop)(void* user);
    void* user;
};

struct TerrainCircle {
    float x, y, radius;
};

// An empty terrain (every height -100) for a map rectangle; null for a
// rectangle that is not finite, inverted, or wider than 4096 samples.
TerrainInstance* TrnCreate(const MathRect& mapRect, uint32_t loadFlags);
// A terrain from the Bloated chunk; `deps` is a list of zero-terminated
// names ending with an empty one. Null (logged) when the data is refused.
TerrainInstance* TrnImport(const MathRect& mapRect, uint32_t loadFlags, uint32_t bloatDataLength,
                           const void* bloatData, const char16_t* deps, const TrnProgress* progress);
// Appends the Bloated form of a Stripped chunk; 0 when the data is refused.
uint32_t TrnBloat(const MathRect& mapRect, uint32_t stripDataLength, const void* stripData,
                  const TrnProgress* progress, TArray<uint8_t>* output);
void TrnDestroy(TerrainInstance* terrain);

// The rectangle the samples cover, the samples a side and the load flags.
MathRect TrnGetRect(const TerrainInstance* terrain);
Coord2u TrnGetDims(const TerrainInstance* terrain);
uint32_t TrnGetFlags(const TerrainInstance* terrain);

// The highest point of the full-resolution surface within a disk (altitude
// and averaged upward normal, each optional); 1 when the surface touched it.
uint32_t TrnQueryAltitude(const TerrainInstance* terrain, const TerrainCircle& circle, float* altitude,
                          Coord3f* normal);

// Where a segment first meets the full-resolution surface, or the floor at
// z = 0 on a map that has one; only from above. t runs from p0 (0) to p1 (1);
// 0 when nothing is met, or an end is not a number.
uint32_t TrnQuerySegmentT(const TerrainInstance* terrain, const Coord3f& p0, const Coord3f& p1, float* t);
// The same along a unit direction for at most *distance (and 40,000) units;
// on a hit *distance becomes the distance to it.
uint32_t TrnQuerySegment(const TerrainInstance* terrain, const Coord3f& start, const Coord3f& direction,
                         float* distance);
// Appends the displayed surface's profile under the ground line p0 -> p1:
// where the line enters the map, every crossing of a drawn triangle's edge,
// and its end. 0 when the line misses the map or its walk fails; the array
// then holds at least the two flat ends (p0, 0) and (p1, 0).
uint32_t TrnQueryLine(TerrainInstance* terrain, const Coord2f& p0, const Coord2f& p1,
                      TArray<Coord3f>* lineVertices);
// The line query's shared vertices go (with the terrain).
void TrnLineFree();

// ---------------------------------------------------------------------------
// The camera's side and the surface queries, and the names the map knows
// them by.

// Four points, clockwise with y up.
struct TrnQuad {
    Coord2f p[4];
};

void TrnGetModels(TerrainInstance* terrain, uint32_t visibilityIndex, TArray<HGrModel>* models);
// Flips the debug display switch (null is ignored).
void TrnToggleEdgeDebug(TerrainInstance* terrain);
void TrnSetRadiusScale(uint32_t scale);
void TrnPrefSet(uint32_t pref, uint32_t value);
uint32_t TrnPrefGet(uint32_t pref);
void TrnQueryDiskGeoset(TerrainInstance* terrain, const TerrainCircle& circle, HGrGeoset* geoset, uint32_t* hash,
                        uint32_t* changed);
void TrnQueryGroundNormal(const TerrainInstance* terrain, const TerrainCircle& circle, Coord3f* normal);
void TrnQueryTriangleNormal(const TerrainInstance* terrain, const Coord2f& point, Coord3f* normal);
uint32_t TrnQueryTextureAlpha(TerrainInstance* terrain, const Coord2f& point);
uint32_t TrnQuerySample(const TerrainInstance* terrain, const Coord2f& point, Coord2u* coord);
const uint32_t* TrnMapGetSurfaceClassTable(const TerrainInstance* terrain, uint32_t* count);

inline void TerrainRender(TerrainInstance* terrain, uint32_t visibilityIndex, TArray<HGrModel>* models) {
    TrnGetModels(terrain, visibilityIndex, models);
}
inline void TerrainQueryCircleGeoset(TerrainInstance* terrain, const TerrainCircle& circle, HGrGeoset* geoset,
                                     uint32_t* hash, uint32_t* changed) {
    TrnQueryDiskGeoset(terrain, circle, geoset, hash, changed);
}
inline void TerrainQueryNormal(const TerrainInstance* terrain, const Coord2f& point, Coord3f* normal) {
    TrnQueryTriangleNormal(terrain, point, normal);
}
inline uint32_t TerrainLightMapIsFull(TerrainInstance* terrain, const Coord2f& point) {
    return TrnQueryTextureAlpha(terrain, point);
}
// The ray, segment, circle-normal, sample and texture-flag queries, and the
// frame's work and settings, the map reaches through its own table
// (mapterrain.h).
