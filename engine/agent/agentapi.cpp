// The agent context of property slot 2 and the module's calls: stepping,
// removing, and what the user interface asks of the predicted world.
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

namespace {

// Per-call constants of the call-stream value.
enum : uint32_t {
    // Each call has its own constant, so two calls with the same argument still leave different
    // marks: stopping the movement of agent 5 and stopping its rotation both fold in 5, but after
    // different constants.
    FOLD_STEP = 0x51A7E001,
    FOLD_REMOVE_ALL = 0x51A7E002,
    FOLD_STOP_MOVING = 0x51A7E003,
    FOLD_STOP_ROTATING = 0x51A7E004,
    FOLD_SET_FACING = 0x51A7E005,
    FOLD_MOVE_TO = 0x51A7E006,
    FOLD_ROTATE_TO = 0x51A7E007,
    FOLD_SET_WORLD_DIMS = 0x51A7E008,
};

// The context made here is owned by the property slot and ends in AgentPropDestroy, so the two
// must stay registered as a pair.
void* AgentPropCreate() {
    return new AgentContext;
}

void AgentPropDestroy(void* value) {
    delete static_cast<AgentContext*>(value);
}

// The variable exists for its initializer: the lambda runs during static initialization and
// registers both functions before any call can ask for the slot's context.
[[maybe_unused]] const bool s_registered = [] {
    PropRegister(PROP_SLOT_AGENT, AgentPropCreate);
    PropRegisterDestroy(PROP_SLOT_AGENT, AgentPropDestroy);
    return true;
}();

// Looks the agent up in world 1 for the calls below, which dereference the result unchecked. The
// id must therefore exist in that world; use AgentIsValid where that is in doubt.
CAgent* Predicted(AgentId agent) {
    CAgent* a = AgentFind(1, agent);
    ASSERTMSG(a, "asyncPtr");
    return a;
}

// Constant first, then argument. AgentFold depends on order, so swapping the two lines would
// change the stream for every call.
void Fold(uint32_t constant, uint32_t arg) {
    AgentContext* context = AgentContextGet();
    AgentFold(&context->callStream, constant);
    AgentFold(&context->callStream, arg);
}

// Shared by AgentStep and the flushes of AgentRemoveAll. Only world 1 is advanced directly here,
// and the result is -1 whatever happens.
int32_t Step(uint32_t elapsedMs) {
    AgentContext* context = AgentContextGet();
    // Folded before AgentTrackAdjustRate, which gets a pointer to elapsedMs and may change it: the
    // stream records the time the caller passed, not the adjusted one.
    Fold(FOLD_STEP, elapsedMs);
    AgentTrackAdjustRate(&elapsedMs);
    AgentTrackStep();
    AgentWorldAdvance(1, elapsedMs);
    (void)context;
    return -1;
}

}  // namespace

AgentContext::AgentContext() = default;

AgentContext::~AgentContext() {
    // The destructor body runs before any member is destroyed, so the tracking state and the timer
    // heaps are emptied while the whole context still exists.
    AgentTrackDestroy(&track);
    for (AgentWorld& world : worlds)
        world.timerQueue.Heap().Clear();
}

AgentContext* AgentContextGet() {
    auto* context = static_cast<AgentContext*>(PropGet(PROP_SLOT_AGENT));
    ASSERTMSG(context, "context");
    return context;
}

// The xor, the multiplication by an odd number and the rotation can each be undone, so from one
// starting value two different words never give the same result. From 0, word 1 gives 0xEF3633C6,
// while word 0 leaves 0.
void AgentFold(uint32_t* value, uint32_t word) {
    // A multiply-rotate mix; only its changes matter.
    uint32_t v = (*value ^ word) * 0x9E3779B1u;
    *value = (v << 13) | (v >> 19);
}

MapPos AgentToMap(const AgentPoint& p) {
    return {p.x, p.y, p.plane, p.reserved};
}

// The reserved field is set to 0 here although AgentToMap carries it over, so a round trip through
// a map point does not keep it.
AgentPoint AgentFromMap(const MapPos& p) {
    return {p.x, p.y, p.plane, 0};
}

