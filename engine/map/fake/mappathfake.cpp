/*
 * Answers path queries by plain geometry over one shared test map of walls, obstacle circles,
 * plane altitudes and a rectangle. Walls cut movement through a segment crossing test that the
 * walk, the direct path and the distance share; circles matter to the clearness and obstacle
 * queries and to where a path may end or turn. The state outlives each call, so a test resets it
 * before adding its own walls and circles.
 */
#include "engine/map/fake/mappathfake.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "base/rtl/rtlassert.h"

namespace {

struct Circle {
    float x, y, r;
};
struct Wall {
    float x0, y0, x1, y1;
};

// Wide enough that ordinary positions count as on the map before the first reset.
MapRect s_rect = {-1e9f, -1e9f, 1e9f, 1e9f};
std::vector<Circle> s_obstacles;
std::vector<Wall> s_walls;
uint32_t s_routing = 0;
std::map<int32_t, float> s_altitudes;

// The fraction of a -> b where it first crosses a wall; 1 when none does.
float FirstWallCross(float ax, float ay, float bx, float by) {
    float best = 1.0f;
    const float dx = bx - ax, dy = by - ay;
    for (const Wall& w : s_walls) {
        const float ex = w.x1 - w.x0, ey = w.y1 - w.y0;
        // Cross product of the two directions: zero means parallel, or a segment of no length,
        // which counts as no crossing and would otherwise divide by zero.
        const float c = dx * ey - dy * ex;
        if (c == 0)
            continue;
        const float t = ((w.x0 - ax) * ey - (w.y0 - ay) * ex) / c;
        const float u = ((w.x0 - ax) * dy - (w.y0 - ay) * dx) / c;
        // Here t runs along a -> b and u along the wall. Both ends count, so merely touching a
        // wall's tip is a crossing. From (100, 500) to (500, 500), a wall at x = 200 gives t =
        // 0.25.
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1 && t < best)
            best = t;
    }
    return best;
}

}  // namespace

void MapPathFakeReset(const MapRect& rect) {
    s_rect = rect;
    s_obstacles.clear();
    s_walls.clear();
    s_routing = 0;
    s_altitudes.clear();
}

void MapPathFakeSetRouting(uint32_t on) {
    s_routing = on;
}

void MapPathFakeSetAltitude(int32_t plane, float altitude) {
    s_altitudes[plane] = altitude;
}

uint32_t MapIsPositionValid(const MapPos& pos) {
    // The edges belong to the map, and a NaN coordinate fails the comparisons and so is not valid.
    return pos.x >= s_rect.x0 && pos.x <= s_rect.x1 && pos.y >= s_rect.y0 && pos.y <= s_rect.y1;
}

float MapGetAltitude(float, float, int32_t plane) {
    const auto found = s_altitudes.find(plane);
    return found == s_altitudes.end() ? 0.0f : found->second;
}

float MapGetTerrainAltitude(const MapPos& pos, uint32_t) {
    ASSERTMSG(MapIsPositionValid(pos), "found");
    return MapGetAltitude(pos.x, pos.y, pos.plane);
}

void MapPathFakeAddObstacle(float x, float y, float radius) {
    s_obstacles.push_back({x, y, radius});
}

void MapPathFakeAddWall(float x0, float y0, float x1, float y1) {
    s_walls.push_back({x0, y0, x1, y1});
}

uint32_t MapIsPositionClear(const MapPos& pos) {
    if (!(pos.x >= s_rect.x0 && pos.x <= s_rect.x1 && pos.y >= s_rect.y0 && pos.y <= s_rect.y1))
        return 0;
    for (const Circle& c : s_obstacles) {
        const float dx = pos.x - c.x, dy = pos.y - c.y;
        // Strictly inside: a point exactly on the rim is still clear.
        if (dx * dx + dy * dy < c.r * c.r)
            return 0;
    }
    return 1;
}

