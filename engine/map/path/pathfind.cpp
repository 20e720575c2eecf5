// Pulls the chain of trapezoids found by the search tight into the points a
// walker follows: a funnel through the shared sides and portals.
#include <bit>
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/path/pathint.h"

namespace {

// Caps the passes of the loop in Run, not the points. A turn at a corner can send the walk back to
// an earlier trapezoid, so passes may outnumber the chain; at the cap the points output so far are
// kept.
constexpr uint32_t STEP_LIMIT = 3000;

// A corner the path may turn at. The trapezoid is the one entered across the shared side, so the
// walk can resume there, and mark is how many crossings were pending when the corner was recorded.
struct Side {
    float x, y;
    uint32_t map;
    PathTrapezoid* trapezoid;
    uint32_t mark;
};

// Run walks the node chain and hands the shared sides to Step, which narrows the wedge seen from
// the apex. When its sides cross, Restart outputs a corner and makes it the new apex. At the goal,
// Finish outputs the goal, or turns at one more corner and sends Run back to walking.
class Funnel {
public:
    Funnel(PathState* path, const PathPoint& start, const PathPoint& goal, uint32_t maxCount, PathPoint* out)
        : m_path(path), m_start(start), m_goal(goal), m_begin(out), m_end(out), m_limit(out + maxCount) {}

    void Run();
    uint32_t Count() const { return (uint32_t)(m_end - m_begin); }

private:
    PathState* m_path;
    Side m_left = {}, m_right = {}, m_apex = {};
    // Directions from the apex. A zero vector means the funnel is open on that side: PathCross
    // then gives 0, so Step accepts whatever comes next.
    Coord2f m_leftDir = {0, 0}, m_rightDir = {0, 0};
    uint32_t m_map = 0;
    float m_lastX = HUGE_VALF, m_lastY = HUGE_VALF;
    uint32_t m_lastMap = PATH_NO_INDEX;
    PathPoint m_start, m_goal;
    PathPoint* m_begin;
    PathPoint* m_end;
    PathPoint* m_limit;
    IPath::PathNode* m_f = nullptr;

    IPath::PathNode* NodeOf(const PathTrapezoid* t) const { return m_path->nodeSlots[t->id]; }
    void Output(float x, float y, uint32_t map, PathTrapezoid* t);
    void Emit(const Side& q);
    void Step(Coord2f lp, Coord2f rp, PathTrapezoid* o);
    void Restart(const Side& cl, const Side& cr);
    bool Finish();
    const PathPortal* PairOf(uint32_t map, uint16_t index) const;
};

bool IsZero(Coord2f v) {
    return v.x == 0 && v.y == 0;
}

bool Contains(const PathPortal* p, const PathTrapezoid* t) {
    for (uint32_t i = 0; p && i < p->trapezoidCount; i++)
        if (p->trapezoids[i] == t)
            return true;
    return false;
}

}  // namespace

// Cross product with a dead zone, so nearly parallel directions count as equal. Between 0.01 and 1
// the sine of the angle decides: (100, 0) and (100, 0.005) give 0.5, but the sine is about
// 0.00005, so the result is 0.
float PathCross(Coord2f a, Coord2f b) {
    if (IsZero(a) || IsZero(b))
        return 0;
    const float c = a.x * b.y - b.x * a.y;
    if (c > -0.01f && c < 0.01f)
        return 0;
    if (c <= -1 || c >= 1)
        return c;
    const float la = std::sqrt(a.x * a.x + a.y * a.y), lb = std::sqrt(b.x * b.x + b.y * b.y);
    const float n = (a.x / la) * (b.y / lb) - (b.x / lb) * (a.y / la);
    return (n > -0.01f && n < 0.01f) ? 0 : c;
}

