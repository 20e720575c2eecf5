// Best-first search over the trapezoids of all path maps, through shared
// sides and open portals; the chain found is pulled tight by PathFind.
#include <cmath>

#include "engine/map/path/pathint.h"

namespace {

// 1 - 0.9 as a 32-bit float.
constexpr float GOAL_WEIGHT = 1.0f - 0.9f;

using IPath::PathNode;

struct Search {
    PathState* path;
    PathPoint goal;  // adjusted
    // Caps the cost up to the entry point, without the estimate; a step whose cost equals the
    // limit is dropped too.
    float limit;
};

float Clamp(float v, float l, float r) {
    return std::fmin(r, std::fmax(l, v));
}

// Pooled nodes still hold the values of an earlier search, so Open has to set every field again,
// closed included.
PathNode* TakeNode(PathState* path) {
    if (path->nodePool.empty())
        return new PathNode{};
    PathNode* n = path->nodePool.back();
    path->nodePool.pop_back();
    return n;
}

// Gives the point's trapezoid a node, or improves the one it has; nodeSlots holds one node per
// trapezoid. Priority is the negated total, so less is better: a node with f 120 gives way to f
// 110 (-110 against -120) and turns f 130 away.
void Open(Search& s, PathNode* parent, const PathPoint& point, float g, float f) {
    PathState* path = s.path;
    const float priority = -f;
    PathNode*& slot = path->nodeSlots[point.trapezoid->id];
    PathNode* n = slot;
    if (n) {
        if (priority < n->link.m_priority)
            return;
        // The node leaves the queue before its priority changes, since its place there depends on
        // the old value.
        path->openQueue.Remove(n);
    } else {
        n = TakeNode(path);
        slot = n;
        // Cleanup reaches the slots through this list alone; a node left off it would leak into
        // the next search.
        path->allocated.push_back(n);
    }
    n->closed = 0;
    n->cost = g;
    n->link.m_priority = priority;
    n->parent = parent;
    n->next = nullptr;
    n->entry = point;
    path->openQueue.Add(n);
}

// The cost is the parent's plus the straight distance between the two entry points: from (0, 0) at
// cost 10 to (30, 40) it is 60. The estimate is the distance from the goal to the nearer of the
// trapezoid's bottom and top edges.
void SearchStep(Search& s, PathNode* parent, const PathPoint& c) {
    const PathPoint& p = parent->entry;
    const PathPoint& g = s.goal;
    const PathTrapezoid* u = c.trapezoid;
    const float cost = parent->cost + MathFastSqrt((c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y));
    // Clamping the goal's x finds the nearest point of the edge: on an edge from 0 to 50, a goal
    // at x 80 is measured from 50.
    const float xb = std::fmax(u->bottomLeftX, std::fmin(g.x, u->bottomRightX));
    const float xt = std::fmax(u->topLeftX, std::fmin(g.x, u->topRightX));
    float h = std::fmin(MathFastSqrt((g.x - xb) * (g.x - xb) + (g.y - u->yBottom) * (g.y - u->yBottom)),
                        MathFastSqrt((g.x - xt) * (g.x - xt) + (g.y - u->yTop) * (g.y - u->yTop)));
    // Spanning the goal's height wins ties against equal totals; with the goal on an edge the
    // estimate even drops to -0.01.
    if (u->yBottom <= g.y && g.y <= u->yTop)
        h -= 0.01f;
    if (s.limit > cost)
        Open(s, parent, c, cost, cost + h);
}

float EdgeCrossX(float l, float r, float y, const PathPoint& p, const PathPoint& g) {
    const float t = p.y != g.y ? (y - p.y) * MathFastRecip(g.y - p.y) : -1.0f;
    if (t < 0)
        return 0.9f * Clamp(p.x, l, r) + GOAL_WEIGHT * Clamp(g.x, l, r);
    return Clamp(p.x + t * (g.x - p.x), l, r);
}

Coord2f PortalCross(Coord2f a, Coord2f b, const PathPoint& p, const PathPoint& g) {
    const Coord2f e = {b.x - a.x, b.y - a.y};
    const Coord2f pp = {p.x, p.y}, pg = {g.x - p.x, g.y - p.y};
    float t1, t2;
    // A crossing past b is pulled back to b; one before a, or none at all, falls through to the
    // blend of both projections.
    if (MathIntersectLines2(&pp, &pg, &a, &e, &t1, &t2) && t2 >= 0) {
        const float t = std::fmin(t2, 1.0f);
        return {a.x + t * e.x, a.y + t * e.y};
    }
    const float len = e.x * e.x + e.y * e.y;
    // Sides that share a single height give a portal without length, which has no reciprocal.
    if (len == 0)
        return a;
    const float r = MathFastRecip(len);
    const float tp = Clamp(((p.x - a.x) * e.x + (p.y - a.y) * e.y) * r, 0, 1);
    const float tg = Clamp(((g.x - a.x) * e.x + (g.y - a.y) * e.y) * r, 0, 1);
    const float t = 0.9f * tp + GOAL_WEIGHT * tg;
    return {a.x + t * e.x, a.y + t * e.y};
}

// A closed trapezoid keeps its first way in and is not opened again, even if a cheaper one turns
// up later.
bool Expandable(PathState* path, const PathTrapezoid* t) {
    const PathNode* n = path->nodeSlots[t->id];
    return !n || !n->closed;
}

void PortalStep(Search& s, PathNode* n, bool left) {
    const PathTrapezoid* t = n->entry.trapezoid;
    const PathMap& map = s.path->staticData->map[n->entry.map];
    const uint16_t index = left ? t->portalLeft : t->portalRight;
    if (index >= map.portalCount)
        return;
    const PathPortal& q = map.portals[index];
    if ((q.flags & PATH_PORTAL_FLAG_CLOSED) || !q.pair || (s.path->mapFlags[q.pairMap] & PATH_MAP_DISABLED))
        return;
    for (uint32_t i = 0; i < q.pair->trapezoidCount; i++) {
        PathTrapezoid* u = q.pair->trapezoids[i];
        if (!Expandable(s.path, u))
            continue;
        Coord2f top, bottom;
        // The passage is the overlap of the two facing sides, from the lower top to the higher
        // bottom: heights 0 to 10 against 4 to 20 leave 4 to 10. Going left, t's left side faces
        // u's right side.
        if (left) {
            top = t->yTop < u->yTop ? Coord2f{t->topLeftX, t->yTop} : Coord2f{u->topRightX, u->yTop};
            bottom = t->yBottom > u->yBottom ? Coord2f{t->bottomLeftX, t->yBottom} : Coord2f{u->bottomRightX, u->yBottom};
        } else {
            top = t->yTop < u->yTop ? Coord2f{t->topRightX, t->yTop} : Coord2f{u->topLeftX, u->yTop};
            bottom = t->yBottom > u->yBottom ? Coord2f{t->bottomRightX, t->yBottom} : Coord2f{u->bottomLeftX, u->yBottom};
        }
        if (bottom.y > top.y)
            continue;
        const Coord2f c = PortalCross(top, bottom, n->entry, s.goal);
        SearchStep(s, n, {c.x, c.y, q.pair->map, u});
    }
}

// Expects n to be closed already: Expandable then refuses its own trapezoid, so Open cannot
// overwrite the entry that p refers to.
void Expand(Search& s, PathNode* n) {
    const PathTrapezoid* t = n->entry.trapezoid;
    const PathPoint& p = n->entry;
    for (PathTrapezoid* u : t->above) {
        if (!u || !Expandable(s.path, u))
            continue;
        const float l = std::fmax(t->topLeftX, u->bottomLeftX), r = std::fmin(t->topRightX, u->bottomRightX);
        SearchStep(s, n, {EdgeCrossX(l, r, u->yBottom, p, s.goal), u->yBottom, p.map, u});
    }
    for (PathTrapezoid* u : t->below) {
        if (!u || !Expandable(s.path, u))
            continue;
        const float l = std::fmax(t->bottomLeftX, u->topLeftX), r = std::fmin(t->bottomRightX, u->topRightX);
        SearchStep(s, n, {EdgeCrossX(l, r, u->yTop, p, s.goal), u->yTop, p.map, u});
    }
    if (t->portalLeft != PATH_NO_PORTAL)
        PortalStep(s, n, true);
    if (t->portalRight != PATH_NO_PORTAL)
        PortalStep(s, n, false);
}

// Parents lead from the last node back to the start; this sets next the other way, so that the
// chain can be followed from the start's node.
void LinkChain(PathNode* last) {
    PathNode* next = nullptr;
    for (PathNode* n = last; n; n = n->parent) {
        n->next = next;
        next = n;
    }
}

// Empties only the slots this search filled, so the work grows with the nodes opened rather than
// with the map. It has to come after PathFind, which still needs the chain.
void Cleanup(PathState* path) {
    path->openQueue.Clear();
    for (PathNode* n : path->allocated) {
        path->nodeSlots[n->entry.trapezoid->id] = nullptr;
        path->openQueue.Remove(n);
        path->nodePool.push_back(n);
    }
    path->allocated.clear();
}

}  // namespace

