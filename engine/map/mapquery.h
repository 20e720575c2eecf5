// Spatial questions about the current map: altitude, rays, surface kinds,
// walking distance and paths, line of sight. Each assumes a current map,
// but for what the agents ask as they move (walking distance, paths,
// obstacles, clear and valid positions): the server can move them before a
// map is installed, and without one they see open ground.
// A plane the path maps do not hold (planes arrive from the server) is
// logged and taken as the terrain's.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathnames.h"
#include "engine/map/mapterrain.h"

using MapRect = MathRect;

constexpr uint32_t MAP_ELEMENTS = 2;
constexpr float MAP_RAY_REACH = 25000.0f;
constexpr uint32_t MAP_DISTANCE_POINTS = 20;
constexpr float MAP_DISTANCE_SEARCH_SLACK = 500.0f;
constexpr uint32_t MAP_LOS_TERRAIN = 0x10;

// Surface classes.
constexpr uint32_t MAP_SURFACE_GROUND = 4;
constexpr uint32_t MAP_SURFACE_CLASS_80 = 12;
constexpr uint32_t MAP_SURFACE_CLASS_100 = 28;
constexpr uint32_t MAP_SURFACE_CLASS_10 = 40;

uint32_t MapQueryAltitude(const MapPos& pos, float radius, float* altitude, Coord3f* normal);
float MapGetAltitude(const MapPos& pos, float radius);
// The terrain's altitude; 0 (logged once) off the terrain.
float MapGetTerrainAltitude(float x, float y, float radius);
uint32_t MapQueryRay(const Coord3f& start, const Coord3f& dir, Coord3f* hit, uint32_t* plane);
uint32_t MapQueryPropHit(const Coord3f& start, const Coord3f& dir, float* distance, uint32_t* propIndex);
uint32_t MapQueryTerrainIntersect(const Coord3f& start, const Coord3f& dir, float* distance);
uint32_t MapQuerySurfaceFlags(const MapPos& pos);
uint32_t MapQueryTerrainLine(const Coord3f& start, const Coord3f& end, std::vector<Coord3f>* points);
float MapGetPathDistance(const MapPos& from, const MapPos& to, float maxDistance, uint32_t straight);
void MapFindPath(const MapPos& start, const float displacement[2], uint32_t flags, uint32_t maxCount,
                 uint32_t* count, MapPos* points);
void MapFindPathDirect(const MapPos& from, const MapPos& to, float maxDistance, uint32_t maxCount, uint32_t* count,
                       MapPos* points);
// Nonzero when something blocks from -> to; *fraction is then where.
uint32_t MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction, float radius);
void MapGetRect(MapRect* rect);

// Forwarders.
void MapGetTerrainVertexRect(TrnRect* rect);
const uint16_t* MapGetTerrainTileColors(uint32_t* count);
Coord2f* MapGetElementSize(Coord2f* size, uint32_t element);
void MapQueryTerrainNormal(const MapPos& pos, float radius, Coord3f* normal);
const uint32_t* MapGetTerrainTextureFlags(uint32_t* count);
uint32_t MapQueryTerrainVertexRect(const MapRect& worldRect, uint32_t alignment, TrnRect* vertexRect,
                                   Coord2u* centre, Coord2u* size);
float MapQueryObstacle(const MapPos& pos, const float velocity[2], float radius, const MapRect& bounds,
                       float obstacleCenter[2], float* obstacleRadius);
uint32_t MapIsPositionClear(const MapPos& pos);
uint32_t MapIsPositionValid(const MapPos& pos);
void MapSightSetValue(uint32_t propId, uint32_t value);
