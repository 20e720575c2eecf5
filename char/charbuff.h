// Buffs: the lasting skill effects each agent maintains on others and those
// that sit on each agent, some with a duration. The server adds, extends and
// removes them by buff id; the store never expires a timed buff by itself.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct BuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t targetAgent;
};

struct BuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t sourceAgent;  // the maintaining agent; 0 for timed buffs
    float duration;  // seconds; 0 for untimed buffs
    uint32_t startTime;  // TimeGet when the duration began; 0 for untimed buffs
};

struct BuffState {
    uint32_t agent = 0;
    TArray<BuffSource> sources{16};  // sorted by buff id
    TArray<BuffTarget> targets{10};  // sorted by buff id
};

// UI broadcasts.
enum CharBuffUiMsg : uint32_t {
    CHAR_UI_BUFF_TARGET_ADDED = 0x10000055,  // {agent, BuffTarget*}
    CHAR_UI_BUFF_TARGET_EXTENDED = 0x10000056,  // CharBuffExtended
    CHAR_UI_BUFF_TARGET_REMOVED = 0x10000057,  // the buff id as the value
    CHAR_UI_BUFF_SOURCE_ADDED = 0x10000062,  // {caster, BuffSource*}
    CHAR_UI_BUFF_SOURCE_REMOVED = 0x10000063,  // {caster, buff id}
};

struct CharBuffExtended {
    uint32_t buffId;
    uint32_t value;
    float duration;
};

// The context's buff states, sorted by agent. A state is made by the first
// buff of its agent and stays, possibly empty, until the agent goes.
class CharBuffStore {
public:
    BuffState* Find(uint32_t agent);
    BuffState& FindOrAdd(uint32_t agent);
    void Remove(uint32_t agent);
    void Reset() { m_states.Destroy(); }
    uint32_t Count() const { return m_states.Count(); }
    const BuffState& At(uint32_t index) const { return m_states[index]; }

private:
    uint32_t Lower(uint32_t agent) const;
    TArray<BuffState> m_states{7};
};

// Server operations (62 to 67, 247). Inconsistent messages are logged and
// change nothing: a buff id added twice, removals and extensions of buffs
// that are not there, an extension of an untimed buff, agents of
// CHAR_MAX_ID or more, durations that are negative or not finite.
void BuffSourceAdd(uint32_t targetAgent, uint32_t caster, uint32_t skill, uint32_t value, uint32_t buffId);
void BuffSourceRemove(uint32_t caster, uint32_t buffId);
void BuffTargetAdd(uint32_t agent, uint32_t sourceAgent, uint32_t skill, uint32_t value, uint32_t buffId);
void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId, float duration);
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration);
void BuffTargetRemove(uint32_t agent, uint32_t buffId);
void BuffStateRemove(uint32_t agent);

// The row at *iterator (from 0), moving it on; none at the end or for an
// agent without a state.
const BuffSource* BuffSourceEnum(uint32_t agent, uint32_t* iterator);
const BuffTarget* BuffTargetEnum(uint32_t agent, uint32_t* iterator);
