/*
 * Keeps a morale value per agent in a hash table of heap nodes that the table owns. A received
 * value is range-checked, stored and then broadcast to the UI, and queries read it back from the
 * table in the character context.
 */
#include "char/charmorale.h"

#include "base/rtl/log.h"
#include "char/charcontext.h"
#include "char/charstore.h"
#include "engine/frame/frapi.h"

CharMoraleTable::CharMoraleTable() = default;

CharMoraleTable::~CharMoraleTable() {
    Reset();
}

CharMoraleNode* CharMoraleTable::Find(uint32_t agent) const {
    // The agent id is its own hash.
    return m_table.Find(agent, [agent](const CharMoraleNode* node) { return node->agent == agent; });
}

// The node made for an agent's first value is reused afterwards and stays even when the morale
// returns to 0, so Count still includes it.
void CharMoraleTable::Set(uint32_t agent, int32_t morale) {
    CharMoraleNode* node = Find(agent);
    if (!node) {
        node = new CharMoraleNode();
        node->agent = agent;
        m_table.Add(node, agent);
    }
    node->morale = morale;
}

// An unknown agent reads the same as one with a stored morale of 0.
int32_t CharMoraleTable::Get(uint32_t agent) const {
    const CharMoraleNode* node = Find(agent);
    return node ? node->morale : 0;
}

void CharMoraleTable::Reset() {
    // The head is fetched anew each turn because the node is unlinked before it is deleted.
    while (CharMoraleNode* node = m_table.Head()) {
        m_table.Remove(node);
        delete node;
    }
}

uint32_t CharMoraleTable::Count() const {
    uint32_t count = 0;
    for (const CharMoraleNode* node = m_table.Head(); node; node = m_table.Next(node))
        ++count;
    return count;
}

void CharCliMoraleSet(uint32_t agent, int32_t morale) {
    CharCliContext* context = CharCliContextGet();
    if (agent >= CHAR_MAX_ID) {
        LogMsg(LOG_WARNING, "Char: morale for agent %u beyond the agent ids dropped", agent);
        return;
    }
    context->morale.Set(agent, morale);
    const uint32_t payload[2] = {agent, (uint32_t)morale};
    FrameBroadcastMsg(CHAR_UI_MORALE, (uintptr_t)payload, 0);
}

int32_t CharCliGetMorale(uint32_t agent) {
    return CharCliContextGet()->morale.Get(agent);
}
