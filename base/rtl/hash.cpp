/*
 * Finds caller-owned nodes by hash through two kinds of list: the full list holds the order and is
 * what the slot lists are rebuilt from, while the slot lists only narrow a lookup. An add stores
 * the hash in the node's link, may double the slots, then joins both lists; a find walks one slot
 * and compares the stored hash before the key. The hash offset must be set before slots are made.
 */
#include "base/rtl/hash.h"

#include <array>
#include <new>

#include "base/rtl/mem.h"

namespace {

// The mixing table. Its first four entries and its last one are fixed; the
// others are the successive outputs of a 32-bit xorshift generator (shifts
// 13, 17, 5) started from HASH_SEED, skipping any value already in the table,
// so that every module, tool and test can rebuild the same table.
constexpr uint32_t HASH_TABLE_LAST = 0xFE23282B;

constexpr bool Contains(const std::array<uint32_t, 256>& table, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i] == value)
            return true;
    }
    return false;
}

constexpr std::array<uint32_t, 256> MakeHashTable() {
    std::array<uint32_t, 256> table{};
    table[0] = 0x2EB3C21D;
    table[1] = 0xA6F1D482;
    table[2] = 0xBE24628F;
    table[3] = 0x35699E30;
    uint32_t x = HASH_SEED;
    for (uint32_t i = 4; i < 255;) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // A rejected value still advances the generator, so the loop moves on. HASH_TABLE_LAST is
        // refused here because entry 255 is reserved for it.
        if (x != HASH_TABLE_LAST && !Contains(table, i, x))
            table[i++] = x;
    }
    table[255] = HASH_TABLE_LAST;
    return table;
}

constexpr bool AllDistinct(const std::array<uint32_t, 256>& table) {
    for (uint32_t i = 1; i < 256; ++i) {
        if (Contains(table, i, table[i]))
            return false;
    }
    return true;
}

constexpr std::array<uint32_t, 256> s_table = MakeHashTable();
static_assert(AllDistinct(s_table));

// Copies the word out, so the node or key needs no particular alignment.
uint32_t NodeWord(const void* node, uint32_t word) {
    uint32_t value;
    memcpy(&value, (const char*)node + word * 4, sizeof(value));
    return value;
}

}  // namespace

constexpr std::array<uint32_t, 256> g_hashTable = s_table;

uint32_t HashKey32(uint32_t key) {
    uint32_t h = HASH_SEED;
    // For 0x11223344 the bytes go in as 0x44, 0x33, 0x22, 0x11, whatever the machine's byte order.
    for (int i = 0; i < 4; ++i, key >>= 8)
        h = HashStep(h, (uint8_t)key);
    return h;
}

uint32_t HashBytes32(uint32_t hash, const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if ((uintptr_t)p + count < (uintptr_t)p)
        return hash;
    for (size_t i = 0; i < count; ++i)
        hash = HashStep(hash, p[i]);
    return hash;
}

THashTableBase::~THashTableBase() {
    HashDestroy(this);
}

void THashTableBase::SetHashOffset(uintptr_t hashOffset, uint32_t slots) {
    ASSERTMSG(!m_fullList.HeadNode(), "!m_fullList.Head()");
    ASSERTMSG(!m_slotListArray.Count(), "!m_slotListArray.Count()");
    ASSERT(!m_slotMask);
    m_hashOffset = hashOffset;
    m_fullList.SetLinkOffset(hashOffset + offsetof(THashLink, m_linkToFull));
    uint32_t count = HASH_DEFAULT_SLOTS;
    // Rounds up by doubling: a request for 20 goes 8, 16, 32. The assert catches a shift that
    // would turn the count into 0.
    while (count < slots) {
        ASSERT(count < 0x80000000u);
        count <<= 1;
    }
    HashSetSlotCount(this, count);
}

static void FreeSlotLists(THashTableBase* table) {
    THashSlotArray& slots = table->m_slotListArray;
    // The lists were built in raw memory with placement new, so their destructors are called by
    // hand before it is freed.
    for (uint32_t i = 0; i < slots.m_count; ++i)
        slots.m_data[i].~TListBase();
    MemFree(slots.m_data);
    slots.m_data = nullptr;
    slots.m_alloc = 0;
    slots.m_count = 0;
}