float MapQueryObstacle(const MapPos& pos, const float velocity[2], float radius, const MapRect& bounds,
                       float obstacleCenter[2], float* obstacleRadius) {
    ASSERT(obstacleCenter);
    ASSERT(obstacleRadius);
    float best = HUGE_VALF;
    obstacleCenter[0] = obstacleCenter[1] = HUGE_VALF;
    *obstacleRadius = 0;
    // Squared speed. A mover at rest never touches anything, and the division by b further down
    // needs it nonzero.
    const float b = velocity[0] * velocity[0] + velocity[1] * velocity[1];
    if (b == 0)
        return best;
    for (const Circle& c : s_obstacles) {
        // Tests the square around the circle, so a circle near a corner of the bounds may pass
        // without meeting them.
        if (c.x + c.r < bounds.x0 || c.x - c.r > bounds.x1 || c.y + c.r < bounds.y0 || c.y - c.r > bounds.y1)
            continue;
        const float dx = c.x - pos.x, dy = c.y - pos.y;
        const float along = dx * velocity[0] + dy * velocity[1];
        const float reach = radius + c.r;
        // Contact is when the centres are `reach` apart, the smaller root of b*t*t - 2*along*t + a
        // = 0. With an obstacle of radius 10 lying 100 ahead, a mover of radius 10 and speed 20:
        // along = 2000, b = 400, a = 9600, the root of disc is 400, and t = (2000 - 400) / 400 =
        // 4.
        const float a = dx * dx + dy * dy - reach * reach;
        float t;
        if (a <= 0) {
            // Already overlapping but moving away or sideways: ignored, so that a mover can get
            // out of a circle it stands in.
            if (along <= 0)
                continue;
            t = 0;
        } else {
            const float disc = along * along - b * a;
            // Either the circle is not ahead, or the line of travel passes it by without touching.
            if (along <= 0 || disc < 0)
                continue;
            t = (along - std::sqrt(disc)) / b;
        }
        // On a tie the obstacle added first is kept.
        if (t < best) {
            best = t;
            obstacleCenter[0] = c.x;
            obstacleCenter[1] = c.y;
            *obstacleRadius = c.r;
        }
    }
    return best;
}

void MapFindPath(const MapPos& start, const float offset[2], uint32_t, uint32_t maxCount, uint32_t* count,
                 MapPos* points) {
    ASSERT(maxCount);
    ASSERT(count);
    ASSERT(points);
    MapPos end = start;
    const float f = FirstWallCross(start.x, start.y, start.x + offset[0], start.y + offset[1]);
    // Must come before the divisions by the length, which is zero here.
    if (offset[0] == 0 && offset[1] == 0) {
        points[0] = start;
        *count = 1;
        return;
    }
    // A wall, or the rectangle's edge, stops the walk a little before it.
    const float len = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1]);
    float edge = 1.0f;
    const float lo[2] = {s_rect.x0, s_rect.y0}, hi[2] = {s_rect.x1, s_rect.y1};
    const float at[2] = {start.x, start.y};
    for (int i = 0; i < 2; ++i) {
        // Only an axis that would leave the rectangle limits the walk; the smaller of the two
        // fractions wins.
        if (offset[i] > 0 && at[i] + offset[i] > hi[i])
            edge = std::fmin(edge, (hi[i] - at[i]) / offset[i]);
        if (offset[i] < 0 && at[i] + offset[i] < lo[i])
            edge = std::fmin(edge, (lo[i] - at[i]) / offset[i]);
    }
    const float cut = std::fmin(f, edge);
    // Steps back one unit from the hit, as 1 / len is one unit in fractions of the walk. A hit at
    // 0.25 of a 400 long walk stops at 0.2475, which is 99 units. When the hit is less than a unit
    // away, the clamp keeps the walk at its start instead of going backwards.
    const float stop = cut < 1 ? std::fmax(0.0f, cut - 1.0f / len) : 1.0f;
    end.x = start.x + offset[0] * stop;
    end.y = start.y + offset[1] * stop;
    points[0] = end;
    *count = 1;
}

