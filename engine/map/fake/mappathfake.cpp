#include "engine/map/fake/mappathfake.h"

#include <cmath>
#include <vector>

#include "base/rtl/rtlassert.h"

namespace {

struct Circle {
    float x, y, r;
};
struct Wall {
    float x0, y0, x1, y1;
};

MapRect s_rect = {-1e9f, -1e9f, 1e9f, 1e9f};
std::vector<Circle> s_obstacles;
std::vector<Wall> s_walls;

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

}  // namespace

void MapPathFakeReset(const MapRect& rect) {
    s_rect = rect;
    s_obstacles.clear();
    s_walls.clear();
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
    const float b = velocity[0] * velocity[0] + velocity[1] * velocity[1];
    if (b == 0)
        return best;
    for (const Circle& c : s_obstacles) {
        if (c.x + c.r < bounds.x0 || c.x - c.r > bounds.x1 || c.y + c.r < bounds.y0 || c.y - c.r > bounds.y1)
            continue;
        const float dx = c.x - pos.x, dy = c.y - pos.y;
        const float along = dx * velocity[0] + dy * velocity[1];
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
    if (offset[0] == 0 && offset[1] == 0) {
        points[0] = start;
        *count = 1;
        return;
    }
    // A wall stops the walk a little before it.
    const float len = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1]);
    const float stop = f < 1 ? std::fmax(0.0f, f - 1.0f / len) : 1.0f;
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
    if (FirstWallCross(from.x, from.y, to.x, to.y) < 1 || !MapIsPositionClear(to))
        return;
    points[0] = to;
    *count = 1;
}

float MapGetPathDistance(const MapPos& from, const MapPos& to, float maximum, uint32_t straight) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float d2 = dx * dx + dy * dy;
    float d = std::sqrt(d2);
    if (!straight && !(from.plane == to.plane && d2 <= 1) && FirstWallCross(from.x, from.y, to.x, to.y) < 1)
        d = maximum + 1;
    return std::fmin(d, maximum + 1);
}
