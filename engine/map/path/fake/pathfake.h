// A stand-in of the path maps, the PathEngine bridge and their test map until
// the path code lands. The path maps answer over a test map of wall segments
// and obstacle circles in a walkable area (everywhere until a test bounds
// it), with straight lines and, when a test turns routing on, a shortest way
// around the walls' ends. The bridge answers as it does when the outside
// library is absent: a holder without a mesh. The names are the path code's
// own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"

// A map position; path points carry the same fields. Plane 0 is the
// terrain, a plane above 0 a walkable layer of a prop.
struct MapPos {
    float x;
    float y;
    int32_t plane;
    uint32_t reserved;
};

struct PathMaps;
struct PathEngine;
struct MapBloatState;
class MsProgress;
struct Terrain;
struct Props;
struct Zones;
struct Collision;

constexpr uint32_t PATH_PLANE_DISABLED = 1;
// A position this close to the walkable area still places on it.
constexpr float PATH_PLACE_SLACK = 50.0f;

// Start points are (x, y) pairs.
PathMaps* PathCreate(const uint32_t guid[4], uint32_t startCount, const float* startPoints);
// The stand-in reads no chunk: any data gives path maps as PathCreate.
PathMaps* PathImport(const uint32_t guid[4], uint32_t bytes, const void* data, MsProgress* progress);
// The stand-in's Bloated chunk is the Stripped one copied.
uint32_t PathBloat(uint32_t paramsVersion, MapBloatState* state, uint32_t flags, uint32_t bytes, const void* data,
                   Terrain* terrain, Props* props, Zones* zones, Collision* collision, MsProgress* progress,
                   TArray<uint8_t>* output);
void PathDestroy(PathMaps* path);

uint32_t PathIsInSync(const PathMaps* path);
// Number of planes (the terrain's and one per walkable prop layer).
uint32_t PathGetMapCount(const PathMaps* path);
uint32_t PathGetPlane(const PathMaps* path, uint32_t propIndex, uint32_t layer);
// Fatal for a plane the path maps do not hold: callers check first.
void PathGetProp(const PathMaps* path, uint32_t plane, uint32_t* propIndex, uint32_t* layer);
void PathEnablePlane(PathMaps* path, uint32_t plane);
void PathDisablePlane(PathMaps* path, uint32_t plane);
uint32_t PathGetPlaneFlags(const PathMaps* path, uint32_t plane);

uint32_t PathIsPositionClear(const PathMaps* path, const MathRect& mapRect, const MapPos& pos);
uint32_t PathIsPositionValid(const PathMaps* path, const MapPos& pos);
void PathMoveDir(const PathMaps* path, const MapPos& start, const Coord2f& dir, float distance, uint32_t flags,
                 uint32_t maxCount, uint32_t* count, MapPos* points);
void PathSearch(const PathMaps* path, const MapPos& from, const MapPos& to, float maxDistance, uint32_t maxCount,
                uint32_t* count, MapPos* points);
float PathQueryObstacle(const PathMaps* path, const MathRect& mapRect, const MapPos& pos, const Coord2f& dir,
                        float radius, const MathRect& bounds, Coord2f* obstacleCenter, float* obstacleRadius);
void PathToggleDebug(PathMaps* path, uint32_t colour);
// A byte per 96-unit tile of the map, row by row from the map's top edge:
// 0 where the terrain's path map walks, else 1.
void PathGetTileMap(const PathMaps* path, Coord2u* tileDims, TArray<uint8_t>* tileMap);
void PathRenderDebug(const PathMaps* path, std::vector<HGrModel>* models);

PathEngine* PathEngineCreate();
// Without the outside library no mesh loads: a holder without one.
PathEngine* PathEngineImport(uint32_t bytes, const void* data);
void PathEngineDestroy(PathEngine* holder);
uint32_t PathEngineHasMesh(const PathEngine* holder);
void PathEngineFindPath(PathEngine* holder, const MapPos& from, const MapPos& to, uint32_t smooth,
                        float maxDistance, uint32_t maxCount, uint32_t* count, MapPos* points);
void PathEngineMove(PathEngine* holder, const MapPos& start, const Coord2f& displacement, uint32_t stop,
                    uint32_t maxCount, uint32_t* count, MapPos* points);
uint32_t PathEngineQueryAltitude(PathEngine* holder, const Coord2f& pos, float* altitude);

// The test map, shared by every path map.
void PathFakeReset();
// Bounds the walkable area (unbounded after a reset).
void PathFakeSetArea(const MathRect& area);
void PathFakeAddWall(float x0, float y0, float x1, float y1);
void PathFakeAddObstacle(float x, float y, float radius);
void PathFakeSetRouting(uint32_t on);
// A walkable layer of a prop; returns its plane.
uint32_t PathFakeAddPlane(uint32_t propIndex, uint32_t layer);
// Path maps made from now on carry the out-of-sync mark.
void PathFakeSetOutOfSync(uint32_t on);
// The tile map PathGetTileMap answers (none after a reset).
void PathFakeSetTileMap(const Coord2u& dims, const std::vector<uint8_t>& tiles);
// Calls of PathSearch and whether the path debug model exists.
uint32_t PathFakeSearches();
uint32_t PathFakeDebugShown(const PathMaps* path);
