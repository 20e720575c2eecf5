#include "ui/game/default/gmcamground.h"

#include "engine/map/map.h"
#include "engine/map/mapquery.h"

namespace {

// Sight blockers of the camera's line (the map's category 4).
constexpr uint32_t CAMERA_SIGHT_MASK = 4;

float Altitude(float x, float y) {
    if (!MapIsCreated())
        return 0.0f;
    return MapGetAltitude(MapPos{x, y, 0, 0}, 0.0f);
}

bool TerrainLine(const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points) {
    if (!MapIsCreated())
        return false;
    return MapQueryTerrainLine(from, to, points) != 0 || points->size() >= 2;
}

// The segment itself carries the camera's distance; the line is thin.
bool LineOfSight(const Coord3f& from, const Coord3f& to, float, float* fraction) {
    if (!MapIsCreated())
        return false;
    return MapQueryLineOfSight(from, to, CAMERA_SIGHT_MASK, fraction, 0.0f) != 0;
}

}  // namespace

GmCamGround GmCamMapGround() {
    GmCamGround ground;
    ground.altitude = Altitude;
    ground.terrainLine = TerrainLine;
    ground.lineOfSight = LineOfSight;
    return ground;
}
