// Walking along a direction over the path maps: straight through trapezoids
// and portals, then stopping at a wall or sliding along it.
#include <bit>
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/path/pathint.h"

namespace {

// Edges are numbered clockwise with y growing upwards: 0 top, 1 right, 2 bottom, 3 left. OPPOSITE,
// NEXT_EDGE, LoadEdges and the barrier directions depend on this numbering, so none of them can
// change alone.
constexpr uint32_t EDGES = 4;
constexpr uint32_t EDGE_NONE = 4;
// Caps portal and neighbour crossings in one straight run, steps in one slide, zero-length
// barriers in a row, and rounds of slide and run in Walk. Each loop has its own counter, and going
// over the cap fails the whole walk.
constexpr uint32_t LOOP_LIMIT = 500;
constexpr uint32_t BARRIER_LIMIT = 20;
// Leaving by one edge means entering the next trapezoid by the opposite one; ChooseExit uses this
// to avoid going straight back out.
const uint32_t OPPOSITE[4] = {2, 3, 0, 1};
// The edge to try after one, by side.
const uint32_t NEXT_EDGE[2][4] = {{3, 0, 1, 2}, {1, 2, 3, 0}};

// A stretch of wall from a to b, with d = b - a. The ends run clockwise round the trapezoid: left
// to right on top, down the right side, right to left on the bottom, up the left side. The
// walkable inside is therefore to the right of d, which the turn test in Slide relies on.
struct Barrier {
    // 0 when the walker follows the wall from a to b, 1 when it goes from b to a. NextBarrier
    // passes it on unchanged, so a slide keeps going round in the same sense.
    uint32_t side;
    Coord2f a, b, d;
    uint32_t edge;
    uint32_t map;
    PathTrapezoid* trapezoid;
};

struct Span {
    float left, right;
};

bool Near(float a, float b) {
    return std::fabs(a - b) <= 0.01f;
}

// Walks a point over the trapezoids until its distance is used up. StraightRun repeats ChooseExit,
// MoveTo and Cross until the distance ends or Cross leaves a wall in m_barrier; Slide then follows
// that wall, asking NextBarrier for each following stretch, and hands back to StraightRun when the
// direction points into free space. The position is m_cur with m_map and m_trapezoid, and these
// must change together. ChooseExit reads cached edges, so LoadEdges has to run after a trapezoid
// change and before the next straight run.
class PathDir {
public:
    PathDir(PathState* path, const PathPoint& start, uint32_t maxCount, PathPoint* out)
        : m_path(path), m_begin(out), m_end(out), m_limit(out + maxCount), m_start(start) {}

    bool Walk(const Coord2f& direction, float distance, uint32_t mode);
    uint32_t Count() const { return (uint32_t)(m_end - m_begin); }

private:
    PathState* m_path;
    PathPoint* m_begin;
    PathPoint* m_end;
    PathPoint* m_limit;
    PathPoint m_start;
    Barrier m_barrier = {};
    // Distance still to travel. It is set to exactly 0 when used up or when the walk must stop, so
    // the comparisons with 0 are a dependable end signal.
    float m_remaining = 0;
    Coord2f m_dir = {0, 0};
    Coord2f m_edgeStart[EDGES] = {};
    Coord2f m_edgeVec[EDGES] = {};
    // The edge by which the last trapezoid was left, or EDGE_NONE at the start of a straight run,
    // when no edge may be ruled out.
    uint32_t m_lastLeft = EDGE_NONE;
    uint32_t m_map = 0;
    Coord2f m_cur = {0, 0};
    PathTrapezoid* m_trapezoid = nullptr;

