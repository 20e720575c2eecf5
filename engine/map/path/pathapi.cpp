// The face of the path maps that the map core sees.
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/path/pathint.h"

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

uint32_t PathGetMapForProp(const PathState* path, uint32_t propIndex, uint32_t layer) {
    // Keys hold 16 bits of each: wider values would alias another layer.
    if (propIndex > 0xFFFF || layer > 0xFFFF)
        return 0;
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

uint32_t PathGetMapFlags(const PathState* path, uint32_t map) {
    return map < path->mapFlags.size() ? path->mapFlags[map] : 0;
}

uint32_t PathIsPositionValid(PathState* path, const MathRect& mapRect, const PathPoint& point) {
    PathPoint located;
    if (!PathLocateGoal(path, point, &located) || located.x != point.x || located.y != point.y)
        return 0;
    return PathObstacleContains(&path->staticData->obstacles, mapRect, {point.x, point.y}) ? 0 : 1;
}

uint32_t PathIsPositionOnMap(PathState* path, const PathPoint& point) {
    PathPoint located;
    return PathLocateGoal(path, point, &located) ? 1 : 0;
}

uint32_t PathIsDataValid(const PathState* path) {
    return path->staticData->checksumMismatch ? 0 : 1;
}

const Coord2f* PathGetStartPoints(const PathState* path, uint32_t* count) {
    *count = (uint32_t)path->staticData->startPoints.size();
    return path->staticData->startPoints.data();
}
