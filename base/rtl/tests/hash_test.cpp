/*
 * Tests the hash functions and the table built on them. The table does not own its nodes: a
 * THashLink inside each node ties it into one list of all nodes and one list for its slot, and an
 * add that makes a slot's chain too long doubles the slots. The caller passes the hash to Add,
 * while the lookups work it out from the key, so the tests can force collisions or store a node
 * under a hash that is not its own. Several tests read the slot lists directly to see the layout.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "base/rtl/hash.h"

namespace {

// Integer-keyed node: the key is the first word.
struct Node {
    uint32_t key;
    // Second word of the eight-byte keys, placed right after key to match arrays such as {5, 10};
    // it stays 0 where only four-byte keys are used.
    uint32_t second;
    // Tells nodes with equal keys apart; the order helpers report these numbers.
    int serial;
    THashLink link;
    Node(uint32_t k = 0, int s = 0, uint32_t w = 0) : key(k), second(w), serial(s) {}
};

using Table = THashTableDeclare<Node, &Node::link>;

std::vector<int> FullOrder(const Table& t) {
    std::vector<int> out;
    for (Node* n = t.Head(); n; n = t.Next(n))
        out.push_back(n->serial);
    return out;
}

// Reads one slot's chain straight from the table's array, so slot must be below SlotCount().
std::vector<int> SlotOrder(const Table& t, uint32_t slot) {
    std::vector<int> out;
    const TListBase& list = t.m_slotListArray.m_data[slot];
    for (void* n = list.HeadNode(); n; n = list.NextNode(n))
        out.push_back(static_cast<Node*>(n)->serial);
    return out;
}

TEST(HashKey, TableHasTheFixedEntriesAndIsDistinct) {
    EXPECT_EQ(g_hashTable[0], 0x2EB3C21Du);
    EXPECT_EQ(g_hashTable[1], 0xA6F1D482u);
    EXPECT_EQ(g_hashTable[2], 0xBE24628Fu);
    EXPECT_EQ(g_hashTable[3], 0x35699E30u);
    EXPECT_EQ(g_hashTable[255], 0xFE23282Bu);
    std::set<uint32_t> seen(g_hashTable.begin(), g_hashTable.end());
    EXPECT_EQ(seen.size(), 256u);
}

TEST(HashKey, TableFollowsTheDocumentedGenerator) {
    // xorshift32 (13, 17, 5) from 0x325D1EAE, skipping values already held.
    std::set<uint32_t> held = {0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30, 0xFE23282B};
    uint32_t x = 0x325D1EAE;
    // The index moves on only when the value is new: a repeated value uses up a generator step but
    // fills no entry. Entries 0 to 3 and 255 are fixed, which leaves 4 to 254 for this loop.
    for (int i = 4; i < 255;) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (held.insert(x).second) {
            ASSERT_EQ(g_hashTable[i], x) << "entry " << i;
            ++i;
        }
    }
}

TEST(HashKey, KeyAndByteHashesAgree) {
    for (uint32_t key : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        // Lowest byte first, whatever the host's byte order: 0xDEADBEEF becomes EF BE AD DE.
        uint8_t bytes[4] = {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)};
        EXPECT_EQ(HashKey32(key), HashBytes32(bytes, 4));
        EXPECT_EQ(HashUint32(key), HashKey32(key));
        EXPECT_EQ(HashUint32(&key), HashKey32(key));
    }
    // First step by hand: h = seed + (R[seed >> 24] ^ R[0] ^ (seed >> 6)).
    uint32_t h = HASH_SEED + (g_hashTable[HASH_SEED >> 24] ^ g_hashTable[0] ^ (HASH_SEED >> 6));
    EXPECT_EQ(HashBytes32("\0", 1), h);
    EXPECT_EQ(HashBytes32(nullptr, 0), HASH_SEED);
    EXPECT_NE(HashKey32(1), HashKey32(0x100));
}

TEST(HashKey, RunningHashCoversTheConcatenation) {
    const char text[] = "grWorldViewProjT0";
    // The size includes the terminating zero, 18 bytes in all, so the split below is 5 and 13.
    uint32_t whole = HashBytes32(text, sizeof(text));
    uint32_t part = HashBytes32(text, 5);
    EXPECT_EQ(HashBytes32(part, text + 5, sizeof(text) - 5), whole);
    uint32_t pair[2] = {7, 9};
    EXPECT_EQ(HashUint64(pair), HashBytes32(pair, 8));
    uint32_t swapped[2] = {9, 7};
    EXPECT_NE(HashUint64(pair), HashUint64(swapped));
}

TEST(HashKey, BufferThatWouldWrapHashesNothing) {
    // Only four bytes remain from here to the end of the address space, so 16 would wrap. The
    // running value must come back unchanged, without the memory being read.
    const void* high = reinterpret_cast<const void*>(~(uintptr_t)0 - 3);
    EXPECT_EQ(HashBytes32(123, high, 16), 123u);
}

TEST(HashTable, SlotCountIsAPowerOfTwoOfAtLeastEight) {
    struct Case {
        uint32_t requested, slots;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {100, 128}, {1024, 1024}};
    for (const Case& c : cases) {
        Table t(c.requested);
        EXPECT_EQ(t.SlotCount(), c.slots) << c.requested;
        // A power of two lets a mask pick the slot: a request for 100 gives 128 slots and the mask
        // 127.
        EXPECT_EQ(t.m_slotMask, c.slots - 1);
    }
}

TEST(HashTable, FifthNodeOfOneSlotDoublesTheTable) {
    Table t(8, 1024);
    std::vector<std::unique_ptr<Node>> nodes;
    // Hashes 0, 8, 16, 24 share slot 0 of 8.
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(std::make_unique<Node>(i, i));
        t.Add(nodes.back().get(), 8u * i);
    }
    EXPECT_EQ(t.SlotCount(), 8u);
    EXPECT_EQ(SlotOrder(t, 0), (std::vector<int>{0, 1, 2, 3}));
    nodes.push_back(std::make_unique<Node>(4, 4));
    t.Add(nodes.back().get(), 32);
    EXPECT_EQ(t.SlotCount(), 16u);
    // Rebuilt from the full list: each slot keeps insertion order.
    EXPECT_EQ(SlotOrder(t, 0), (std::vector<int>{0, 2, 4}));
    // With the mask now 15, hashes 8 and 24 select slot 8, while 0, 16 and 32 stay in slot 0.
    EXPECT_EQ(SlotOrder(t, 8), (std::vector<int>{1, 3}));
    EXPECT_EQ(FullOrder(t), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(HashTable, GrowthIsOncePerAddAndStopsAtTheMaximum) {
    Table t(8, 64);
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<uint32_t> slotsAfter;
    // Equal hashes keep one chain long: every add from the fifth doubles once.
    for (int i = 0; i < 10; ++i) {
        nodes.push_back(std::make_unique<Node>(i, i));
        t.Add(nodes.back().get(), 0x5A5A5A50);
        slotsAfter.push_back(t.SlotCount());
    }
    // Doubling cannot split equal hashes, so the fifth, sixth and seventh adds give 16, 32 and 64
    // slots. That is the maximum passed to the constructor, and later adds only lengthen the
    // chain.
    EXPECT_EQ(slotsAfter, (std::vector<uint32_t>{8, 8, 8, 8, 16, 32, 64, 64, 64, 64}));
}

TEST(HashTable, TableAtItsMaximumNeverGrows) {
    Table t(8, 8);
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 40; ++i) {
        nodes.push_back(std::make_unique<Node>(i, i));
        t.Add(nodes.back().get(), 8u * i);
    }
    EXPECT_EQ(t.SlotCount(), 8u);
    EXPECT_EQ(SlotOrder(t, 0).size(), 40u);
}

TEST(HashTable, EqualKeysAreBothKeptAndTheFirstIsFound) {
    Table t;
    Node a(42, 1), b(42, 2);
    t.Add(&a, HashKey32(42));
    t.Add(&b, HashKey32(42));
    EXPECT_EQ(HashTableFindUint32(&t, 42), &a);
    // Taking out the older node uncovers the newer one, which shows that the second add did not
    // replace the first.
    t.Remove(&a);
    EXPECT_FALSE(a.link.IsLinked());
    EXPECT_EQ(HashTableFindUint32(&t, 42), &b);
    EXPECT_EQ(HashTableFindUint32(&t, 43), nullptr);
}

TEST(HashTable, LookupComparesKeysBehindEqualHashes) {
    Table t;
    Node a(1, 1), b(2, 2);
    // Same stored hash, different keys: the key decides.
    t.Add(&a, HashKey32(2));
    t.Add(&b, HashKey32(2));
    EXPECT_EQ(HashTableFindUint32(&t, 2), &b);
    // Node a has key 1 but was stored under the hash of 2, so a lookup that hashes 1 does not find
    // it.
    EXPECT_EQ(HashTableFindUint32(&t, 1), nullptr);
}

TEST(HashTable, EightByteKeysDifferingInTheSecondWord) {
    Table t;
    Node a(5, 1, 10), b(5, 2, 11);
    uint32_t ka[2] = {5, 10}, kb[2] = {5, 11}, kc[2] = {5, 12};
    t.Add(&a, HashUint64(ka));
    t.Add(&b, HashUint64(kb));
    EXPECT_EQ(HashTableFindUint64(&t, ka), &a);
    EXPECT_EQ(HashTableFindUint64(&t, kb), &b);
    EXPECT_EQ(HashTableFindUint64(&t, kc), nullptr);
}

// Pairs hashed by an independent rebuild of the table and the step (a
// short Python program over the table's rule), first word's low byte first.
TEST(HashKey, EightByteKeysMatchAnIndependentRebuild) {
    struct Case {
        uint32_t first, second, hash;
    } cases[] = {{0, 0, 0xC28744E4}, {1, 0, 0x93037109}, {0, 1, 0xBE99930E},
                 {5, 10, 0xF5EB3ADA}, {0xFFFFFFFF, 0x80000000, 0xE3091844}, {15, 31, 0x8784F281}};
    for (const Case& c : cases) {
        const uint32_t key[2] = {c.first, c.second};
        EXPECT_EQ(HashUint64(key), c.hash) << c.first << "," << c.second;
    }
}

// Nodes sharing a stored hash in one slot: the lookup compares both words.
// A key whose slot is empty finds nothing.
TEST(HashTable, EightByteKeysBehindEqualHashes) {
    Table t;
    Node a(5, 1, 10), b(5, 2, 11), c(6, 3, 10);
    const uint32_t ka[2] = {5, 10}, kb[2] = {5, 11}, kc[2] = {6, 10};
    const uint32_t shared = HashUint64(kb);
    t.Add(&a, shared);
    t.Add(&b, shared);
    t.Add(&c, shared);
    // Node a comes first in the chain and shares the first word, 5, so only the second word, 10
    // against 11, makes the lookup go on to b.
    EXPECT_EQ(HashTableFindUint64(&t, kb), &b);
    EXPECT_EQ(HashTableFindUint64(&t, ka), nullptr);  // its own hash is not stored
    EXPECT_EQ(HashTableFindUint64(&t, kc), nullptr);
    t.Remove(&b);
    EXPECT_EQ(HashTableFindUint64(&t, kb), nullptr);
    Table empty;
    EXPECT_EQ(HashTableFindUint64(&empty, kb), nullptr);
}

struct NamedNode {
    // The node only borrows the text, which must outlive the node's stay in the table; here the
    // names are string literals.
    const char16_t* name;
    THashLink link;
    const char16_t* HashKeyName() const { return name; }
};

TEST(HashTable, NamesAreFoundWithoutRegardToCase) {
    THashTableDeclare<NamedNode, &NamedNode::link> t;
    NamedNode a{u"Tq.dat", {}}, b{u"Tq.datx", {}};
    t.Add(&a, StrHashI(a.name));
    t.Add(&b, StrHashI(b.name));
    EXPECT_EQ(HashFindStrI(&t, u"TQ.DAT"), &a);
    EXPECT_EQ(HashFindStrI(&t, u"tq.datX"), &b);
    // A prefix is not a match: the names must agree to their full length, as with the pair above,
    // where one name begins with the other.
    EXPECT_EQ(HashFindStrI(&t, u"tq.da"), nullptr);
}

TEST(HashTable, ReorderMovesWithinTheFullListOnly) {
    Table t;
    Node n[3] = {Node(1, 0), Node(2, 1), Node(3, 2)};
    for (Node& x : n)
        t.Add(&x, HashKey32(x.key));
    t.Reorder(&n[0], LIST_LINK_BEFORE, nullptr);  // to the tail: least recently used first
    EXPECT_EQ(FullOrder(t), (std::vector<int>{1, 2, 0}));
    // The slot list is untouched by the move, so the lookup still works.
    EXPECT_EQ(HashTableFindUint32(&t, 1), &n[0]);
}

TEST(HashTable, DestroyedNodeLeavesTheTableAndDestroyEmptiesIt) {
    Table t;
    Node keep(1, 1);
    t.Add(&keep, HashKey32(1));
    {
        Node gone(2, 2);
        // Node has no destructor of its own; its link member takes it off both lists when the
        // scope ends.
        t.Add(&gone, HashKey32(2));
    }
    EXPECT_EQ(FullOrder(t), (std::vector<int>{1}));
    EXPECT_EQ(HashTableFindUint32(&t, 2), nullptr);
    t.Destroy();
    EXPECT_FALSE(keep.link.IsLinked());
    EXPECT_FALSE(keep.link.m_linkToSlot.IsLinked());
    // Destroy unlinks the nodes without deleting them and drops the slots, so the next Add has to
    // set the slots up again.
    EXPECT_EQ(t.SlotCount(), 0u);
    // Reusable afterwards.
    t.Add(&keep, HashKey32(1));
    EXPECT_EQ(HashTableFindUint32(&t, 1), &keep);
}

TEST(HashTable, MatchesAReferenceUnderRandomUse) {
    Table t(8, 1024);
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<Node>> live;
    std::multimap<uint32_t, int> reference;  // key -> serial, in insertion order
    int serial = 0;
    for (int step = 0; step < 6000; ++step) {
        uint32_t key = rng() % 700;
        // About two steps in three add and one removes, so some 2,000 nodes are live at the end.
        // With 700 possible keys, equal keys are common.
        if (rng() % 3 && live.size() < 3000) {
            live.push_back(std::make_unique<Node>(key, serial));
            t.Add(live.back().get(), HashKey32(key));
            reference.emplace(key, serial++);
        } else if (!live.empty()) {
            size_t i = rng() % live.size();
            auto range = reference.equal_range(live[i]->key);
            // Erasing by key would drop every entry with that key, so the serial picks out the one
            // that belongs to this node. This must come before the node is destroyed below, since
            // it reads the node's key and serial.
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second == live[i]->serial) {
                    reference.erase(it);
                    break;
                }
            }
            live.erase(live.begin() + i);  // destruction unlinks
        }
        Node* found = HashTableFindUint32(&t, key);
        auto it = reference.find(key);
        if (it == reference.end())
            ASSERT_EQ(found, nullptr);
        else
            ASSERT_TRUE(found && found->serial == it->second) << "key " << key;
    }
    EXPECT_GE(t.SlotCount(), 256u);
    EXPECT_LE(t.SlotCount(), 1024u);
    size_t count = 0;
    for (Node* n = t.Head(); n; n = t.Next(n))
        ++count;
    EXPECT_EQ(count, reference.size());
}

TEST(HashTableDeathTest, MisuseIsFatal) {
    Table t;
    // 12 & 11 is 8, not zero, so 12 is refused as no power of two. 1 would pass that test, since 1
    // & 0 is 0, and needs the separate minimum of 2.
    EXPECT_DEATH(t.SetSlotCount(12), "!\\(count & \\(count - 1\\)\\)");
    EXPECT_DEATH(t.SetSlotCount(1), "count >= 2");
    Node a(1, 1), b(2, 2);
    EXPECT_DEATH(t.Reorder(&a, LIST_LINK_BEFORE, nullptr), "link.m_linkToFull.IsLinked\\(\\)");
    t.Add(&a, 1);
    EXPECT_DEATH(t.SetHashOffset(0, 8), "!m_fullList.Head\\(\\)");
    t.Remove(&a);
    // Removing the last node is not enough, because the slots from the first Add remain. The
    // offset has to be set while the table has neither nodes nor slots.
    EXPECT_DEATH(t.SetHashOffset(0, 8), "!m_slotListArray.Count\\(\\)");
}

}  // namespace