    void LogLimit(uint32_t limit);
    void Append();
    void LoadEdges();
    bool Disabled(uint32_t map) const { return m_path->mapFlags[map] & PATH_MAP_DISABLED; }
    bool StraightRun(bool* wall);
    bool ChooseExit(float* t, uint32_t* edge);
    void MoveTo(uint32_t edge, float t);
    bool Cross(uint32_t edge, bool* wall);
    void SetWall(uint32_t edge, Coord2f a, Coord2f b);
    Barrier MakeBarrier(uint32_t edge, Coord2f a, Coord2f b, uint32_t side) const;
    bool Slide();
    bool NextBarrier(const Barrier& cur, Barrier* next);
    Span Overlap(const PathTrapezoid* t, const PathTrapezoid* n, bool top) const;
};

void PathDir::LogLimit(uint32_t limit) {
    // One flag shared by all walkers, so only the first limit hit is logged. Playback returns
    // before setting it and does not use up that one message.
    static bool s_logged = false;
    if (s_logged || PathHookPlayback())
        return;
    s_logged = true;
    // The coordinates go out as raw float bits, so the failing walk can be repeated with exactly
    // the same values.
    LogMsg(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", (int)PathHookMapId(),
           std::bit_cast<uint32_t>(m_start.x), std::bit_cast<uint32_t>(m_start.y), (int)m_start.map,
           std::bit_cast<uint32_t>(m_dir.x), std::bit_cast<uint32_t>(m_dir.y), (int)limit);
}

void PathDir::Append() {
    const PathPoint p = {m_cur.x, m_cur.y, m_map, m_trapezoid};
    // Points at the same position are merged. If the map differs, the later point replaces the
    // earlier one, so a portal crossed right at a recorded point leaves just the entry on the new
    // map.
    if (m_end > m_begin && m_end[-1].x == p.x && m_end[-1].y == p.y) {
        if (m_end[-1].map != p.map)
            m_end[-1] = p;
        return;
    }
    // Once the buffer is full, further points are dropped while the walk goes on.
    if (m_end < m_limit)
        *m_end++ = p;
}

void PathDir::LoadEdges() {
    const PathTrapezoid* t = m_trapezoid;
    const Coord2f tl = {t->topLeftX, t->yTop}, tr = {t->topRightX, t->yTop};
    const Coord2f br = {t->bottomRightX, t->yBottom}, bl = {t->bottomLeftX, t->yBottom};
    // The first corner is repeated at the end so that edge 3 closes the outline from bottom left
    // to top left.
    const Coord2f corners[5] = {tl, tr, br, bl, tl};
    for (uint32_t e = 0; e < EDGES; e++) {
        m_edgeStart[e] = corners[e];
        m_edgeVec[e] = {corners[e + 1].x - corners[e].x, corners[e + 1].y - corners[e].y};
    }
}

// Intersects the walking line with the edges it could leave by. s is the position along the edge,
// 0 to 1 between its corners, and t the distance along m_dir. The shape is convex, so the valid
// hit with the largest t is the exit; smaller ones lie behind or at the point.
bool PathDir::ChooseExit(float* tOut, uint32_t* edgeOut) {
    // A direction going up cannot leave through the bottom, nor one going down through the top.
    // Walk ensures that m_dir.y is not 0.
    const uint32_t candidates[3] = {m_dir.y > 0 ? 0u : 2u, 3u, 1u};
    const uint32_t skip = m_lastLeft == EDGE_NONE ? EDGE_NONE : OPPOSITE[m_lastLeft];
    float s[3] = {}, t[3] = {};
    bool hit[3] = {};
    float best = -HUGE_VALF;
    uint32_t tied[3];
    uint32_t count = 0;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t e = candidates[i];
        if (e == skip)
            continue;
        hit[i] = MathIntersectLines2(&m_edgeStart[e], &m_edgeVec[e], &m_cur, &m_dir, &s[i], &t[i]);
        if (!hit[i] || s[i] < -0.001f || s[i] > 1.001f)
            continue;
        // Hits within 0.01 of the best count as a tie, which happens where two edges meet in a
        // corner. With t = 5.000 and then 5.004, both edges are kept.
        if (t[i] > best + 0.01f) {
            best = t[i];
            tied[0] = e;
            count = 1;
        } else if (t[i] >= best - 0.01f) {
            tied[count++] = e;
        }
    }
    uint32_t edge = EDGE_NONE;
    float tBest = best;
    // Rounding can make the line miss all edges narrowly. The edge missed by least is taken: with
    // s = 1.2 on one and s = -0.05 on another, the overshoots are 0.2 and 0.05 and the second
    // wins. MoveTo then clamps the point onto it.
    if (count == 0) {
        float least = HUGE_VALF;
        for (uint32_t i = 0; i < 3; i++) {
            if (candidates[i] == skip || !hit[i])
                continue;
            const float o = s[i] < -0.001f ? -s[i] : s[i] > 1.001f ? s[i] - 1 : 0;
            if (o < least) {
                least = o;
                edge = candidates[i];
                tBest = t[i];
            }
        }
    } else if (count == 1) {
        edge = tied[0];
    } else {
        // Through a corner: the edge that leads on most along the direction.
        const PathTrapezoid* tr = m_trapezoid;
        const bool bottom = std::fabs(m_cur.y - tr->yBottom) <= std::fabs(m_cur.y - tr->yTop);
        const float lx = bottom ? tr->bottomLeftX : tr->topLeftX, rx = bottom ? tr->bottomRightX : tr->topRightX;
        const Coord2f corner = {std::fabs(m_cur.x - lx) < std::fabs(m_cur.x - rx) ? lx : rx,
                                bottom ? tr->yBottom : tr->yTop};
        float bestScore = -HUGE_VALF;
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t e = tied[i];
            // The sides of a trapezoid without height have no usable slope, so they drop out; if
            // nothing else is tied, the choice fails.
            if ((e == 1 || e == 3) && tr->yTop == tr->yBottom)
                continue;
            // The edge vector is turned to point away from the corner, so the score is the cosine
            // between the edge and the walking direction. An edge of no length scores 0 and still
            // beats one that leads backwards.
            Coord2f v = m_edgeVec[e];
            if (!(Near(m_edgeStart[e].x, corner.x) && Near(m_edgeStart[e].y, corner.y)))
                v = {-v.x, -v.y};
            const float len = v.x * v.x + v.y * v.y;
            const float score = len > 0 ? (v.x * m_dir.x + v.y * m_dir.y) * MathFastRSqrt(len) : 0.0f;
            if (score > bestScore) {
                bestScore = score;
                edge = e;
            }
        }
    }
    if (edge == EDGE_NONE)
        return false;
    m_lastLeft = edge;
    *tOut = tBest;
    *edgeOut = edge;
    return true;
}

