// THashTable: an intrusive chained hash table. Every node embeds a
// THashLink and sits on one list of all nodes in insertion order and on the
// list of its slot. The slot count is a power of two; an add doubles it when
// the node's slot already holds 4 nodes, up to the table's own maximum.
//
// HashKey32 and HashBytes32 share one 256-entry mixing table; every module
// that hashes keys or bytes for these tables must use this one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/rtl/list.h"
#include "base/rtl/str.h"

constexpr uint32_t HASH_SEED = 0x325D1EAE;
constexpr uint32_t HASH_DEFAULT_SLOTS = 8;
constexpr uint32_t HASH_DEFAULT_MAX_SLOTS = 1024;
constexpr uint32_t HASH_CHAIN_GROW = 4;

// The mixing table R.
extern const std::array<uint32_t, 256> g_hashTable;

// One mixing step over a byte.
inline uint32_t HashStep(uint32_t h, uint8_t byte) {
    return h + (g_hashTable[h >> 24] ^ g_hashTable[byte] ^ (h >> 6));
}

// The hash of a 32-bit key over its four bytes, least significant first.
uint32_t HashKey32(uint32_t key);

// The hash of a byte buffer. The running form continues a hash over further
// bytes, so that feeding ranges in a row hashes their concatenation. A
// buffer that would wrap the address space hashes nothing.
uint32_t HashBytes32(uint32_t hash, const void* data, size_t count);
inline uint32_t HashBytes32(const void* data, size_t count) {
    return HashBytes32(HASH_SEED, data, count);
}

// Names other modules use for the same hashes.
inline uint32_t HashUint32(uint32_t key) {
    return HashKey32(key);
}
inline uint32_t HashUint32(const void* key) {
    uint32_t value;
    memcpy(&value, key, sizeof(value));
    return HashKey32(value);
}
inline uint32_t HashUint64(const void* key) {
    return HashBytes32(HASH_SEED, key, 8);
}

struct THashLink {
    uint32_t m_hashValue = 0;
    TLink m_linkToFull;
    TLink m_linkToSlot;

    bool IsLinked() const { return m_linkToFull.IsLinked(); }
};

// The slot lists, sized exactly.
struct THashSlotArray {
    TListBase* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;

    uint32_t Count() const { return m_count; }
};

class THashTableBase {
public:
    TListBase m_fullList;
    uintptr_t m_hashOffset = LINK_OFFSET_UNINIT;
    THashSlotArray m_slotListArray;
    uint32_t m_slotMask = 0;
    uint32_t m_maxSlots = HASH_DEFAULT_MAX_SLOTS;

    THashTableBase() = default;
    THashTableBase(uintptr_t hashOffset, uint32_t slots) { SetHashOffset(hashOffset, slots); }
    ~THashTableBase();
    THashTableBase(const THashTableBase&) = delete;
    THashTableBase& operator=(const THashTableBase&) = delete;

    // Only on an empty table without slots; a table without slots gets the
    // requested count rounded up to a power of two, at least 8.
    void SetHashOffset(uintptr_t hashOffset, uint32_t slots = HASH_DEFAULT_SLOTS);
    void SetMaxSlots(uint32_t maxSlots) { m_maxSlots = maxSlots; }
    uint32_t SlotCount() const { return m_slotListArray.Count(); }

    THashLink* LinkOf(const void* node) const { return (THashLink*)((uintptr_t)node + m_hashOffset); }
    TListBase* SlotList(uint32_t hash) const { return &m_slotListArray.m_data[hash & m_slotMask]; }
};

void HashSetSlotCount(THashTableBase* table, uint32_t count);
void HashAdd(THashTableBase* table, void* node, uint32_t hashValue);
// Moves a node of the table within the list of all nodes (ListLink rules).
void HashReorder(THashTableBase* table, void* node, uint32_t linkType, void* existingNode);
void HashRemove(THashTableBase* table, void* node);
// Frees the slot lists and unlinks every node; nodes are not freed.
void HashDestroy(THashTableBase* table);

// Nodes keyed by a 32-bit value in their first word.
void* HashFindUint32Node(const THashTableBase* table, uint32_t key);
// Nodes keyed by two 32-bit values in their first two words.
void* HashFindUint64Node(const THashTableBase* table, const void* key);

template <class T>
class THashTable : public THashTableBase {
public:
    THashTable() = default;
    THashTable(uintptr_t hashOffset, uint32_t slots) : THashTableBase(hashOffset, slots) {}

    T* Head() const { return static_cast<T*>(m_fullList.HeadNode()); }
    T* Tail() const { return static_cast<T*>(m_fullList.TailNode()); }
    T* Next(const T* node) const { return static_cast<T*>(m_fullList.NextNode(node)); }
    T* Prev(const T* node) const { return static_cast<T*>(m_fullList.PrevNode(node)); }
    bool IsEmpty() const { return !m_fullList.HeadNode(); }

    void Add(T* node, uint32_t hashValue) { HashAdd(this, node, hashValue); }
    void Remove(T* node) { HashRemove(this, node); }
    void Reorder(T* node, uint32_t linkType, T* existingNode) { HashReorder(this, node, linkType, existingNode); }
    void SetSlotCount(uint32_t count) { HashSetSlotCount(this, count); }
    void Destroy() { HashDestroy(this); }

    static uint32_t HashValue(const THashLink* link) { return link->m_hashValue; }

    // The first node, in insertion order, of the slot of `hashValue` whose
    // stored hash equals it and for which `equal(node)` holds.
    template <class Equal>
    T* Find(uint32_t hashValue, Equal equal) const {
        if (!m_slotListArray.Count())
            return nullptr;
        const TListBase* slot = SlotList(hashValue);
        for (void* node = slot->HeadNode(); node; node = slot->NextNode(node)) {
            if (LinkOf(node)->m_hashValue == hashValue && equal(static_cast<const T*>(node)))
                return static_cast<T*>(node);
        }
        return nullptr;
    }
};

// A table whose hash offset is fixed by the node type's member.
template <class T, THashLink T::*Member>
class THashTableDeclare : public THashTable<T> {
public:
    explicit THashTableDeclare(uint32_t slots = HASH_DEFAULT_SLOTS, uint32_t maxSlots = HASH_DEFAULT_MAX_SLOTS)
        : THashTable<T>(Offset(), slots) {
        this->m_maxSlots = maxSlots;
    }

private:
    static uintptr_t Offset() {
        alignas(T) static unsigned char probe[sizeof(T)];
        T* node = reinterpret_cast<T*>(probe);
        return (uintptr_t)&(node->*Member) - (uintptr_t)node;
    }
};

template <class T>
T* HashTableFindUint32(const THashTable<T>* table, uint32_t key) {
    static_assert(!std::is_polymorphic_v<T>, "the key is the node's first word");
    return static_cast<T*>(HashFindUint32Node(table, key));
}

template <class T>
T* HashTableFindUint64(const THashTable<T>* table, const void* key) {
    static_assert(!std::is_polymorphic_v<T>, "the key is the node's first two words");
    return static_cast<T*>(HashFindUint64Node(table, key));
}

// Nodes named by a 16-bit text that `HashKeyName()` gives; the name is
// hashed with StrHashI and compared whole with StrCmpI.
template <class T>
T* HashFindStrI(const THashTable<T>* table, const char16_t* name) {
    return table->Find(StrHashI(name), [name](const T* node) { return !StrCmpI(node->HashKeyName(), name); });
}