// Null has two causes: an id past the end of the array, or an empty slot inside it. The world
// index is not checked and must be below AGENT_WORLDS.
CAgent* AgentFind(uint32_t world, AgentId agent) {
    const std::vector<CAgent*>& array = AgentContextGet()->worlds[world].agentArray;
    return agent < array.size() ? array[agent] : nullptr;
}

int32_t AgentStep(uint32_t elapsedMs) {
    // The time is unsigned, so a negative difference computed by the caller shows up as a value
    // above 0x7FFFFFFF and is caught here. Zero is allowed.
    ASSERTMSG((int32_t)elapsedMs >= 0, "(int)elapsedMs >= 0");
    return Step(elapsedMs);
}

// Asks every agent of every world to remove itself. With flush, a step of zero length runs before
// and after the removals, so that their effects are worked off before the call returns.
void AgentRemoveAll(uint32_t flush) {
    AgentContext* context = AgentContextGet();
    Fold(FOLD_REMOVE_ALL, 0);
    // From a timer or notification callback a world is mid-advance: a step
    // here would enter that advance again; the running one delivers the
    // destroyed notifications at its next turn.
    bool advancing = false;
    for (const AgentWorld& world : context->worlds)
        advancing = advancing || world.timerQueue.m_advancing;
    if (flush && advancing)
        LogMsg(LOG_NOTE, "Agents: remove all inside a step; the step delivers");
    // From here on flush means that a step may really be made; both steps below and the log line
    // use this reduced value.
    flush = flush && !advancing;
    if (flush)
        Step(0);
    // A counter and not a flag, so nested calls balance. It is raised after the first step and
    // lowered after the second, so the removals and the step that follows them both run with it
    // nonzero.
    ++context->apiClearing;
    uint32_t removed = 0;
    for (uint32_t world = 0; world < AGENT_WORLDS; ++world) {
        std::vector<CAgent*>& array = context->worlds[world].agentArray;
        // Runs from the highest id down to 1; slot 0 is left out. An array of size 4 visits 3, 2,
        // 1, and an empty one visits nothing.
        for (size_t id = array.size(); id-- > 1;) {
            // The size is read again each turn because Remove may change the array. Agents already
            // being destroyed are passed over, so none is removed twice.
            if (id < array.size() && array[id] && !array[id]->IsDestroying()) {
                // Adds 1 for the sync world and 0 otherwise, so an agent present in both worlds is
                // logged once.
                removed += world == WORLD_SYNC;
                array[id]->Remove();
            }
        }
    }
    LogMsg(LOG_NOTE, "Agents: remove all, flush %u, %u removed", flush, removed);
    if (flush)
        Step(0);
    ASSERT(context->apiClearing);
    --context->apiClearing;
}

// Definition 0 is refused. Setting a factory also puts the radius back to AGENT_DEF_RADIUS, which
// feeds Radius and CombinedRadiusSq; until then the radius is 0.
void AgentSetDefFactory(uint32_t agentDef, AgentClassFactoryFunc func) {
    ASSERT(agentDef && agentDef < AGENT_MAX_DEF_COUNT);
    AgentContext* context = AgentContextGet();
    context->defs[agentDef].classFactoryFunc = func;
    context->defs[agentDef].radius = AGENT_DEF_RADIUS;
}

void AgentDisableSyncWarning() {
    AgentContextGet()->syncWarningOff = 1;
}

float* AgentGetDirection(float out[2], AgentId agent) {
    CAgent* a = Predicted(agent);
    a->GetHeadingAt(a->Now(), out);
    return out;
}

// Reads the sync world, unlike the getters around it. Both outputs are cleared first, so they hold
// 0 when the agent is not found and the result is 0.
uint32_t AgentGetDefObject(AgentId agent, uint32_t* agentDef, uintptr_t* object) {
    *agentDef = 0;
    *object = 0;
    CAgent* a = AgentFind(WORLD_SYNC, agent);
    if (!a)
        return 0;
    // The object is the parameter given with the agent's notification subscription; an id past the
    // end of the subscription list yields 0, and the call still succeeds.
    const AgentNotifyState& q = AgentContextGet()->notifyQueue;
    *agentDef = a->m_agentDef;
    *object = agent < q.subscriptions.size() ? q.subscriptions[agent].param : 0;
    return 1;
}

