/*
 * Keeps two buff lists for each agent: sources, the buffs it casts on others, and targets, the
 * buffs that lie on it. The states are sorted by agent and the rows by buff id, so lookups can
 * search by halves. A server operation finds the state, changes one row and then broadcasts to the
 * UI, which reads the lists through the enumerators. Adding creates a missing state, while
 * removing and extending need an existing one. The two lists are changed by separate operations;
 * adding a source row does not add the target row.
 */
#include "char/charbuff.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "char/charcontext.h"
#include "engine/frame/frapi.h"

namespace {

// Broadcast payload. It lives on the sender's stack and row points into the agent's list, so a
// listener must copy what it wants to keep.
struct AgentPointer {
    uint32_t agent;
    const void* row;
};

struct AgentWord {
    uint32_t agent;
    uint32_t word;
};

void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

// Null while there is no character context; the callers then do nothing or give no row.
CharBuffStore* Store() {
    CharCliContext* context = CharCliContextGet();
    return context ? &context->buffs : nullptr;
}

// Gives the first index whose id is not below buffId, which is also the place to insert it. With
// ids 3, 7, 9 a search for 8 tests 7, then 9, and returns 2; a search for 10 returns 3, the count.
// Callers must therefore check the index before reading the row.
template <class Row>
uint32_t LowerByBuff(const TArray<Row>& rows, uint32_t buffId) {
    uint32_t lo = 0, hi = rows.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].buffId < buffId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class Row>
Row* FindByBuff(TArray<Row>& rows, uint32_t buffId) {
    const uint32_t index = LowerByBuff(rows, buffId);
    return index < rows.Count() && rows[index].buffId == buffId ? &rows[index] : nullptr;
}

// Null when the id is already there.
template <class Row>
Row* InsertByBuff(TArray<Row>& rows, const Row& row) {
    const uint32_t index = LowerByBuff(rows, row.buffId);
    if (index < rows.Count() && rows[index].buffId == row.buffId)
        return nullptr;
    rows.Add(row);
    // Moves the appended row into its sorted place: 3, 7, 9 plus 8 is first 3, 7, 9, 8 and after
    // the rotation from index 2 it is 3, 7, 8, 9. The pointer returned holds only until the list
    // changes again.
    std::rotate(rows.begin() + index, rows.end() - 1, rows.end());
    return &rows[index];
}

// Guards the adding paths, where an id from the server would otherwise create a state.
bool AgentOk(const char* op, uint32_t agent) {
    if (agent < CHAR_MAX_ID)
        return true;
    LogMsg(LOG_ERROR, "Char: %s: agent %u out of range, dropped", op, agent);
    return false;
}

bool DurationOk(const char* op, uint32_t agent, float duration) {
    // The finite test turns away NaN and both infinities; a duration of 0 is accepted.
    if (std::isfinite(duration) && duration >= 0)
        return true;
    LogMsg(LOG_ERROR, "Char: %s (agent %u): duration %g, dropped", op, agent, (double)duration);
    return false;
}

BuffState* AddState(const char* op, uint32_t agent) {
    CharBuffStore* store = Store();
    if (!store || !AgentOk(op, agent))
        return nullptr;
    return &store->FindOrAdd(agent);
}

// Shared by maintained and timed buffs, so both log a duplicate id under the name BuffTargetAdd
// and leave the first row as it was.
void TargetInsert(uint32_t agent, const BuffTarget& row) {
    BuffState* state = AddState("BuffTargetAdd", agent);
    if (!state)
        return;
    const BuffTarget* added = InsertByBuff(state->targets, row);
    if (!added) {
        LogMsg(LOG_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", (int)agent,
               (int)row.skill, (int)row.buffId);
        return;
    }
    const AgentPointer payload{agent, added};
    Broadcast(CHAR_UI_BUFF_TARGET_ADDED, &payload);
}

}  // namespace

uint32_t CharBuffStore::Lower(uint32_t agent) const {
    uint32_t lo = 0, hi = m_states.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_states[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

BuffState* CharBuffStore::Find(uint32_t agent) {
    const uint32_t index = Lower(agent);
    return index < m_states.Count() && m_states[index].agent == agent ? &m_states[index] : nullptr;
}

// A new entry shifts the states behind it and may move the array, so pointers and references from
// earlier lookups must not be used afterwards.
BuffState& CharBuffStore::FindOrAdd(uint32_t agent) {
    const uint32_t index = Lower(agent);
    if (index < m_states.Count() && m_states[index].agent == agent)
        return m_states[index];
    m_states.Add();
    std::rotate(m_states.begin() + index, m_states.end() - 1, m_states.end());
    BuffState& state = m_states[index];
    // Starts the entry with empty lists whatever the added element held.
    state = BuffState();
    state.agent = agent;
    return state;
}

void CharBuffStore::Remove(uint32_t agent) {
    const uint32_t index = Lower(agent);
    // The delete has to keep the order, since Lower depends on it. An agent without a state is
    // passed over silently.
    if (index < m_states.Count() && m_states[index].agent == agent)
        m_states.DeleteOrdered(index);
}

// The row is filed under the caster and names the target, although the target comes first in the
// parameters.
void BuffSourceAdd(uint32_t targetAgent, uint32_t caster, uint32_t skill, uint32_t value, uint32_t buffId) {
    BuffState* state = AddState("BuffSourceAdd", caster);
    if (!state)
        return;
    const BuffSource* added = InsertByBuff(state->sources, BuffSource{skill, value, buffId, targetAgent});
    if (!added) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", (int)caster,
               (int)skill);
        return;
    }
    const AgentPointer payload{caster, added};
    Broadcast(CHAR_UI_BUFF_SOURCE_ADDED, &payload);
}

