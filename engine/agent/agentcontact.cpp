// When an agent next crosses a cell border, reaches an obstacle circle or
// touches another solid agent, and what it does then: stop, arrive or
// sidestep.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

namespace {

// Obstacles and agents draw on the same count, m_avoidCount, so this limits both kinds of sidestep
// together.
constexpr uint32_t MAX_AVOID = 6;
// An event further off than a minute is scheduled at a minute and worked out again then. The cap
// also keeps the conversion to an integer in range.
constexpr uint32_t MAX_EVENT_MS = 60000;

// Time 0 means that nothing is scheduled, so a sum that wraps to 0 is moved on by one millisecond.
uint32_t NonZero(uint32_t t) {
    return t ? t : 1;
}

// Solves for the first moment two circles touch: a is the squared distance, b the squared relative
// speed, c the dot product of offset and relative velocity. At distance 100, closing at 10 per
// second with radius 20, the inputs are 10000, 100, -1000 and 400; disc is 40000 and t is (1000 -
// 200) / 100 = 8 seconds. Infinity means no contact ahead, including a bare graze.
float TimeToContact(float a, float b, float c, float r2) {
    float ap = a - r2;
    if (ap < 0)
        ap = 0;
    const float disc = c * c - b * ap;
    if (b == 0 || disc <= 0)
        return HUGE_VALF;
    const float t = (-c - std::sqrt(disc)) / b;
    return t < 0 ? HUGE_VALF : t;
}

MapRect CellRectWorld(const AgentCellRect& r) {
    return {r.x0 * CELL_SIZE, r.y0 * CELL_SIZE, r.x1 * CELL_SIZE, r.y1 * CELL_SIZE};
}

// Visits the ids of a scratch set in ascending order; stops at a true answer.
template <class F>
bool ForEachId(const CBitArray& set, F&& f) {
    for (uint32_t w = 0; w < set.Count(); ++w) {
        uint32_t word = set.m_data[w];
        while (word) {
            const uint32_t bit = (uint32_t)__builtin_ctz(word);
            // Drops the lowest set bit, so each turn finds the next id: bits 1 and 3 of word 1
            // give ids 33 and 35.
            word &= word - 1;
            if (f(w * 32 + bit))
                return true;
        }
    }
    return false;
}

}  // namespace

// The same for both links. Two agents of one definition have radii that add up to the reach in the
// last case of CombinedRadiusSq: with bounding radii of 12 and a definition radius of 20, 22 + 22
// = 44 = 12 + 12 + 20.
float CAgent::Radius(uint32_t) const {
    return AgentContextGet()->defs[m_agentDef].radius * 0.5f + m_boundingRadius;
}

// Squared, so that callers can compare it with a squared distance without a root. Different
// definitions use the bounding radii alone.
float CAgent::CombinedRadiusSq(const CAgent* other) const {
    const float ra = m_boundingRadius, rb = other->m_boundingRadius;
    if (m_agentDef != other->m_agentDef)
        return (ra + rb) * (ra + rb);
    // Members of one team may come as close as twice the smaller team radius, unless one of them
    // is the other's target; then the ordinary reach applies.
    if (m_teamToken && m_teamToken == other->m_teamToken && m_targetAgent != other->m_agent &&
        other->m_targetAgent != m_agent) {
        const float r = 2 * std::min(m_teamRadius, other->m_teamRadius);
        return r * r;
    }
    const float r = ra + rb + AgentContextGet()->defs[m_agentDef].radius;
    return r * r;
}