// Replaces the slot lists and refills them from the full list by the stored hashes, so no key is
// read again. The count must be a power of two because count - 1 serves as the mask: 8 slots give
// mask 7, and hash 27 lands in slot 3.
void HashSetSlotCount(THashTableBase* table, uint32_t count) {
    ASSERT(!(count & (count - 1)));
    ASSERT(count >= 2);
    ASSERTMSG(table->m_hashOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    if (count == table->m_slotListArray.Count())
        return;
    table->m_slotMask = count - 1;
    FreeSlotLists(table);

    size_t bytes = (size_t)count * sizeof(TListBase);
    ASSERT(bytes < MAX_ALLOC);
    TListBase* lists = static_cast<TListBase*>(MEMALLOC(bytes, 0));
    uintptr_t slotOffset = table->m_hashOffset + offsetof(THashLink, m_linkToSlot);
    for (uint32_t i = 0; i < count; ++i)
        new (&lists[i]) TListBase(slotOffset);
    THashSlotArray& slots = table->m_slotListArray;
    slots.m_data = lists;
    slots.m_alloc = count;
    slots.m_count = count;

    TListBase& full = table->m_fullList;
    for (void* node = full.HeadNode(); node; node = full.NextNode(node))
        ListLink(table->SlotList(table->LinkOf(node)->m_hashValue), node, LIST_LINK_BEFORE, nullptr);
}

void HashAdd(THashTableBase* table, void* node, uint32_t hashValue) {
    ASSERT(node);
    if (!table->m_slotListArray.Count())
        HashSetSlotCount(table, HASH_DEFAULT_SLOTS);
    THashLink* link = table->LinkOf(node);
    link->m_hashValue = hashValue;

    uint32_t slotCount = table->m_slotListArray.Count();
    // Doubling is considered only while the result stays within m_maxSlots: with 1024, a table of
    // 512 can still grow.
    if (table->m_maxSlots >= 2 * slotCount) {
        TListBase* slot = table->SlotList(hashValue);
        uint32_t chain = 0;
        for (void* n = slot->HeadNode(); n && chain < HASH_CHAIN_GROW; n = slot->NextNode(n)) {
            if (n != node)
                ++chain;
        }
        // With 8 slots, hashes 3, 11, 19 and 27 fill slot 3, so adding 35 doubles the count to 16:
        // 3 and 19 stay, 11 and 27 move to slot 11. One add doubles at most once, so equal hashes
        // can still build longer chains.
        if (chain >= HASH_CHAIN_GROW)
            HashSetSlotCount(table, 2 * slotCount);
    }
    ListLink(&table->m_fullList, node, LIST_LINK_BEFORE, nullptr);
    ListLink(table->SlotList(hashValue), node, LIST_LINK_BEFORE, nullptr);
}

// Slot order is left alone here, but the next change of slot count rebuilds the slots in the new
// order.
void HashReorder(THashTableBase* table, void* node, uint32_t linkType, void* existingNode) {
    THashLink& link = *table->LinkOf(node);
    ASSERT(link.m_linkToFull.IsLinked());
    ListLink(&table->m_fullList, node, linkType, existingNode);
}

void HashRemove(THashTableBase* table, void* node) {
    THashLink* link = table->LinkOf(node);
    ListUnlink(&link->m_linkToSlot);
    ListUnlink(&link->m_linkToFull);
}

// The hash offset is kept, so a later HashAdd starts again with the default 8 slots. A table whose
// offset was never set has no nodes to unlink.
void HashDestroy(THashTableBase* table) {
    FreeSlotLists(table);
    table->m_slotMask = 0;
    if (table->m_fullList.m_linkOffset != LINK_OFFSET_UNINIT)
        ListUnlinkAll(&table->m_fullList);
}

void* HashFindUint32Node(const THashTableBase* table, uint32_t key) {
    if (!table->m_slotListArray.Count())
        return nullptr;
    uint32_t hash = HashKey32(key);
    const TListBase* slot = table->SlotList(hash);
    for (void* node = slot->HeadNode(); node; node = slot->NextNode(node)) {
        if (table->LinkOf(node)->m_hashValue == hash && NodeWord(node, 0) == key)
            return node;
    }
    return nullptr;
}

void* HashFindUint64Node(const THashTableBase* table, const void* key) {
    if (!table->m_slotListArray.Count())
        return nullptr;
    uint32_t hash = HashUint64(key);
    uint32_t first = NodeWord(key, 0);
    uint32_t second = NodeWord(key, 1);
    const TListBase* slot = table->SlotList(hash);
    for (void* node = slot->HeadNode(); node; node = slot->NextNode(node)) {
        // Different keys can share a hash, so both words must match as well.
        if (table->LinkOf(node)->m_hashValue == hash && NodeWord(node, 0) == first && NodeWord(node, 1) == second)
            return node;
    }
    return nullptr;
}
