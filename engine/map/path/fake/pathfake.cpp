#include "engine/map/path/fake/pathfake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/rtlassert.h"

struct PathMaps {
    uint32_t guid[4];
    uint32_t inSync;
    uint32_t debugShown;
};

struct PathEngine {
    uint32_t hasMesh;
};

namespace {

struct Circle {
    float x, y, r;
};
struct Wall {
    float x0, y0, x1, y1;
};
struct Layer {
    uint32_t prop, layer, flags;
};

MathRect s_area = {-HUGE_VALF, -HUGE_VALF, HUGE_VALF, HUGE_VALF};
std::vector<Circle> s_obstacles;
std::vector<Wall> s_walls;
// Plane n + 1 is layer n; plane 0's flags are s_terrainFlags.
std::vector<Layer> s_layers;
uint32_t s_terrainFlags = 0;
uint32_t s_routing = 0;
uint32_t s_outOfSync = 0;
uint32_t s_searches = 0;
Coord2u s_tileDims = {0, 0};
std::vector<uint8_t> s_tiles;

bool InArea(float x, float y, float slack) {
    return x >= s_area.x0 - slack && x <= s_area.x1 + slack && y >= s_area.y0 - slack && y <= s_area.y1 + slack;
}

bool KnownPlane(int32_t plane) {
    return plane >= 0 && (uint32_t)plane <= s_layers.size();
}

// The fraction of a -> b where it first crosses a wall; 1 when none does.
float FirstWallCross(float ax, float ay, float bx, float by) {
    float best = 1.0f;
    const float dx = bx - ax, dy = by - ay;
    for (const Wall& w : s_walls) {
        const float ex = w.x1 - w.x0, ey = w.y1 - w.y0;
        const float c = dx * ey - dy * ex;
        if (c == 0)
            continue;
        const float t = ((w.x0 - ax) * ey - (w.y0 - ay) * ex) / c;
        const float u = ((w.x0 - ax) * dy - (w.y0 - ay) * dx) / c;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1 && t < best)
            best = t;
    }
    return best;
}

bool Clear(const MapPos& pos) {
    if (!KnownPlane(pos.plane) || !InArea(pos.x, pos.y, 0.0f))
        return false;
    for (const Circle& c : s_obstacles) {
        const float dx = pos.x - c.x, dy = pos.y - c.y;
        if (dx * dx + dy * dy < c.r * c.r)
            return false;
    }
    return true;
}

}  // namespace

PathMaps* PathCreate(const uint32_t guid[4], uint32_t startCount, const float* startPoints) {
    ASSERTMSG(!startCount || startPoints, "!startCount || startPoints");
    auto* path = new PathMaps();
    std::copy(guid, guid + 4, path->guid);
    path->inSync = s_outOfSync ? 0 : 1;
    return path;
}

PathMaps* PathImport(const uint32_t guid[4], uint32_t bytes, const void* data, MsProgress*) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    return PathCreate(guid, 0, nullptr);
}

uint32_t PathBloat(uint32_t, MapBloatState*, uint32_t, uint32_t bytes, const void* data, Terrain*, Props*, Zones*,
                   Collision*, MsProgress*, TArray<uint8_t>* output) {
    ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(output, "buffer");
    if (bytes)
        output->Append((const uint8_t*)data, bytes);
    return 1;
}

void PathDestroy(PathMaps* path) {
    ASSERTMSG(path, "path");
    delete path;
}

uint32_t PathIsInSync(const PathMaps* path) {
    return path->inSync;
}

uint32_t PathGetMapCount(const PathMaps*) {
    return (uint32_t)s_layers.size() + 1;
}

uint32_t PathGetPlane(const PathMaps*, uint32_t propIndex, uint32_t layer) {
    for (size_t i = 0; i < s_layers.size(); ++i)
        if (s_layers[i].prop == propIndex && s_layers[i].layer == layer)
            return (uint32_t)i + 1;
    return 0;
}

void PathGetProp(const PathMaps* path, uint32_t plane, uint32_t* propIndex, uint32_t* layer) {
    ASSERTMSG(propIndex && layer, "propIndex && propLayer");
    ASSERTMSG(plane < PathGetMapCount(path), "map < path.staticData->map.Count()");
    if (plane == 0) {
        *propIndex = 0;
        *layer = 0;
        return;
    }
    *propIndex = s_layers[plane - 1].prop;
    *layer = s_layers[plane - 1].layer;
}

static uint32_t& PlaneFlags(const PathMaps* path, uint32_t plane) {
    ASSERTMSG(plane < PathGetMapCount(path), "index < m_count");
    return plane ? s_layers[plane - 1].flags : s_terrainFlags;
}