// Link 0 holds agents that can be run into, link 1 those that look for others. CheckContacts
// searches link 0 with the agent's link 1 range, and CheckObservers does the reverse. An invisible
// agent leaves link 0 but stays in link 1.
uint32_t CAgent::UpdateCells(uint32_t t, const AgentPoint& p) {
    AgentCellGrid& grid = World().cells;
    const bool placed = AgentPointIsValid(p) && IsInWorld();
    const bool visible = !(m_flags & AGENT_FLAG_INVISIBLE);
    // Starts out empty, so an agent that is not placed is unlinked from both sets by the same
    // Relink calls.
    AgentCellRect rect[LINKS] = {};
    if (placed) {
        if (visible)
            rect[0] = AgentCellGrid::RectOfPoint(p, Radius(0));
        rect[1] = AgentCellGrid::RectOfPoint(p, Radius(1));
    }
    uint32_t changed = 0;
    for (uint32_t link = 0; link < LINKS; ++link)
        changed |= grid.Relink(link, m_agent, &m_cellRect[link], rect[link]);
    if (!placed) {
        m_timeCellUpdate = 0;
        return changed;
    }
    uint32_t best = 0;
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const float v = m_velocity[axis];
        if (v == 0)
            continue;
        const float pos = axis ? p.y : p.x;
        float dist = HUGE_VALF;
        for (uint32_t link = 0; link < LINKS; ++link) {
            if (link == 0 && !visible)
                continue;
            const AgentCellRect& r = m_cellRect[link];
            // A rectangle held at the grid's edge ahead cannot grow that way.
            const AgentCellRect& dims = grid.Dims();
            if (v > 0 ? (axis ? r.y1 >= dims.y1 : r.x1 >= dims.x1) : (axis ? r.y0 <= dims.y0 : r.x0 <= dims.x0))
                continue;
            const float rad = Radius(link);
            const float lo = (axis ? r.y0 : r.x0) * CELL_SIZE, hi = (axis ? r.y1 : r.x1) * CELL_SIZE;
            // Distance from the leading edge of the circle to the border of the held cells. Moving
            // right at 100 from x 1000 with radius 48 in cell 0, it is 2048 - 1048 = 1000 units,
            // which takes 10000 ms.
            const float d = v > 0 ? hi - (pos + rad) : (pos - rad) - lo;
            dist = std::min(dist, d);
        }
        if (dist == HUGE_VALF)
            continue;
        // Rounding can put the edge slightly past the border; a negative distance would not
        // convert to an unsigned time.
        dist = std::max(dist, 0.0f);
        double ms = std::ceil((double)dist * 1000.0 / std::fabs(v));
        ms = std::min(ms, (double)MAX_EVENT_MS);
        // At least 1, because 0 in best stands for no crossing found.
        const uint32_t time = NonZero((uint32_t)ms);
        if (!best || time < best)
            best = time;
    }
    m_timeCellUpdate = best ? NonZero(t + best) : 0;
    return changed;
}

// Each turn asks the map when the current velocity meets an obstacle. A later meeting is scheduled
// and ends the loop; one that is due now is acted on and the question repeated, since the velocity
// may have changed. Returns 1 if anything was done.
uint32_t CAgent::CheckObstacles(uint32_t t, const AgentPoint& p) {
    uint32_t acted = 0;
    for (uint32_t guard = 0; guard < 64; ++guard) {
        if ((m_velocity[0] == 0 && m_velocity[1] == 0) || !(m_flags & AGENT_FLAG_SOLID)) {
            m_timeObstacle = 0;
            return acted;
        }
        float centre[2], radius;
        const float secs = MapQueryObstacle(AgentToMap(p), m_velocity, m_boundingRadius,
                                            CellRectWorld(m_cellRect[0]), centre, &radius);
        ASSERTMSG(secs >= 0, "timeToEvent >= 0");
        // Rounds to milliseconds, so 0.25 s is 250 and 0.0004 s is 0, meaning that the agent is at
        // the obstacle now. Very long or infinite waits become the delay for no event, which keeps
        // lround in range.
        const uint32_t ms = secs <= 536870.9375f ? (uint32_t)std::lround(secs * 1000.0f) : AGENT_TIME_NONE_DELAY;
        if (ms > 0) {
            m_timeObstacle = ms == AGENT_TIME_NONE_DELAY ? 0 : NonZero(t + ms);
            return acted;
        }
        acted = 1;
        const float reach = m_boundingRadius + radius;
        const float r2 = reach * reach;
        const float tx = m_targetPoint.x - centre[0], ty = m_targetPoint.y - centre[1];
        // A target inside the obstacle's reach cannot be walked to, so the agent stops where it
        // is, unless its flag demands that it keeps avoiding.
        if (!(m_flags & AGENT_FLAG_ALWAYS_AVOID) && AgentPointIsValid(m_targetPoint) && tx * tx + ty * ty < r2) {
            // Only world 1 reports, so a stop that happens in both worlds is told once. The value
            // is cleared after it has been handed out.
            if (m_world == 1) {
                QueueNotify(AGENT_NOTIFY_MOVE_STOPPED, nullptr, m_moveValue);
                m_moveValue = 0;
            }
            StopAt(p);
            continue;
        }
        if (m_avoidCount >= MAX_AVOID) {
            m_timeObstacle = 0;
            return acted;
        }
        ++m_avoidCount;
        const AgentPoint s = FindSidestep(p, centre, r2);
        if (!AgentPointIsValid(s)) {
            m_timeObstacle = 0;
            return acted;
        }
        // The agent now heads for the sidestep point while m_targetPoint keeps the real
        // destination.
        SetSegment(s, true, false);
        // The border time depends on the velocity, and the next obstacle query uses the cell
        // range, so both are renewed before the loop goes round.
        UpdateCells(t, p);
    }
    m_timeObstacle = 0;
    return acted;
}

