// The terrain as the map reaches it: the map's names for the terrain's own
// calls. Creation, import, destruction and conversion are declared with the
// other chunk objects (mapobjects.h).
#pragma once

#include "engine/map/mapobjects.h"
#include "engine/map/terrain/fake/trnfake.h"

inline uint32_t TerrainQueryAltitude(const Terrain* terrain, const MathCircle& circle, float* altitude,
                                     Coord3f* normal) {
    return TrnQueryAltitude(terrain, circle, altitude, normal);
}
inline uint32_t TerrainQueryRay(const Terrain* terrain, const Coord3f& start, const Coord3f& dir, float* distance) {
    return TrnQueryRay(terrain, start, dir, distance);
}
inline uint32_t TerrainQuerySegment(const Terrain* terrain, const Coord3f& from, const Coord3f& to,
                                    float* fraction) {
    return TrnQuerySegment(terrain, from, to, fraction);
}
inline void TerrainQueryCircleNormal(const Terrain* terrain, const MathCircle& circle, Coord3f* normal) {
    TrnQueryCircleNormal(terrain, circle, normal);
}
inline uint32_t TerrainQueryLine(const Terrain* terrain, const Coord3f& from, const Coord3f& to,
                                 std::vector<Coord3f>* points) {
    return TrnQueryLine(terrain, from, to, points);
}
inline bool TerrainPointToSample(const Terrain* terrain, const Coord2f& point, Coord2u* sample) {
    return TrnPointToSample(terrain, point, sample);
}
inline uint32_t TerrainGetTileFlags(const Terrain* terrain, const Coord2u& sample) {
    return TrnGetTileFlags(terrain, sample);
}
inline const uint32_t* TerrainGetTextureFlags(const Terrain* terrain, uint32_t* count) {
    return TrnGetTextureFlags(terrain, count);
}
inline const uint16_t* TerrainGetTileColors(const Terrain* terrain, uint32_t* count) {
    return TrnGetTileColors(terrain, count);
}
inline Coord2f* TerrainGetElementSize(Coord2f* size, uint32_t element) {
    return TrnGetElementSize(size, element);
}
inline void TerrainGetVertexRect(TrnRect* rect, const Terrain* terrain) {
    TrnGetVertexRect(rect, terrain);
}
inline uint32_t TerrainQueryVertexRect(const Terrain* terrain, const MathRect& worldRect, uint32_t alignment,
                                       TrnRect* vertexRect, Coord2u* centre, Coord2u* size) {
    return TrnQueryVertexRect(terrain, worldRect, alignment, vertexRect, centre, size);
}
inline void TerrainUpdate(Terrain* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run) {
    TrnUpdate(terrain, eye, target, run);
}
inline void TerrainRender(Terrain* terrain, uint32_t reflection, std::vector<HGrModel>* models) {
    TrnRender(terrain, reflection, models);
}
inline void TerrainSetLight(Terrain* terrain, const uint8_t diffuse[4], float diffuseIntensity,
                            const uint8_t ambient[4], float ambientIntensity, const Coord3f& direction) {
    TrnSetLight(terrain, diffuse, diffuseIntensity, ambient, ambientIntensity, direction);
}
inline void TerrainSetBudget(Terrain* terrain, uint32_t budget) {
    TrnSetBudget(terrain, budget);
}
inline uint32_t TerrainEnableUpdates(Terrain* terrain, uint32_t on) {
    return TrnEnableUpdates(terrain, on);
}
inline void TerrainSetLodScale(Terrain* terrain, float scale) {
    TrnSetLodScale(terrain, scale);
}
inline void TerrainSetDetailLevel(uint32_t level) {
    TrnSetDetailLevel(level);
}
inline uint32_t TerrainPrefGet(uint32_t pref) {
    return TrnPrefGet(pref);
}
inline void TerrainPrefSet(uint32_t pref, uint32_t value) {
    TrnPrefSet(pref, value);
}
inline void TerrainApplyPrefs(Terrain* terrain) {
    TrnApplyPrefs(terrain);
}
inline void TerrainToggleDebug(Terrain* terrain) {
    TrnToggleDebug(terrain);
}
inline void TerrainSetDisplayMode(Terrain* terrain, uint32_t mode) {
    TrnSetDisplayMode(terrain, mode);
}
