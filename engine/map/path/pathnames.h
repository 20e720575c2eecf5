// The names other parts of the code base give to path calls.
#pragma once

#include <vector>

#include "engine/map/path/path.h"

// Plane and map mean the same index in these three calls, which forward their arguments unchanged.
inline uint32_t PathGetPlane(const PathState* path, uint32_t propIndex, uint32_t layer) {
    return PathGetMapForProp(path, propIndex, layer);
}
inline void PathDisablePlane(PathState* path, uint32_t map) {
    PathDisableMap(path, map);
}
inline void PathEnablePlane(PathState* path, uint32_t map) {
    PathEnableMap(path, map);
}
inline void PathMoveDir(PathState* path, const PathPoint& start, const Coord2f& direction, float distance,
                        uint32_t mode, uint32_t maxCount, uint32_t* count, PathPoint* points) {
    PathWalk(path, start, direction, distance, mode, maxCount, count, points);
}
// The result is a multiple of vec, not a length: with vec (100, 0), contact after 250 units gives
// 2.5. It is 0 if the start overlaps a circle it moves towards and HUGE_VALF if none is met. Both
// output pointers are required.
inline float PathQueryObstacle(const PathState* path, const MathRect& mapRect, const Coord2f& start,
                               const Coord2f& vec, float radius, const MathRect& clip, Coord2f* obstacleCenter,
                               float* obstacleRadius) {
    return PathSweepObstacles(path, mapRect, start, vec, radius, clip, obstacleCenter, obstacleRadius);
}
inline uint32_t PathIsInSync(const PathState* path) {
    return PathIsDataValid(path);
}
inline void PathRenderDebug(const PathState* path, std::vector<HGrModel>* models) {
    PathAddDebugModel(path, models);
}
