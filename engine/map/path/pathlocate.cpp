/*
 * Finds the trapezoid of a map that holds a point, or failing that the nearest one less than 50
 * units away. Both searches walk the map's node graph from its root with an explicit stack:
 * FindTrapezoid keeps to the side the point is on, while FindBufferTrapezoid takes both sides of a
 * divider within 50 units and measures the trapezoids it reaches. PathLocateGoal tries them in
 * that order and, after the second, moves the goal onto the trapezoid's border. The stack and
 * visited marks live in PathState, so one state serves one search at a time.
 */
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/path/pathint.h"

namespace {

// Pops allowed per search, null children included; it ends the walk should the graph contain a
// cycle.
constexpr uint32_t LOOP_LIMIT = 49999;
constexpr float BUFFER = 50.0f;
// BUFFER squared, since trapezoid distances are compared without a root; change both together.
constexpr float BUFFER_SQ = 2500.0f;

float SideDistSq(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    // A trapezoid can narrow to a point, leaving a side of no length to divide by.
    if (dx == 0 && dy == 0)
        return (px - ax) * (px - ax) + (py - ay) * (py - ay);
    const float t = ((px - ax) * dx + (py - ay) * dy) * MathFastRecip(dx * dx + dy * dy);
    float cx, cy;
    if (t < 0) {
        cx = ax;
        cy = ay;
    } else if (t > 1) {
        cx = bx;
        cy = by;
    } else {
        cx = ax + t * dx;
        cy = ay + t * dy;
    }
    return (px - cx) * (px - cx) + (py - cy) * (py - cy);
}

struct Candidate {
    float x, y, distSq;
};

void TryCandidate(const PathPoint& goal, float x, float y, Candidate* best) {
    const float d = (goal.x - x) * (goal.x - x) + (goal.y - y) * (goal.y - y);
    // Strict, so of two equally near points the one tried first stays.
    if (d < best->distSq)
        *best = {x, y, d};
}

void Horizontal(const PathPoint& goal, float lx, float rx, float y, Candidate* best) {
    float x;
    if (rx == lx) {
        x = lx;
    } else {
        const float t = (goal.x - lx) / (rx - lx);
        x = t <= 0 ? lx : t >= 1 ? rx : lx + t * (rx - lx);
        // Rounding in the interpolation can step past an end; the clamp keeps x on the edge.
        x = std::fmin(rx, std::fmax(lx, x));
    }
    TryCandidate(goal, x, y, best);
}

// (ax, ay) must be the upper end: the clamp of y below takes by as floor and ay as ceiling, and
// swapped ends would turn every y into ay.
void General(const PathPoint& goal, float ax, float ay, float bx, float by, Candidate* best) {
    const float dx = bx - ax, dy = by - ay;
    if (dx == 0 && dy == 0) {
        TryCandidate(goal, ax, ay, best);
        return;
    }
    const float t = ((goal.x - ax) * dx + (goal.y - ay) * dy) / (dx * dx + dy * dy);
    float x, y;
    if (t <= 0) {
        x = ax;
        y = ay;
    } else if (t >= 1) {
        x = bx;
        y = by;
    } else {
        x = ax + t * dx;
        y = ay + t * dy;
    }
    y = std::fmin(ay, std::fmax(by, y));
    TryCandidate(goal, x, y, best);
}

// NaN steers no comparison and an infinite coordinate times a zero segment
// delta is NaN: such points would land in whatever trapezoid comes first.
bool Locatable(const PathState* path, const PathPoint& point) {
    return point.map < path->staticData->map.size() && std::isfinite(point.x) && std::isfinite(point.y);
}

}  // namespace

bool PathPointInTrapezoid(const PathPoint& p, const PathTrapezoid* t) {
    // Points on the top or bottom edge count as outside, points on the slanted sides as inside.
    if (!(t->yBottom < p.y && p.y < t->yTop))
        return false;
    // Cross product with the left side, negative to its left. With yTop 100, yBottom 0 and a left
    // side at x = 0, p.x = 10 gives 1000 and p.x = -10 gives -1000.
    const float left = (p.y - t->yTop) * (t->bottomLeftX - t->topLeftX) - (t->yBottom - t->yTop) * (p.x - t->topLeftX);
    if (left < 0)
        return false;
    const float right =
        (p.y - t->yTop) * (t->bottomRightX - t->topRightX) - (t->yBottom - t->yTop) * (p.x - t->topRightX);
    return !(right > 0);
}

float PathTrapezoidDistanceSq(const PathPoint& p, const PathTrapezoid* t) {
    if (PathPointInTrapezoid(p, t))
        return 0;
    float d = SideDistSq(p.x, p.y, t->topLeftX, t->yTop, t->topRightX, t->yTop);
    d = std::fmin(d, SideDistSq(p.x, p.y, t->topRightX, t->yTop, t->bottomRightX, t->yBottom));
    d = std::fmin(d, SideDistSq(p.x, p.y, t->bottomRightX, t->yBottom, t->bottomLeftX, t->yBottom));
    d = std::fmin(d, SideDistSq(p.x, p.y, t->bottomLeftX, t->yBottom, t->topLeftX, t->yTop));
    return d;
}

