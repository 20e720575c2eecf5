// The morale of agents, as the server last sent it: a hash table keyed by
// agent id whose nodes are made on an agent's first morale.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"

struct CharMoraleNode {
    uint32_t agent = 0;
    THashLink link;
    int32_t morale = 0;
};

class CharMoraleTable {
public:
    CharMoraleTable();
    ~CharMoraleTable();
    CharMoraleTable(const CharMoraleTable&) = delete;
    CharMoraleTable& operator=(const CharMoraleTable&) = delete;

    void Set(uint32_t agent, int32_t morale);
    // 0 for an agent without a node.
    int32_t Get(uint32_t agent) const;
    // Deletes every node.
    void Reset();
    uint32_t Count() const;

private:
    CharMoraleNode* Find(uint32_t agent) const;
    THashTableDeclare<CharMoraleNode, &CharMoraleNode::link> m_table{HASH_DEFAULT_SLOTS, HASH_DEFAULT_MAX_SLOTS};
};