// Handles agents already in reach at once and sets m_timeRadiusEvent for the earliest later
// contact. Returns 1 if the agent stopped or turned aside.
uint32_t CAgent::CheckContacts(uint32_t t, const AgentPoint& p, bool recalc, bool force) {
    uint32_t limit = AGENT_TIME_NONE_DELAY;
    // Without recalc the pending event stays the bound and only an earlier contact replaces it: at
    // time 1000 with an event at 1400 the limit is 400, so a contact in 250 ms wins.
    if (!recalc && m_timeRadiusEvent) {
        ASSERTMSG((int32_t)(m_timeRadiusEvent - t) > 0,
                  "recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)");
        limit = m_timeRadiusEvent - t;
    }
    AgentContext* context = AgentContextGet();
    uint32_t acted = 0;
    bool restart = true;
    for (uint32_t guard = 0; restart && guard < 64; ++guard) {
        restart = false;
        CBitArray candidates;
        World().cells.Query(&candidates, 0, m_cellRect[1]);
        ForEachId(candidates, [&](uint32_t id) {
            if (id == m_agent)
                return false;
            CAgent* b = AgentFind(m_world, id);
            ASSERTMSG(b, "checkPtr");
            ASSERTMSG(!(b->m_flags & AGENT_FLAG_INVISIBLE), "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
            if (!IsMoving() || !(m_flags & AGENT_FLAG_SOLID) || !(b->m_flags & AGENT_FLAG_SOLID))
                return false;
            const AgentPoint q = b->GetPointAt(t);
            const float dx = q.x - p.x, dy = q.y - p.y;
            const float dvx = b->m_velocity[0] - m_velocity[0], dvy = b->m_velocity[1] - m_velocity[1];
            const float dot = dx * dvx + dy * dvy;
            // The dot product is negative while the two draw closer, so pairs moving apart are
            // passed over unless force is set. Equal positions give no direction and would divide
            // by zero below.
            if (!(dot <= 0 || force) || (dx == 0 && dy == 0))
                return false;
            const float vlen = std::sqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1]);
            const float dlen = std::sqrt(dx * dx + dy * dy);
            // Only agents within 60 degrees of the direction of movement count as in the way, as
            // 0.5 is the cosine of 60 degrees; one directly to the side gives 0.
            if (!(vlen > 0) || (m_velocity[0] * dx + m_velocity[1] * dy) / (vlen * dlen) <= 0.5f)
                return false;
            const float r2 = CombinedRadiusSq(b);
            const float d2 = dx * dx + dy * dy;
            if (d2 <= r2) {
                acted = 1;
                // Touching the target agent is arrival, so the move is reported as done rather
                // than stopped.
                if (b->m_agent == m_targetAgent) {
                    if (m_world == 1) {
                        QueueNotify(AGENT_NOTIFY_MOVE_DONE, b, m_moveValue);
                        m_moveValue = 0;
                    }
                    StopAt(p);
                } else {
                    AgentPoint s = AgentInvalidPoint();
                    if (AgentPointIsValid(m_targetPoint) && m_avoidCount < MAX_AVOID) {
                        ++m_avoidCount;
                        const float o[2] = {q.x, q.y};
                        s = FindSidestep(p, o, r2);
                    }
                    if (AgentPointIsValid(s)) {
                        SetSegment(s, true, false);
                        // The new segment may itself run into an obstacle at once. UpdateCells
                        // follows because that check can change the velocity again.
                        CheckObstacles(t, p);
                        UpdateCells(t, p);
                    } else {
                        if (m_world == 1) {
                            QueueNotify(AGENT_NOTIFY_MOVE_STOPPED, nullptr, m_moveValue);
                            m_moveValue = 0;
                        }
                        StopAt(p);
                    }
                }
                // The walk ends and begins anew with fresh candidates, because what was measured
                // so far belongs to the old velocity. The guard bounds the number of passes.
                restart = true;
                return true;
            }
            const float b2 = dvx * dvx + dvy * dvy;
            const float tc = TimeToContact(d2, b2, dot, r2);
            // An infinite time fails this comparison, so agents that will not meet leave the limit
            // alone.
            if (tc * 1000.0f < (float)limit) {
                const double ms = std::ceil(std::min((double)MAX_EVENT_MS, (double)tc * 1000.0));
                limit = NonZero((uint32_t)ms);
            }
            return false;
        });
    }
    (void)context;
    m_timeRadiusEvent = limit == AGENT_TIME_NONE_DELAY ? 0 : NonZero(t + limit);
    return acted;
}

