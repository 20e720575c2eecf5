// The terrain as the map reaches it: the map's names for the terrain's own
// calls. Those a test may answer in the terrain's place (creation, the
// ground queries, the frame's work and the settings) go through a table,
// the terrain's own unless another is installed; the rest reach the
// terrain directly. Creation, import, destruction and conversion are
// declared with the other chunk objects (mapobjects.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapobjects.h"
#include "engine/map/terrain/trnapi.h"

// Sample rectangle, x1 and y1 exclusive.
struct TrnRect {
    // Signed, while the terrain's own TrnGridRect is unsigned, so a rectangle is converted on its
    // way in and out. With x0 = 2 and x1 = 5 it covers samples 2, 3 and 4.
    int32_t x0, y0, x1, y1;
};

struct MapTerrainServices {
    TerrainInstance* (*create)(const MathRect& rect, uint32_t flags);
    // TerrainImport turns away an empty chunk or a missing tile list before this is called, and
    // hands over a progress that is not null.
    TerrainInstance* (*import)(const MathRect& rect, uint32_t flags, uint32_t bytes, const void* data,
                               const char16_t* deps, const TrnProgress* progress);
    // TerrainDestroy lets go of the overlay first, while the pointer still names this terrain.
    void (*destroy)(TerrainInstance* terrain);
    uint32_t (*queryAltitude)(const TerrainInstance* terrain, const MathCircle& circle, float* altitude,
                              Coord3f* normal);
    uint32_t (*queryRay)(const TerrainInstance* terrain, const Coord3f& start, const Coord3f& dir, float* distance);
    // In the terrain's own version a miss answers 0 and leaves fraction as it was, so read it only
    // after a nonzero answer.
    uint32_t (*querySegment)(const TerrainInstance* terrain, const Coord3f& from, const Coord3f& to,
                             float* fraction);
    void (*queryCircleNormal)(const TerrainInstance* terrain, const MathCircle& circle, Coord3f* normal);
    // Adds to the end of points, keeping what is there. The terrain's own version uses only x and
    // y of the two ends.
    uint32_t (*queryLine)(TerrainInstance* terrain, const Coord3f& from, const Coord3f& to,
                          std::vector<Coord3f>* points);
    // The terrain's own version answers 0 for a terrain without tiles and for a sample at or past
    // the dimensions: with 64 columns, x = 64 is already off.
    uint32_t (*getTileFlags)(const TerrainInstance* terrain, const Coord2u& sample);
    const uint32_t* (*getTextureFlags)(const TerrainInstance* terrain, uint32_t* count);
    const uint16_t* (*getTileColors)(const TerrainInstance* terrain, uint32_t* count);
    void (*update)(TerrainInstance* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run);
    // Models are added after those already in the list; any nonzero reflection counts as 1 in the
    // terrain's own version.
    void (*render)(TerrainInstance* terrain, uint32_t reflection, std::vector<HGrModel>* models);
    void (*setLight)(TerrainInstance* terrain, const uint8_t diffuse[4], float diffuseIntensity,
                     const uint8_t ambient[4], float ambientIntensity, const Coord3f& direction);
    void (*setBudget)(TerrainInstance* terrain, uint32_t budget);
    // The terrain's own version answers the update flags as they stand after the call, not the
    // ones before it.
    uint32_t (*enableUpdates)(TerrainInstance* terrain, uint32_t on);
    void (*setLodScale)(TerrainInstance* terrain, float scale);
    // Takes no terrain, so unlike the settings around it the level is not tied to one instance.
    void (*setDetailLevel)(uint32_t level);
    void (*applyPrefs)(TerrainInstance* terrain);
    void (*toggleDebug)(TerrainInstance* terrain);
    void (*setDisplayMode)(TerrainInstance* terrain, uint32_t mode);
};

// The terrain's own calls.
const MapTerrainServices* MapTerrainOwnServices();
// Null goes back to the terrain's own. A terrain stays with the table that
// made it: install before any map loads.
void MapSetTerrainServices(const MapTerrainServices* services);
// Looked up again on each wrapper call, so an installed table takes effect at the very next call.
const MapTerrainServices& MapTerrain();