// Moves to the exit point on the edge, or only part of the way if the distance runs out first.
// From (1, 7) along (0.6, 0.8) with t = 3.75 the exit is (3.25, 10); with 2 remaining the walker
// stops at (2.2, 8.6).
void PathDir::MoveTo(uint32_t edge, float t) {
    const PathTrapezoid* tr = m_trapezoid;
    Coord2f e = {m_cur.x + t * m_dir.x, m_cur.y + t * m_dir.y};
    bool clamped = false;
    if (edge == 0 || edge == 2) {
        const float lx = edge == 0 ? tr->topLeftX : tr->bottomLeftX;
        const float rx = edge == 0 ? tr->topRightX : tr->bottomRightX;
        const float x = std::fmin(rx, std::fmax(lx, e.x));
        clamped = x != e.x;
        // y is set to the edge's own value rather than the computed one, so rounding errors do not
        // build up over many crossings.
        e = {x, edge == 0 ? tr->yTop : tr->yBottom};
    } else {
        const Coord2f top = {edge == 1 ? tr->topRightX : tr->topLeftX, tr->yTop};
        const Coord2f bottom = {edge == 1 ? tr->bottomRightX : tr->bottomLeftX, tr->yBottom};
        if (e.y > tr->yTop) {
            e = top;
            clamped = true;
        } else if (e.y < tr->yBottom) {
            e = bottom;
            clamped = true;
        }
    }
    // A slightly negative t comes from standing on the edge already and must not add to the
    // remaining distance. After clamping, t no longer matches the point, so the real distance is
    // measured.
    float travel = t < 0 ? 0.0f : t;
    if (clamped)
        travel = std::sqrt((e.x - m_cur.x) * (e.x - m_cur.x) + (e.y - m_cur.y) * (e.y - m_cur.y));
    if (travel > m_remaining) {
        m_cur.x += m_dir.x * m_remaining;
        m_cur.y += m_dir.y * m_remaining;
        m_remaining = 0;
    } else {
        m_cur = e;
        m_remaining -= travel;
    }
}