// The mirror of CheckContacts: when this agent changes, moving agents nearby may reach it sooner
// than they had planned. It does not act for them but brings their own timers forward.
void CAgent::CheckObservers(uint32_t t, const AgentPoint& p, bool recalc, bool force) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !recalc)
        return;
    if (!AgentPointIsValid(p) || !IsInWorld())
        return;
    CBitArray candidates;
    World().cells.Query(&candidates, 1, m_cellRect[0]);
    ForEachId(candidates, [&](uint32_t id) {
        if (id == m_agent)
            return false;
        CAgent* b = AgentFind(m_world, id);
        if (!b || !b->IsMoving() || !(b->m_flags & AGENT_FLAG_SOLID) || !(m_flags & AGENT_FLAG_SOLID))
            return false;
        const AgentPoint q = b->GetPointAt(t);
        const float dx = p.x - q.x, dy = p.y - q.y;
        if (dx == 0 && dy == 0)
            return false;
        const float dvx = m_velocity[0] - b->m_velocity[0], dvy = m_velocity[1] - b->m_velocity[1];
        const float dot = dx * dvx + dy * dvy;
        if (!(dot <= 0 || force))
            return false;
        const float d2 = dx * dx + dy * dy;
        const float r2 = b->CombinedRadiusSq(this);
        // Agents already in reach give 0, which the next line raises to 1 ms, so the other agent
        // reacts in its own timer and not inside this call.
        const float tc = d2 <= r2 ? 0.0f : TimeToContact(d2, dvx * dvx + dvy * dvy, dot, r2);
        if (!std::isfinite(tc))
            return false;
        const double ms = std::max(1.0, std::ceil(std::min((double)MAX_EVENT_MS, (double)tc * 1000.0)));
        const uint32_t when = NonZero(t + (uint32_t)ms);
        // The signed difference keeps the order right when the clock wraps: 5 against 0xFFFFFFF0
        // gives 21, so 5 counts as later.
        if (!b->m_timeRadiusEvent || (int32_t)(when - b->m_timeRadiusEvent) < 0) {
            b->m_timeRadiusEvent = when;
            b->Reschedule(t);
        }
        return false;
    });
}