inline uint32_t TerrainQueryAltitude(const TerrainInstance* terrain, const MathCircle& circle, float* altitude,
                                     Coord3f* normal) {
    return MapTerrain().queryAltitude(terrain, circle, altitude, normal);
}
inline uint32_t TerrainQueryRay(const TerrainInstance* terrain, const Coord3f& start, const Coord3f& dir,
                                float* distance) {
    return MapTerrain().queryRay(terrain, start, dir, distance);
}
inline uint32_t TerrainQuerySegment(const TerrainInstance* terrain, const Coord3f& from, const Coord3f& to,
                                    float* fraction) {
    return MapTerrain().querySegment(terrain, from, to, fraction);
}
inline void TerrainQueryCircleNormal(const TerrainInstance* terrain, const MathCircle& circle, Coord3f* normal) {
    MapTerrain().queryCircleNormal(terrain, circle, normal);
}
inline uint32_t TerrainQueryLine(TerrainInstance* terrain, const Coord3f& from, const Coord3f& to,
                                 std::vector<Coord3f>* points) {
    return MapTerrain().queryLine(terrain, from, to, points);
}
bool TerrainPointToSample(const TerrainInstance* terrain, const Coord2f& point, Coord2u* sample);
inline uint32_t TerrainGetTileFlags(const TerrainInstance* terrain, const Coord2u& sample) {
    return MapTerrain().getTileFlags(terrain, sample);
}
inline const uint32_t* TerrainGetTextureFlags(const TerrainInstance* terrain, uint32_t* count) {
    return MapTerrain().getTextureFlags(terrain, count);
}
inline const uint16_t* TerrainGetTileColors(const TerrainInstance* terrain, uint32_t* count) {
    return MapTerrain().getTileColors(terrain, count);
}
Coord2f* TerrainGetElementSize(Coord2f* size, uint32_t element);
void TerrainGetVertexRect(TrnRect* rect, const TerrainInstance* terrain);
// vertexRect must not be null and is overwritten whatever the return value is.
uint32_t TerrainQueryVertexRect(const TerrainInstance* terrain, const MathRect& worldRect, uint32_t alignment,
                                TrnRect* vertexRect, Coord2u* centre, Coord2u* size);
inline void TerrainUpdate(TerrainInstance* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run) {
    MapTerrain().update(terrain, eye, target, run);
}
inline void TerrainRender(TerrainInstance* terrain, uint32_t reflection, std::vector<HGrModel>* models) {
    MapTerrain().render(terrain, reflection, models);
}
inline void TerrainSetLight(TerrainInstance* terrain, const uint8_t diffuse[4], float diffuseIntensity,
                            const uint8_t ambient[4], float ambientIntensity, const Coord3f& direction) {
    MapTerrain().setLight(terrain, diffuse, diffuseIntensity, ambient, ambientIntensity, direction);
}
inline void TerrainSetBudget(TerrainInstance* terrain, uint32_t budget) {
    MapTerrain().setBudget(terrain, budget);
}
inline uint32_t TerrainEnableUpdates(TerrainInstance* terrain, uint32_t on) {
    return MapTerrain().enableUpdates(terrain, on);
}
inline void TerrainSetLodScale(TerrainInstance* terrain, float scale) {
    MapTerrain().setLodScale(terrain, scale);
}
inline void TerrainSetDetailLevel(uint32_t level) {
    MapTerrain().setDetailLevel(level);
}
uint32_t TerrainPrefGet(uint32_t pref);
// Changes the setting without naming a terrain; TerrainApplyPrefs is the separate call that takes
// one.
void TerrainPrefSet(uint32_t pref, uint32_t value);
inline void TerrainApplyPrefs(TerrainInstance* terrain) {
    MapTerrain().applyPrefs(terrain);
}
inline void TerrainToggleDebug(TerrainInstance* terrain) {
    MapTerrain().toggleDebug(terrain);
}
// Mode 1 draws the overlay handed over with TerrainSetOverlayTexture.
inline void TerrainSetDisplayMode(TerrainInstance* terrain, uint32_t mode) {
    MapTerrain().setDisplayMode(terrain, mode);
}
