// The character agents: life notifications, and for the controlled
// character the predicted movement along map paths, facing and turning with
// their reports to the server.
#include <cmath>
#include <cstring>
#include <limits>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "char/charbase.h"
#include "char/chardata.h"
#include "char/charquery.h"
#include "char/charreq.h"
#include "char/chartimer.h"
#include "engine/frame/frapi.h"
#include "engine/map/mapquery.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"

namespace {

// Marks a missing position when it stands in both coordinates, and in Turn an angle that is never
// reached, for turning without end.
constexpr float NONE = std::numeric_limits<float>::infinity();
// One more than m_path holds: the first point used goes straight to AgentMoveTo and only those
// after it are stored.
constexpr uint32_t PATH_SEARCH_POINTS = CHAR_BASE_PATH_POINTS + 1;
constexpr uint32_t FACE_DELAY_MS = 250;
constexpr uint32_t STEP_DELAY_MS = 100;
// Step timers keep following one another until this long after the last move.
constexpr uint32_t STEP_WINDOW_MS = 2000;
constexpr uint32_t CHAR_STATUS_PINNED = 0x100;
constexpr uint32_t NPC_FLAG_KEEP_INFO = 0x10;
constexpr uint32_t NPC_FLAG_20 = 0x20;
constexpr uint32_t NPC_FLAG_NO_TURN = 0x1000;
constexpr float PI = 3.14159265f;

CharCliContext* Context() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

CharCliPosition NoPosition() {
    return {NONE, NONE, 0, 0};
}

bool IsNone(const CharCliPosition& p) {
    return p.x == NONE && p.y == NONE;
}

MapPos ToMap(const AgentPoint& p) {
    return {p.x, p.y, p.plane, p.reserved};
}

AgentPoint FromPath(const CharCliPosition& p) {
    return {p.x, p.y, (int32_t)p.plane, p.word};
}

AgentPoint FromMap(const MapPos& p) {
    return {p.x, p.y, p.plane, p.reserved};
}

// Unit vector from a to b; (0, 0) when they meet.
void UnitTowards(const AgentPoint& a, float bx, float by, float out[2]) {
    const float dx = bx - a.x, dy = by - a.y;
    const float lengthSq = dx * dx + dy * dy;
    if (lengthSq <= 0) {
        out[0] = out[1] = 0;
        return;
    }
    const float inverse = 1.0f / std::sqrt(lengthSq);
    out[0] = dx * inverse;
    out[1] = dy * inverse;
}

float Clamp(float speed) {
    // A leg at right angles to the wanted direction, or against it, still gets a third of the
    // speed, so the character does not stand still on a detour.
    return std::fmax(std::fmin(speed, 1.0f), 0.33f);
}

bool IsMoving(AgentId agent) {
    float velocity[2];
    AgentGetVelocity(velocity, agent);
    return velocity[0] != 0 || velocity[1] != 0;
}

float FacingAngle(AgentId agent) {
    float facing[2];
    AgentGetDirection(facing, agent);
    return std::atan2(facing[1], facing[0]);
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Drops the leading points within walking distance 1 of the start on its
// plane; the index of the first one left (count when none is).
uint32_t FirstFarPoint(const AgentPoint& start, const MapPos* points, uint32_t count) {
    const MapPos from = ToMap(start);
    uint32_t first = 0;
    // The plane is compared first: a point on another plane counts as far, however near its
    // coordinates are.
    while (first < count && points[first].plane == start.plane &&
           MapGetPathDistance(points[first], from, 1.0f, 1) <= 1.0f)
        ++first;
    return first;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

CharBase::CharBase(uint32_t agent, uint32_t classId) : m_agent(agent), m_class(classId) {
    m_weaponKind = 46;  // ITEM_TYPES: no weapon
    // The path has to be marked empty explicitly, because IsNone looks for infinity and a zeroed
    // entry would pass for a real point at the origin.
    ResetPath();
    m_orderKey = agent;
    // The pools' status row comes with the agent events; none is held yet.
    m_status = 0;
    Context()->charList.Add(this);
}

CharBase::~CharBase() {
    // Asked for directly and not through Context(), which asserts: a character may outlive the
    // client context.
    if (CharCliContext* context = CharCliContextGet()) {
        TArray<CharBase*>& list = context->charList;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            if (list[i] == this) {
                // The list does not keep its order. The constructor adds a character once, so the
                // search can stop here.
                list.DeleteUnordered(i);
                break;
            }
        }
        if (context->playerControlledChar == this)
            context->playerControlledChar = nullptr;
    }
    // The timer queue links the object itself and would be left with a freed entry.
    if (IsLinked())
        AgentTimerRemove(this);
}

// The new character is held by its agent through param, which comes back with every notification.
// It is freed by OnDestroyed, not by the caller.
void CharBaseCreate(AgentId agent, uint32_t classId, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*,
                    uint32_t*) {
    *func = CharBaseNotify;
    *param = reinterpret_cast<uintptr_t>(new CharBase(agent, classId));
}

void CharBaseInstallFactory() {
    // Contexts without agents (tools, some tests) have no characters.
    if (PropGet(PROP_SLOT_AGENT))
        AgentSetDefFactory(TQ_AGENTDEF_CHAR, CharBaseCreate);
}

void CharBaseNotify(const AgentNotification* notify) {
    auto* targetChar = reinterpret_cast<CharBase*>(notify->param);
    ASSERTMSG(targetChar, "targetChar");
    // The creation notice is exempt from the agent check; every other one must name the agent the
    // character was made for.
    ASSERTMSG(notify->kind == AGENT_NOTIFY_CREATED || notify->agent == targetChar->m_agent,
              "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    // After a destroy notice the object has deleted itself, so nothing may touch it behind this
    // call.
    targetChar->OnNotify(*notify);
}

void CharBase::OnNotify(const AgentNotification& notify) {
    switch (notify.kind) {
    case AGENT_NOTIFY_CREATED:
        OnCreated();
        break;
    case AGENT_NOTIFY_DESTROYED:
        OnDestroyed();
        break;
    case AGENT_NOTIFY_SERVER:
        OnServerNotify(notify.value);
        break;
    case AGENT_NOTIFY_TEAM_TOKEN:
        AvCharSetRelation(m_agent, CharCliGetRelation(m_agent));
        break;
    case AGENT_NOTIFY_MOVE_STOPPED:
        // A stopped character must not walk on to the remaining points. The path is dropped before
        // facing is scheduled.
        ResetPath();
        ScheduleFace();
        break;
    case AGENT_NOTIFY_MOVE_DONE:
        OnArrived(notify.value);
        break;
    default:
        break;
    }
}

void CharBase::TakeControl() {
    CharCliContext* context = Context();
    // One character is controlled: the one before stops predicting, facing
    // and reporting.
    CharBase* previous = context->playerControlledChar;
    // Taking control again of the same character leaves its path and timers as they are.
    if (previous && previous != this)
        previous->ReleaseControl();
    m_flags |= FLAG_CONTROLLED;
    context->playerControlledChar = this;
    // The server's token for the character is kept; the view shows what the
    // agent carries.
    if (context->playerTeamToken != AgentGetTeamToken(m_agent))
        LogMsg(LOG_WARNING, "Character agent %u: controlled with team token %08x, the player's is %08x", m_agent,
               AgentGetTeamToken(m_agent), context->playerTeamToken);
}

// Undoes the prediction state but leaves context->playerControlledChar alone; TakeControl replaces
// it right afterwards.
void CharBase::ReleaseControl() {
    m_flags &= ~FLAG_CONTROLLED;
    m_timerBits = 0;
    m_turnRate = 0;
    ResetPath();
    // Last, so that it works with the cleared timer bits.
    Arm();
}

void CharBase::OnCreated() {
    CharCliContext* context = Context();
    AgentGetDirection(m_faceDir, m_agent);
    // The class without its base bits: a player id for players, an index into the NPC definitions
    // otherwise.
    const uint32_t id = m_class & ~CHAR_CLASS_BASE_MASK;
    if (IsPlayer()) {
        // OnServerNotify remembers the controlled player's id, so when that player's agent is
        // created anew, control returns without another notice. Id 0 means that none is known.
        if (context->controlledPlayerId && id == context->controlledPlayerId)
            TakeControl();
        AvCharCreate(m_agent, m_class, id);
        return;
    }
    AvCharCreate(m_agent, m_class);
    if (MissionCliGetMap() == MISSION_MAP_GAME && CharCliAllyFind(context, m_agent))
        m_flags |= CHAR_BASE_FLAG_ALLY;
    // An NPC the definitions do not hold is drawn from a row of zeros.
    if (id >= context->npcDefArray.Count()) {
        LogMsg(LOG_WARNING, "Character agent %u: NPC %u beyond the %u definitions", m_agent, id,
               context->npcDefArray.Count());
        return;
    }
    // The definition's flags are copied into the character's own bits once, at creation.
    const uint32_t npcFlags = context->npcDefArray[id].charData.charFlags;
    if (npcFlags & NPC_FLAG_KEEP_INFO)
        m_flags |= CHAR_BASE_FLAG_KEEP_INFO;
    if (npcFlags & NPC_FLAG_20)
        m_flags |= CHAR_BASE_FLAG_NPC_20;
    if (npcFlags & NPC_FLAG_NO_TURN)
        m_flags |= CHAR_BASE_FLAG_NO_TURN;
}

void CharBase::OnDestroyed() {
    CharCliContext* context = Context();
    // The destructor would clear the pointer too, but the last reported position belongs to the
    // controlled character and is cleared only here.
    if (context->playerControlledChar == this) {
        context->playerControlledChar = nullptr;
        context->lastReportedPos = NoPosition();
    }
    // An NPC's info row is blanked, so a later agent with the same id does not inherit it. Two
    // cases keep the row: an NPC with the keep flag in an outpost, and an ally.
    if (!IsPlayer() && m_agent < context->agentInfoArray.Count()) {
        const bool keep = (m_flags & CHAR_BASE_FLAG_KEEP_INFO) && MissionCliGetMap() == MISSION_MAP_OUTPOST;
        if (!keep && !CharCliAllyFind(context, m_agent))
            context->agentInfoArray[m_agent] = CharCliAgentInfo();
    }
    if (IsPlayer() && AgentGetTeamToken(m_agent) != context->playerTeamToken)
        AvCharResetDisplay(m_agent);
    AvAgentDestroy(m_agent);
    // Must stay last, as members are used up to this point.
    delete this;
}

void CharBase::OnServerNotify(uint32_t value) {
    CharCliContext* context = Context();
    // For a class below the player base this wraps to a large number. It is used only once
    // IsPlayer() is known to hold.
    const uint32_t player = m_class - CHAR_CLASS_PLAYER_BASE;
    // Bit 0x2 resets local state and bit 0x1 gives control; a value of 3 does both. The reset
    // comes first, and its broadcast also goes out before the one for the controlled player. Both
    // broadcasts wait until TakeControl has run, so listeners find the new character in the
    // context.
    if (value & 0x2) {
        context->noticeRows.Destroy();
        context->lastReportedPos = NoPosition();
        if (IsPlayer() && player < context->playerArray.Count())
            TextSetGender(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_SEX,
                                                context->playerArray[player].charData.appearance));
    }
    bool control = (value & 0x1) != 0;
    if (control && !IsPlayer()) {
        LogMsg(LOG_WARNING, "Character agent %u: class %08x is no player and cannot be controlled", m_agent,
               m_class);
        control = false;
    }
    if (control) {
        TakeControl();
        context->controlledPlayerId = player;
    }
    if (value & 0x2)
        FrameBroadcastMsg(CHAR_UI_LOCAL_STATE_RESET, 0, 0);
    if (control)
        FrameBroadcastMsg(CHAR_UI_CONTROLLED_PLAYER, player, 0);
    // Also reached by a bare reset of the character already controlled.
    if (control || context->playerControlledChar == this)
        AvSetControlledAgent(m_agent);
}

// ---------------------------------------------------------------------------
// Paths

bool CharBase::IsDead() const {
    return (m_status & CHAR_STATUS_DEAD) != 0;
}

bool CharBase::IsPinnedDeadOrBusy() const {
    return (m_status & (CHAR_STATUS_PINNED | CHAR_STATUS_DEAD)) || (m_flags & CHAR_BASE_FLAG_BUSY);
}

void CharBase::ResetPath() {
    for (CharCliPosition& p : m_path)
        p = NoPosition();
}

// Entries past count stay empty, and the first empty one marks the path's end for OnArrived. Count
// may not exceed CHAR_BASE_PATH_POINTS.
void CharBase::StorePath(const MapPos* points, uint32_t count) {
    ResetPath();
    for (uint32_t index = 0; index < count; ++index) {
        ASSERTMSG(index < CHAR_BASE_PATH_POINTS, "index < arrsize(m_path)");
        m_path[index] = {points[index].x, points[index].y, (uint32_t)points[index].plane, points[index].reserved};
    }
}

// Starts or redirects a predicted walk in a direction. The result is 0 only when the search finds
// no point farther than 1 away. A pinned, dead or busy character gives up control of its movement
// and still returns 1. Must be called on the controlled character.
uint32_t CharBase::MoveDirection(const AgentPoint& position, const float direction[2], const float displacement[2],
                                 uint32_t kind) {
    if (IsPinnedDeadOrBusy()) {
        AgentReleaseControl(m_agent);
    } else {
        MapPos points[PATH_SEARCH_POINTS];
        uint32_t count = 0;
        MapFindPath(ToMap(position), displacement, 0, PATH_SEARCH_POINTS, &count, points);
        // Keeps the indexes below inside points, whatever count the search reports.
        if (count > PATH_SEARCH_POINTS)
            count = PATH_SEARCH_POINTS;
        const uint32_t first = FirstFarPoint(position, points, count);
        if (first >= count)
            return 0;
        const float dx = direction[0] - m_moveDir[0], dy = direction[1] - m_moveDir[1];
        // Compares squared lengths: for unit vectors 0.0003 is a turn of about one degree. Smaller
        // changes do not set the facing again, unless the kind of movement changes.
        if (dx * dx + dy * dy >= 0.0003f || kind != m_moveKind) {
            m_moveDir[0] = direction[0];
            m_moveDir[1] = direction[1];
            m_moveKind = kind;
            AgentSetFacing(m_agent, direction, kind);
        }
        // Kinds 1 to 3 go at full speed, 4 to 6 at 0.66, 7 and 8 at 0.75. Another kind keeps the
        // scale of the move before.
        if (kind >= 1 && kind <= 3)
            m_speedScale = 1.0f;
        else if (kind >= 4 && kind <= 6)
            m_speedScale = 0.66f;
        else if (kind == 7 || kind == 8)
            m_speedScale = 0.75f;
        float unit[2];
        UnitTowards(position, points[first].x, points[first].y, unit);
        // The dot product slows a leg that leads away from the wanted direction. For unit vectors
        // 60 degrees apart it is 0.5, so kind 4 moves at 0.51 * 0.66, about 0.34.
        const float speed = Clamp(m_moveDir[0] * unit[0] + m_moveDir[1] * unit[1] + 0.01f) * m_speedScale;
        // Raised before each AgentMoveTo, which carries the number; OnArrived compares it with the
        // number in the arrival notice.
        ++m_moveSeq;
        m_moveToPoint = 0;
        AgentMoveTo(m_agent, FromMap(points[first]), speed, 0, m_moveSeq);
        // At most CHAR_BASE_PATH_POINTS points are left after the one just used, so the path fits.
        StorePath(points + first + 1, count - first - 1);
    }
    ASSERTMSG(this == Context()->playerControlledChar, "this == context->playerControlledChar");
    Context()->lastReportedPos = NoPosition();
    return 1;
}

// Walks to a point and turns towards it. Facing and the step timer are set even if the character
// is then too near or not free to move. The result is 0 only if the path search gives no point far
// enough away.
uint32_t CharBase::MoveToPoint(const AgentPoint& destination) {
    AgentPoint position;
    AgentGetPosition(&position, m_agent);
    // On the very spot there is no direction, and UnitTowards would replace the last one with (0,
    // 0).
    if (destination.x != position.x || destination.y != position.y) {
        UnitTowards(position, destination.x, destination.y, m_faceDir);
        ScheduleFace();
    }
    NoteMove();
    if (IsPinnedDeadOrBusy()) {
        AgentReleaseControl(m_agent);
    } else if (MapGetPathDistance(ToMap(destination), ToMap(position), 1.0f, 0) > 1.0f) {
        // Reached only for a destination more than 1 away. A nearer one starts no move but still
        // counts as handled.
        MapPos points[PATH_SEARCH_POINTS];
        uint32_t count = 0;
        MapFindPathDirect(ToMap(position), ToMap(destination), 10000, PATH_SEARCH_POINTS, &count, points);
        if (count > PATH_SEARCH_POINTS)
            count = PATH_SEARCH_POINTS;
        const uint32_t first = FirstFarPoint(position, points, count);
        if (first >= count)
            return 0;
        ++m_moveSeq;
        // No direction: OnArrived then leaves the speed unscaled, and the next MoveDirection sees
        // a change and sets the facing.
        m_moveDir[0] = m_moveDir[1] = 0;
        m_speedScale = 1.0f;
        m_moveKind = 1;
        m_moveToPoint = 1;
        AgentMoveTo(m_agent, FromMap(points[first]), 1.0f, 1, m_moveSeq);
        StorePath(points + first + 1, count - first - 1);
    }
    ASSERTMSG(this == Context()->playerControlledChar, "this == context->playerControlledChar");
    Context()->lastReportedPos = NoPosition();
    return 1;
}

void CharBase::OnArrived(uint32_t value) {
    // An arrival under any number but the latest, or one with no point left, ends the path.
    if (value != m_moveSeq || IsNone(m_path[0])) {
        ResetPath();
        ScheduleFace();
        return;
    }
    // Every leg starts from the plain scale, so the slowing of one leg does not carry over to the
    // next. Moves to a point have no direction and skip the correction.
    float speed = m_speedScale;
    if (m_moveDir[0] != 0 || m_moveDir[1] != 0) {
        AgentPoint position;
        AgentGetPosition(&position, m_agent);
        float unit[2];
        UnitTowards(position, m_path[0].x, m_path[0].y, unit);
        speed *= Clamp(m_moveDir[0] * unit[0] + m_moveDir[1] * unit[1]);
    }
    ++m_moveSeq;
    AgentMoveTo(m_agent, FromPath(m_path[0]), speed, m_moveToPoint, m_moveSeq);
    // The leg just ordered leaves the front and the others move up. The end is filled with an
    // empty entry, so even a full path runs out.
    for (uint32_t i = 0; i + 1 < CHAR_BASE_PATH_POINTS; ++i)
        m_path[i] = m_path[i + 1];
    m_path[CHAR_BASE_PATH_POINTS - 1] = NoPosition();
}

void CharBase::StopPath() {
    ResetPath();
    AgentReleaseControl(m_agent);
    // The interface is told only about the character the player controls.
    if (Context()->playerControlledChar == this)
        FrameBroadcastMsg(CHAR_UI_PATH_STOPPED, 0, 0);
}

void CharBase::Stop() {
    // The stored path is left to OnNotify, which drops it when the stop is notified.
    AgentStopMoving(m_agent, 0);
}

// ---------------------------------------------------------------------------
// Facing and timers

void CharBase::Arm() {
    // Face first, step second: FollowQueue hands its times over in the same order and reads them
    // back by it.
    const uint32_t times[2] = {m_faceTimerMs, m_stepTimerMs};
    CharTimerArm(this, m_timerBits, 2, times);
    // Remembered so that FollowQueue can tell how far the queue has moved the timer since.
    m_armedMs = m_targetMs;
}

void CharBase::FollowQueue() {
    // The last move moves along, or the step window would span the jump.
    uint32_t times[2] = {m_faceTimerMs, m_stepTimerMs};
    if (const uint32_t shift = CharTimerFollowQueue(this, &m_armedMs, m_timerBits, 2, times)) {
        m_faceTimerMs = times[0];
        m_stepTimerMs = times[1];
        m_lastMoveMs += shift;
    }
}

void CharBase::ScheduleFace() {
    // A face timer that is already running is not put off. Repeated calls within 250 ms lead to
    // one update, counted from the first.
    if (IsDead() || (m_flags & CHAR_BASE_FLAG_BUSY) || !IsControlled() || (m_timerBits & CHAR_BASE_TIMER_FACE))
        return;
    // Before the new time is set, because only times from before the shift may be moved. The new
    // one is taken from the current clock.
    FollowQueue();
    m_timerBits |= CHAR_BASE_TIMER_FACE;
    m_faceTimerMs = AgentGetSyncTime() + FACE_DELAY_MS;
    Arm();
}

void CharBase::ScheduleStep() {
    // Unlike facing, steps are also scheduled while the character is busy.
    if (IsDead() || !IsControlled() || (m_timerBits & CHAR_BASE_TIMER_STEP))
        return;
    FollowQueue();
    m_timerBits |= CHAR_BASE_TIMER_STEP;
    m_stepTimerMs = AgentGetSyncTime() + STEP_DELAY_MS;
    Arm();
}

void CharBase::NoteMove() {
    m_lastMoveMs = AgentGetSyncTime();
    ScheduleStep();
}

void CharBase::OnTimer() {
    FollowQueue();
    // Read before either timer is handled, since rescheduling arms the timer again and changes it.
    // Two timers due at the same moment are both served in this call.
    const uint32_t target = GetTargetMs();
    const uint32_t now = AgentGetSyncTime();
    if ((m_timerBits & CHAR_BASE_TIMER_FACE) && target == m_faceTimerMs) {
        // Cleared first: FaceUpdate may schedule itself again, and ScheduleFace does nothing while
        // the bit is set.
        m_timerBits &= ~CHAR_BASE_TIMER_FACE;
        FaceUpdate();
    }
    if ((m_timerBits & CHAR_BASE_TIMER_STEP) && target == m_stepTimerMs) {
        m_timerBits &= ~CHAR_BASE_TIMER_STEP;
        // ReleaseControl clears the timer bits, so a step timer should only ever fire for the
        // controlled character.
        ASSERTMSG(IsControlled(), "m_flags & FLAG_CONTROLLED");
        float velocity[2];
        AgentGetVelocity(velocity, m_agent);
        // On the way to a point the wanted facing follows the actual movement, round corners too.
        // Each such step also renews the window, so steps go on for as long as the walk lasts.
        if (!IsDead() && m_moveToPoint == 1 && (velocity[0] != 0 || velocity[1] != 0)) {
            m_faceDir[0] = velocity[0];
            m_faceDir[1] = velocity[1];
            ScheduleFace();
            m_lastMoveMs = now;
        }
        // The signed difference stays right when the millisecond clock wraps. Without further
        // moves, steps come every 100 ms for about 2 seconds.
        if ((int32_t)(now - m_lastMoveMs) < (int32_t)STEP_WINDOW_MS)
            ScheduleStep();
    }
    Arm();
    ASSERTMSG(!IsLinked() || (int32_t)(GetTargetMs() - now) >= 0,
              "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

void CharBase::SendFacing(float angle, float scale) {
    // The floats travel as their bit patterns.
    CharReqSetFacing(FloatBits(angle), FloatBits(scale));
    // Kept for Turn, which does not send the same values twice.
    m_sentTurnAngle = angle;
    m_sentTurnScale = scale;
}

void CharBase::FaceUpdate() {
    // These cases drop the update for good; a later call has to schedule it again.
    if (!IsControlled() || (m_flags & CHAR_BASE_FLAG_NO_TURN) || (m_faceDir[0] == 0 && m_faceDir[1] == 0) ||
        !(m_flags & CHAR_BASE_FLAG_AUTO_FACE))
        return;
    // While turning or moving, this tries again after the face delay. For a dead or busy character
    // ScheduleFace does nothing, and SetStatus or OnValue schedules it when that state ends.
    if (IsDead() || (m_flags & CHAR_BASE_FLAG_BUSY) || m_turnRate != 0 || IsMoving(m_agent)) {
        ScheduleFace();
        return;
    }
    const float angle = std::atan2(m_faceDir[1], m_faceDir[0]);
    float difference = angle - FacingAngle(m_agent);
    // Takes the shorter way round. From -3.0 to 3.0 the plain difference is 6.0; less 2 * PI it is
    // about -0.28.
    if (difference > PI)
        difference -= 2 * PI;
    else if (difference < -PI)
        difference += 2 * PI;
    // The share of the turn rate that the angle amounts to. From 0.5 up the turn runs at full
    // rate; below that the rate shrinks with the angle: 0.25 turns at half rate.
    float scale = std::fabs(difference) / CHAR_TURN_RATE;
    scale = scale >= 0.5f ? 1.0f : scale * 2;
    // Doubled already, so angles under 0.05 of the turn rate are left alone and not reported.
    if (scale < 0.1f)
        return;
    AgentRotateTo(m_agent, angle, scale * CHAR_TURN_RATE, 0);
    SendFacing(angle, scale);
}

void CharBase::Turn(float rate) {
    if (IsDead() || (m_flags & CHAR_BASE_FLAG_BUSY) || !IsControlled()) {
        // Forgotten as well as refused, because FaceUpdate keeps waiting while a turn rate is set.
        m_turnRate = 0;
        return;
    }
    if (m_flags & CHAR_BASE_FLAG_NO_TURN)
        return;
    m_turnRate = rate;
    float angle, factor;
    if (rate == 0) {
        // Stopping reports the angle actually reached, so the server is given a definite direction
        // in place of the endless turn.
        angle = FacingAngle(m_agent);
        factor = 1;
        AgentStopRotating(m_agent, 0);
    } else {
        // The sign of the infinity gives the direction: a rate of -0.5 asks for minus infinity at
        // half the turn rate.
        angle = rate > 0 ? NONE : -NONE;
        factor = std::fabs(rate);
        AgentRotateTo(m_agent, angle, factor * CHAR_TURN_RATE, 0);
    }
    // While moving, the turn is carried out here but not sent.
    if (IsMoving(m_agent))
        return;
    // A turn held at the same rate is reported once.
    if (angle != m_sentTurnAngle || factor != m_sentTurnScale)
        SendFacing(angle, factor);
}

void CharBase::SetFaceDir(const float direction[2]) {
    m_faceDir[0] = direction[0];
    m_faceDir[1] = direction[1];
    ScheduleFace();
}

void CharBase::SetAutoFace(uint32_t on) {
    // A face timer already running is not stopped; FaceUpdate finds the flag cleared and returns.
    if (!on) {
        m_flags &= ~CHAR_BASE_FLAG_AUTO_FACE;
        return;
    }
    m_flags |= CHAR_BASE_FLAG_AUTO_FACE;
    if (!AvTestMode())
        ScheduleFace();
}

// ---------------------------------------------------------------------------
// Status and agent values

void CharBase::SetStatus(uint32_t status) {
    // Acts on changes only, so a repeated status does not stop the character again.
    const uint32_t changed = status ^ m_status;
    if ((changed & CHAR_STATUS_DEAD) && (status & CHAR_STATUS_DEAD)) {
        AgentStopMoving(m_agent, 0);
        // Must run before m_status is stored: once IsDead() holds, Turn returns early and neither
        // stops the rotation nor reports it.
        Turn(0);
    }
    if ((changed & CHAR_STATUS_PINNED) && (status & CHAR_STATUS_PINNED))
        AgentStopMoving(m_agent, 0);
    m_status = status;
    // Armed once alive: the face timer waits for no dead character.
    if ((changed & CHAR_STATUS_DEAD) && !(status & CHAR_STATUS_DEAD))
        ScheduleFace();
}

void CharBase::OnValue(uint32_t kind, uint32_t source, uint32_t value) {
    switch (kind) {
    case 4:
    case 50:
        // With no valid source the position and time of the last event are kept, while the float
        // value is cleared all the same.
        if (source && AgentIsValid(source)) {
            AgentPoint p;
            AgentGetPosition(&p, source);
            m_eventSourcePos = {p.x, p.y, (uint32_t)p.plane, p.reserved};
            const uint32_t now = AgentGetSyncTime();
            // Time 0 is stored as 1, so a recorded event never carries 0.
            m_eventSourceMs = now ? now : 1;
        }
        m_floatValue = 0;
        break;
    case 60:
        m_floatValue = 0;
        break;
    case 8:
        if (value) {
            // Stopped while still free to stop.
            Turn(0);
            m_flags |= CHAR_BASE_FLAG_BUSY;
        } else {
            // Cleared before ScheduleFace, which does nothing while the character is busy.
            m_flags &= ~CHAR_BASE_FLAG_BUSY;
            ScheduleFace();
        }
        break;
    case 13:
        m_kind13Value = value;
        break;
    default:
        break;
    }
}

void CharBase::OnFloatValue(uint32_t kind, float value) {
    // Other kinds are ignored here. OnValue sets the same field back to 0 on kinds 4, 50 and 60.
    if (kind == 5 || kind == 51 || kind == 61)
        m_floatValue = value;
}