Barrier PathDir::MakeBarrier(uint32_t edge, Coord2f a, Coord2f b, uint32_t side) const {
    Barrier w = {side, a, b, {b.x - a.x, b.y - a.y}, edge, m_map, m_trapezoid};
    return w;
}

void PathDir::SetWall(uint32_t edge, Coord2f a, Coord2f b) {
    m_barrier = MakeBarrier(edge, a, b, 0);
    Coord2f n = m_barrier.d;
    MathNormalize2(&n);
    // The wall is followed towards the end that agrees with the walking direction. A direction
    // exactly at right angles gives side 1.
    m_barrier.side = n.x * m_dir.x + n.y * m_dir.y > 0 ? 0 : 1;
}

// Returns the x range shared by the touching edges of t and its neighbour n. Edges that should
// touch but lie 0.01 or more apart in y are only logged; the range is returned all the same.
Span PathDir::Overlap(const PathTrapezoid* t, const PathTrapezoid* n, bool top) const {
    const float ty = top ? t->yTop : t->yBottom, ny = top ? n->yBottom : n->yTop;
    if (std::fabs(ty - ny) >= 0.01f && !PathHookPlayback())
        LogMsg(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", (int)PathHookMapId(),
               std::bit_cast<uint32_t>(m_start.x), std::bit_cast<uint32_t>(m_start.y), (int)m_start.map,
               std::bit_cast<uint32_t>(m_dir.x), std::bit_cast<uint32_t>(m_dir.y));
    if (top)
        return {std::fmax(t->topLeftX, n->bottomLeftX), std::fmin(t->topRightX, n->bottomRightX)};
    return {std::fmax(t->bottomLeftX, n->topLeftX), std::fmin(t->bottomRightX, n->topRightX)};
}

