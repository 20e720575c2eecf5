// The agent module's own state: the context of property slot 2, its two
// worlds, the agent records, the cell grid, the timer queues, the
// notification queues and the tracking of world 1 against world 0.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/bitarray.h"
#include "engine/agent/agent.h"
#include "engine/map/mapquery.h"

// With cell bounds in signed bytes, a grid can reach from -262144 to 260096 units on each axis.
constexpr float CELL_SIZE = 2048.0f;
constexpr uint32_t LINKS = 2;
// A delay, not a time: it says that no event is expected, and is turned into the time 0 before it
// is stored in an agent.
constexpr uint32_t AGENT_TIME_NONE_DELAY = 0x1FFFFFFF;
// Firings at one time past which nothing more is scheduled at that time, and
// the count at which the rest move to the next millisecond.
constexpr uint32_t AGENT_REPS_WARN = 3071;
constexpr uint32_t AGENT_REPS_LIMIT = 0x1000;

// A range of cells whose upper bounds are exclusive: 0 to 2 covers cells 0 and 1. The comparison
// looks at all four corners, so two empty ranges can still be unequal.
struct AgentCellRect {
    int8_t x0, y0, x1, y1;
    bool operator==(const AgentCellRect&) const = default;
    bool IsEmpty() const { return x0 == x1 || y0 == y1; }
};

class AgentCellGrid {
public:
    void SetDims(const AgentCellRect& dims);
    const AgentCellRect& Dims() const { return m_dims; }
    static AgentCellRect RectOfPoint(const AgentPoint& p, float r);
    void Clamp(AgentCellRect* rect) const;
    uint32_t Relink(uint32_t link, AgentId agent, AgentCellRect* stored, AgentCellRect rect);
    void Query(CBitArray* out, uint32_t link, AgentCellRect rect) const;
    bool HoldsPoint(const AgentPoint& p) const;

private:
    // Row by row from the lower corner, valid only for cells inside m_dims. With bounds -1 to 3 on
    // both axes, cell (0, 1) is 2 * 4 + 1 = 9.
    uint32_t Index(int cx, int cy) const { return (cy - m_dims.y0) * (m_dims.x1 - m_dims.x0) + (cx - m_dims.x0); }
    // Empty until SetDims is called, so until then every clamped range is empty too and links
    // nothing.
    AgentCellRect m_dims = {};
    std::vector<CBitArray> m_cells[LINKS];
};

class AgentTimerQueue {
public:
    AgentTimerQueue();
    ~AgentTimerQueue();
    void Insert(AgentTimer* timer);
    void Schedule(AgentTimer* timer, uint32_t targetMs);
    int32_t Advance(uint32_t elapsedMs);
    void SetTime(uint32_t time);
    AgentTimer* Top() const { return m_heap.Root(); }
    uint32_t Count() const { return m_heap.Count(); }
    TPriQueue<AgentTimer>& Heap() { return m_heap; }

    // Nonzero while this queue is being advanced; AgentRemoveAll reads it to avoid entering a step
    // a second time.
    uint32_t m_advancing = 0;
    uint32_t m_errorRepsAtTime = 0;
    uint32_t m_timeSet = 0;
    // The world's clock in milliseconds. CAgent::Now reads it, so two records of one agent can be
    // at different times in the two worlds.
    uint32_t m_time = 0;

private:
    TPriQueue<AgentTimer> m_heap;
};

class CAgent;

struct AgentWorld {
    // Indexed by agent id, with null for ids not in use. Remove may change it, so loops over it
    // should read the size again.
    std::vector<CAgent*> agentArray;
    AgentCellGrid cells;
    AgentTimerQueue timerQueue;
};

struct AgentDef {
    AgentClassFactoryFunc classFactoryFunc = nullptr;
    float radius = 0;
};

// Held in a list indexed by agent id. The parameter also serves as the object that
// AgentGetDefObject returns.
struct AgentSubscription {
    AgentNotifyFunc func = nullptr;
    uintptr_t param = 0;
};

// Carries its own function pointer, so a queued entry does not need the subscription list to know
// whom to call.
struct AgentQueuedNotification {
    AgentNotifyFunc func;
    AgentNotification note;
};

struct AgentNotifyState {
    uint32_t current = 0;
    // A delivery is running (a callback's own step or removal is inside it).
    uint32_t delivering = 0;
    std::vector<AgentSubscription> subscriptions;
    std::vector<AgentQueuedNotification> queues[2];
    // Both queues have to be looked at, since entries may wait in either one.
    bool IsEmpty() const { return queues[0].empty() && queues[1].empty(); }
};

// Entries form a chain from newer to older through the pointer, each with the movement state that
// belongs to its time.
struct AgentHistoryEntry {
    uint32_t time;
    AgentHistoryEntry* older;
    AgentPoint point;
    float velocity[2];
    float maxSpeed;
    float moveSpeed;
    uint32_t facing;
};

