// A stand-in for the map's path queries until the path maps land: a test map
// of wall segments and obstacle circles inside a rectangle, answered with
// straight lines. Callers use the real module's names.
#pragma once

#include <cstdint>

struct MapPos {
    float x;
    float y;
    int32_t plane;
    uint32_t reserved;
};

struct MapRect {
    float x0, y0, x1, y1;
};

// 1 when the position lies inside the map rectangle and no obstacle circle
// covers it.
uint32_t MapIsPositionClear(const MapPos& pos);
// Seconds (in the velocity's unit of time) until a circle of `radius` moving
// from `pos` with `velocity` touches an obstacle circle that meets `bounds`;
// 0 when it already overlaps one it moves towards; +infinity when none
// (centre +infinity, radius 0).
float MapQueryObstacle(const MapPos& pos, const float velocity[2], float radius, const MapRect& bounds,
                       float obstacleCenter[2], float* obstacleRadius);
// Walks from `start` along `offset`, stopping short of the first wall or the
// rectangle's edge; writes at most `maxCount` points (the start alone for a
// zero offset).
void MapFindPath(const MapPos& start, const float offset[2], uint32_t mode, uint32_t maxCount, uint32_t* count,
                 MapPos* points);
// The straight way from `from` to `to` when no wall cuts it and `to` is
// clear; else no point.
void MapFindPathDirect(const MapPos& from, const MapPos& to, float limit, uint32_t maxCount, uint32_t* count,
                       MapPos* points);
// The straight distance, at most maximum + 1; maximum + 1 when a wall cuts
// the line and `straight` is clear.
float MapGetPathDistance(const MapPos& from, const MapPos& to, float maximum, uint32_t straight);

// 1 when the position lies inside the map rectangle (walls and obstacles
// stand on walkable ground).
uint32_t MapIsPositionValid(const MapPos& pos);
// The ground altitude: the test map's level of the plane.
float MapGetAltitude(float x, float y, int32_t plane);
float MapGetTerrainAltitude(const MapPos& pos, uint32_t zero);

// The test map's own controls.
void MapPathFakeReset(const MapRect& rect);
void MapPathFakeAddObstacle(float x, float y, float radius);
void MapPathFakeAddWall(float x0, float y0, float x1, float y1);
// With routing on, a direct path that a wall cuts goes around the walls'
// ends (points 4 units past each end and to each side), shortest first,
// instead of yielding nothing. Off after a reset.
void MapPathFakeSetRouting(uint32_t on);
// Altitude of a plane (0 for planes never set).
void MapPathFakeSetAltitude(int32_t plane, float altitude);