// Into a neighbour, a paired trapezoid, or a wall.
bool PathDir::Cross(uint32_t edge, bool* wall) {
    PathTrapezoid* t = m_trapezoid;
    const float x = m_cur.x;
    *wall = false;
    PathTrapezoid* into = nullptr;
    if (edge == 0 || edge == 2) {
        const bool top = edge == 0;
        PathTrapezoid* const* n = top ? t->above : t->below;
        const float y = top ? t->yTop : t->yBottom;
        const Coord2f left = {top ? t->topLeftX : t->bottomLeftX, y};
        const Coord2f right = {top ? t->topRightX : t->bottomRightX, y};
        // Walls run left to right on top, right to left on the bottom.
        auto wallOf = [&](Coord2f l, Coord2f r) {
            if (top)
                SetWall(0, l, r);
            else
                SetWall(2, r, l);
            *wall = true;
        };
        if (!n[0] && !n[1]) {
            wallOf(left, right);
        } else if (n[0] && n[1]) {
            // n[0] is taken as the left neighbour and n[1] as the right one, and what they leave
            // uncovered is wall. On an edge from 0 to 10 with neighbours over 0 to 4 and 6 to 10,
            // x = 3 enters n[0], x = 5 hits the wall from 4 to 6, and x = 6 enters n[1]. Where
            // both meet exactly at x, the horizontal direction decides.
            const Span o0 = Overlap(t, n[0], top), o1 = Overlap(t, n[1], top);
            if (x < o0.left)
                wallOf(left, {o0.left, y});
            else if (x > o1.right)
                wallOf({o1.right, y}, right);
            else if (x == o0.right && x == o1.left)
                into = m_dir.x > 0 ? n[1] : n[0];
            else if (x <= o0.right)
                into = n[0];
            else if (x >= o1.left)
                into = n[1];
            else
                wallOf({o0.right, y}, {o1.left, y});
        } else {
            PathTrapezoid* only = n[0] ? n[0] : n[1];
            const Span o = Overlap(t, only, top);
            if (x < o.left)
                wallOf(left, {o.left, y});
            else if (x <= o.right)
                into = only;
            else
                wallOf({o.right, y}, right);
        }
        if (into) {
            m_trapezoid = into;
            LoadEdges();
        }
        return true;
    }
    const bool leftSide = edge == 3;
    const uint16_t index = leftSide ? t->portalLeft : t->portalRight;
    const PathMap& map = m_path->staticData->map[m_map];
    // A portal without a pair, or one leading to a disabled map, acts as a wall.
    if (index != PATH_NO_PORTAL && index < map.portalCount && map.portals[index].pair &&
        !Disabled(map.portals[index].pairMap)) {
        const PathPortal* pair = map.portals[index].pair;
        for (uint32_t i = 0; i < pair->trapezoidCount; i++) {
            PathTrapezoid* u = pair->trapezoids[i];
            // The side of u that faces this trapezoid.
            const Coord2f top = {leftSide ? u->topRightX : u->topLeftX, u->yTop};
            const Coord2f bottom = {leftSide ? u->bottomRightX : u->bottomLeftX, u->yBottom};
            const Coord2f v = {bottom.x - top.x, bottom.y - top.y};
            const float len = v.x * v.x + v.y * v.y;
            // A side of no length would divide by zero below.
            if (len <= 0)
                continue;
            // Projects the point onto the facing side; 0 is its top and 1 its bottom. The first
            // trapezoid that covers the point within 1% of its side length is entered.
            const float s = ((m_cur.x - top.x) * v.x + (m_cur.y - top.y) * v.y) / len;
            if (s >= -0.01f && s <= 1.01f) {
                // The map and trapezoid are set before Append so that the recorded point belongs
                // to the map being entered.
                m_map = pair->map;
                m_trapezoid = u;
                Append();
                LoadEdges();
                return true;
            }
        }
    }
    if (leftSide)
        SetWall(3, {t->bottomLeftX, t->yBottom}, {t->topLeftX, t->yTop});
    else
        SetWall(1, {t->topRightX, t->yTop}, {t->bottomRightX, t->yBottom});
    *wall = true;
    return true;
}

// Returns true when the distance is used up or a wall is met, with *wall telling which. Plain
// neighbour crossings record no point; portals, walls and the end do.
bool PathDir::StraightRun(bool* wall) {
    m_lastLeft = EDGE_NONE;
    *wall = false;
    for (uint32_t crossings = 0;;) {
        float t;
        uint32_t edge;
        if (!ChooseExit(&t, &edge))
            return false;
        MoveTo(edge, t);
        if (m_remaining == 0) {
            const MathRect r = PathHookRect();
            // An end point more than 1024 outside the hook rectangle is not recorded, yet the run
            // still succeeds.
            if (m_cur.x >= r.x0 - 1024 && m_cur.x < r.x1 + 1024 && m_cur.y >= r.y0 - 1024 && m_cur.y < r.y1 + 1024)
                Append();
            return true;
        }
        if (!Cross(edge, wall))
            return false;
        if (*wall) {
            Append();
            return true;
        }
        if (++crossings > LOOP_LIMIT) {
            LogLimit(LOOP_LIMIT);
            return false;
        }
    }
}