AgentPoint* AgentGetPosition(AgentPoint* out, AgentId agent) {
    CAgent* a = Predicted(agent);
    // The point at a time is already held inside the world's rectangle.
    *out = a->GetPointAt(a->Now());
    return out;
}

void AgentGetPositionXY(float out[2], AgentId agent) {
    AgentPoint p;
    AgentGetPosition(&p, agent);
    out[0] = p.x;
    out[1] = p.y;
}

uint32_t AgentGetTeamToken(AgentId agent) {
    return Predicted(agent)->m_teamToken;
}

// Gives the velocity of the current segment in units per second, as stored; it is not evaluated
// for a time as position and heading are.
void AgentGetVelocity(float out[2], AgentId agent) {
    CAgent* a = Predicted(agent);
    out[0] = a->m_velocity[0];
    out[1] = a->m_velocity[1];
}

void AgentStopMoving(AgentId agent, uint32_t value) {
    Fold(FOLD_STOP_MOVING, agent);
    CAgent* a = Predicted(agent);
    // Set before the stop, so that StopMoving already works under the new value and not under that
    // of the move it ends.
    a->m_moveValue = value;
    a->StopMoving();
}

void AgentStopRotating(AgentId agent, uint32_t value) {
    Fold(FOLD_STOP_ROTATING, agent);
    CAgent* a = Predicted(agent);
    a->m_rotateValue = value;
    a->StopRotating();
}

void AgentSetFacing(AgentId agent, const float direction[2], uint32_t facing) {
    ASSERT(facing <= AGENT_FACING_MASK);
    Fold(FOLD_SET_FACING, agent);
    AgentTrackSetControlled(agent);
    Predicted(agent)->SetFacing(direction, facing);
}

// The target must lie inside worldDims, which already includes the margin of 1024 units: a point
// slightly outside the rectangle given to AgentSetWorldDims still passes. Before that call the
// bounds are all 0.
void AgentMoveTo(AgentId agent, const AgentPoint& target, float moveSpeed, uint32_t facing, uint32_t value) {
    const float* dims = AgentContextGet()->worldDims;
    ASSERTMSG(AgentPointIsValid(target), "target.position != AGENT_INVALID_POSITION");
    ASSERT(target.x >= dims[0] && target.x <= dims[2] && target.y >= dims[1] && target.y <= dims[3]);
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED && moveSpeed <= AGENT_MAX_MOVE_SPEED);
    Fold(FOLD_MOVE_TO, agent);
    AgentTrackSetControlled(agent);
    CAgent* a = Predicted(agent);
    // The speed is set again only when something differs. The facing is masked before the
    // comparison, so stray high bits do not count as a change.
    if (a->m_facing != (facing & AGENT_FACING_MASK) || a->m_moveSpeed != moveSpeed)
        a->SetMoveSpeed(moveSpeed, facing & AGENT_FACING_MASK);
    a->m_moveValue = value;
    // The second argument is the target agent; 0 makes this a move to a point, with no agent whose
    // touch would count as arrival in CheckContacts.
    a->MoveTo(target, 0, -1);
}

void AgentRotateTo(AgentId agent, float targetAngle, float rate, uint32_t value) {
    // An infinite angle of either sign is accepted; a finite one must lie between -pi and pi. NaN
    // fails every comparison and so the assertion.
    ASSERT(std::isinf(targetAngle) || (targetAngle >= -(float)M_PI && targetAngle <= (float)M_PI));
    ASSERT(rate > 0);
    Fold(FOLD_ROTATE_TO, agent);
    // Brings the rate into the range pi/100 to 20 pi instead of refusing it: 0.01 becomes
    // 0.03141593 and 100 becomes 62.831856.
    rate = std::fmin(std::fmax(rate, 0.03141593f), 62.831856f);
    CAgent* a = Predicted(agent);
    a->m_rotateValue = value;
    a->RotateTo(targetAngle, rate);
}