void MapFindPathDirect(const MapPos& from, const MapPos& to, float, uint32_t maxCount, uint32_t* count,
                       MapPos* points) {
    ASSERT(maxCount);
    ASSERT(count);
    ASSERT(points);
    *count = 0;
    // The count is already 0, so this and the later early returns report no path.
    if (!MapIsPositionClear(to))
        return;
    if (FirstWallCross(from.x, from.y, to.x, to.y) >= 1) {
        points[0] = to;
        *count = 1;
        return;
    }
    if (!s_routing)
        return;
    // Shortest way over the walls' corner points (node 0 the start, 1 the
    // destination).
    std::vector<MapPos> nodes = {from, to};
    for (const Wall& w : s_walls) {
        const float ex = w.x1 - w.x0, ey = w.y1 - w.y0;
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len == 0)
            continue;
        // The wall's direction scaled to 4 units; (-uy, ux) is then the sideways step of the same
        // length.
        const float ux = ex / len * 4, uy = ey / len * 4;
        for (const float s : {-1.0f, 1.0f}) {
            const float bx = s < 0 ? w.x0 : w.x1, by = s < 0 ? w.y0 : w.y1;
            for (const float side : {-1.0f, 1.0f}) {
                // `s` picks the end and `side` the flank. A wall from (500, 100) to (500, 900)
                // gives (504, 96) and (496, 96) at its first end.
                const MapPos p = {bx + s * ux - side * uy, by + s * uy + side * ux, from.plane, 0};
                // Corners off the map or inside a circle are dropped, so a wall that reaches the
                // rectangle's edge cannot be rounded there.
                if (MapIsPositionClear(p))
                    nodes.push_back(p);
            }
        }
    }
    const size_t n = nodes.size();
    std::vector<float> dist(n, HUGE_VALF);
    // n, one past the last node, marks a node not reached yet.
    std::vector<size_t> prev(n, n);
    std::vector<bool> done(n, false);
    dist[0] = 0;
    for (;;) {
        // Dijkstra's search: takes the nearest node not yet done. It ends when nothing reachable
        // is left or when the destination itself is nearest, since its distance is then final.
        size_t u = n;
        for (size_t i = 0; i < n; ++i)
            if (!done[i] && dist[i] < HUGE_VALF && (u == n || dist[i] < dist[u]))
                u = i;
        if (u == n || u == 1)
            break;
        done[u] = true;
        for (size_t v = 0; v < n; ++v) {
            // Two nodes are joined only when no wall cuts the line between them; this is worked
            // out on demand, not stored.
            if (done[v] || FirstWallCross(nodes[u].x, nodes[u].y, nodes[v].x, nodes[v].y) < 1)
                continue;
            const float d = dist[u] + std::hypot(nodes[v].x - nodes[u].x, nodes[v].y - nodes[u].y);
            if (d < dist[v]) {
                dist[v] = d;
                prev[v] = u;
            }
        }
    }
    if (dist[1] == HUGE_VALF)
        return;
    std::vector<MapPos> route;
    // Follows the links back from the destination, leaving out the start, so the route comes out
    // reversed and is copied from its end.
    for (size_t v = 1; v != 0; v = prev[v])
        route.push_back(nodes[v]);
    // When the route is too long, the points nearest the start are kept and the destination is
    // lost.
    for (size_t i = 0; i < route.size() && i < maxCount; ++i)
        points[i] = route[route.size() - 1 - i];
    *count = (uint32_t)std::min<size_t>(route.size(), maxCount);
}

float MapGetPathDistance(const MapPos& from, const MapPos& to, float maximum, uint32_t straight) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float d2 = dx * dx + dy * dy;
    float d = std::sqrt(d2);
    // Points on one plane at most a unit apart ignore walls.
    if (!straight && !(from.plane == to.plane && d2 <= 1) && FirstWallCross(from.x, from.y, to.x, to.y) < 1)
        d = maximum + 1;
    // With a maximum of 100, a cut line and a clear line of 250 both give 101.
    return std::fmin(d, maximum + 1);
}
