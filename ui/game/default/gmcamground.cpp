/*
 * Answers the camera's questions about the ground from the current map: heights, the terrain along
 * a line, blocked sight and how far a point must rise to clear the terrain. The functions keep no
 * state and test for a map on each call, so the bundle may be fetched before a map exists. Up is
 * -z throughout, so a higher point has a smaller z.
 */
#include "ui/game/default/gmcamground.h"

#include <algorithm>
#include <cmath>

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
    // Two points already make a segment, so a list that long counts as a profile even when the
    // query itself answers 0.
    return MapQueryTerrainLine(from, to, points) != 0 || points->size() >= 2;
}

// The segment itself carries the camera's distance; the line is thin.
bool LineOfSight(const Coord3f& from, const Coord3f& to, float, float* fraction) {
    if (!MapIsCreated())
        return false;
    return MapQueryLineOfSight(from, to, CAMERA_SIGHT_MASK, fraction, 0.0f) != 0;
}

float TerrainAltitude(float x, float y) {
    if (!MapIsCreated())
        return 0.0f;
    return MapGetTerrainAltitude(x, y, 0.0f);
}

constexpr float CELL = 96.0f;
constexpr float DROP = 10000.0f;

// The point raised until a sphere of the radius dropped from far above
// touches the terrain's triangles over the cells it covers.
Coord3f ClearTerrain(const Coord3f& p, float r) {
    if (!MapIsCreated() || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return p;
    MapRect rect;
    MapGetRect(&rect);
    // The upper edges are outside: a point exactly on x1 or y1 comes back unchanged.
    if (p.x < rect.x0 || p.y < rect.y0 || p.x >= rect.x1 || p.y >= rect.y1)
        return p;
    TrnRect v;
    MapGetTerrainVertexRect(&v);
    // Cells under the sphere, kept within the vertex rectangle. With x0 at 0, p.x 200 and r 50
    // this gives floor(150 / 96) = 1 and ceil(250 / 96) = 3, so columns 1 and 2 are tried.
    const int32_t i0 = std::max((int32_t)std::floor(std::fmax(0.0f, p.x - rect.x0 - r) / CELL), v.x0);
    const int32_t i1 = std::min((int32_t)std::ceil(std::fmax(0.0f, p.x - rect.x0 + r) / CELL), v.x1 - 1);
    // Rows are counted from y1 downwards, so j grows as y falls; corner() turns them back the same
    // way.
    const int32_t j0 = std::max((int32_t)std::floor(std::fmax(0.0f, rect.y1 - p.y - r) / CELL), v.y0);
    const int32_t j1 = std::min((int32_t)std::ceil(std::fmax(0.0f, rect.y1 - p.y + r) / CELL), v.y1 - 1);
    // An empty range leaves the point where it is.
    const Coord3f start{p.x, p.y, p.z - DROP};
    const Coord3f down{0.0f, 0.0f, 1.0f};
    float best = -1.0f;
    auto corner = [&](int32_t i, int32_t j) {
        const float x = rect.x0 + CELL * (float)i, y = rect.y1 - CELL * (float)j;
        return Coord3f{x, y, MapGetTerrainAltitude(x, y, 0.0f)};
    };
    for (int32_t j = j0; j < j1; ++j) {
        for (int32_t i = i0; i < i1; ++i) {
            // Each cell is two triangles that share the diagonal from b to c.
            const Coord3f a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1), d = corner(i + 1, j + 1);
            for (float t : {GmCamSweepSphereTriangle(start, r, down, DROP, a, b, c),
                            GmCamSweepSphereTriangle(start, r, down, DROP, c, b, d)}) {
                // A negative t is a miss; the smallest other one is the first contact, which is
                // the highest resting place.
                if (t >= 0.0f && (best < 0.0f || t < best))
                    best = t;
            }
        }
    }
    if (best < 0.0f)
        return p;
    // A contact after 9990 of the 10000 units puts the point 10 units above where it was.
    return Coord3f{p.x, p.y, p.z - DROP + best};
}

}  // namespace

GmCamGround GmCamMapGround() {
    GmCamGround ground;
    ground.altitude = Altitude;
    ground.terrainLine = TerrainLine;
    ground.lineOfSight = LineOfSight;
    ground.clearTerrain = ClearTerrain;
    ground.terrainAltitude = TerrainAltitude;
    return ground;
}
