// The path maps of a loaded map: where a character may stand, how it walks
// along a direction and which route leads between two positions.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"

struct PathState;
struct PathTrapezoid;

// Map index 0 is the terrain; the trapezoid is filled in by point location.
struct PathPoint {
    float x;
    float y;
    uint32_t map;
    PathTrapezoid* trapezoid;
};

// A map position as the map's queries take it; path points carry the same
// fields. Plane 0 is the terrain, a plane above 0 a walkable layer of a prop.
struct MapPos {
    float x;
    float y;
    int32_t plane;
    uint32_t reserved;
};

// What the path maps ask of the map that holds them. Any entry may be null:
// map id 0, an unbounded rectangle, no playback, no progress.
struct PathMapHooks {
    uint32_t (*getMapId)();
    void (*getRect)(MathRect* rect);
    uint32_t (*isPlayback)();
    void (*progressPush)(void* progress, float cost);
    void (*progressPop)(void* progress);
    // The ground under a point (0 without).
    float (*getAltitude)(float x, float y, float radius);
};
void PathSetMapHooks(const PathMapHooks* hooks);

// ---------------------------------------------------------------------------
// Data and import

constexpr uint32_t PATH_CHUNK_MAGIC = 0xEEFE704C;
constexpr uint32_t PATH_CHUNK_VERSION = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
constexpr uint32_t PATH_PORTAL_FLAG_CLOSED = 0x4;
constexpr uint32_t PATH_MAP_DISABLED = 1;

// Null when the chunk is short, another kind, or inconsistent.
PathState* PathDataImport(const uint32_t guid[4], const void* data, uint64_t bytes, void* progress);
void PathStateDestroy(PathState* path);
void PathStateInitScratch(PathState* path);

uint32_t PathGetMapCount(const PathState* path);
uint32_t PathGetTrapezoidCount(const PathState* path);
// Trapezoids and portal records of one path map; 0 and 0 beyond the count.
void PathGetMapCounts(const PathState* path, uint32_t map, uint32_t* trapezoids, uint32_t* portals);

// ---------------------------------------------------------------------------
// Point location

PathTrapezoid* FindTrapezoid(PathState* path, const PathPoint& point);
// Also within 50 units of the walkable area: the nearest trapezoid.
PathTrapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point);
// A goal outside the area is moved onto the nearest trapezoid.
PathTrapezoid* PathLocateGoal(PathState* path, const PathPoint& goal, PathPoint* out);
bool PathPointInTrapezoid(const PathPoint& point, const PathTrapezoid* trapezoid);
float PathTrapezoidDistanceSq(const PathPoint& point, const PathTrapezoid* trapezoid);

// ---------------------------------------------------------------------------
// Walks, routes

// Walks from the start along a unit direction: mode 1 stops at the first
// wall, mode 0 slides along walls. Writes the bends, map changes and the end
// (not the start); count 0 on failure.
void PathDirWalk(PathState* path, const PathPoint& start, const Coord2f& direction, float distance, uint32_t mode,
                 uint32_t maxCount, uint32_t* count, PathPoint* points);

// A route from start to goal over all path maps, at most `limit` long: the
// points after the start, the last normally the goal. Without a route, the
// straight walk towards the goal. maxCount must not be 0.
void PathSearch(PathState* path, const PathPoint& start, const PathPoint& goal, float limit, uint32_t maxCount,
                uint32_t* count, PathPoint* points);
// Pulls the chain linked by the search tight (start and goal carry their
// trapezoids).
void PathFind(PathState* path, const PathPoint& start, const PathPoint& goal, uint32_t maxCount, uint32_t* count,
              PathPoint* points);
// a.x b.y - b.x a.y, with nearly parallel vectors answered as 0.
float PathCross(Coord2f a, Coord2f b);

// ---------------------------------------------------------------------------
// Path API: what the map core calls

// Path maps without data: no map, the given start points.
PathState* PathCreate(const uint32_t guid[4], uint32_t startCount, const Coord2f* startPoints);
PathState* PathImport(const uint32_t guid[4], uint32_t bytes, const void* data, void* progress);
void PathDestroy(PathState* path);
void PathWalk(PathState* path, const PathPoint& start, const Coord2f& direction, float distance, uint32_t mode,
              uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray);
void PathFindRoute(PathState* path, const PathPoint& start, const PathPoint& goal, float limit, uint32_t maxCount,
                   uint32_t* pathCount, PathPoint* pathArray);
// Seconds (in units of the movement vector) until a circle of the radius
// moving from start first touches an obstacle; +infinity when none.
float PathSweepObstacles(const PathState* path, const MathRect& mapRect, const Coord2f& start, const Coord2f& vec,
                         float radius, const MathRect& clip, Coord2f* obstacleCenter, float* obstacleRadius);
// 0 when the prop layer has no path map.
uint32_t PathGetMapForProp(const PathState* path, uint32_t propIndex, uint32_t layer);
// A map beyond the count answers as the terrain (map 0).
void PathGetProp(const PathState* path, uint32_t map, uint32_t* propIndex, uint32_t* propLayer);
void PathDisableMap(PathState* path, uint32_t map);
void PathEnableMap(PathState* path, uint32_t map);
uint32_t PathGetMapFlags(const PathState* path, uint32_t map);
// On a path map (not moved onto one) and outside every obstacle.
uint32_t PathIsPositionValid(PathState* path, const MathRect& mapRect, const PathPoint& point);
uint32_t PathIsPositionOnMap(PathState* path, const PathPoint& point);
uint32_t PathIsDataValid(const PathState* path);
// A byte per 96-unit tile of the map rectangle (the hooks'), row by row from
// its top-left tile: 0 where the terrain's path map walks, else 1. Dims 0
// and no bytes without a bounded rectangle.
void PathGetTileMap(const PathState* path, Coord2u* tileDims, TArray<uint8_t>* tileMap);
const Coord2f* PathGetStartPoints(const PathState* path, uint32_t* count);

// ---------------------------------------------------------------------------
// Obstacles: circles filed in cells of 1024 units over the map rectangle,
// rows from its top edge.

struct PathObstacleGrid;
struct PathObstaclePlacement {
    float x, y, radius;
};
uint32_t PathObstacleContains(const PathObstacleGrid* grid, const MathRect& mapRect, const Coord2f& point);
const PathObstacleGrid* PathGetObstacleGrid(const PathState* path);
// The grid of the placements with a radius, as sub-record 13's data; false
// when it does not fit that record's fields.
bool PathObstacleGridBuild(const MathRect& mapRect, const PathObstaclePlacement* placements, uint32_t count,
                           std::vector<uint8_t>* out);

// The wall segments of a path map: sides that are no portal, and the parts
// of horizontal sides that no neighbour covers.
struct PathWallSegment {
    Coord2f a, b;
};
void PathDebugWallSegments(const PathState* path, uint32_t map, std::vector<PathWallSegment>* out);
// The debug model: walls of map 0 as quads 200 high and obstacles as
// cylinders, in one colour. show 0 drops it; showing it again recolours it.
void PathSetDebugModel(PathState* path, uint32_t show, uint32_t colour);
void PathToggleDebugModel(PathState* path, uint32_t colour);
void PathAddDebugModel(const PathState* path, std::vector<HGrModel>* models);
HGrModel PathGetDebugModel(const PathState* path);