constexpr uint32_t AGENT_HISTORY_ENTRIES = 256;
// A block of 256 entries allocated together, so recording a state does not need an allocation of
// its own.
struct AgentHistoryBuffer {
    uint32_t alloc = 0;
    AgentHistoryEntry history[AGENT_HISTORY_ENTRIES];
};

// The fields have no defaults, so whoever adds a record must fill in all of them.
struct AgentTrackRecord {
    uint32_t clientControlled;
    AgentHistoryEntry* history;
    AgentPoint keyPoint;
    uint32_t keyTime;
};

struct AgentTrackState {
    uint32_t agentCount = 0;
    uint32_t rateRemainder = 0;
    // Held by pointer, so a growing list does not move the entries that records and older links
    // point to.
    std::vector<AgentHistoryBuffer*> buffers;  // oldest first
    AgentId controlled = 0;
    uint32_t previousSinceSync = 0;
    MsgConn* conn = nullptr;
    // Message 10 went out on this connection and 11 has not yet: only a
    // server told of the stall hears that it ended.
    uint32_t stallTold = 0;
    std::vector<AgentTrackRecord> records;
};

struct AgentContext {
    AgentContext();
    ~AgentContext();
    // Nonzero while AgentRemoveAll is removing agents and making its closing step.
    uint32_t apiClearing = 0;
    AgentDef defs[AGENT_MAX_DEF_COUNT];
    CBitArray scratch{64};
    AgentNotifyState notifyQueue;
    // Changed by the stepping, removing and movement calls through Fold; two runs that make the
    // same calls in the same order from the same start reach the same value.
    uint32_t callStream = 0;
    uint32_t stateStream = 0;
    AgentWorld worlds[AGENT_WORLDS];
    // Lowest x, lowest y, highest x, highest y, with the margin of 1024 units already added.
    float worldDims[4] = {0, 0, 0, 0};
    int32_t lag = 0;
    uint32_t sinceSync = 0;
    uint32_t syncWarningOff = 0;
    uint32_t pathDataMismatch = 0;
    AgentTrackState track;
};

AgentContext* AgentContextGet();
void AgentFold(uint32_t* value, uint32_t word);

// One agent in one world; the same id can have a record in each. It is itself the timer that its
// world's queue fires. In the event time fields below, 0 means that nothing is scheduled.
class CAgent : public AgentTimer {
public:
    // Everything needed to build a record, movement under way included. The fields have no
    // defaults, so each must be set before construction.
    struct Init {
        uint32_t world;
        AgentId agent;
        uint32_t creationValue;
        uint32_t agentDef;
        uint32_t data;
        uint32_t flags;
        uint32_t serverData;
        AgentPoint point;
        float heading[2];
        uint32_t facing;
        float maxSpeed;
        float moveSpeed;
        float boundingRadius;
        uint32_t teamToken;
        float teamRadius;
        uint32_t timeStopMovement;
        uint32_t timeStopRotation;
        uint32_t timePoint;
        uint32_t avoidCount;
        float velocity[2];
        AgentPoint targetPoint;
        AgentId targetAgent;
        AgentPoint segmentPoint;
    };
    explicit CAgent(const Init& init);
    ~CAgent() override;

    AgentWorld& World() const { return m_context->worlds[m_world]; }
    uint32_t Now() const { return m_context->worlds[m_world].timerQueue.m_time; }
    uint32_t GetWorld() const { return m_world; }
    // Decided by the stop time, not the velocity, so code that sets one must keep the other in
    // step.
    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsRotating() const { return m_timeStopRotation != 0; }
    bool IsInWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
    bool IsDestroying() const { return (m_flags & INTERNAL_FLAG_DESTROYING) != 0; }
    // The move speed is a factor on the maximum: 300 with 0.5 gives 150 units per second.
    float Speed() const { return m_maxSpeed * m_moveSpeed; }

    AgentPoint GetPositionAt(uint32_t t) const;
    AgentPoint GetPointAt(uint32_t t) const;
    float GetAngleAt(uint32_t t);
    void GetHeadingAt(uint32_t t, float out[2]);
    uint32_t GetChecksum() const;

    void Remove();
    void Refresh();
    // With keepTarget the agent takes a detour: its segment changes while the final target stays.
    void SetSegment(const AgentPoint& p, bool keepTarget, bool applyFacing);
    void MoveTo(const AgentPoint& target, AgentId targetAgent, int32_t plane);
    void StopAt(const AgentPoint& p);
    void SetPoint(const AgentPoint& p);
    void StopMoving();
    void RotateTo(float angle, float rate);
    void StopRotating();
    void SetFacing(const float direction[2], uint32_t facing);
    void SetFlags(uint32_t flags);
    void SetMaxSpeed(float v);
    void SetMoveSpeed(float s, uint32_t facing);
    void SetTeamToken(uint32_t token);
    void OnTimer() override;
    void Reschedule(uint32_t now);
    void CopyFrom(CAgent* source, bool notControlled);

