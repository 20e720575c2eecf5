// The client object of every character agent (agent definition 1). The
// agent layer creates it through the class factory and owns it; the
// character client finds it with AgentGetDefObject.
#pragma once

#include <cstdint>

#include "char/charcontext.h"
#include "engine/agent/agent.h"

struct MapPos;

constexpr uint32_t CHAR_BASE_PATH_POINTS = 8;
constexpr uint32_t CHAR_EQUIP_SLOTS = 9;

enum CharBaseFlag : uint32_t {
    CHAR_BASE_FLAG_BUSY = 0x1,
    FLAG_CONTROLLED = 0x2,
    CHAR_BASE_FLAG_AUTO_FACE = 0x4,
    CHAR_BASE_FLAG_KEEP_INFO = 0x8,
    CHAR_BASE_FLAG_NPC_20 = 0x10,
    CHAR_BASE_FLAG_NO_TURN = 0x20,
    CHAR_BASE_FLAG_ALLY = 0x40,
};

// Key-movement kinds (CHAR_MOVE_KINDS): forward, forward left, forward
// right, back, back left, back right, strafe left, strafe right.
constexpr uint32_t CHAR_MOVE_KINDS = 8;
// Timer bits of m_timerBits.
constexpr uint32_t CHAR_BASE_TIMER_FACE = 0x1;
constexpr uint32_t CHAR_BASE_TIMER_STEP = 0x2;
// UI broadcasts of the character agents.
enum CharBaseUiMsg : uint32_t {
    CHAR_UI_LOCAL_STATE_RESET = 0x10000013,
    CHAR_UI_CONTROLLED_PLAYER = 0x10000021,  // the player id as the value
    CHAR_UI_PATH_STOPPED = 0x1000004f,
};
// Full turning rate, radians per second.
constexpr float CHAR_TURN_RATE = 2.0943952f;

class CharBase : public AgentTimer {
public:
    CharBase() = default;
    // Joins the context's character list.
    CharBase(uint32_t agent, uint32_t classId);
    ~CharBase() override;
    void OnTimer() override;

    // Life notifications of the agent layer (CharBaseNotify).
    void OnNotify(const AgentNotification& notify);
    // Code 2: bit 0x2 resets the local player's state, bit 0x1 makes this
    // the controlled character.
    void OnServerNotify(uint32_t value);

    // Movement of the controlled character: 1 when it moved or had nothing
    // to do, 0 when no path was found (the caller then stops the path).
    uint32_t MoveDirection(const AgentPoint& position, const float direction[2], const float displacement[2],
                           uint32_t kind);
    uint32_t MoveToPoint(const AgentPoint& destination);
    // Keyboard turning, signed; 0 stops.
    void Turn(float rate);
    void SetFaceDir(const float direction[2]);
    void SetAutoFace(uint32_t on);
    void SetStatus(uint32_t status);
    // Agent values forwarded by the agent events.
    void OnValue(uint32_t kind, uint32_t source, uint32_t value);
    void OnFloatValue(uint32_t kind, float value);
    void StopPath();
    void Stop();
    // Stops predicting, facing and reporting for this character (control
    // went elsewhere, or the map changed while its agent lingers).
    void ReleaseControl();

    bool IsControlled() const { return (m_flags & FLAG_CONTROLLED) != 0; }
    bool IsDead() const;
    bool IsPinnedDeadOrBusy() const;

    uint32_t m_agent = 0;
    // CHAR_CLASS_PLAYER_BASE + player id, or CHAR_CLASS_MONSTER_BASE + NPC id.
    uint32_t m_class = 0;
    // 0, or CHAR_CLASS_MONSTER_BASE + NPC id while shown with that model.
    uint32_t m_displayClass = 0;
    // Bit i set hides composite word i of the NPC definition.
    uint32_t m_kind13Value = 0;
    uint32_t m_equip[CHAR_EQUIP_SLOTS]{};
    uint32_t m_weaponKind = 0;
    // Auras shown for the body and hat costume slots (44: none), so they go
    // even when the item's record or the profession that chose them is gone.
    uint32_t m_costumeAura[2] = {44, 44};
    float m_faceDir[2]{};
    float m_moveDir[2]{};
    uint32_t m_moveKind = 1;
    uint32_t m_moveToPoint = 1;
    uint32_t m_flags = 0;
    uint32_t m_moveSeq = 0;
    float m_speedScale = 1.0f;
    CharCliPosition m_path[CHAR_BASE_PATH_POINTS]{};
    CharCliPosition m_eventSourcePos{};
    float m_turnRate = 0;
    float m_sentTurnAngle = 0;
    float m_sentTurnScale = 0;
    uint32_t m_status = 0;
    uint32_t m_timerBits = 0;
    uint32_t m_faceTimerMs = 0;
    uint32_t m_stepTimerMs = 0;
    // Never 0 once set.
    uint32_t m_eventSourceMs = 0;
    uint32_t m_lastMoveMs = 0;
    uint32_t m_armedMs = 0;  // the target the timer was last queued at
    float m_floatValue = 0;

    bool IsPlayer() const { return (m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE; }

private:
    void ResetPath();
    void ScheduleFace();
    void ScheduleStep();
    void NoteMove();
    void Arm();
    // The times kept take the shift of the queued target: the server's clock
    // reset moves it with the clock, a crowded millisecond defers it.
    void FollowQueue();
    void FaceUpdate();
    void SendFacing(float angle, float scale);
    void StorePath(const MapPos* points, uint32_t count);
    void OnCreated();
    void OnDestroyed();
    void OnArrived(uint32_t value);
    void TakeControl();
};

// The class factory of agent definition 1 and its notification procedure.
void CharBaseCreate(AgentId agent, uint32_t classId, uint32_t serverData, AgentNotifyFunc* func, uintptr_t* param,
                    float visibilityRadius[3], uint32_t visibilityDefMask[3]);
void CharBaseNotify(const AgentNotification* notify);
// Installs the factory when the property context has agents.
void CharBaseInstallFactory();

// The character object of an agent, or none when the agent layer does not
// know the agent or it is no character.
CharBase* CharBaseFind(uint32_t agent);
