// One agent in one world: creation, removal, the position and heading that
// follow from the stored values and the clock, segments, rotations and the
// timer that ends them.
#include <cmath>
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 6.28318530717959f;

// Stored event times use 0 for "no event", so a computed time that wraps round to exactly 0 is
// moved to 1, one millisecond late.
uint32_t NonZero(uint32_t t) {
    return t ? t : 1;
}

// Copies the raw bits, so the checksum and the state fold see the exact float: 0 and -0 give
// different words although they compare equal.
uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// The comparison is exact, with no tolerance. The constructor uses it to tell a last leg, whose
// end is the target itself, from an intermediate one.
bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

// The heading a facing mode makes of a direction; false when the mode keeps
// the old one.
bool FacingHeading(uint32_t mode, float x, float y, float out[2]) {
    float hx, hy;
    // For the direction (1, 0), mode 2 gives (2, -1), about 27 degrees clockwise, and mode 3 the
    // mirror image. Mode 5 gives (-1, -1) and mode 6 (-1, 1), the two diagonals to the rear.
    switch (mode) {
        case 1: hx = x; hy = y; break;
        case 2: hx = 2 * x + y; hy = 2 * y - x; break;
        case 3: hx = 2 * x - y; hy = 2 * y + x; break;
        case 4: hx = -x; hy = -y; break;
        case 5: hx = -x + y; hy = -y - x; break;
        case 6: hx = -x - y; hy = -y + x; break;
        case 7: hx = y; hy = -x; break;
        case 8: hx = -y; hy = x; break;
        default: return false;
    }
    const float len = std::sqrt(hx * hx + hy * hy);
    // Written as a negation so that a NaN length is refused along with zero. The output is not
    // touched then, and the old heading stands.
    if (!(len > 0))
        return false;
    // These modes mix the components and change the length: (1, 0) becomes (2, -1), of length
    // 2.236. The others keep the length they are given, so a caller must pass a unit vector to get
    // a unit heading.
    if (mode == 2 || mode == 3 || mode == 5 || mode == 6) {
        hx /= len;
        hy /= len;
    }
    out[0] = hx;
    out[1] = hy;
    return true;
}

}  // namespace

// After fmod the angle lies within one turn of 0, so a single correction brings it between -PI and
// PI: 4.0 becomes -2.283, and 7.0 becomes 0.717.
float AgentWrapAngle(float a) {
    a = std::fmod(a, TWO_PI);
    if (a > PI)
        a -= TWO_PI;
    else if (a < -PI)
        a += TWO_PI;
    return a;
}

