// The path maps as a chunk object of the map: apart from the queries, so
// that the map's loader tests can put their recording objects in its place.
#include "engine/map/path/pathint.h"

PathState* PathCreate(const uint32_t guid[4], uint32_t startCount, const Coord2f* startPoints) {
    ASSERTMSG(!startCount || startPoints, "!startCount || startPoints");
    PathState* path = new PathState;
    path->staticData = new PathStaticData;
    path->staticData->refCount = 1;
    for (int i = 0; i < 4; i++)
        path->staticData->guid[i] = guid ? guid[i] : 0;
    path->staticData->startPoints.assign(startPoints, startPoints + startCount);
    PathStateInitScratch(path);
    return path;
}

PathState* PathImport(const uint32_t guid[4], uint32_t bytes, const void* data, void* progress) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    return PathDataImport(guid, data, bytes, progress);
}

void PathDestroy(PathState* path) {
    ASSERTMSG(path, "path");
    PathStateDestroy(path);
}