void PathEnablePlane(PathMaps* path, uint32_t plane) {
    PlaneFlags(path, plane) &= ~PATH_PLANE_DISABLED;
}

void PathDisablePlane(PathMaps* path, uint32_t plane) {
    PlaneFlags(path, plane) |= PATH_PLANE_DISABLED;
}

uint32_t PathGetPlaneFlags(const PathMaps* path, uint32_t plane) {
    return PlaneFlags(path, plane);
}

uint32_t PathIsPositionClear(const PathMaps*, const MathRect&, const MapPos& pos) {
    return Clear(pos) ? 1 : 0;
}

uint32_t PathIsPositionValid(const PathMaps*, const MapPos& pos) {
    return KnownPlane(pos.plane) && InArea(pos.x, pos.y, PATH_PLACE_SLACK) ? 1 : 0;
}

void PathMoveDir(const PathMaps*, const MapPos& start, const Coord2f& dir, float distance, uint32_t,
                 uint32_t maxCount, uint32_t* count, MapPos* points) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    *count = 0;
    if (!maxCount)
        return;
    const float offset[2] = {dir.x * distance, dir.y * distance};
    MapPos end = start;
    if (distance > 0 && std::isfinite(distance)) {
        // A wall, or the walkable area's edge, stops the walk a unit before it.
        const float cross = FirstWallCross(start.x, start.y, start.x + offset[0], start.y + offset[1]);
        float edge = 1.0f;
        const float lo[2] = {s_area.x0, s_area.y0}, hi[2] = {s_area.x1, s_area.y1};
        const float at[2] = {start.x, start.y};
        for (int i = 0; i < 2; ++i) {
            if (offset[i] > 0 && at[i] + offset[i] > hi[i])
                edge = std::fmin(edge, (hi[i] - at[i]) / offset[i]);
            if (offset[i] < 0 && at[i] + offset[i] < lo[i])
                edge = std::fmin(edge, (lo[i] - at[i]) / offset[i]);
        }
        const float cut = std::fmin(cross, edge);
        const float stop = cut < 1 ? std::fmax(0.0f, cut - 1.0f / distance) : 1.0f;
        end.x = start.x + offset[0] * stop;
        end.y = start.y + offset[1] * stop;
    }
    points[0] = end;
    *count = 1;
}

void PathSearch(const PathMaps*, const MapPos& from, const MapPos& to, float maxDistance, uint32_t maxCount,
                uint32_t* count, MapPos* points) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    ++s_searches;
    *count = 0;
    if (!maxCount || !Clear(to) || from.plane != to.plane)
        return;
    std::vector<MapPos> route;
    if (FirstWallCross(from.x, from.y, to.x, to.y) >= 1) {
        route.push_back(to);
    } else if (s_routing) {
        // Shortest way over the walls' end points (node 0 the start, 1 the
        // destination).
        std::vector<MapPos> nodes = {from, to};
        for (const Wall& w : s_walls) {
            const float ex = w.x1 - w.x0, ey = w.y1 - w.y0;
            const float len = std::sqrt(ex * ex + ey * ey);
            if (len == 0)
                continue;
            const float ux = ex / len * 4, uy = ey / len * 4;
            for (const float s : {-1.0f, 1.0f}) {
                const float bx = s < 0 ? w.x0 : w.x1, by = s < 0 ? w.y0 : w.y1;
                for (const float side : {-1.0f, 1.0f}) {
                    const MapPos p = {bx + s * ux - side * uy, by + s * uy + side * ux, from.plane, 0};
                    if (Clear(p))
                        nodes.push_back(p);
                }
            }
        }
        const size_t n = nodes.size();
        std::vector<float> dist(n, HUGE_VALF);
        std::vector<size_t> prev(n, n);
        std::vector<bool> done(n, false);
        dist[0] = 0;
        for (;;) {
            size_t u = n;
            for (size_t i = 0; i < n; ++i)
                if (!done[i] && dist[i] < HUGE_VALF && (u == n || dist[i] < dist[u]))
                    u = i;
            if (u == n || u == 1)
                break;
            done[u] = true;
            for (size_t v = 0; v < n; ++v) {
                if (done[v] || FirstWallCross(nodes[u].x, nodes[u].y, nodes[v].x, nodes[v].y) < 1)
                    continue;
                const float d = dist[u] + std::hypot(nodes[v].x - nodes[u].x, nodes[v].y - nodes[u].y);
                if (d < dist[v]) {
                    dist[v] = d;
                    prev[v] = u;
                }
            }
        }
        if (dist[1] == HUGE_VALF || dist[1] > maxDistance)
            return;
        for (size_t v = 1; v != 0; v = prev[v])
            route.push_back(nodes[v]);
        std::reverse(route.begin(), route.end());
    }
    if (route.size() == 1 && std::hypot(to.x - from.x, to.y - from.y) > maxDistance)
        return;
    const size_t n = std::min<size_t>(route.size(), maxCount);
    std::copy(route.begin(), route.begin() + (ptrdiff_t)n, points);
    *count = (uint32_t)n;
}