namespace {

// Drops a repeat of the last point. The same position on another map replaces the stored point
// instead, so a portal crossed at a corner leaves one point with the far map. Points beyond the
// limit are dropped silently.
void Funnel::Output(float x, float y, uint32_t map, PathTrapezoid* t) {
    if (x == m_lastX && y == m_lastY && map == m_lastMap)
        return;
    m_lastX = x;
    m_lastY = y;
    m_lastMap = map;
    if (m_end >= m_limit)
        return;
    if (m_end > m_begin && m_end[-1].x == x && m_end[-1].y == y)
        m_end[-1] = {x, y, map, t};
    else
        *m_end++ = {x, y, map, t};
}

// Outputs the pending portal crossings where the line from the apex to q meets them, then q. A
// crossing from (10, 20) down by 20, seen from (0, 0) towards (20, 20), gives u = 0.5 and the
// point (10, 10). Hits well outside the portal are held to its nearer end.
void Funnel::Emit(const Side& q) {
    const Coord2f apex = {m_apex.x, m_apex.y}, d = {q.x - m_apex.x, q.y - m_apex.y};
    for (const PathCrossing& k : m_path->crossings) {
        const Coord2f s = {k.x, k.y}, v = {k.dx, k.dy};
        float x = k.x, y = k.y;
        if (!IsZero(v)) {
            float u = 0, w = 0;
            MathIntersectLines2(&s, &v, &apex, &d, &u, &w);
            if (u > 1.01f) {
                x += v.x;
                y += v.y;
            } else if (u >= -0.01f) {
                x += u * v.x;
                y += u * v.y;
            }
        }
        Output(x, y, k.map, k.trapezoid);
    }
    m_path->crossings.clear();
    Output(q.x, q.y, q.map, q.trapezoid);
}

// If only one side moved, the other is the corner passed over, and the walk resumes at that
// corner's trapezoid. If both moved, the nearer new side picks which old corner to use, and the
// same step is tried again from there.
void Funnel::Restart(const Side& cl, const Side& cr) {
    Side apex;
    bool stays = false;
    if (cl.x == m_left.x && cl.y == m_left.y) {
        m_right = m_left;
        apex = m_left;
        m_f = NodeOf(m_left.trapezoid);
    } else if (cr.x == m_right.x && cr.y == m_right.y) {
        m_left = m_right;
        apex = m_right;
        m_f = NodeOf(m_right.trapezoid);
    } else {
        const float dl = (cl.x - m_apex.x) * (cl.x - m_apex.x) + (cl.y - m_apex.y) * (cl.y - m_apex.y);
        const float dr = (cr.x - m_apex.x) * (cr.x - m_apex.x) + (cr.y - m_apex.y) * (cr.y - m_apex.y);
        apex = dr > dl ? m_left : m_right;
        stays = true;
    }
    // Crossings recorded after the corner lie beyond it and are met again when the walk resumes.
    // This must precede Emit, and Emit must precede the change of apex, since it draws its line
    // from the old one.
    if (apex.mark < m_path->crossings.size())
        m_path->crossings.resize(apex.mark);
    Emit(apex);
    m_apex = apex;
    m_leftDir = m_rightDir = {0, 0};
    m_map = apex.map;
    // The walk stays at the same step; the apex may lie behind a portal, but
    // the sides still to come belong to the map being walked.
    if (stays)
        m_map = m_f->entry.map;
}

// A side is taken only if it does not widen the funnel. From apex (5, 0) with left corner (4, 10),
// a left end at (7, 20) gives +40 and is taken; one at (1, 20) gives -20, and the old corner
// stays.
void Funnel::Step(Coord2f lp, Coord2f rp, PathTrapezoid* o) {
    const uint32_t mark = (uint32_t)m_path->crossings.size();
    Side cl = m_left, cr = m_right;
    Coord2f cld = m_leftDir, crd = m_rightDir;
    const Coord2f la = {lp.x - m_apex.x, lp.y - m_apex.y}, ra = {rp.x - m_apex.x, rp.y - m_apex.y};
    if (PathCross(la, m_leftDir) >= 0) {
        cl = {lp.x, lp.y, m_map, o, mark};
        cld = la;
    }
    if (PathCross(ra, m_rightDir) <= 0) {
        cr = {rp.x, rp.y, m_map, o, mark};
        crd = ra;
    }
    if (!IsZero(m_leftDir) && PathCross(cld, crd) > 0) {
        Restart(cl, cr);
        return;
    }
    m_left = cl;
    m_right = cr;
    m_leftDir = cld;
    m_rightDir = crd;
    m_f = m_f->next;
}

// A goal outside the funnel needs a turn at the side it lies beyond; false then tells Run to go on
// from that corner. With both directions zero the goal is output at once.
bool Funnel::Finish() {
    const Coord2f a = {m_goal.x - m_apex.x, m_goal.y - m_apex.y};
    Side* turn = nullptr;
    if (PathCross(a, m_leftDir) < 0) {
        m_right = m_left;
        turn = &m_left;
    } else if (PathCross(a, m_rightDir) <= 0) {
        Emit({m_goal.x, m_goal.y, m_goal.map, m_goal.trapezoid, 0});
        return true;
    } else {
        m_left = m_right;
        turn = &m_right;
    }
    const Side corner = *turn;
    m_leftDir = m_rightDir = {0, 0};
    m_f = NodeOf(corner.trapezoid);
    if (corner.mark < m_path->crossings.size())
        m_path->crossings.resize(corner.mark);
    Emit(corner);
    m_apex = corner;
    m_map = corner.map;
    return false;
}

const PathPortal* Funnel::PairOf(uint32_t map, uint16_t index) const {
    const PathMap& m = m_path->staticData->map[map];
    return index < m.portalCount ? m.portals[index].pair : nullptr;
}

void Funnel::Run() {
    m_apex = m_left = m_right = {m_start.x, m_start.y, m_start.map, m_start.trapezoid, 0};
    m_map = m_start.map;
    m_path->crossings.clear();
    m_f = NodeOf(m_start.trapezoid);
    IPath::PathNode* h = NodeOf(m_goal.trapezoid);
    for (uint32_t i = 0; m_f; i++) {
        if (i == STEP_LIMIT) {
            if (!PathHookPlayback())
                LogMsg(1, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", (int)PathHookMapId(),
                       std::bit_cast<uint32_t>(m_start.x), std::bit_cast<uint32_t>(m_start.y), (int)m_start.map,
                       std::bit_cast<uint32_t>(m_goal.x), std::bit_cast<uint32_t>(m_goal.y), (int)m_goal.map);
            break;
        }
        if (!m_f->next || m_f == h) {
            if (Finish())
                break;
            continue;
        }
        PathTrapezoid* m = m_f->entry.trapezoid;
        PathTrapezoid* o = m_f->next->entry.trapezoid;
        // The portals of the trapezoid's own map: after a restart the
        // current map may be the apex's, on the near side of a portal.
        const uint32_t ownMap = m_f->entry.map;
        if (o == m->above[0] || o == m->above[1]) {
            // Going up, the opening is the overlap of both widths: 0 to 10 below and 4 to 20 above
            // leave 4 to 10. Going down, left and right swap, because they are the walker's own.
            Step({std::fmax(m->topLeftX, o->bottomLeftX), m->yTop}, {std::fmin(m->topRightX, o->bottomRightX), m->yTop},
                 o);
        } else if (o == m->below[0] || o == m->below[1]) {
            Step({std::fmin(m->bottomRightX, o->topRightX), m->yBottom},
                 {std::fmax(m->bottomLeftX, o->topLeftX), m->yBottom}, o);
        } else if (m->portalRight != PATH_NO_PORTAL && Contains(PairOf(ownMap, m->portalRight), o)) {
            const Coord2f top = m->yTop < o->yTop ? Coord2f{m->topRightX, m->yTop} : Coord2f{o->topLeftX, o->yTop};
            const Coord2f bottom =
                o->yBottom < m->yBottom ? Coord2f{m->bottomRightX, m->yBottom} : Coord2f{o->bottomLeftX, o->yBottom};
            // The map changes before the crossing and the step are recorded, so both carry the far
            // side's map. The crossing is also pushed first, so that the marks taken in Step
            // include it.
            m_map = PairOf(ownMap, m->portalRight)->map;
            m_path->crossings.push_back({top.x, top.y, bottom.x - top.x, bottom.y - top.y, m_map, o});
            Step(top, bottom, o);
        } else if (m->portalLeft != PATH_NO_PORTAL && Contains(PairOf(ownMap, m->portalLeft), o)) {
            const Coord2f top = m->yTop < o->yTop ? Coord2f{m->topLeftX, m->yTop} : Coord2f{o->topRightX, o->yTop};
            const Coord2f bottom =
                o->yBottom < m->yBottom ? Coord2f{m->bottomLeftX, m->yBottom} : Coord2f{o->bottomRightX, o->yBottom};
            m_map = PairOf(ownMap, m->portalLeft)->map;
            m_path->crossings.push_back({top.x, top.y, bottom.x - top.x, bottom.y - top.y, m_map, o});
            Step(bottom, top, o);
        } else {
            if (!PathHookPlayback())
                LogMsg(1, "Next pathing trapezoid not found");
            break;
        }
    }
}

}  // namespace

void PathFind(PathState* path, const PathPoint& start, const PathPoint& goal, uint32_t maxCount, uint32_t* count,
              PathPoint* points) {
    Funnel funnel(path, start, goal, maxCount, points);
    funnel.Run();
    *count = funnel.Count();
}