void BuffSourceRemove(uint32_t caster, uint32_t buffId) {
    CharBuffStore* store = Store();
    if (!store)
        return;
    BuffState* state = store->Find(caster);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", (int)caster,
               (int)buffId);
        return;
    }
    const uint32_t index = LowerByBuff(state->sources, buffId);
    if (index >= state->sources.Count() || state->sources[index].buffId != buffId) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", (int)caster, (int)buffId);
        return;
    }
    // Only the row goes; a state whose lists are empty stays until BuffStateRemove.
    state->sources.DeleteOrdered(index);
    // The row no longer exists, so listeners get the buff id and not a pointer.
    const AgentWord payload{caster, buffId};
    Broadcast(CHAR_UI_BUFF_SOURCE_REMOVED, &payload);
}

void BuffTargetAdd(uint32_t agent, uint32_t sourceAgent, uint32_t skill, uint32_t value, uint32_t buffId) {
    TargetInsert(agent, BuffTarget{skill, value, buffId, sourceAgent, 0.0f, 0});
}

void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId, float duration) {
    if (!DurationOk("BuffTargetAddTimed", agent, duration))
        return;
    TargetInsert(agent, BuffTarget{skill, value, buffId, 0, duration, TimeGet()});
}

// Restarts the clock instead of adding to the time left: a buff of 10 extended by 4 after 7 have
// passed runs 4 from now, not 7. The value goes out in the broadcast only; the row keeps the one
// it was added with.
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration) {
    CharBuffStore* store = Store();
    if (!store)
        return;
    BuffState* state = store->Find(agent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", (int)agent,
               (int)buffId);
        return;
    }
    BuffTarget* row = FindByBuff(state->targets, buffId);
    if (!row) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", (int)agent,
               (int)buffId);
        return;
    }
    // A maintained buff lasts as long as its caster keeps it; it has no clock.
    if (row->sourceAgent) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): buff is not timed, dropped", (int)agent,
               (int)buffId);
        return;
    }
    // All checks stand before the first write, so a refused extension leaves duration and start
    // time as they were.
    if (!DurationOk("BuffTargetExtendTimed", agent, duration))
        return;
    row->duration = duration;
    row->startTime = TimeGet();
    const CharBuffExtended payload{buffId, value, duration};
    Broadcast(CHAR_UI_BUFF_TARGET_EXTENDED, &payload);
}

void BuffTargetRemove(uint32_t agent, uint32_t buffId) {
    CharBuffStore* store = Store();
    if (!store)
        return;
    BuffState* state = store->Find(agent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", (int)agent,
               (int)buffId);
        return;
    }
    const uint32_t index = LowerByBuff(state->targets, buffId);
    if (index >= state->targets.Count() || state->targets[index].buffId != buffId) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", (int)agent, (int)buffId);
        return;
    }
    state->targets.DeleteOrdered(index);
    // The buff id itself is the message parameter here, not the address of a payload as in the
    // other buff broadcasts.
    FrameBroadcastMsg(CHAR_UI_BUFF_TARGET_REMOVED, buffId, 0);
}

// Drops both lists of the agent without a broadcast. Rows in other agents' states that name this
// agent stay.
void BuffStateRemove(uint32_t agent) {
    if (CharBuffStore* store = Store())
        store->Remove(agent);
}

// The iterator is the index of the next row and moves on only when a row is returned. Removing a
// row already visited shifts the later ones down, so a walk in progress would skip one.
const BuffSource* BuffSourceEnum(uint32_t agent, uint32_t* iterator) {
    CharBuffStore* store = Store();
    const BuffState* state = store ? store->Find(agent) : nullptr;
    if (!state || *iterator >= state->sources.Count())
        return nullptr;
    return &state->sources[(*iterator)++];
}

const BuffTarget* BuffTargetEnum(uint32_t agent, uint32_t* iterator) {
    CharBuffStore* store = Store();
    const BuffState* state = store ? store->Find(agent) : nullptr;
    if (!state || *iterator >= state->targets.Count())
        return nullptr;
    return &state->targets[(*iterator)++];
}