// Looks for a point beside p from which the walk can go on. An invalid point means that there is
// no usable one, and callers must test for it.
AgentPoint CAgent::FindSidestep(const AgentPoint& p, const float o[2], float r2) {
    const AgentPoint& target = m_targetPoint;
    if (!AgentPointIsValid(target) || (target.x == p.x && target.y == p.y))
        return AgentInvalidPoint();
    const float r = std::sqrt(r2);
    const float tox = target.x - o[0], toy = target.y - o[1];
    if (tox * tox + toy * toy <= r2)
        return AgentInvalidPoint();
    const float lx = target.x - p.x, ly = target.y - p.y;
    const float llen = std::sqrt(lx * lx + ly * ly);
    // The signed distance of the centre from the line to the target, as cross product over length.
    // From (0, 0) to (100, 0) with the centre at (50, 5) it is 5; beyond r + 1 the line misses the
    // circle and no sidestep is needed.
    const float s = (lx * (o[1] - p.y) - ly * (o[0] - p.x)) / llen;
    if (std::fabs(s) > r + 1)
        return AgentInvalidPoint();
    float dx, dy;
    if (s >= 0) {
        dx = -m_velocity[1];
        dy = m_velocity[0];
    } else {
        dx = m_velocity[1];
        dy = -m_velocity[0];
    }
    const float dlen = std::sqrt(dx * dx + dy * dy);
    // Without a velocity there is no perpendicular to step along; the negated test also catches
    // NaN.
    if (!(dlen > 0))
        return AgentInvalidPoint();
    const float step = r + 10 - std::fabs(s);
    AgentPoint side = {p.x + dx / dlen * step, p.y + dy / dlen * step, p.plane, 0};
    const float* dims = AgentContextGet()->worldDims;
    if (side.x < dims[0] || side.x > dims[2] || side.y < dims[1] || side.y > dims[3])
        return AgentInvalidPoint();
    if (!MapIsPositionClear(AgentToMap(side)) || !IsWayFree(p, side))
        return AgentInvalidPoint();
    const float offset[2] = {side.x - p.x, side.y - p.y};
    MapPos points[4];
    uint32_t count = 0;
    // The short path to the point is probed as well: if one of its points lies on another plane,
    // the sidestep would lead off the agent's own level and is refused.
    MapFindPath(AgentToMap(p), offset, 1, 4, &count, points);
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        if (points[i].plane != p.plane)
            return AgentInvalidPoint();
    }
    return side;
}

// Tests the start of the way only: it is blocked by an agent ahead that is already in reach, or by
// an obstacle met at once. Anything met further along is left to the later contact and obstacle
// checks. A way of no length is free.
uint32_t CAgent::IsWayFree(const AgentPoint& a, const AgentPoint& b) {
    const float abx = b.x - a.x, aby = b.y - a.y;
    const float ablen = std::sqrt(abx * abx + aby * aby);
    if (!(ablen > 0))
        return 1;
    CBitArray candidates;
    World().cells.Query(&candidates, 0, m_cellRect[0]);
    const uint32_t now = Now();
    const bool blocked = ForEachId(candidates, [&](uint32_t id) {
        if (id == m_agent)
            return false;
        CAgent* c = AgentFind(m_world, id);
        ASSERTMSG(c, "checkPtr");
        const AgentPoint q = c->GetPointAt(now);
        const float qx = q.x - a.x, qy = q.y - a.y;
        const float qlen = std::sqrt(qx * qx + qy * qy);
        if (!(qlen > 0))
            return false;
        return (abx * qx + aby * qy) / (ablen * qlen) > 0.5f && qx * qx + qy * qy <= CombinedRadiusSq(c);
    });
    if (blocked)
        return 0;
    const float speed = Speed();
    // The velocity the agent would have on this way, so the obstacle query answers for the new
    // direction and not the present one.
    const float v[2] = {abx / ablen * speed, aby / ablen * speed};
    float centre[2], radius;
    const float secs = MapQueryObstacle(AgentToMap(a), v, m_boundingRadius, CellRectWorld(m_cellRect[0]), centre,
                                        &radius);
    // Less than half a millisecond would round to 0 in CheckObstacles, which would then have to
    // act again immediately.
    return secs < 0.0005f ? 0 : 1;
}