void PathSearch(PathState* path, const PathPoint& start, const PathPoint& goal, float limit, uint32_t maxCount,
                uint32_t* count, PathPoint* points) {
    ASSERTMSG(maxCount, "maxCount");
    *count = 0;
    // This return and the two below come before the first Open, so they have nothing to clean up.
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(goal.x) || !std::isfinite(goal.y))
        return;
    PathTrapezoid* s = FindBufferTrapezoid(path, start);
    if (!s)
        return;
    Search search{path, {}, limit};
    PathTrapezoid* g = PathLocateGoal(path, goal, &search.goal);
    if (s == g) {
        points[0] = search.goal;
        *count = 1;
        return;
    }
    PathPoint from = start;
    from.trapezoid = s;
    Open(search, nullptr, from, 0, 0);
    PathTrapezoid* nearest = nullptr;
    uint32_t nearestMap = 0;
    float nearestDist = HUGE_VALF;
    bool done = false;
    while (PathNode* n = path->openQueue.Dequeue()) {
        n->closed = 1;
        PathTrapezoid* t = n->entry.trapezoid;
        if (t == g) {
            LinkChain(n);
            PathFind(path, from, search.goal, maxCount, count, points);
            done = true;
            break;
        }
        const float d = PathTrapezoidDistanceSq(search.goal, t);
        if (d < nearestDist) {
            nearestDist = d;
            nearest = t;
            nearestMap = n->entry.map;
        }
        Expand(search, n);
    }
    if (!done) {
        // The queue ran dry without reaching g, but the goal may still lie inside a trapezoid that
        // was reached, such as one of another path map. The route then ends there, on that
        // trapezoid's map. Its node is still in its slot, as slots are emptied only by Cleanup.
        if (nearest && PathPointInTrapezoid(search.goal, nearest)) {
            LinkChain(path->nodeSlots[nearest->id]);
            const PathPoint to = {search.goal.x, search.goal.y, nearestMap, nearest};
            PathFind(path, from, to, maxCount, count, points);
        } else {
            // Otherwise walk straight towards the goal as the caller gave it, not the adjusted
            // one; if it equals the start there is no direction and the count stays 0.
            Coord2f d = {goal.x - start.x, goal.y - start.y};
            const float lenSq = d.x * d.x + d.y * d.y;
            if (lenSq > 0) {
                const float r = MathFastRSqrt(lenSq);
                d = {d.x * r, d.y * r};
                PathDirWalk(path, start, d, limit, 1, maxCount, count, points);
            }
        }
    }
    Cleanup(path);
}