PathTrapezoid* FindTrapezoid(PathState* path, const PathPoint& point) {
    PathStaticData* data = path->staticData;
    if (!Locatable(path, point))
        return nullptr;
    std::vector<const PathQueryNode*>& stack = path->stack;
    // A search that returns early leaves nodes behind, which would be walked here on another map.
    stack.clear();
    stack.push_back(data->map[point.map].root);
    for (uint32_t pops = 0; !stack.empty(); pops++) {
        if (pops >= LOOP_LIMIT) {
            LogMsg(1, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathQueryNode* node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        switch (node->type) {
        case SINK_NODE:
            return node->trapezoid;
        case Y_NODE: {
            const float d = point.y - node->y;
            if (d > 0) {
                stack.push_back(node->child[0]);
            } else if (d < 0) {
                stack.push_back(node->child[1]);
            } else {
                // At the vertex's own height x decides: larger x counts as above, smaller as
                // below.
                const float e = point.x - node->x;
                if (e > 0) {
                    stack.push_back(node->child[0]);
                } else if (e < 0) {
                    stack.push_back(node->child[1]);
                } else {
                    // Exactly on the vertex: child[0] is popped first, and child[1] gets its turn
                    // only if that branch ends in null nodes.
                    stack.push_back(node->child[1]);
                    stack.push_back(node->child[0]);
                }
            }
            break;
        }
        default: {
            const float a = point.y - node->y;
            const float b = point.x - node->x;
            // Positive on the side of larger x. For a segment from (0, 100) down to (0, 0) and the
            // point (10, 50): -50 * 0 - 10 * -100 = 1000, so child[1].
            const float c = a * node->dx - b * node->dy;
            if (c > 0) {
                stack.push_back(node->child[1]);
            } else if (c < 0) {
                stack.push_back(node->child[0]);
            } else {
                stack.push_back(node->child[0]);
                stack.push_back(node->child[1]);
            }
            break;
        }
        }
    }
    return nullptr;
}

PathTrapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point) {
    PathStaticData* data = path->staticData;
    if (!Locatable(path, point))
        return nullptr;
    // A new stamp empties the visited set.
    if (++path->nodeCacheStamp == 0) {
        std::fill(path->nodeCacheMark.begin(), path->nodeCacheMark.end(), 0);
        path->nodeCacheStamp = 1;
    }
    const uint32_t stamp = path->nodeCacheStamp;
    std::vector<const PathQueryNode*>& stack = path->stack;
    stack.clear();
    stack.push_back(data->map[point.map].root);
    PathTrapezoid* best = nullptr;
    float bestDist = HUGE_VALF;
    for (uint32_t pops = 0; !stack.empty(); pops++) {
        if (pops >= LOOP_LIMIT) {
            LogMsg(1, "Path: FindBufferTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathQueryNode* node = stack.back();
        stack.pop_back();
        // Several parents may lead to one node, and the mark keeps it from being expanded twice.
        // Ids must be unique within a map, or the second holder of an id would be skipped.
        if (!node || node->id >= path->nodeCacheMark.size() || path->nodeCacheMark[node->id] == stamp)
            continue;
        path->nodeCacheMark[node->id] = stamp;
        switch (node->type) {
        case SINK_NODE: {
            const float q = PathTrapezoidDistanceSq(point, node->trapezoid);
            // Nothing can be nearer than 0, so the walk ends here.
            if (q == 0)
                return node->trapezoid;
            if (q < bestDist && q < BUFFER_SQ) {
                best = node->trapezoid;
                bestDist = q;
            }
            break;
        }
        case Y_NODE: {
            const float d = point.y - node->y;
            // A trapezoid in reach may lie across the line. With d = 30 both children are pushed,
            // with d = 60 only the one above, with d = -60 only the one below.
            if (d > BUFFER) {
                stack.push_back(node->child[0]);
            } else {
                stack.push_back(node->child[1]);
                if (d >= -BUFFER)
                    stack.push_back(node->child[0]);
            }
            break;
        }
        default: {
            const float a = point.y - node->y;
            const float b = point.x - node->x;
            const float len = node->dx * node->dx + node->dy * node->dy;
            // A segment of no length separates nothing: look on both sides.
            const float s = len > 0 ? (a * node->dx - b * node->dy) * MathFastRSqrt(len) : 0.0f;
            // s is the signed distance to the segment's line in map units, positive towards larger
            // x, so it compares with BUFFER directly.
            if (s > BUFFER) {
                stack.push_back(node->child[1]);
            } else {
                stack.push_back(node->child[0]);
                if (s >= -BUFFER)
                    stack.push_back(node->child[1]);
            }
            break;
        }
        }
    }
    return best;
}

PathTrapezoid* PathLocateGoal(PathState* path, const PathPoint& goal, PathPoint* out) {
    PathTrapezoid* t = FindTrapezoid(path, goal);
    if (t) {
        *out = goal;
        out->trapezoid = t;
        return t;
    }
    t = FindBufferTrapezoid(path, goal);
    *out = goal;
    // Null is stored too: on failure the caller gets the goal's own position with no trapezoid.
    out->trapezoid = t;
    if (!t)
        return nullptr;
    float tlx = t->topLeftX, trx = t->topRightX, blx = t->bottomLeftX, brx = t->bottomRightX;
    Candidate best = {goal.x, goal.y, HUGE_VALF};
    Horizontal(goal, tlx, trx, t->yTop, &best);
    Horizontal(goal, blx, brx, t->yBottom, &best);
    // Only the slanted sides are pulled in, by 0.01 at each end, so a goal beside the trapezoid
    // lands just within it. Ends closer than 0.02 stay put, as they would cross. For corners at x
    // = 0 and 50, y = 0 and 100, the goal (-10, 50) becomes (0.01, 50).
    if (trx - tlx >= 0.02f) {
        tlx += 0.01f;
        trx -= 0.01f;
    }
    if (brx - blx >= 0.02f) {
        blx += 0.01f;
        brx -= 0.01f;
    }
    General(goal, trx, t->yTop, brx, t->yBottom, &best);
    General(goal, tlx, t->yTop, blx, t->yBottom, &best);
    out->x = best.x;
    out->y = best.y;
    return t;
}