// The agent is entered in its world's array and announced first, and placed in the world only if
// it has a valid point. The infinite m_angle marks an angle not yet derived from the heading;
// GetAngleAt fills it in on demand.
CAgent::CAgent(const Init& in)
    : m_context(AgentContextGet()),
      m_agent(in.agent),
      m_creationValue(in.creationValue),
      m_data(in.data),
      m_agentDef(in.agentDef),
      m_flags(in.flags & ~AGENT_INTERNAL_FLAGS),
      m_world(in.world),
      m_maxSpeed(in.maxSpeed),
      m_moveSpeed(in.moveSpeed),
      m_point(AgentInvalidPoint()),
      m_segmentPoint(AgentInvalidPoint()),
      m_targetPoint(AgentInvalidPoint()),
      m_angle(HUGE_VALF),
      m_heading{in.heading[0], in.heading[1]},
      m_facing(in.facing & AGENT_FACING_MASK),
      m_boundingRadius(in.boundingRadius),
      m_teamToken(in.teamToken),
      m_teamRadius(in.teamRadius) {
    ASSERTMSG(m_teamRadius <= m_boundingRadius, "m_teamRadius <= m_boundingRadius");
    m_orderKey = m_agent;
    AgentContext* context = AgentContextGet();
    std::vector<CAgent*>& array = World().agentArray;
    // The array is indexed by agent id. Growing it leaves null in the new slots between, which is
    // what the test for a taken slot relies on.
    if (array.size() <= m_agent)
        array.resize(m_agent + 1);
    ASSERTMSG(!array[m_agent], "!array[agent]");
    array[m_agent] = this;
    AgentTrackAddAgent(m_agent);
    // The sync copy alone asks the class factory for a notification function. It subscribes that
    // function before it queues the created notification, so both belong to the same registration.
    if (m_world == WORLD_SYNC) {
        AgentNotifyFunc func = nullptr;
        uintptr_t param = 0;
        float radii[3] = {};
        uint32_t masks[3] = {};
        AgentClassFactoryFunc factory = context->defs[m_agentDef].classFactoryFunc;
        ASSERT(factory);
        factory(m_agent, m_data, in.serverData, &func, &param, radii, masks);
        ASSERTMSG(!radii[0], "context->contextType.IsServer() || !visibilityRadius[0]");
        AgentNotifySubscribe(m_agent, func, param);
        QueueNotify(AGENT_NOTIFY_CREATED, nullptr, m_creationValue);
    }
    // An agent without a valid point stays registered but outside the world: it gets no cells, no
    // checks and no timer.
    if (!AgentPointIsValid(in.point))
        return;
    m_flags |= INTERNAL_FLAG_IN_WORLD;
    m_point = in.point;
    m_timePoint = in.timePoint;
    // A move under way is taken over with the velocity it was given, not one worked out from the
    // speed. Without an end time, the other movement values in the Init are ignored.
    if (in.timeStopMovement) {
        m_avoidCount = in.avoidCount;
        m_velocity[0] = in.velocity[0];
        m_velocity[1] = in.velocity[1];
        m_segmentPoint = in.segmentPoint;
        m_targetPoint = in.targetPoint;
        m_targetAgent = in.targetAgent;
        m_timeStopMovement = in.timeStopMovement;
        // The current leg ends short of the target, so OnTimer must start another leg there
        // instead of finishing the move.
        if (!SamePoint(m_targetPoint, m_segmentPoint))
            m_flags |= INTERNAL_FLAG_TARGET_PENDING;
    }
    if (in.timeStopRotation)
        m_timeStopRotation = in.timeStopRotation;
    // The stored point belongs to timePoint, which may lie before the clock, so the cells are
    // entered at the point reached by now. The obstacle and radius times are set due at once;
    // Reschedule rounds such times up to the end of a 64 ms step.
    const uint32_t now = Now();
    const AgentPoint p = GetPointAt(now);
    UpdateCells(now, p);
    m_timeObstacle = NonZero(now);
    m_timeRadiusEvent = NonZero(now);
    CheckObservers(now, p, true, false);
    Reschedule(now);
}

CAgent::~CAgent() {
    AgentTrackRemoveAgent(m_agent);
}

// Positions are not stored per tick but extended from m_point, which held at m_timePoint. With a
// velocity of 300 units per second, 500 ms later adds 150 units. The signed difference survives a
// wrap of the clock, and the result is held inside the world's bounds.
AgentPoint CAgent::GetPositionAt(uint32_t t) const {
    if (!AgentPointIsValid(m_point))
        return m_point;
    const float* dims = m_context->worldDims;
    const float dt = 0.001f * (float)(int32_t)(t - m_timePoint);
    AgentPoint p = {m_point.x + m_velocity[0] * dt, m_point.y + m_velocity[1] * dt, m_point.plane, 0};
    p.x = p.x < dims[0] ? dims[0] : p.x > dims[2] ? dims[2] : p.x;
    p.y = p.y < dims[1] ? dims[1] : p.y > dims[3] ? dims[3] : p.y;
    return p;
}

// From the end time on, the segment's own end point is returned, so neither rounding nor a late
// call carries the agent past it. Where no segment point is known, the extrapolation halts at the
// end time instead.
AgentPoint CAgent::GetPointAt(uint32_t t) const {
    if (IsMoving() && (int32_t)(t - m_timeStopMovement) >= 0 && AgentPointIsValid(m_segmentPoint))
        return m_segmentPoint;
    if (IsMoving() && (int32_t)(t - m_timeStopMovement) > 0)
        return GetPositionAt(m_timeStopMovement);
    return GetPositionAt(t);
}

