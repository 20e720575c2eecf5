// The game server's agent messages 30 to 47 and the client's 10 and 11. The
// server's values are checked before they reach a world: a message that
// names an unknown id or carries an impossible value is logged and dropped.
#include <cmath>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/agent/agentint.h"

namespace {

// The message layer's field codes.
constexpr uint32_t F_U32 = 0x404;
// Integers narrower than 32 bits still fill a whole slot in the decoded record. The handlers mask
// them to 8 or 16 bits after reading.
constexpr uint32_t F_U16 = 0x204;
constexpr uint32_t F_U8 = 0x104;
constexpr uint32_t F_MAXSPEED = 0x21;
constexpr uint32_t F_MOVESPEED = 0x1;
// The low four bits decide the size in RecordBytesOf: with 2 there, as in this code and F_DIR, the
// field is a pair of floats and takes 8 bytes.
constexpr uint32_t F_POS = 0x12;
constexpr uint32_t F_DIR = 0x2;

const uint32_t s_msg10[] = {AGENT_MSG_CLOCK_STALLED};
const uint32_t s_msg11[] = {AGENT_MSG_CLOCK_RESUMED};
// In these tables the first entry is the message id and the rest are its fields, in the order in
// which the handler must read them.
const uint32_t s_msg30[] = {30, F_U32};
const uint32_t s_msg31[] = {31, F_U32};
// Must match the reads in MsgCreate one for one. The radii are floats although they carry the
// plain 32-bit code. The record comes to 116 bytes with the id.
const uint32_t s_msg32[] = {32,    F_U32, F_U32, F_U8,  F_U8,  F_POS, F_U16, F_DIR, F_U8,
                            F_MAXSPEED, F_MOVESPEED, F_U32, F_U32, F_U32, F_U32, F_U32, F_U32,
                            F_U32, F_DIR, F_POS, F_U16, F_U32, F_POS, F_U16};
const uint32_t s_msg33[] = {33, F_U32};
const uint32_t s_msg34[] = {34, F_U32, F_U32};
const uint32_t s_msg35[] = {35, F_U32, F_U32};
const uint32_t s_msg36[] = {36, F_U32, F_U32};
const uint32_t s_msg37[] = {37, F_U32, F_DIR, F_U8};
const uint32_t s_msg38[] = {38, F_U32, F_U8};
const uint32_t s_msg39[] = {39, F_U32, F_MAXSPEED};
const uint32_t s_msg40[] = {40, F_U32};
const uint32_t s_msg41[] = {41, F_U32, F_POS, F_U16, F_U16};
const uint32_t s_msg42[] = {42, F_U32, F_POS, F_U16, F_U16, F_U32};
const uint32_t s_msg43[] = {43, F_U32, F_MOVESPEED, F_U8};
const uint32_t s_msg44[] = {44, F_U32, F_POS, F_U16};
const uint32_t s_msg45[] = {45, F_U32};
const uint32_t s_msg46[] = {46, F_U32, F_U32, F_U32};
const uint32_t s_msg47[] = {47, F_U32, F_U32};

// Starts at 4 for the id word and adds 4 or 8 per field. Message 41, with its agent, position and
// two planes, gives 4 + 4 + 8 + 4 + 4 = 24.
uint32_t RecordBytesOf(const uint32_t* codes, uint32_t count) {
    uint32_t bytes = 4;
    for (uint32_t i = 1; i < count; ++i)
        bytes += (codes[i] & 0xF) == 2 ? 8 : 4;
    return bytes;
}

// A decoded record: the id word, then one 32-bit slot per integer and float.
struct Msg {
    // The reader is given the size from the field table and then steps over the id, so the id
    // passed must be that of the record. Reads after this depend on order alone.
    explicit Msg(const void* record, uint32_t id) : r(record, AgentMsgRecordBytes(id)) { r.U32(); }
    uint32_t U() { return r.U32(); }
    float F() { return r.F32(); }
    // The plane is sent as a field of its own, so it is 0 here until the handler fills it in.
    AgentPoint Pos() {
        const float x = r.F32(), y = r.F32();
        return {x, y, 0, 0};
    }
    ByteReader r;
};

bool Finite(float f) {
    return std::isfinite(f);
}

// Returns false so that Live can pass the refusal on. The handlers discard the result and return 1
// for a dropped message just as for one carried out.
bool Drop(uint32_t id, const char* why, uint32_t agent) {
    LogMsg(LOG_ERROR, "Agent message %u: %s (agent %u); dropped", id, why, agent);
    return false;
}

// The server's direction as the unit vector a heading is; false for none
// (zero length).
bool UnitDirection(float dir[2]) {
    // Computed in double, where the squares of large floats do not overflow. (3, 4) becomes (0.6,
    // 0.8); a direction of zero length is left as it was.
    const double len = std::hypot((double)dir[0], (double)dir[1]);
    if (!(len > 0))
        return false;
    dir[0] = (float)(dir[0] / len);
    dir[1] = (float)(dir[1] / len);
    return true;
}

// The server's maximum speed, held where the map's obstacle queries stay
// within float range.
float HeldSpeed(uint32_t id, uint32_t agent, float v) {
    // Negative values pass through here, so the callers raise them to 0 and refuse NaN beforehand.
    if (v <= AGENT_MAX_SERVER_SPEED)
        return v;
    LogMsg(LOG_WARNING, "Agent message %u: maximum speed %g held at %g (agent %u)", id, v, AGENT_MAX_SERVER_SPEED,
           agent);
    return AGENT_MAX_SERVER_SPEED;
}

// Points exactly on the border count as inside. The plane is not part of the test.
bool InDims(const AgentPoint& p) {
    const float* d = AgentContextGet()->worldDims;
    return Finite(p.x) && Finite(p.y) && p.x >= d[0] && p.x <= d[2] && p.y >= d[1] && p.y <= d[3];
}

// Both copies of a live agent the server names, or a logged refusal.
bool Live(uint32_t id, uint32_t agent, CAgent** sync, CAgent** predicted) {
    // The range is tested before the lookup, and id 0 names no agent. Both copies must exist and
    // neither may be on its way out, so a handler can use the two pointers without further tests.
    if (!agent || agent >= AGENT_MAX_ID)
        return Drop(id, "agent id out of range", agent);
    *sync = AgentFind(WORLD_SYNC, agent);
    *predicted = AgentFind(1, agent);
    if (!*sync || !*predicted || (*sync)->IsDestroying() || (*predicted)->IsDestroying())
        return Drop(id, "unknown agent", agent);
    return true;
}

// Tells the handlers for facing and rotation to leave the predicted copy alone; the sync copy
// still follows the server.
bool Controlled(AgentId agent) {
    return AgentTrackIsControlled(agent);
}

// Notifications queued while a message was applied go out here, once both worlds have been dealt
// with, so a subscriber does not see one copy changed and the other not yet.
int End() {
    AgentNotifyDeliver();
    return 1;
}

int MsgTimeSync(const void* record, void*) {
    Msg m(record, 30);
    const uint32_t elapsed = m.U();
    // Half the range of the clock or more would read as a negative step, so it is refused before a
    // timer can fire.
    if ((int32_t)elapsed < 0) {
        Drop(30, "elapsed time out of range", 0);
        return 1;
    }
    AgentContext* context = AgentContextGet();
    AgentWorldAdvance(WORLD_SYNC, elapsed);
    context->sinceSync = 0;
    // Positive when the predicted world is behind. With the clocks at 50000 and 48500 the lag is
    // 1500, so the predicted world is advanced by that much at once and the lag becomes 0. Between
    // -10000 and 1000 the difference is kept in the context and neither clock is corrected here.
    int32_t lag = (int32_t)(context->worlds[0].timerQueue.m_time - context->worlds[1].timerQueue.m_time);
    if (lag < -10000) {
        // Fires every pending predicted timer; the clock then comes back to
        // the server's at once. Left some 2^31 ms away until the next
        // synchronisation, it read the server's move times as long past and
        // jumped its agents to their targets.
        AgentWorldAdvance(1, 0x7FFFFFFF);
        context->worlds[1].timerQueue.SetTime(context->worlds[0].timerQueue.m_time);
        lag = 0;
    } else if (lag > 1000) {
        AgentWorldAdvance(1, (uint32_t)lag);
        lag = 0;
    }
    context->lag = lag;
    return End();
}

int MsgTimeReset(const void* record, void*) {
    Msg m(record, 31);
    const uint32_t time = m.U();
    AgentContext* context = AgentContextGet();
    // The client's own calls may have queued notifications since the last
    // delivery; they carry no times, so they go out first and the server's
    // clock is never refused.
    AgentNotifyDeliver();
    context->lag = 0;
    context->sinceSync = 0;
    context->worlds[1].timerQueue.SetTime(time);
    context->worlds[0].timerQueue.SetTime(time);
    // The queue was delivered before the clocks were set, so End is not needed.
    return 1;
}

// Reads the whole record, checks it and then creates one copy per world. The checks come before
// the first constructor, so a refused message leaves neither world with half a pair.
int MsgCreate(const void* record, void*) {
    Msg m(record, 32);
    CAgent::Init in = {};
    in.agent = m.U();
    in.data = m.U();
    in.agentDef = m.U();
    in.flags = m.U() & 0xFF;
    in.point = m.Pos();
    in.point.plane = (int32_t)(m.U() & 0xFFFF);
    in.heading[0] = m.F();
    in.heading[1] = m.F();
    in.facing = m.U() & AGENT_FACING_MASK;
    in.maxSpeed = m.F();
    in.moveSpeed = m.F();
    in.boundingRadius = m.F();
    in.teamToken = m.U();
    in.teamRadius = m.F();
    in.timeStopMovement = m.U();
    in.timeStopRotation = m.U();
    in.timePoint = m.U();
    in.avoidCount = m.U();
    in.velocity[0] = m.F();
    in.velocity[1] = m.F();
    in.targetPoint = m.Pos();
    in.targetPoint.plane = (int32_t)(m.U() & 0xFFFF);
    in.targetAgent = m.U();
    in.segmentPoint = m.Pos();
    in.segmentPoint.plane = (int32_t)(m.U() & 0xFFFF);
    const uint32_t a = in.agent;
    AgentContext* context = AgentContextGet();
    if (!a || a >= AGENT_MAX_ID)
        return Drop(32, "agent id out of range", a), 1;
    // The constructor asserts that the slot is free and that the definition has a factory, so both
    // cases are turned away here.
    if (AgentFind(0, a) || AgentFind(1, a))
        return Drop(32, "agent created twice", a), 1;
    if (!in.agentDef || in.agentDef >= AGENT_MAX_DEF_COUNT || !context->defs[in.agentDef].classFactoryFunc)
        return Drop(32, "definition without factory", a), 1;
    if (!AgentPointIsValid(in.point) || !InDims(in.point))
        return Drop(32, "position outside the world", a), 1;
    const float floats[] = {in.heading[0], in.heading[1], in.maxSpeed,    in.moveSpeed,
                            in.boundingRadius, in.teamRadius, in.velocity[0], in.velocity[1]};
    // This has to precede the comparisons below, which a NaN would slip through.
    for (float f : floats) {
        if (!Finite(f))
            return Drop(32, "value not finite", a), 1;
    }
    // A heading is a unit vector; without a direction the agent faces +x.
    if (!UnitDirection(in.heading))
        in.heading[0] = 1, in.heading[1] = 0;
    // The constructor asserts the same relation between the two radii.
    if (in.boundingRadius < 0 || in.teamRadius > in.boundingRadius)
        return Drop(32, "team radius above the bounding radius", a), 1;
    if (in.targetAgent >= AGENT_MAX_ID)
        return Drop(32, "target agent out of range", a), 1;
    // The two end points matter only for an agent that is already moving; the constructor does not
    // read them otherwise.
    if (in.timeStopMovement && (!InDims(in.segmentPoint) || !InDims(in.targetPoint)))
        return Drop(32, "move outside the world", a), 1;
    if (in.maxSpeed < 0)
        in.maxSpeed = 0;
    in.maxSpeed = HeldSpeed(32, a, in.maxSpeed);
    // As for message 43: the factor never speeds an agent beyond its maximum.
    in.moveSpeed = std::fmin(in.moveSpeed, AGENT_MAX_MOVE_SPEED);
    const uint32_t t0 = context->worlds[0].timerQueue.m_time;
    for (uint32_t world = 0; world < AGENT_WORLDS; ++world) {
        CAgent::Init w = in;
        w.world = world;
        // The end times are given on the sync world's clock and are moved to each world's own.
        // With clocks 50000 and 49700, an end at 51000 becomes 50700 in the predicted world, so
        // 1000 ms remain in both. A time of 0 means none and is not shifted.
        const uint32_t shift = context->worlds[world].timerQueue.m_time - t0;
        for (uint32_t* t : {&w.timeStopMovement, &w.timeStopRotation}) {
            if (*t) {
                *t += shift;
                if (!*t)
                    *t = 1;
            }
        }
        // The pointer is not lost: the constructor enters the object in its world's agent array,
        // where AgentFind looks it up.
        new CAgent(w);
    }
    return End();
}

int MsgDestroy(const void* record, void*) {
    Msg m(record, 33);
    const uint32_t a = m.U();
    CAgent *s, *p;
    if (!Live(33, a, &s, &p))
        return 1;
    // Once both copies are marked as being destroyed, Live refuses later messages for this id.
    s->Remove();
    p->Remove();
    return End();
}

int MsgNotify(const void* record, void*) {
    Msg m(record, 34);
    const uint32_t a = m.U(), value = m.U();
    // Agent 0 is no agent here but the order to remove them.
    if (!a) {
        AgentRemoveAll(0);
        return End();
    }
    // An unknown id is passed over without a log entry, unlike in the handlers that go through
    // Live. The notification concerns the sync copy alone.
    CAgent* s = a < AGENT_MAX_ID ? AgentFind(WORLD_SYNC, a) : nullptr;
    if (s)
        AgentNotifyQueue(AGENT_NOTIFY_SERVER, s, nullptr, value);
    return End();
}

int MsgCheckPosition(const void* record, void*) {
    Msg m(record, 35);
    const uint32_t a = m.U(), checksum = m.U();
    CAgent *s, *p;
    if (!Live(35, a, &s, &p))
        return 1;
    // A mismatch is only logged; the position is not corrected. Nothing has been queued, so the
    // handler returns without a delivery.
    if (s->GetChecksum() != checksum && !AgentContextGet()->syncWarningOff)
        LogMsg(LOG_ERROR, "Agent %u position out of sync with server", a);
    return 1;
}

int MsgSetData(const void* record, void*) {
    Msg m(record, 36);
    const uint32_t a = m.U(), data = m.U();
    CAgent *s, *p;
    if (!Live(36, a, &s, &p))
        return 1;
    s->m_data = data;
    p->m_data = data;
    return End();
}

int MsgSetFacing(const void* record, void*) {
    Msg m(record, 37);
    const uint32_t a = m.U();
    // Reads inside braces run from left to right, so x comes before y; as arguments of a function
    // call their order would not be fixed.
    float dir[2] = {m.F(), m.F()};
    const uint32_t facing = m.U() & AGENT_FACING_MASK;
    CAgent *s, *p;
    if (!Live(37, a, &s, &p))
        return 1;
    if (!Finite(dir[0]) || !Finite(dir[1]))
        return Drop(37, "value not finite", a), 1;
    // The modes that take the direction as it is would keep its length.
    UnitDirection(dir);
    // With a zero direction the mode is still stored, while the heading stays as it was.
    s->SetFacing(dir, facing);
    if (!Controlled(a))
        p->SetFacing(dir, facing);
    return End();
}

int MsgSetFlags(const void* record, void*) {
    Msg m(record, 38);
    const uint32_t a = m.U(), flags = m.U() & 0xFF;
    CAgent *s, *p;
    if (!Live(38, a, &s, &p))
        return 1;
    // A change of visibility waits for the move to end.
    for (CAgent* c : {s, p}) {
        // SetFlags asserts that an agent changing visibility stands still, so the move is ended
        // first, at the point this copy has reached by its own clock. Other flags change without
        // stopping it.
        if (c->IsMoving() && ((c->m_flags ^ flags) & AGENT_FLAG_INVISIBLE))
            c->StopAt(c->GetPointAt(c->Now()));
        c->SetFlags(flags);
    }
    return End();
}

int MsgSetMaxSpeed(const void* record, void*) {
    Msg m(record, 39);
    const uint32_t a = m.U();
    float v = m.F();
    CAgent *s, *p;
    if (!Live(39, a, &s, &p))
        return 1;
    if (!Finite(v))
        return Drop(39, "value not finite", a), 1;
    // SetMaxSpeed asserts that the value is not negative.
    if (v < 0)
        v = 0;
    v = HeldSpeed(39, a, v);
    // Both copies take the new speed, controlled or not, and one with a target restarts its move
    // at once.
    s->SetMaxSpeed(v);
    p->SetMaxSpeed(v);
    return End();
}

int MsgStopMoving(const void* record, void*) {
    Msg m(record, 40);
    const uint32_t a = m.U();
    CAgent *s, *p;
    if (!Live(40, a, &s, &p))
        return 1;
    s->StopMoving();
    p->StopMoving();
    return End();
}

// Serves messages 41 and 42, which differ in the target agent at the end of the record; for 41
// there is no such slot to read. The first plane belongs to the target, the second to the agent's
// starting point. Being 16 bits wide, the second is never the -1 that would keep the current
// plane.
int MoveTo(uint32_t id, const void* record) {
    Msg m(record, id);
    const uint32_t a = m.U();
    AgentPoint target = m.Pos();
    target.plane = (int32_t)(m.U() & 0xFFFF);
    const int32_t plane = (int32_t)(m.U() & 0xFFFF);
    const uint32_t targetAgent = id == 42 ? m.U() : 0;
    CAgent *s, *p;
    if (!Live(id, a, &s, &p))
        return 1;
    if (!InDims(target))
        return Drop(id, "position outside the world", a), 1;
    if (targetAgent >= AGENT_MAX_ID)
        return Drop(id, "target agent out of range", a), 1;
    // CAgent::MoveTo asserts this. An agent created without a valid point exists but is not in the
    // world.
    if (!s->IsInWorld())
        return Drop(id, "agent not in the world", a), 1;
    // The order goes to the sync copy alone; the predicted copy is left as it is.
    s->MoveTo(target, targetAgent, plane);
    return End();
}

int MsgMoveTo(const void* record, void*) {
    return MoveTo(41, record);
}

int MsgMoveToEx(const void* record, void*) {
    return MoveTo(42, record);
}

int MsgSetMoveSpeed(const void* record, void*) {
    Msg m(record, 43);
    const uint32_t a = m.U();
    const float speed = m.F();
    const uint32_t facing = m.U() & AGENT_FACING_MASK;
    CAgent *s, *p;
    if (!Live(43, a, &s, &p))
        return 1;
    if (!Finite(speed))
        return Drop(43, "value not finite", a), 1;
    // The factor is capped but not raised, and a move in progress keeps its velocity: the new
    // value counts from the next MoveTo.
    s->SetMoveSpeed(std::fmin(speed, AGENT_MAX_MOVE_SPEED), facing);
    return End();
}

int MsgTeleport(const void* record, void*) {
    Msg m(record, 44);
    const uint32_t a = m.U();
    AgentPoint point = m.Pos();
    point.plane = (int32_t)(m.U() & 0xFFFF);
    CAgent *s, *p;
    if (!Live(44, a, &s, &p))
        return 1;
    if (!InDims(point))
        return Drop(44, "position outside the world", a), 1;
    // Comes before the two SetPoint calls, which report the new point to the tracker themselves.
    // Both copies are then placed, even for a controlled agent.
    AgentTrackRelease(a);
    s->SetPoint(point);
    p->SetPoint(point);
    return End();
}

int MsgStopRotating(const void* record, void*) {
    Msg m(record, 45);
    const uint32_t a = m.U();
    CAgent *s, *p;
    if (!Live(45, a, &s, &p))
        return 1;
    s->StopRotating();
    if (!Controlled(a))
        p->StopRotating();
    return End();
}

int MsgRotateTo(const void* record, void*) {
    Msg m(record, 46);
    const uint32_t a = m.U();
    const float angle = m.F(), rate = m.F();
    CAgent *s, *p;
    if (!Live(46, a, &s, &p))
        return 1;
    // An infinite angle is let through, as it asks for an endless spin. A finite one must lie
    // within half a turn of 0, because RotateTo corrects the difference by one whole turn at most.
    // A rate of 0 or less is accepted and sets the angle at once.
    if (std::isnan(angle) || (!std::isinf(angle) && std::fabs(angle) > 3.1415927f) || !Finite(rate))
        return Drop(46, "angle or rate out of range", a), 1;
    s->RotateTo(angle, rate);
    if (!Controlled(a))
        p->RotateTo(angle, rate);
    return End();
}

int MsgSetTeamToken(const void* record, void*) {
    Msg m(record, 47);
    const uint32_t a = m.U(), token = m.U();
    CAgent *s, *p;
    if (!Live(47, a, &s, &p))
        return 1;
    s->SetTeamToken(token);
    p->SetTeamToken(token);
    return End();
}

// Outgoing messages need the field table alone, so their handler is null.
const AgentMsgRow s_sendRows[] = {{s_msg10, 1, nullptr}, {s_msg11, 1, nullptr}};

// AgentMsgRecordBytes finds a row by its distance from the first server id, so the rows must stay
// in ascending order without gaps. The assertion below checks the number of rows, not their order.
const AgentMsgRow s_recvRows[] = {
    {s_msg30, std::size(s_msg30), MsgTimeSync},      {s_msg31, std::size(s_msg31), MsgTimeReset},
    {s_msg32, std::size(s_msg32), MsgCreate},        {s_msg33, std::size(s_msg33), MsgDestroy},
    {s_msg34, std::size(s_msg34), MsgNotify},        {s_msg35, std::size(s_msg35), MsgCheckPosition},
    {s_msg36, std::size(s_msg36), MsgSetData},       {s_msg37, std::size(s_msg37), MsgSetFacing},
    {s_msg38, std::size(s_msg38), MsgSetFlags},      {s_msg39, std::size(s_msg39), MsgSetMaxSpeed},
    {s_msg40, std::size(s_msg40), MsgStopMoving},    {s_msg41, std::size(s_msg41), MsgMoveTo},
    {s_msg42, std::size(s_msg42), MsgMoveToEx},      {s_msg43, std::size(s_msg43), MsgSetMoveSpeed},
    {s_msg44, std::size(s_msg44), MsgTeleport},      {s_msg45, std::size(s_msg45), MsgStopRotating},
    {s_msg46, std::size(s_msg46), MsgRotateTo},      {s_msg47, std::size(s_msg47), MsgSetTeamToken},
};
static_assert(std::size(s_recvRows) == AGENT_MSG_RECV_ROWS);

}  // namespace

const AgentMsgRow* AgentMsgGetSendRows() {
    return s_sendRows;
}

const AgentMsgRow* AgentMsgGetRecvRows() {
    return s_recvRows;
}

// The size follows from the same table that describes the fields, so a changed layout needs no
// second edit. Ids outside the server's range, the client's 10 and 11 among them, give 0.
uint32_t AgentMsgRecordBytes(uint32_t id) {
    if (id < AGENT_MSG_FIRST_SERVER || id > AGENT_MSG_LAST_SERVER)
        return 0;
    const AgentMsgRow& row = s_recvRows[id - AGENT_MSG_FIRST_SERVER];
    return RecordBytesOf(row.codes, row.count);
}

// There is one sender at a time; a new one replaces the last.
void AgentSetMsgSender(AgentMsgSendFunc func) {
    g_agentMsgSend = func;
}