void AgentReleaseControl(AgentId agent) {
    AgentTrackRelease(agent);
}

void AgentResyncAll() {
    AgentTrackResyncAll();
}

void AgentSetConnection(MsgConn* conn) {
    AgentTrackState& track = AgentContextGet()->track;
    // A server newly connected has heard of no stall.
    if (conn != track.conn)
        track.stallTold = 0;
    track.conn = conn;
}

// An agent being destroyed still has a record that AgentFind returns, so the flag has to be
// checked as well.
uint32_t AgentIsValid(AgentId agent) {
    CAgent* a = AgentFind(1, agent);
    return a && !a->IsDestroying();
}

// Widens the rectangle by 1024 units on each side and derives the cells that cover it. For (0, 0,
// 4096, 4096) the range is -1024 to 5120 and the cells run from -1 up to but not including 3, four
// on each axis. A refusal returns 0 and changes nothing.
uint32_t AgentSetWorldDims(const float rect[4]) {
    const double x0 = (double)rect[0] - 1024, y0 = (double)rect[1] - 1024;
    const double x1 = (double)rect[2] + 1024, y1 = (double)rect[3] + 1024;
    const double cx0 = std::floor(x0 / CELL_SIZE), cy0 = std::floor(y0 / CELL_SIZE);
    const double cx1 = std::floor(x1 / CELL_SIZE) + 1, cy1 = std::floor(y1 / CELL_SIZE) + 1;
    // Each cell bound is a signed byte; a rectangle beyond them cannot be held.
    const bool fits = cx0 >= -128 && cy0 >= -128 && cx1 <= 127 && cy1 <= 127 && cx1 >= cx0 && cy1 >= cy0;
    // Must come before the casts to int8_t below, since converting a double outside the byte's
    // range is undefined.
    if (!fits || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        LogMsg(LOG_ERROR, "Agent: world rectangle (%g, %g, %g, %g) does not fit the cell grid", rect[0], rect[1],
               rect[2], rect[3]);
        return 0;
    }
    AgentContext* context = AgentContextGet();
    const AgentCellRect cells = {(int8_t)cx0, (int8_t)cy0, (int8_t)cx1, (int8_t)cy1};
    // Agents linked under other cell bounds cannot be relinked, nor can
    // those beyond the new rectangle move: they belong to the map before,
    // and the server places the new map's own.
    if (!(cells == context->worlds[0].cells.Dims())) {
        bool linked = false;
        for (const AgentWorld& world : context->worlds) {
            for (const CAgent* a : world.agentArray)
                linked = linked || (a && a->IsInWorld());
        }
        if (linked) {
            LogMsg(LOG_WARNING, "Agent: the world rectangle changes; its agents are removed");
            // Has to precede SetDims: Relink finds an agent's old cells through the current
            // bounds, and the same cell gets another index once those change.
            AgentRemoveAll(1);
        }
    }
    Fold(FOLD_SET_WORLD_DIMS, 0);
    context->worldDims[0] = (float)x0;
    context->worldDims[1] = (float)y0;
    context->worldDims[2] = (float)x1;
    context->worldDims[3] = (float)y1;
    // All worlds share the same bounds, which is why comparing worlds[0] above is enough.
    for (AgentWorld& world : context->worlds)
        world.cells.SetDims(cells);
    return 1;
}

uint32_t AgentGetSyncTime() {
    return AgentContextGet()->worlds[WORLD_SYNC].timerQueue.m_time;
}

// The flag stays set once raised, and the error is logged only on the first call.
void AgentSetPathDataMismatch() {
    AgentContext* context = AgentContextGet();
    if (!context->pathDataMismatch)
        LogMsg(LOG_ERROR, "Agent: path data differs from the server's");
    context->pathDataMismatch = 1;
}

uint32_t AgentGetPathDataMismatch() {
    return AgentContextGet()->pathDataMismatch;
}