// Not const, because an angle left infinite by a change of heading is computed here and kept. The
// turn is not held at m_timeStopRotation: a caller asking about a later time must limit t itself,
// as GetHeadingAt does.
float CAgent::GetAngleAt(uint32_t t) {
    if (std::isinf(m_angle))
        m_angle = std::atan2(m_heading[1], m_heading[0]);
    if (!IsRotating())
        return m_angle;
    float rate = m_rotationRate;
    // An infinite target is a spin without an end, and its sign gives the direction.
    if (std::isinf(m_rotationTarget)) {
        rate = m_rotationTarget > 0 ? rate : -rate;
    } else {
        // Takes the shorter way round: from 3.0 to -3.0 the difference of -6.0 becomes +0.283, so
        // the agent turns in the positive direction. RotateTo times the turn by the same rule, and
        // the two must agree.
        float d = m_rotationTarget - m_angle;
        if (d > PI)
            d -= TWO_PI;
        else if (d < -PI)
            d += TWO_PI;
        rate = d >= 0 ? rate : -rate;
    }
    const float dt = (float)(int32_t)(t - m_timePoint);
    float turned = rate * 0.001f * dt;
    // The server's rate is unbounded: whole turns are dropped in double
    // before a float infinity leaves no angle at all.
    if (!std::isfinite(turned))
        turned = (float)std::fmod((double)rate * 0.001 * (double)dt, (double)TWO_PI);
    return AgentWrapAngle(m_angle + turned);
}

void CAgent::GetHeadingAt(uint32_t t, float out[2]) {
    if (!IsRotating()) {
        out[0] = m_heading[0];
        out[1] = m_heading[1];
        return;
    }
    if ((int32_t)(t - m_timeStopRotation) > 0)
        t = m_timeStopRotation;
    const float a = GetAngleAt(t);
    out[0] = std::cos(a);
    out[1] = std::sin(a);
}

// Covers the stored base point and velocity, not the position reached by now. Refresh moves the
// base point along, so the value of a moving agent can change while its path stays the same.
uint32_t CAgent::GetChecksum() const {
    return Bits(m_point.x) ^ Bits(m_point.y) ^ (uint32_t)m_point.plane ^ Bits(m_velocity[0]) ^ Bits(m_velocity[1]);
}

void CAgent::QueueNotify(uint32_t kind, CAgent* other, uint32_t value) {
    AgentNotifyQueue(kind, this, other, value);
}

// Cuts the binding in both directions. Agents bound to this one follow its moves through
// SetSegment, so those in the world are halted where they stand before the link goes; then this
// agent leaves its own target's list.
void CAgent::UnbindAll() {
    for (CAgent* source : m_bindSourceArray) {
        ASSERT(source->m_bindTarget == this);
        if (source->IsInWorld())
            source->StopAt(source->GetPointAt(source->Now()));
        source->m_bindTarget = nullptr;
    }
    m_bindSourceArray.clear();
    if (m_bindTarget) {
        std::erase(m_bindTarget->m_bindSourceArray, this);
        m_bindTarget = nullptr;
    }
}