// Finds the wall that continues from the end of cur, by turning around m_cur through the
// trapezoids that touch it. It works on its own copies of trapezoid and map, so the walker does
// not move until Slide accepts the result. m_cur must already be at the end of cur.
bool PathDir::NextBarrier(const Barrier& cur, Barrier* next) {
    PathTrapezoid* t = cur.trapezoid;
    uint32_t map = cur.map;
    const uint32_t side = cur.side;
    const float x = m_cur.x;
    uint32_t edge;
    // A top that is a single point with no neighbour offers nothing to follow, so the search goes
    // straight to the opposite side. longBottom does the same below.
    auto longTop = [](const PathTrapezoid* tr) { return tr->above[0] || tr->above[1] || tr->topRightX > tr->topLeftX; };
    auto longBottom = [](const PathTrapezoid* tr) {
        return tr->below[0] || tr->below[1] || tr->bottomRightX > tr->bottomLeftX;
    };
    switch (cur.edge) {
    case 0:
        edge = side == 0 ? 1 : 3;
        break;
    case 2:
        edge = side == 0 ? 3 : 1;
        break;
    case 1:
        edge = side == 1 ? (longTop(t) ? 0 : 3) : (longBottom(t) ? 2 : 3);
        break;
    default:
        edge = side == 0 ? (longTop(t) ? 0 : 1) : (longBottom(t) ? 2 : 1);
        break;
    }
    auto found = [&](uint32_t e, Coord2f a, Coord2f b) {
        *next = {side, a, b, {b.x - a.x, b.y - a.y}, e, map, t};
        return true;
    };
    for (uint32_t attempt = 0; attempt <= BARRIER_LIMIT; attempt++) {
        if (edge == 0 || edge == 2) {
            const bool top = edge == 0;
            PathTrapezoid* const* n = top ? t->above : t->below;
            const float y = top ? t->yTop : t->yBottom;
            const Coord2f left = {top ? t->topLeftX : t->bottomLeftX, y};
            const Coord2f right = {top ? t->topRightX : t->bottomRightX, y};
            // On the bottom the sides swap roles: the edge runs right to left.
            const uint32_t towardsLeft = top ? 1 : 0;
            auto seg = [&](Coord2f l, Coord2f r) { return top ? found(0, l, r) : found(2, r, l); };
            PathTrapezoid* n0 = n[0] ? n[0] : n[1];
            PathTrapezoid* n1 = n[0] && n[1] ? n[1] : n0;
            if (!n0)
                return seg(left, right);
            const Span o0 = Overlap(t, n0, top), o1 = Overlap(t, n1, top);
            PathTrapezoid* into;
            // At an exact boundary the direction of travel decides. On a top edge from 0 to 10
            // whose only neighbour covers 4 to 10, x = 4 with side 1 yields the wall from 0 to 4,
            // while side 0 goes up into the neighbour.
            if (o0.left > x || (o0.left == x && side == towardsLeft && left.x < o0.left))
                return seg(left, {o0.left, y});
            if (o1.right < x || (o1.right == x && side != towardsLeft && o1.right < right.x))
                return seg({o1.right, y}, right);
            if (n0 == n1)
                into = n0;
            else if (x < o0.right || (x == o0.right && side == towardsLeft))
                into = n0;
            else if (o1.left >= x && (x != o1.left || side == towardsLeft))
                return seg({o0.right, y}, {o1.left, y});
            else
                into = n1;
            t = into;
            edge = NEXT_EDGE[side][edge];
            continue;
        }
        // A side: at one of its corners it may lead on through a portal.
        const bool rightSide = edge == 1;
        const Coord2f topEnd = {rightSide ? t->topRightX : t->topLeftX, t->yTop};
        const Coord2f bottomEnd = {rightSide ? t->bottomRightX : t->bottomLeftX, t->yBottom};
        const bool atCorner =
            (Near(m_cur.x, topEnd.x) && Near(m_cur.y, topEnd.y)) || (Near(m_cur.x, bottomEnd.x) && Near(m_cur.y, bottomEnd.y));
        if (!atCorner) {
            edge = NEXT_EDGE[side][edge];
            continue;
        }
        const PathMap& pm = m_path->staticData->map[map];
        const uint16_t index = rightSide ? t->portalRight : t->portalLeft;
        if (index != PATH_NO_PORTAL && index < pm.portalCount && pm.portals[index].pair &&
            !Disabled(pm.portals[index].pairMap)) {
            const PathPortal* pair = pm.portals[index].pair;
            // This side value means the wall is being followed upwards. A trapezoid whose bottom
            // is exactly at the point is then only a second choice, used if none reaches lower;
            // heading down, it is taken at once.
            const uint32_t equalSide = rightSide ? 1 : 0;
            PathTrapezoid* pick = nullptr;
            PathTrapezoid* remembered = nullptr;
            for (uint32_t i = 0; i < pair->trapezoidCount && !pick; i++) {
                PathTrapezoid* u = pair->trapezoids[i];
                if (side == equalSide && u->yBottom == m_cur.y)
                    remembered = u;
                else if (u->yBottom <= m_cur.y)
                    pick = u;
            }
            if (!pick)
                pick = remembered;
            if (pick) {
                t = pick;
                map = pair->map;
                // The edge number stays, so the same side of the new trapezoid is tested first. If
                // the point is not at one of its corners, NEXT_EDGE moves on, for side 0 from the
                // right side to the top.
                continue;
            }
        }
        return rightSide ? found(1, topEnd, bottomEnd) : found(3, bottomEnd, topEnd);
    }
    LogLimit(BARRIER_LIMIT);
    return false;
}