    // Contacts, obstacles and cell links.
    float Radius(uint32_t link) const;
    float CombinedRadiusSq(const CAgent* other) const;
    uint32_t UpdateCells(uint32_t t, const AgentPoint& p);
    uint32_t CheckObstacles(uint32_t t, const AgentPoint& p);
    uint32_t CheckContacts(uint32_t t, const AgentPoint& p, bool recalc, bool force);
    void CheckObservers(uint32_t t, const AgentPoint& p, bool recalc, bool force);
    AgentPoint FindSidestep(const AgentPoint& p, const float o[2], float r2);
    uint32_t IsWayFree(const AgentPoint& a, const AgentPoint& b);

    // The other agent is null when none is involved, as for a stop at an obstacle.
    void QueueNotify(uint32_t kind, CAgent* other, uint32_t value);
    void UnbindAll();

    // A plain pointer to the context that holds the agent's world, so a record must not be used
    // after its context is gone.
    AgentContext* m_context;
    AgentId m_agent;
    uint32_t m_creationValue;
    uint32_t m_data;
    uint32_t m_agentDef;
    uint32_t m_flags;
    uint32_t m_world;
    std::vector<CAgent*> m_bindSourceArray;
    CAgent* m_bindTarget = nullptr;
    // The next border crossing, obstacle and contact each have their own time, set by UpdateCells,
    // CheckObstacles and CheckContacts.
    uint32_t m_timeCellUpdate = 0;
    uint32_t m_timeObstacle = 0;
    uint32_t m_timeRadiusEvent = 0;
    uint32_t m_timeStopMovement = 0;
    uint32_t m_timeStopRotation = 0;
    // The caller's value for the current move, given back with the notification that ends it and
    // then set to 0, so it is reported once.
    uint32_t m_moveValue = 0;
    uint32_t m_rotateValue = 0;
    uint32_t m_timePoint = 0;
    float m_maxSpeed;
    float m_moveSpeed;
    // Sidesteps taken so far, for obstacles and agents together; at MAX_AVOID no more are tried.
    uint32_t m_avoidCount = 0;
    AgentPoint m_point;
    // Where the present straight stretch leads. It differs from m_targetPoint while the agent is
    // on a sidestep.
    AgentPoint m_segmentPoint;
    AgentId m_targetAgent = 0;
    AgentPoint m_targetPoint;
    uint32_t m_teleportQueueCount = 0;
    // Units per second along each axis; event times multiply by 1000 to get milliseconds.
    float m_velocity[2] = {0, 0};
    float m_angle;
    float m_heading[2];
    uint32_t m_facing;
    float m_rotationRate = 0;
    float m_rotationTarget = 0;
    float m_boundingRadius;
    uint32_t m_visibilityRadiusCount = 0;
    uint32_t m_teamToken;
    float m_teamRadius;
    // The cells the grid holds for this agent, one range per link. Only Relink may write them, or
    // bits would be left behind in old cells.
    AgentCellRect m_cellRect[LINKS] = {};
};

// The record of an id in a world, or null.
CAgent* AgentFind(uint32_t world, AgentId agent);

// Notifications.
void AgentNotifySubscribe(AgentId agent, AgentNotifyFunc func, uintptr_t param);
void AgentNotifyUnsubscribe(AgentId agent);
void AgentNotifyQueue(uint32_t kind, CAgent* agent, CAgent* other, uint32_t value);
void AgentNotifyDeliver();
void AgentDelete(AgentId agent);

// Timers.
void AgentTimerScheduleWorld(uint32_t world, AgentTimer* timer, uint32_t targetMs);
int32_t AgentWorldAdvance(uint32_t world, uint32_t elapsedMs);

// Tracking.
void AgentTrackAdjustRate(uint32_t* elapsedMs);
void AgentTrackStep();
void AgentTrackOnMoved(CAgent* agent);
// Called before a facing or a move is applied to the predicted agent, so tracking knows of the
// control by the time the change happens.
void AgentTrackSetControlled(AgentId agent);
void AgentTrackRelease(AgentId agent);
void AgentTrackAddAgent(AgentId agent);
void AgentTrackRemoveAgent(AgentId agent);
void AgentTrackResyncAll();
bool AgentTrackIsControlled(AgentId agent);
// Takes the state itself, as the context's destructor calls it on its own member.
void AgentTrackDestroy(AgentTrackState* track);
bool AgentTrackNearSegment(const AgentPoint& s, const AgentPoint& a, const AgentPoint& b, float radius);

// How messages 10 and 11 leave.
extern AgentMsgSendFunc g_agentMsgSend;

// Map points.
MapPos AgentToMap(const AgentPoint& p);
AgentPoint AgentFromMap(const MapPos& p);
float AgentWrapAngle(float a);
