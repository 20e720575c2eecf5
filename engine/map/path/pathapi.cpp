// The face of the path maps that the map core sees.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathint.h"

namespace {

// Serves walks and routes by checking the output pointers and passing the call on, and answers the
// smaller queries from the path state itself. Prop links, start points and obstacles come from
// staticData, while the disable flags live in the state's own mapFlags, so switching a map leaves
// the static data untouched. The tile map is sized here from the hooks' rectangle before
// PathFloodTileMap works on it.
constexpr double PATH_TILE_SIZE = 96.0;
// The overlay draws at most this many tiles a side; a map rectangle is far
// smaller.
constexpr double MAX_TILE_SIDE = 4096;

}  // namespace

void PathWalk(PathState* path, const PathPoint& start, const Coord2f& direction, float distance, uint32_t mode,
              uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray) {
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    PathDirWalk(path, start, direction, distance, mode, maxCount, pathCount, pathArray);
}

void PathFindRoute(PathState* path, const PathPoint& start, const PathPoint& goal, float limit, uint32_t maxCount,
                   uint32_t* pathCount, PathPoint* pathArray) {
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    PathSearch(path, start, goal, limit, maxCount, pathCount, pathArray);
}

// The first entry with the key wins. The 0 for a missing layer is also the terrain's index, so a
// caller cannot tell the two apart.
uint32_t PathGetMapForProp(const PathState* path, uint32_t propIndex, uint32_t layer) {
    // Keys hold 16 bits of each: wider values would alias another layer.
    if (propIndex > 0xFFFF || layer > 0xFFFF)
        return 0;
    // Prop 2, layer 3 gives 0x00020003.
    const uint32_t key = propIndex << 16 | layer;
    for (const PathPropEntry& e : path->staticData->propEntries)
        if (e.key == key)
            return e.map;
    return 0;
}

void PathGetProp(const PathState* path, uint32_t map, uint32_t* propIndex, uint32_t* propLayer) {
    const PathStaticData* data = path->staticData;
    ASSERTMSG(propIndex && propLayer, "propIndex && propLayer");
    // A plane from the network may name a map this one lacks: the terrain.
    if (map >= data->map.size()) {
        LogMsg(1, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", (int)map, data->guid[0], data->guid[1],
               data->guid[2], data->guid[3]);
        LogMsg(1, "PathGetProp: mission=%d map=%d", (int)PathHookMapId(), (int)map);
        *propIndex = PATH_NO_INDEX;
        *propLayer = PATH_NO_INDEX;
        return;
    }
    *propIndex = data->map[map].propIndex;
    *propLayer = data->map[map].layer;
}

void PathDisableMap(PathState* path, uint32_t map) {
    ASSERTMSG(map < path->mapFlags.size(), "index < m_count");
    path->mapFlags[map] |= PATH_MAP_DISABLED;
}

void PathEnableMap(PathState* path, uint32_t map) {
    ASSERTMSG(map < path->mapFlags.size(), "index < m_count");
    path->mapFlags[map] &= ~PATH_MAP_DISABLED;
}

// Unlike the two switches above, this accepts an index beyond the count and answers 0, as for a
// map with no flag set.
uint32_t PathGetMapFlags(const PathState* path, uint32_t map) {
    return map < path->mapFlags.size() ? path->mapFlags[map] : 0;
}

uint32_t PathIsPositionValid(PathState* path, const MathRect& mapRect, const PathPoint& point) {
    PathPoint located;
    // PathLocateGoal moves an outside point onto the nearest trapezoid, so only coordinates that
    // come back exactly equal show that the point was on a map already.
    if (!PathLocateGoal(path, point, &located) || located.x != point.x || located.y != point.y)
        return 0;
    return PathObstacleContains(&path->staticData->obstacles, mapRect, {point.x, point.y}) ? 0 : 1;
}

uint32_t PathIsPositionOnMap(PathState* path, const PathPoint& point) {
    PathPoint located;
    // A point that had to be moved counts as well, since the located position is not compared.
    return PathLocateGoal(path, point, &located) ? 1 : 0;
}

uint32_t PathIsDataValid(const PathState* path) {
    return path->staticData->checksumMismatch ? 0 : 1;
}

const Coord2f* PathGetStartPoints(const PathState* path, uint32_t* count) {
    *count = (uint32_t)path->staticData->startPoints.size();
    // The array stays owned by the static data; the pointer must not be used after that is gone.
    return path->staticData->startPoints.data();
}

void PathGetTileMap(const PathState* path, Coord2u* tileDims, TArray<uint8_t>* tileMap) {
    ASSERTMSG(tileDims, "tileDims");
    ASSERTMSG(tileMap, "tileMap");
    *tileDims = {0, 0};
    // Emptied before the rectangle is checked, so the early return below leaves no old tiles
    // behind.
    tileMap->SetCount(0);
    const MathRect rect = PathHookRect();
    // Rounded to whole tiles: a width of 1000 is about 10.4 tiles and gives 10 columns.
    const double columns = std::nearbyint(((double)rect.x1 - rect.x0) / PATH_TILE_SIZE);
    const double rows = std::nearbyint(((double)rect.y1 - rect.y0) / PATH_TILE_SIZE);
    // Also refuses a rectangle that is no number or unbounded.
    if (!(columns >= 1 && columns <= MAX_TILE_SIDE && rows >= 1 && rows <= MAX_TILE_SIDE)) {
        LogMsg(LOG_ERROR, "Path: no tile map for the map rectangle (%g, %g, %g, %g)", rect.x0, rect.y0, rect.x1,
               rect.y1);
        return;
    }
    *tileDims = {(uint32_t)columns, (uint32_t)rows};
    tileMap->SetCount(tileDims->x * tileDims->y);
    // Tiles start as not walkable, so whatever the flood does not reach keeps its 1.
    std::fill(tileMap->Ptr(), tileMap->Ptr() + tileMap->Count(), (uint8_t)1);
    PathFloodTileMap(path, rect.x0, rect.y1, *tileDims, tileMap->Ptr(), tileMap->Count());
}
