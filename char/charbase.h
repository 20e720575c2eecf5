// The client object of every character agent (agent definition 1). The
// agent layer creates it through the class factory and owns it; the
// character client finds it with AgentGetDefObject.
#pragma once

#include <cstdint>

#include "char/charcontext.h"
#include "engine/agent/agent.h"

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

class CharBase : public AgentTimer {
public:
    void OnTimer() override;

    uint32_t m_agent = 0;
    // CHAR_CLASS_PLAYER_BASE + player id, or CHAR_CLASS_MONSTER_BASE + NPC id.
    uint32_t m_class = 0;
    // 0, or CHAR_CLASS_MONSTER_BASE + NPC id while shown with that model.
    uint32_t m_displayClass = 0;
    // Bit i set hides composite word i of the NPC definition.
    uint32_t m_kind13Value = 0;
    uint32_t m_equip[CHAR_EQUIP_SLOTS]{};
    uint32_t m_weaponKind = 0;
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
    float m_floatValue = 0;

    bool IsPlayer() const { return (m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE; }
};

// The character object of an agent, or none when the agent layer does not
// know the agent or it is no character.
CharBase* CharBaseFind(uint32_t agent);