// Follows m_barrier until the distance ends, the direction leads away from the wall, or the next
// wall blocks it. Returns true in these cases; m_remaining shows whether there is any distance
// left for another straight run.
bool PathDir::Slide() {
    for (uint32_t steps = 0;; steps++) {
        if (steps > LOOP_LIMIT) {
            LogLimit(LOOP_LIMIT);
            return false;
        }
        Barrier& w = m_barrier;
        // Advance along the barrier towards its far end.
        const Coord2f target = w.side == 0 ? w.b : w.a;
        if (w.edge == 0 || w.edge == 2) {
            const float gap = std::fabs(target.x - m_cur.x);
            if (gap <= m_remaining) {
                m_cur.x = target.x;
                m_remaining -= gap;
            } else {
                m_cur.x += target.x > m_cur.x ? m_remaining : -m_remaining;
                m_remaining = 0;
            }
        } else {
            const float dx = target.x - m_cur.x, dy = target.y - m_cur.y;
            const float gap = std::sqrt(dx * dx + dy * dy);
            if (gap <= m_remaining) {
                m_cur = target;
                m_remaining -= gap;
            } else {
                // gap is greater than m_remaining here and so above 0, which makes the division
                // valid.
                m_cur.x += dx / gap * m_remaining;
                m_cur.y += dy / gap * m_remaining;
                m_remaining = 0;
            }
        }
        if (m_remaining == 0) {
            Append();
            return true;
        }
        Barrier next;
        if (!NextBarrier(w, &next))
            return false;
        for (uint32_t degenerate = 0; next.d.x == 0 && next.d.y == 0; degenerate++) {
            if (!next.trapezoid) {
                Append();
                m_remaining = 0;
                return true;
            }
            if (degenerate >= LOOP_LIMIT) {
                LogLimit(LOOP_LIMIT);
                return false;
            }
            // The copy keeps input and output apart, since NextBarrier writes to next while it
            // reads the current barrier.
            const Barrier cur = next;
            if (!NextBarrier(cur, &next))
                return false;
        }
        const float lenSq = next.d.x * next.d.x + next.d.y * next.d.y;
        bool leave = false, stop = false;
        // Walls shorter than 0.01 are followed without judging their direction, which rounding
        // would make unreliable.
        if (lenSq >= 0.0001f) {
            const float len = std::sqrt(lenSq);
            const Coord2f u = {next.d.x / len, next.d.y / len};
            // Negative r means the direction points to the right of the wall vector, into the
            // open. Under a top wall u = (1, 0), r is simply m_dir.y, so a direction going down
            // leaves it.
            const float r = m_dir.y * u.x - m_dir.x * u.y;
            // g is how far the direction agrees with following the next wall. Sliding right along
            // a top with direction (0.6, 0.8) into a right side u = (0, -1) gives r = 0.6 and g =
            // -0.8, so the walker stops in the corner.
            float g = m_dir.x * u.x + m_dir.y * u.y;
            if (next.side == 1)
                g = -g;
            if (r < 0)
                leave = true;
            else if (g < 0)
                stop = true;
            else if (next.map != w.map)
                leave = true;
        }
        if (leave || stop) {
            m_map = next.map;
            m_trapezoid = next.trapezoid;
            Append();
            // A blocked walker gives up its remaining distance, which ends the loop in Walk.
            // Otherwise the edges are loaded for the straight run that follows.
            if (stop)
                m_remaining = 0;
            else
                LoadEdges();
            return true;
        }
        // The walker goes with the barrier even where it runs straight on, so
        // the end point names the trapezoid it lies in.
        const float turn = w.d.x * next.d.y - w.d.y * next.d.x;
        m_map = next.map;
        m_trapezoid = next.trapezoid;
        // Only bends are recorded, so collinear wall stretches yield a single segment.
        if (turn != 0)
            Append();
        // w refers to m_barrier, so this must come after the last use of the old wall.
        m_barrier = next;
    }
}

