/*
 * Keeps the pets in rows sorted by agent and tells the UI about each change. CharPetList does the
 * storage, with Lower as the one search behind lookup, insertion and removal. The CharCli
 * functions apply the server's changes to the list held by the client context, then broadcast; a
 * change that finds no fitting row broadcasts nothing. That context must exist before any of them
 * is called.
 */
#include "char/charpet.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "char/charstore.h"
#include "engine/frame/frapi.h"

// Returns the first index whose agent is not below the one given, or Count() if there is none. For
// agents 4, 9 and 12, Lower(9) is 1, Lower(10) is 2 and Lower(20) is 3, so callers must check the
// bound and the agent before they use the row.
uint32_t CharPetList::Lower(uint32_t agent) const {
    uint32_t lo = 0, hi = m_rows.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_rows[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The pointer goes into the sorted array, so it must not be kept across an Add or Remove, which
// shift the rows.
CharPet* CharPetList::Find(uint32_t agent) {
    const uint32_t index = Lower(agent);
    return index < m_rows.Count() && m_rows[index].agent == agent ? &m_rows[index] : nullptr;
}

const CharPet* CharPetList::Find(uint32_t agent) const {
    return const_cast<CharPetList*>(this)->Find(agent);
}

const CharPet* CharPetList::At(uint32_t index) const {
    return index < m_rows.Count() ? &m_rows[index] : nullptr;
}

bool CharPetList::Add(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t firstValue,
                      uint32_t secondValue, uint32_t aiMode) {
    const uint32_t index = Lower(agent);
    if (index < m_rows.Count() && m_rows[index].agent == agent)
        return false;
    m_rows.Add();
    // The new row is appended, then rotated into place: for 4, 9, 12 and a new 10, index is 2 and
    // the last two rows change places.
    std::rotate(m_rows.begin() + index, m_rows.end() - 1, m_rows.end());
    CharPet& row = m_rows[index];
    row.agent = agent;
    row.owner = owner;
    CharCliTextSet(&row.name, name ? name : u"");
    row.firstValue = firstValue;
    row.secondValue = secondValue;
    row.aiMode = aiMode;
    row.target = 0;
    return true;
}

bool CharPetList::Remove(uint32_t agent) {
    const uint32_t index = Lower(agent);
    if (index >= m_rows.Count() || m_rows[index].agent != agent)
        return false;
    // The remaining rows must keep their order, or Lower would miss them.
    m_rows.DeleteOrdered(index);
    return true;
}

namespace {

CharPetList& Pets() {
    return CharCliContextGet()->pets;
}

// Lets 0 through; CharCliPetAdd rejects agent 0 itself but accepts an owner of 0.
bool AgentOk(const char* op, uint32_t agent) {
    if (agent < CHAR_MAX_ID)
        return true;
    LogMsg(LOG_ERROR, "Char: %s: agent %u out of range, dropped", op, agent);
    return false;
}

}  // namespace

void CharCliPetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t firstValue, uint32_t secondValue,
                   uint32_t aiMode) {
    if (!AgentOk("pet add", agent) || !AgentOk("pet add", owner))
        return;
    // Agent 0 is no agent, and would end every enumeration of the pets.
    if (!agent) {
        LogMsg(LOG_ERROR, "Char: pet add: agent 0 dropped");
        return;
    }
    if (!Pets().Add(agent, owner, name, firstValue, secondValue, aiMode)) {
        LogMsg(LOG_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", (int)agent, (int)aiMode);
        return;
    }
    // The pair is a local array, so receivers may read it only during the broadcast.
    const uint32_t payload[2] = {agent, aiMode};
    FrameBroadcastMsg(CHAR_UI_PET_ADDED, (uintptr_t)payload, 0);
}

void CharCliPetRemove(uint32_t agent) {
    if (!Pets().Remove(agent)) {
        LogMsg(LOG_ERROR, "PetRemove (agent %d): Pet not added", (int)agent);
        return;
    }
    FrameBroadcastMsg(CHAR_UI_PET_REMOVED, agent, 0);
}

// Unlike CharCliPetRemove, takes an agent without a pet as normal and logs nothing.
void CharCliPetDrop(uint32_t agent) {
    if (Pets().Remove(agent))
        FrameBroadcastMsg(CHAR_UI_PET_REMOVED, agent, 0);
}

void CharCliPetRename(uint32_t agent, const char16_t* name) {
    CharPet* row = Pets().Find(agent);
    if (!row) {
        LogMsg(LOG_ERROR, "PetRename (agent %d): Pet data not reported", (int)agent);
        return;
    }
    CharCliTextSet(&row->name, name ? name : u"");
    FrameBroadcastMsg(CHAR_UI_PET_RENAMED, agent, 0);
}

// An agent without a row is ignored silently, with no log and no broadcast.
void CharCliPetSetAiMode(uint32_t agent, uint32_t aiMode) {
    CharPet* row = Pets().Find(agent);
    if (!row)
        return;
    row->aiMode = aiMode;
    const uint32_t payload[2] = {agent, aiMode};
    FrameBroadcastMsg(CHAR_UI_PET_AI_MODE, (uintptr_t)payload, 0);
}

void CharCliPetSetTarget(uint32_t agent, uint32_t target) {
    CharPet* row = Pets().Find(agent);
    if (!row)
        return;
    row->target = target;
    const uint32_t payload[2] = {agent, target};
    FrameBroadcastMsg(CHAR_UI_PET_TARGET, (uintptr_t)payload, 0);
}

// Start with *index at 0 and call until it returns 0. The index is a plain row position, so a pet
// removed during the loop shifts the later ones: after 4 of 4, 9, 12 is returned and removed, the
// next call gives 12.
uint32_t CharCliPetEnum(uint32_t* index) {
    ASSERT(index);
    const CharPet* row = Pets().At(*index);
    if (!row)
        return 0;
    ++*index;
    return row->agent;
}

uint32_t CharCliGetPetInfo(uint32_t agent, CharCliPetInfo* out) {
    ASSERT(out);
    const CharPet* row = Pets().Find(agent);
    // A miss clears the output too, so no values of an earlier call remain in it.
    if (!row) {
        *out = {};
        return 0;
    }
    *out = {row->agent, row->owner, CharCliTextGet(row->name), row->firstValue, row->secondValue, row->aiMode,
            row->target};
    return 1;
}