// A second call does nothing. The point reached is worked out while the move still exists, and the
// in-world flag is cleared before SetPoint so that the Reschedule inside it drops the timer
// instead of setting a new one. The object itself is not deleted here.
void CAgent::Remove() {
    if (IsDestroying())
        return;
    UnbindAll();
    AgentPoint p = m_point;
    if (AgentPointIsValid(m_point))
        p = GetPointAt(Now());
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    SetPoint(p);
    AgentTimerRemove(this);
    if (m_world == WORLD_SYNC)
        QueueNotify(AGENT_NOTIFY_DESTROYED, nullptr, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

// Makes now the new base time by storing the position and angle reached. It must run before a
// velocity or rotation rate changes: after 2 s at 100 units per second, a switch to 300 would
// otherwise count those 2 s at 300 and put the agent 400 units too far.
void CAgent::Refresh() {
    AgentContext* context = AgentContextGet();
    const uint32_t now = Now();
    if (IsMoving()) {
        // A refresh that comes after the end of the leg must not carry the agent beyond it.
        uint32_t t = now;
        if ((int32_t)(t - m_timeStopMovement) > 0)
            t = m_timeStopMovement;
        m_point = GetPositionAt(t);
        ASSERT(World().cells.HoldsPoint(m_point));
    }
    if (IsRotating()) {
        m_angle = GetAngleAt(now);
        m_heading[0] = std::cos(m_angle);
        m_heading[1] = std::sin(m_angle);
    }
    m_timePoint = now;
    // The context's stateStream is shared by its agents and takes in the time as well as the
    // state, so adding, dropping or reordering Refresh calls affects what is folded even for an
    // agent that stands still.
    uint32_t* s = &context->stateStream;
    AgentFold(s, Bits(m_point.x));
    AgentFold(s, Bits(m_point.y));
    AgentFold(s, (uint32_t)m_point.plane);
    AgentFold(s, Bits(m_angle));
    AgentFold(s, m_timeStopMovement);
    AgentFold(s, m_timeStopRotation);
    AgentFold(s, now);
}

// Starts one straight leg to p. With keepTarget the leg is a detour and the target stays pending;
// without it p is the last leg and the count of sidesteps starts afresh. applyFacing turns the
// agent by its facing mode. The caller runs the checks and Reschedule for this agent afterwards.
void CAgent::SetSegment(const AgentPoint& p, bool keepTarget, bool applyFacing) {
    ASSERTMSG(AgentPointIsValid(p), "segmentPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERT(World().cells.HoldsPoint(p));
    Refresh();
    // A move ends a rotation in progress unless the agent's flags let the two run together.
    if (!(m_flags & AGENT_FLAG_PERSISTENT_ROTATION))
        m_rotationRate = m_rotationTarget = 0, m_timeStopRotation = 0;
    if (keepTarget) {
        m_flags |= INTERNAL_FLAG_TARGET_PENDING;
    } else {
        m_avoidCount = 0;
        m_flags &= ~INTERNAL_FLAG_TARGET_PENDING;
    }
    const uint32_t now = Now();
    const float dx = p.x - m_point.x, dy = p.y - m_point.y;
    const float d2 = dx * dx + dy * dy;
    // A leg of one unit or less is not travelled. The agent is put on p with an end 1 ms ahead, so
    // the move still finishes through OnTimer, and a distance of 0 never reaches the divisions
    // below.
    if (d2 <= 1) {
        m_point = p;
        m_velocity[0] = m_velocity[1] = 0;
        m_timeStopMovement = NonZero(now + 1);
        return;
    }
    const float speed = Speed();
    if (!(speed > 0)) {
        // Without speed the move ends where it stands.
        StopAt(m_point);
        return;
    }
    m_segmentPoint = p;
    const float dist = std::sqrt(d2);
    // A distance of 500 at speed 288 gives 1736.1, so 1736 ms. The value is capped while still a
    // double, because converting one too large for uint32_t is undefined.
    const double ms = std::floor((double)dist * 1000.0 / speed);
    const uint32_t duration = ms < AGENT_TIME_NONE_DELAY ? (uint32_t)ms : AGENT_TIME_NONE_DELAY;
    m_timeStopMovement = NonZero(now + duration);
    m_velocity[0] = dx / dist * speed;
    m_velocity[1] = dy / dist * speed;
    // The heading vector has changed, so the cached angle is marked unknown again.
    if (applyFacing && FacingHeading(m_facing, dx / dist, dy / dist, m_heading))
        m_angle = HUGE_VALF;
    AgentTrackOnMoved(this);
    // Bound agents head for the same point from where each of them stands, at their own speed and
    // without a change of facing. Their checks and timers are done here because MoveTo does them
    // for the leading agent only.
    for (CAgent* source : m_bindSourceArray) {
        source->m_segmentPoint = m_segmentPoint;
        source->m_targetAgent = m_targetAgent;
        source->m_targetPoint = m_targetPoint;
        source->SetSegment(p, keepTarget, false);
        const AgentPoint sp = source->m_point;
        source->UpdateCells(now, sp);
        source->CheckObstacles(now, sp);
        source->CheckContacts(now, sp, true, false);
        source->Reschedule(now);
    }
}

// Starts a new move to a final target. A plane of -1 keeps the current one; another value replaces
// it on the starting point.
void CAgent::MoveTo(const AgentPoint& target, AgentId targetAgent, int32_t plane) {
    ASSERTMSG(IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != -1)
        m_point.plane = plane;
    // The target fields are set before SetSegment, which copies them to the bound agents.
    m_segmentPoint = target;
    m_targetAgent = targetAgent;
    m_targetPoint = target;
    SetSegment(target, false, true);
    // SetSegment has just refreshed the agent, so m_point is its position at m_timePoint and the
    // checks can use the pair as it is. Reschedule runs last to see the event times as the checks
    // leave them.
    const uint32_t t = m_timePoint;
    const AgentPoint p = m_point;
    UpdateCells(t, p);
    CheckObstacles(t, p);
    CheckContacts(t, p, true, false);
    CheckObservers(t, p, true, false);
    Reschedule(t);
}

// Ends the move at p and forgets the target. Refresh comes first so that a rotation in progress
// keeps the angle reached. Bound agents are put on the same point and rescheduled here; for this
// agent that is left to the caller.
void CAgent::StopAt(const AgentPoint& p) {
    ASSERT(AgentPointIsValid(p));
    Refresh();
    m_velocity[0] = m_velocity[1] = 0;
    m_point = p;
    m_segmentPoint = m_targetPoint = AgentInvalidPoint();
    m_targetAgent = 0;
    m_timeCellUpdate = m_timeObstacle = m_timeStopMovement = 0;
    const uint32_t now = Now();
    for (CAgent* source : m_bindSourceArray) {
        source->StopAt(p);
        source->CheckContacts(now, p, true, false);
        source->Reschedule(now);
    }
    AgentTrackOnMoved(this);
}

void CAgent::SetPoint(const AgentPoint& p) {
    // Read before StopAt, which ends the move. StopAt has then already placed the bound agents, so
    // the loop at the end serves an agent that was standing.
    const bool wasMoving = IsMoving();
    if (!wasMoving) {
        m_point = p;
        m_timePoint = Now();
        AgentTrackOnMoved(this);
    } else {
        StopAt(p);
    }
    const uint32_t now = Now();
    UpdateCells(now, p);
    m_timeObstacle = 0;
    CheckContacts(now, p, true, true);
    CheckObservers(now, p, true, true);
    Reschedule(now);
    if (!wasMoving) {
        for (CAgent* source : m_bindSourceArray) {
            source->m_point = p;
            source->UpdateCells(now, p);
            source->CheckContacts(now, p, true, true);
            source->Reschedule(now);
        }
    }
}

void CAgent::StopMoving() {
    if (!IsInWorld())
        return;
    if (m_world == 1) {
        // The move value is cleared once it has been reported, so a later notification does not
        // carry it again.
        QueueNotify(AGENT_NOTIFY_MOVE_STOPPED, nullptr, m_moveValue);
        m_moveValue = 0;
    }
    // Brings m_point up to the position reached. Without this the agent would jump back to where
    // its leg was last refreshed.
    Refresh();
    StopAt(m_point);
    ASSERT(m_timePoint == Now());
    CheckObservers(Now(), m_point, true, false);
    Reschedule(Now());
}

// Turns to an angle in radians at a rate in radians per second. An infinite angle spins until
// stopped. A moving agent ignores the call unless its flags allow rotation during a move.
void CAgent::RotateTo(float angle, float rate) {
    if (!IsInWorld())
        return;
    if (IsMoving() && !(m_flags & AGENT_FLAG_PERSISTENT_ROTATION))
        return;
    // The angle reached so far follows the rotation in progress, not the new one.
    Refresh();
    m_rotationTarget = angle;
    m_rotationRate = rate;
    const uint32_t now = Now();
    // A spin has no angle to reach, so its end is put as far off as the timer allows. If that time
    // does come, OnTimer keeps the angle reached by then.
    if (std::isinf(angle)) {
        m_timeStopRotation = now + AGENT_TIME_NONE_DELAY;
    } else if (!(rate > 0)) {
        // Without a rate the angle is set at once.
        m_timeStopRotation = 0;
        m_rotationRate = m_rotationTarget = 0;
        m_angle = angle;
        m_heading[0] = std::cos(angle);
        m_heading[1] = std::sin(angle);
    } else {
        const float current = GetAngleAt(now);
        float d = angle - current;
        if (d > PI)
            d -= TWO_PI;
        else if (d < -PI)
            d += TWO_PI;
        // The time for the shorter way round: 1.5 radians at rate 2 take 750 ms. Rounding down can
        // end the turn slightly early, which OnTimer makes good by storing the target angle
        // itself.
        const double ms = std::floor(std::fabs((double)d) * 1000.0 / rate);
        m_timeStopRotation = NonZero(now + (ms < AGENT_TIME_NONE_DELAY ? (uint32_t)ms : AGENT_TIME_NONE_DELAY));
    }
    Reschedule(now);
}

void CAgent::StopRotating() {
    if (!IsInWorld())
        return;
    if (m_world == 1) {
        QueueNotify(AGENT_NOTIFY_ROTATE_STOPPED, nullptr, m_rotateValue);
        m_rotateValue = 0;
    }
    Refresh();
    m_rotationRate = m_rotationTarget = 0;
    m_timeStopRotation = 0;
    Reschedule(Now());
}

// The mode is stored even when it leaves the heading alone, since the next move with facing
// applies it to the new direction.
void CAgent::SetFacing(const float direction[2], uint32_t facing) {
    m_facing = facing & AGENT_FACING_MASK;
    if (FacingHeading(m_facing, direction[0], direction[1], m_heading))
        m_angle = HUGE_VALF;
}

// The internal bits survive from the old value and are ignored in the argument. A change of
// visibility places the agent anew at its own point, which redoes cells, contacts and observers;
// it must stand still, as m_point is out of date during a move.
void CAgent::SetFlags(uint32_t flags) {
    const uint32_t old = m_flags;
    m_flags = (old & AGENT_INTERNAL_FLAGS) | (flags & ~AGENT_INTERNAL_FLAGS);
    if (IsInWorld() && ((old ^ m_flags) & AGENT_FLAG_INVISIBLE)) {
        ASSERTMSG(!IsMoving(), "!IsMoving()");
        SetPoint(m_point);
    }
}

void CAgent::SetMaxSpeed(float v) {
    ASSERTMSG(v >= 0, "maxSpeed >= 0");
    // Settles the distance covered at the old speed before the new one counts. A move in progress
    // is then started again toward its final target, with the plane kept.
    Refresh();
    m_maxSpeed = v;
    if (IsInWorld() && AgentPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, -1);
}

// Does not touch a move in progress: its velocity stays as it is, and the stale flag stands until
// the next MoveTo clears it.
void CAgent::SetMoveSpeed(float s, uint32_t facing) {
    m_facing = facing & AGENT_FACING_MASK;
    m_moveSpeed = s;
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

void CAgent::SetTeamToken(uint32_t token) {
    m_teamToken = token;
    if (m_world == 1)
        QueueNotify(AGENT_NOTIFY_TEAM_TOKEN, nullptr, token);
}

// Works at the time the timer was set for. Ends of movement and rotation are settled first, then
// cells, obstacles, contacts and observers are checked, and at last the next timer is chosen.
void CAgent::OnTimer() {
    // A clock that was set may bring a target of 0 here; it is a time like
    // any other.
    const uint32_t t = m_targetMs;
    // Ends the server sent already past are due now, like those reached.
    auto due = [t](uint32_t when) { return when && (int32_t)(t - when) >= 0; };
    // Kept in a variable because StopAt and SetSegment overwrite the end time, while the checks
    // further down still need to know that a leg ended.
    const bool segmentEnd = due(m_timeStopMovement);
    AgentPoint point = segmentEnd ? m_segmentPoint : GetPositionAt(t);
    if (segmentEnd) {
        if (!(m_flags & INTERNAL_FLAG_TARGET_PENDING)) {
            const AgentPoint target = AgentPointIsValid(m_targetPoint) ? m_targetPoint : point;
            StopAt(target);
            if (m_world == 1) {
                QueueNotify(AGENT_NOTIFY_MOVE_DONE, nullptr, m_moveValue);
                m_moveValue = 0;
            }
        } else {
            // Back toward the target after a sidestep is the same move: its
            // sidesteps still count, so an agent boxed in gives up instead
            // of stepping aside for ever.
            const uint32_t avoided = m_avoidCount;
            SetSegment(m_targetPoint, false, false);
            m_avoidCount = avoided;
        }
        point = m_point;
    }
    if (due(m_timeStopRotation)) {
        // A finite target is stored exactly. For a spin the angle must be read before the
        // rotation's fields are cleared, since it is computed from them.
        const float angle = std::isinf(m_rotationTarget) ? GetAngleAt(t) : m_rotationTarget;
        m_timeStopRotation = 0;
        Refresh();
        m_angle = angle;
        m_heading[0] = std::cos(angle);
        m_heading[1] = std::sin(angle);
        m_rotationRate = m_rotationTarget = 0;
        if (m_world == 1) {
            QueueNotify(AGENT_NOTIFY_ROTATE_DONE, nullptr, m_rotateValue);
            m_rotateValue = 0;
        }
    }
    // One step's result triggers the next: a change of cells makes the obstacle check run even
    // when its own time has not come, and an action there makes the contacts and observers run
    // too.
    uint32_t changed = 0, acted = 0;
    if (due(m_timeCellUpdate) || segmentEnd)
        changed = UpdateCells(t, point);
    if (due(m_timeObstacle) || segmentEnd || changed)
        acted = CheckObstacles(t, point);
    if (due(m_timeRadiusEvent) || segmentEnd || changed || acted) {
        const bool recalc = due(m_timeRadiusEvent) || segmentEnd || acted;
        if (!recalc && m_timeRadiusEvent && (int32_t)(m_timeRadiusEvent - t) <= 0)
            m_timeRadiusEvent = 0;
        acted |= CheckContacts(t, point, recalc, false);
    }
    if (segmentEnd || changed || acted)
        CheckObservers(t, point, segmentEnd || acted, false);
    Reschedule(t);
}

// An agent has one timer, set to the earliest of its five event times. Code that changes one of
// these times must call this afterwards, or the old timer stays in force.
void CAgent::Reschedule(uint32_t now) {
    if (!m_timeStopMovement && !m_timeStopRotation && !m_timeCellUpdate && !m_timeObstacle && !m_timeRadiusEvent) {
        AgentTimerRemove(this);
        return;
    }
    if (!IsInWorld()) {
        AgentTimerRemove(this);
        return;
    }
    // Times already past are due now.
    auto until = [now](uint32_t t) { return (int32_t)(t - now) > 0 ? t - now : 0u; };
    uint32_t delay = AGENT_TIME_NONE_DELAY;
    // An end of movement about six days or more ahead, 0x20000000 ms, does not set the timer.
    if (m_timeStopMovement && until(m_timeStopMovement) < 0x20000000)
        delay = until(m_timeStopMovement);
    if (m_timeStopRotation && until(m_timeStopRotation) <= delay)
        delay = until(m_timeStopRotation);
    // These checks are put off to the last millisecond of their 64 ms step, 1000 to 1023 for
    // example, so that checks close together share one timer. The ends of movement and rotation
    // above keep their exact time.
    for (uint32_t t : {m_timeCellUpdate, m_timeObstacle, m_timeRadiusEvent}) {
        if (t && until(t | 63) < delay)
            delay = until(t | 63);
    }
    // Event times are never 0, which means none; the clock passes it.
    if (now + delay == 0)
        ++delay;
    AgentTimerScheduleWorld(m_world, this, now + delay);
}

// Brings this agent to where the sync copy is at this agent's own clock, then takes over what
// remains of its move. Any move of its own is stopped first.
void CAgent::CopyFrom(CAgent* source, bool notControlled) {
    ASSERTMSG(source->GetWorld() == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
    const uint32_t t1 = Now(), t0 = source->Now();
    if (IsMoving())
        StopMoving();
    const AgentPoint p = source->GetPointAt(t1);
    if (!AgentPointIsValid(p) || !IsInWorld())
        return;
    SetPoint(p);
    // The rest of the move is taken over only if this clock is not behind the source's and the
    // move has not ended by then. With clocks 5000 and 5100, an end at 6000 is followed; with an
    // end at 5050 the agent just stands at the end point.
    const bool follows = (int32_t)(t1 - t0) >= 0 && (int32_t)(source->m_timeStopMovement - t1) >= 0;
    if (source->IsMoving() && follows && AgentPointIsValid(source->m_targetPoint)) {
        // The speeds and facing go first, because MoveTo works out velocity, duration and heading
        // from them.
        SetMoveSpeed(source->m_moveSpeed, source->m_facing);
        m_maxSpeed = source->m_maxSpeed;
        MoveTo(source->m_targetPoint, source->m_targetAgent, -1);
    }
    if (notControlled) {
        if (IsMoving() && IsInWorld() && IsRotating())
            StopRotating();
        // GetAngleAt would turn on past the end of the source's rotation, so the time is held
        // there.
        uint32_t tr = t1;
        if (source->IsRotating() && (int32_t)(tr - source->m_timeStopRotation) > 0)
            tr = source->m_timeStopRotation;
        Refresh();
        m_timeStopRotation = 0;
        m_angle = source->GetAngleAt(tr);
        m_heading[0] = std::cos(m_angle);
        m_heading[1] = std::sin(m_angle);
        if (source->IsRotating() && follows)
            RotateTo(source->m_rotationTarget, source->m_rotationRate);
    }
}