float PathQueryObstacle(const PathMaps*, const MathRect&, const MapPos& pos, const Coord2f& dir, float radius,
                        const MathRect& bounds, Coord2f* obstacleCenter, float* obstacleRadius) {
    ASSERTMSG(obstacleCenter, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    float best = HUGE_VALF;
    *obstacleCenter = {HUGE_VALF, HUGE_VALF};
    *obstacleRadius = 0;
    const float b = dir.x * dir.x + dir.y * dir.y;
    if (b == 0)
        return best;
    for (const Circle& c : s_obstacles) {
        if (c.x + c.r < bounds.x0 || c.x - c.r > bounds.x1 || c.y + c.r < bounds.y0 || c.y - c.r > bounds.y1)
            continue;
        const float dx = c.x - pos.x, dy = c.y - pos.y;
        const float along = dx * dir.x + dy * dir.y;
        const float reach = radius + c.r;
        const float a = dx * dx + dy * dy - reach * reach;
        float t;
        if (a <= 0) {
            if (along <= 0)
                continue;
            t = 0;
        } else {
            const float disc = along * along - b * a;
            if (along <= 0 || disc < 0)
                continue;
            t = (along - std::sqrt(disc)) / b;
        }
        if (t < best) {
            best = t;
            *obstacleCenter = {c.x, c.y};
            *obstacleRadius = c.r;
        }
    }
    return best;
}

void PathToggleDebug(PathMaps* path, uint32_t) {
    path->debugShown ^= 1;
}

void PathRenderDebug(const PathMaps*, std::vector<HGrModel>*) {
    // The stand-in builds no debug model.
}

PathEngine* PathEngineCreate() {
    return new PathEngine();
}

PathEngine* PathEngineImport(uint32_t, const void*) {
    return PathEngineCreate();
}

void PathEngineDestroy(PathEngine* holder) {
    delete holder;
}

uint32_t PathEngineHasMesh(const PathEngine* holder) {
    return holder && holder->hasMesh;
}

void PathEngineFindPath(PathEngine*, const MapPos&, const MapPos&, uint32_t, float, uint32_t, uint32_t* count,
                        MapPos*) {
    *count = 0;
}

void PathEngineMove(PathEngine*, const MapPos&, const Coord2f&, uint32_t, uint32_t, uint32_t* count,
                    MapPos*) {
    *count = 0;
}

uint32_t PathEngineQueryAltitude(PathEngine*, const Coord2f&, float* altitude) {
    *altitude = 0.0f;
    return 0;
}

void PathFakeReset() {
    s_area = {-HUGE_VALF, -HUGE_VALF, HUGE_VALF, HUGE_VALF};
    s_obstacles.clear();
    s_walls.clear();
    s_layers.clear();
    s_terrainFlags = 0;
    s_routing = 0;
    s_outOfSync = 0;
    s_searches = 0;
    s_tileDims = {0, 0};
    s_tiles.clear();
}

void PathFakeSetTileMap(const Coord2u& dims, const std::vector<uint8_t>& tiles) {
    ASSERT(tiles.size() == (size_t)dims.x * dims.y);
    s_tileDims = dims;
    s_tiles = tiles;
}

void PathGetTileMap(const PathMaps*, Coord2u* tileDims, TArray<uint8_t>* tileMap) {
    ASSERTMSG(tileDims, "tileDims");
    ASSERTMSG(tileMap, "tileMap");
    *tileDims = s_tileDims;
    tileMap->Assign(s_tiles.data(), (uint32_t)s_tiles.size());
}

void PathFakeSetArea(const MathRect& area) {
    s_area = area;
}

void PathFakeAddWall(float x0, float y0, float x1, float y1) {
    s_walls.push_back({x0, y0, x1, y1});
}

void PathFakeAddObstacle(float x, float y, float radius) {
    s_obstacles.push_back({x, y, radius});
}

void PathFakeSetRouting(uint32_t on) {
    s_routing = on;
}

uint32_t PathFakeAddPlane(uint32_t propIndex, uint32_t layer) {
    s_layers.push_back({propIndex, layer, 0});
    return (uint32_t)s_layers.size();
}

void PathFakeSetOutOfSync(uint32_t on) {
    s_outOfSync = on;
}

uint32_t PathFakeSearches() {
    return s_searches;
}

uint32_t PathFakeDebugShown(const PathMaps* path) {
    return path->debugShown;
}
