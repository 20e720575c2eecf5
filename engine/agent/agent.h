// Engine agents: every mobile thing of the game world as a point moving in
// timed straight segments, kept in a server-synchronised world (0) and a
// client-predicted world (1). The user interface reads world 1.
#pragma once

#include <cstdint>

#include "base/rtl/priq.h"

struct MsgConn;

using AgentId = uint32_t;

struct AgentPoint {
    float x;
    float y;
    int32_t plane;
    uint32_t reserved;
};

constexpr uint32_t WORLD_SYNC = 0;
constexpr uint32_t AGENT_WORLDS = 2;
constexpr uint32_t AGENT_MAX_DEF_COUNT = 9;
constexpr uint32_t TQ_AGENTDEF_CHAR = 1;
constexpr uint32_t TQ_AGENTDEF_GADGET = 2;
constexpr float AGENT_DEF_RADIUS = 56.0f;
constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
// The server's maximum speed is held to crossing the cell grid's largest
// world (256 cells of 2048) in a millisecond.
constexpr float AGENT_MAX_SERVER_SPEED = 524288000.0f;
constexpr uint32_t AGENT_FACING_MASK = 15;
// The ids the protocol accepts from the server.
constexpr uint32_t AGENT_MAX_ID = 0x10000;

enum AgentFlag : uint32_t {
    AGENT_FLAG_SOLID = 0x1,
    AGENT_FLAG_INVISIBLE = 0x2,
    AGENT_FLAG_PERSISTENT_ROTATION = 0x4,
    AGENT_FLAG_ALWAYS_AVOID = 0x8,
    INTERNAL_FLAG_DESTROYING = 0x10000,
    INTERNAL_FLAG_IN_WORLD = 0x20000,
    INTERNAL_FLAG_TARGET_PENDING = 0x40000,
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,
};
constexpr uint32_t AGENT_INTERNAL_FLAGS = 0x3F0000;

// Invalid is x = y = +infinity.
inline bool AgentPointIsValid(const AgentPoint& p) {
    return !(p.x == __builtin_huge_valf() && p.y == __builtin_huge_valf());
}
inline AgentPoint AgentInvalidPoint() {
    return {__builtin_huge_valf(), __builtin_huge_valf(), 0, 0};
}

enum AgentNotifyKind : uint32_t {
    AGENT_NOTIFY_CREATED = 0,
    AGENT_NOTIFY_DESTROYED = 1,
    AGENT_NOTIFY_SERVER = 2,
    AGENT_NOTIFY_TEAM_TOKEN = 3,
    AGENT_NOTIFY_MOVE_STOPPED = 4,
    AGENT_NOTIFY_MOVE_DONE = 5,
    AGENT_NOTIFY_ROTATE_STOPPED = 6,
    AGENT_NOTIFY_ROTATE_DONE = 7,
};

// Params are the owning modules' objects.
struct AgentNotification {
    uint32_t kind;
    AgentId agent;
    uint32_t agentDef;
    uintptr_t param;
    AgentId other;
    uint32_t otherDef;
    uintptr_t otherParam;
    uint32_t value;
};

using AgentNotifyFunc = void (*)(const AgentNotification* notification);
using AgentClassFactoryFunc = void (*)(AgentId agent, uint32_t data, uint32_t serverData, AgentNotifyFunc* func,
                                       uintptr_t* param, float visibilityRadius[3],
                                       uint32_t visibilityDefMask[3]);

// A timer on an agent world's millisecond clock, ordered by target time
// (signed difference), then by its order key.
class AgentTimer : public TPriority {
public:
    AgentTimer() = default;
    virtual ~AgentTimer() = default;
    virtual void OnTimer() = 0;

    uint32_t GetTargetMs() const;
    uint32_t m_targetMs = 0;
    uint32_t m_orderKey = 0;

    bool IsPriorityHigher(const TPriority* other) const override;
};

// Puts the timer into world 0's queue at `targetMs` (or moves it within the
// queue it is in).
void AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs);
void AgentTimerRemove(AgentTimer* timer);

int32_t AgentStep(uint32_t elapsedMs);
void AgentRemoveAll(uint32_t flush);
void AgentSetDefFactory(uint32_t agentDef, AgentClassFactoryFunc func);
void AgentDisableSyncWarning();
float* AgentGetDirection(float out[2], AgentId agent);
uint32_t AgentGetDefObject(AgentId agent, uint32_t* agentDef, uintptr_t* object);
AgentPoint* AgentGetPosition(AgentPoint* out, AgentId agent);
void AgentGetPositionXY(float out[2], AgentId agent);
uint32_t AgentGetTeamToken(AgentId agent);
void AgentGetVelocity(float out[2], AgentId agent);
void AgentStopMoving(AgentId agent, uint32_t value);
void AgentStopRotating(AgentId agent, uint32_t value);
void AgentSetFacing(AgentId agent, const float direction[2], uint32_t facing);
void AgentMoveTo(AgentId agent, const AgentPoint& target, float moveSpeed, uint32_t facing, uint32_t value);
void AgentRotateTo(AgentId agent, float targetAngle, float rate, uint32_t value);
void AgentReleaseControl(AgentId agent);
void AgentResyncAll();
void AgentSetConnection(MsgConn* conn);
uint32_t AgentIsValid(AgentId agent);
// 0 when the rectangle's cells do not fit the grid's signed bytes (nothing
// changes then).
uint32_t AgentSetWorldDims(const float rect[4]);
uint32_t AgentGetSyncTime();
// The client's copy of the world disagrees with the path data the server
// uses: a flag, logged once.
void AgentSetPathDataMismatch();
uint32_t AgentGetPathDataMismatch();

// Messages: the game channel's agent rows, to register with the message
// layer (field codes as the message layer reads them; handlers take the
// record the layer decodes, every integer widened to 32 bits).
struct AgentMsgRow {
    const uint32_t* codes;
    uint32_t count;
    int (*dispatch)(const void* record, void* param);
};
enum AgentMsgIds : uint32_t {
    AGENT_MSG_CLOCK_STALLED = 10,
    AGENT_MSG_CLOCK_RESUMED = 11,
    AGENT_MSG_FIRST_SERVER = 30,
    AGENT_MSG_LAST_SERVER = 47,
};
constexpr uint32_t AGENT_MSG_SEND_ROWS = 2;
constexpr uint32_t AGENT_MSG_RECV_ROWS = 18;
const AgentMsgRow* AgentMsgGetSendRows();
const AgentMsgRow* AgentMsgGetRecvRows();
// The bytes of a decoded record of a received message (id word included).
uint32_t AgentMsgRecordBytes(uint32_t id);
// How messages 10 and 11 leave: the message layer's send of a packed record
// whose first u32 is the id.
using AgentMsgSendFunc = void (*)(MsgConn* conn, uint32_t bytes, const void* record);
void AgentSetMsgSender(AgentMsgSendFunc func);