// Distances are measured in multiples of the direction vector, so it is expected to have unit
// length. The start point is not recorded by itself.
bool PathDir::Walk(const Coord2f& direction, float distance, uint32_t mode) {
    PathPoint located;
    m_trapezoid = PathLocateGoal(m_path, m_start, &located);
    if (!m_trapezoid)
        return false;
    m_cur = {located.x, located.y};
    m_map = located.map;
    const float nearOne = std::bit_cast<float>(0x3F7FFFEFu);
    m_dir = direction;
    // Directions nearly parallel to an axis are tilted by 0.001. This keeps m_dir.y away from 0,
    // so the line always crosses the horizontal edges: (1, 0) becomes just under 1 in x and 0.001
    // in y.
    if (std::fabs(m_dir.y) < 0.001f)
        m_dir = {m_dir.x <= 0 ? -nearOne : nearOne, 0.001f};
    else if (std::fabs(m_dir.x) < 0.001f)
        m_dir = {0.001f, m_dir.y <= 0 ? -nearOne : nearOne};
    m_remaining = distance;
    LoadEdges();
    bool wall;
    if (!StraightRun(&wall))
        return false;
    // Mode 1 ends at the first wall; other modes slide along it.
    if (mode == 1)
        return true;
    const PathTrapezoid* slideStart = nullptr;
    for (uint32_t runs = 0; m_remaining != 0 && wall;) {
        // If the straight run after a slide ends in the trapezoid where that slide began, no
        // progress is being made. The walk ends successfully with the points found so far.
        if (m_trapezoid == slideStart)
            break;
        slideStart = m_trapezoid;
        if (!Slide())
            return false;
        if (m_remaining == 0)
            break;
        if (++runs > LOOP_LIMIT) {
            LogLimit(LOOP_LIMIT);
            return false;
        }
        if (!StraightRun(&wall))
            return false;
    }
    return true;
}

}  // namespace

// The count is cleared first and set only on success, so a rejected or failed walk reports no
// points even if some were already written to the array.
void PathDirWalk(PathState* path, const PathPoint& start, const Coord2f& direction, float distance, uint32_t mode,
                 uint32_t maxCount, uint32_t* count, PathPoint* points) {
    *count = 0;
    // Written as a negated comparison so that a NaN distance is refused along with negative ones.
    if (!path || maxCount == 0 || !(distance >= 0) || !std::isfinite(start.x) ||
        !std::isfinite(start.y) || !std::isfinite(direction.x) || !std::isfinite(direction.y))
        return;
    PathDir walker(path, start, maxCount, points);
    if (walker.Walk(direction, distance, mode))
        *count = walker.Count();
}
