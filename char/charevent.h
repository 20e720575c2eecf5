// Agent events: small integer and float events the server sends for one
// agent (sometimes naming a source agent). The character client keeps what
// they carry (the agent's three regenerating pools and status, agent info
// values, levels), tells the character object, then hands each kind to the
// agent view. Also the other server messages that drive the agent view
// directly, and the agents' effect rows.
//
// Values from the server never reach a fatal check: an agent id of
// CHAR_MAX_ID or more, a part index of 5 or more (kinds 14 and 15) or a
// float that is not finite or a sound file id with no archive name is
// logged and the event dropped; fractions are
// held to 0..1 (NaN as 0) and a maximum of 0 leaves the pool alone.
#pragma once

#include <cstdint>

#include "char/charcontext.h"
#include "engine/agent/agent.h"

constexpr uint32_t CHAR_POOL_0 = 0;
constexpr uint32_t CHAR_POOL_1 = 1;
constexpr uint32_t CHAR_POOL_2 = 2;
// Kinds at and below this reach the agent view.
constexpr uint32_t CHAR_EVENT_LAST_SHOWN = 66;

enum CharEventUiMsg : uint32_t {
    CHAR_UI_AGENT_ASSIGNED = 0x10000007,  // the agent id as the value
    CHAR_UI_AGENT_EVENT48 = 0x10000025,  // {agent, value}
    CHAR_UI_AGENT_EFFECTS = 0x10000046,  // {agent, bits}
    CHAR_UI_EFFECT_VALUES = 0x1000006c,  // {a, b}
};

// 158, 159 (source 0 for 158).
void CharCliAgentEvent(uint32_t kind, uint32_t agent, uint32_t source, uint32_t value);
// 161, 162 (source 0 for 161).
void CharCliAgentFloatEvent(uint32_t kind, uint32_t agent, uint32_t source, float x);
// 156.
void CharCliAgentPoolsSetPool1(uint32_t agent, float fraction, float rateFraction);
// 239, 240.
void CharCliAgentSetStatusA(uint32_t agent, uint32_t status);
void CharCliAgentSetStatusB(uint32_t agent, uint32_t status);
// Turns a character toward another agent at the full turning rate, unless
// it never turns by itself or both stand on the same spot.
void CharCliFaceAgent(CharBase* character, uint32_t other);
// 163: to the character's or gadget's presentation; an agent the agent
// layer does not know is logged and dropped.
void CharCliAgentActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b);
// 166, likewise.
void CharCliAgentSetValues(uint32_t agent, uint32_t a, uint32_t b);
// The sound system's 3d play and stop, given by the program; the character
// module does not link the sound system (without them 167 is not heard).
struct CharSoundOps {
    uintptr_t (*play3d)(const char16_t* name, uint32_t flags, const float position[3]);
    void (*stop)(uintptr_t sound, uint32_t fadeMs);
    // Lets go of a sound that has ended (true); false while it still plays.
    bool (*release)(uintptr_t sound);
};
void CharCliSetSoundOps(const CharSoundOps* ops);
// 167: a 3d sound at the point, on the map's ground there.
void CharCliSoundPlay3d(const AgentPoint& point, uint32_t fileId);
// 168.
void CharCliAgentPlaySound(uint32_t agent, uint32_t fileId);
// 189.
void CharCliAgentViewAssign(uint32_t value, uint32_t agent);
// 146, 251.
void CharCliAgentEffectsSet(uint32_t agent, uint32_t bits);
void CharCliEffectValuesSet(uint32_t a, uint32_t b);

// Queries.
uint32_t CharCliGetEventKind64Agent();
// 0 when the agent has no effect row.
uint32_t CharCliGetAgentEffects(uint32_t agent);
uint32_t CharCliGetEffectValueA();
uint32_t CharCliGetEffectValueB();
// The agent's pools and status, or none when nothing arrived for it.
const CharCliAgentPools* CharCliAgentPoolsGet(uint32_t agent);
// A pool's value at the agent clock's now; 0 when there is no row.
float CharCliAgentPoolValue(uint32_t agent, uint32_t pool);

// Part of the map-change reset: the pools, damage parameters, effect rows
// and values, pending event values and playing sounds.
void CharCliAgentEventsReset(CharCliContext* context);

class ByteReader;
// The handlers of these messages; false for other ids.
bool CharEventMsgHandle(uint32_t id, ByteReader* reader);
