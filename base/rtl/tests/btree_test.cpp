/*
 * Tests CBTree, a B-tree that stores copies of fixed-size records ordered by a caller's compare
 * function. Each test drives a tree and a std::multiset of keys, or a table of expected keys, side
 * by side. CheckTree walks the nodes directly through Root and compares fill, order, depth and
 * contents, while Shape prints the nodes so that a split, merge or borrow can be compared exactly.
 * The iterator runs from the largest record to the smallest and counts itself in m_iterators while
 * attached; the tree must not be changed until that count is back to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/btree.h"

namespace {

// An odd-sized record whose check word shows that its copy arrived whole.
struct Rec {
    uint32_t key;
    uint32_t serial;
    uint32_t check;
};
static_assert(sizeof(Rec) == 12);

// Both multipliers are odd, so modulo 2^32 a change of the key alone or of the serial alone always
// changes the result.
uint32_t CheckOf(uint32_t key, uint32_t serial) {
    return (key * 2654435761u) ^ (serial * 40503u) ^ 0x5BD1E995u;
}

Rec MakeRec(uint32_t key, uint32_t serial = 0) {
    return {key, serial, CheckOf(key, serial)};
}

// Looks at the key only, so records that differ just in their serial are equal to the tree. The
// keys are compared and not subtracted, since an unsigned difference says nothing about which is
// smaller.
int CompareKey(const void* a, const void* b, void*) {
    uint32_t x = static_cast<const Rec*>(a)->key;
    uint32_t y = static_cast<const Rec*>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

const Rec* AsRec(const void* record) {
    return static_cast<const Rec*>(record);
}

using Node = CBTree::Node;

// Walks the whole tree and checks every node: fill bounds, key order inside
// the node and against the separators above it, one leaf depth, intact
// records, each record stored once. Appends the keys in order.
struct Checker {
    // State gathered over one walk: the keys in tree order, the address of each stored record, the
    // depth of the first leaf reached (-1 until then), and the first error. A checker is good for
    // a single tree.
    std::vector<uint32_t> keys;
    std::vector<const void*> seen;
    int leafDepth = -1;
    std::string error;

    void Fail(const std::string& text) {
        // Keeps the first failure, as those after it are often just its consequences.
        if (error.empty())
            error = text;
    }

    // lo and hi are the nearest separators on either side of this subtree, null where the side is
    // open. A failure leaves the current node, while the nodes above carry on with their loops.
    void Walk(const Node* node, bool isRoot, int depth, const Rec* lo, const Rec* hi) {
        uint32_t count = node->m_count;
        // The root may hold as little as one record, every other node at least MIN_RECORDS. A tree
        // without records has no root, so a count of 0 is wrong even there.
        if (count > CBTree::MAX_RECORDS || count < (isRoot ? 1 : CBTree::MIN_RECORDS))
            return Fail("fill " + std::to_string(count) + " at depth " + std::to_string(depth));
        if (node->m_leaf) {
            if (leafDepth < 0)
                leafDepth = depth;
            else if (leafDepth != depth)
                return Fail("leaves at depths " + std::to_string(leafDepth) + " and " + std::to_string(depth));
        }
        // A node with count records has count + 1 children, and child i comes before record i.
        // Visiting them alternately yields the keys in ascending order; the last round has a child
        // but no record.
        for (uint32_t i = 0; i <= count; ++i) {
            if (!node->m_leaf) {
                // The outermost children inherit the limits from above. With separators 80 and
                // 170, child 0 gets lo and 80, child 1 gets 80 and 170, and child 2 gets 170 and
                // hi.
                const Rec* childLo = i ? AsRec(node->m_records[i - 1]) : lo;
                const Rec* childHi = i < count ? AsRec(node->m_records[i]) : hi;
                Walk(node->m_children[i], false, depth + 1, childLo, childHi);
            }
            if (i == count)
                break;
            const Rec* r = AsRec(node->m_records[i]);
            seen.push_back(r);
            if (r->check != CheckOf(r->key, r->serial))
                return Fail("record damaged");
            // A key equal to a separator is allowed on either side, because splitting a run of
            // duplicates can leave them on both.
            if ((lo && r->key < lo->key) || (hi && r->key > hi->key))
                return Fail("key " + std::to_string(r->key) + " outside its separators");
            if (i && r->key < AsRec(node->m_records[i - 1])->key)
                return Fail("keys out of order in a node");
            keys.push_back(r->key);
        }
    }
};

// Gives an empty string for a sound tree and otherwise a description of what is wrong, so that a
// test can compare it with "" and print the reason.
std::string CheckTree(const CBTree& tree, const std::multiset<uint32_t>& model) {
    Checker checker;
    if (tree.Root())
        checker.Walk(tree.Root(), true, 0, nullptr, nullptr);
    if (!checker.error.empty())
        return checker.error;
    // Sorting the addresses brings a record that is linked from two places next to itself. Equal
    // keys are no sign of this, as duplicates are legal.
    std::sort(checker.seen.begin(), checker.seen.end());
    if (std::adjacent_find(checker.seen.begin(), checker.seen.end()) != checker.seen.end())
        return "a record is stored twice";
    // The multiset iterates in ascending order with its duplicates, so this compares order, values
    // and how often each occurs.
    if (checker.keys != std::vector<uint32_t>(model.begin(), model.end()))
        return "contents differ from the model: " + std::to_string(checker.keys.size()) + " records, " +
               std::to_string(model.size()) + " expected";
    return "";
}

// Compact shape: inner nodes as their keys, then each child in parentheses;
// leaves as first..last/count.
std::string Shape(const Node* node) {
    if (!node)
        return "empty";
    // Reads the first and the last record, so a leaf must not be empty. "90..160/8" is a leaf of 8
    // records from 90 to 160.
    if (node->m_leaf)
        return std::to_string(AsRec(node->m_records[0])->key) + ".." +
               std::to_string(AsRec(node->m_records[node->m_count - 1])->key) + "/" + std::to_string(node->m_count);
    std::string text;
    for (uint32_t i = 0; i < node->m_count; ++i) {
        if (i)
            text += ',';
        text += std::to_string(AsRec(node->m_records[i])->key);
    }
    for (uint32_t i = 0; i <= node->m_count; ++i) {
        text += '(';
        text += Shape(node->m_children[i]);
        text += ')';
    }
    return text;
}

// A node holds 8 to 16 records, the root excepted. The 17th record splits 0 to 160 into 8 + 8 with
// 80 moving up. Deleting 0 then leaves 7, and 7 + the separator + 8 = 16 fit in one leaf. With 26
// records the root holds 80 and 170 over three leaves of 8; an extra 95 gives the middle leaf 9,
// so it can lend one: 80 comes down and 90 goes up.
TEST(BTree, SplitsAndRepairsFollowTheFillRules) {
    struct Case {
        const char* name;
        uint32_t base;  // keys 0, 10, ... inserted in order
        std::vector<uint32_t> inserts, deletes;
        const char* shape;
    } cases[] = {
        {"17 records split the root leaf", 17, {}, {}, "80(0..70/8)(90..160/8)"},
        {"new record in the left half", 16, {5}, {}, "70(0..60/8)(80..150/8)"},
        {"root emptied by a merge", 17, {}, {0}, "10..160/16"},
        {"child 0, right sibling of 8: merge", 26, {}, {0}, "170(10..160/16)(180..250/8)"},
        {"child 0, right sibling of 9: borrow", 26, {95}, {0}, "90,170(10..80/8)(95..160/8)(180..250/8)"},
        {"last child, left of 8: merge", 26, {}, {250}, "80(0..70/8)(90..240/16)"},
        {"last child, left of 9: borrow", 26, {95}, {250}, "80,160(0..70/8)(90..150/8)(170..240/8)"},
        {"middle, both siblings 8: merge left", 26, {}, {90}, "170(0..160/16)(180..250/8)"},
        {"middle, right of 9: borrow right", 26, {185}, {90}, "80,180(0..70/8)(100..170/8)(185..250/8)"},
        {"middle, left of 9: borrow left", 26, {5}, {90}, "70,170(0..60/8)(80..160/8)(180..250/8)"},
        {"inner record: successor moves up", 26, {}, {80}, "170(0..160/16)(180..250/8)"},
        {"last record", 1, {}, {0}, "empty"},
    };
    for (const Case& c : cases) {
        CBTree tree(CompareKey, sizeof(Rec));
        std::multiset<uint32_t> model;
        for (uint32_t i = 0; i < c.base; ++i) {
            Rec r = MakeRec(i * 10);
            tree.Insert(&r);
            model.insert(r.key);
        }
        for (uint32_t key : c.inserts) {
            Rec r = MakeRec(key);
            tree.Insert(&r);
            model.insert(key);
        }
        for (uint32_t key : c.deletes) {
            // A fresh record with the same key is enough to delete by, as the stored one is found
            // through the compare function.
            Rec r = MakeRec(key);
            EXPECT_TRUE(tree.Delete(&r)) << c.name;
            // Erases one element through its iterator; erasing by key would remove all duplicates
            // at once.
            model.erase(model.find(key));
        }
        EXPECT_EQ(Shape(tree.Root()), c.shape) << c.name;
        EXPECT_EQ(CheckTree(tree, model), "") << c.name;
    }
}

TEST(BTree, FindAndRangeQueries) {
    CBTree tree(CompareKey, sizeof(Rec));
    for (uint32_t key = 10; key <= 1000; key += 10) {
        Rec r = MakeRec(key, key);
        tree.Insert(&r);
    }
    struct Case {
        uint32_t key;
        int found, atLeast, below;  // expected keys, -1 for none
    } cases[] = {
        {500, 500, 500, 490}, {505, -1, 510, 500}, {10, 10, 10, -1},  {0, -1, 10, -1},
        {1000, 1000, 1000, 990}, {1001, -1, -1, 1000}, {80, 80, 80, 70}, {171, -1, 180, 170},
    };
    // Turns a missing record into -1, which no key here can be.
    auto keyOf = [](const void* record) { return record ? (int)AsRec(record)->key : -1; };
    for (const Case& c : cases) {
        Rec k = MakeRec(c.key);
        EXPECT_EQ(keyOf(tree.Find(&k)), c.found) << c.key;
        EXPECT_EQ(keyOf(tree.FindFirstAtLeast(&k, CompareKey, nullptr)), c.atLeast) << c.key;
        EXPECT_EQ(keyOf(tree.FindLastBelow(&k, CompareKey, nullptr)), c.below) << c.key;
    }
    // The stored copy is returned, whole.
    Rec k = MakeRec(300);
    const Rec* found = AsRec(tree.Find(&k));
    ASSERT_NE(found, nullptr);
    // Insert copied the record, so the pointer found must not be that of the search key.
    EXPECT_NE(found, &k);
    EXPECT_EQ(found->serial, 300u);
    EXPECT_EQ(found->check, CheckOf(300, 300));

    // A search order of the caller's own, with the user value passed through:
    // keys whose hundreds digit matches compare equal.
    uint32_t calls = 0;
    // Another order may be used for searching only if it agrees with the tree's own: dividing by
    // 100 keeps ascending keys ascending and merely makes neighbours equal.
    auto byHundreds = [](const void* a, const void* b, void* user) {
        ++*static_cast<uint32_t*>(user);
        uint32_t x = AsRec(a)->key / 100, y = AsRec(b)->key / 100;
        return x < y ? -1 : x > y ? 1 : 0;
    };
    // 700 to 790 all compare equal to 740. Find may stop at any of the ten, so only the hundreds
    // are checked, while the two range searches must give the exact edges, 700 and 690.
    Rec h = MakeRec(740);
    const void* inHundreds = tree.Find(&h, byHundreds, &calls);
    ASSERT_NE(inHundreds, nullptr);
    EXPECT_EQ(AsRec(inHundreds)->key / 100, 7u);
    EXPECT_GT(calls, 0u);
    EXPECT_EQ(keyOf(tree.FindFirstAtLeast(&h, byHundreds, &calls)), 700);
    EXPECT_EQ(keyOf(tree.FindLastBelow(&h, byHundreds, &calls)), 690);

    CBTree empty(CompareKey, sizeof(Rec));
    EXPECT_EQ(empty.Find(&k), nullptr);
    EXPECT_EQ(empty.FindFirstAtLeast(&k, CompareKey, nullptr), nullptr);
    EXPECT_EQ(empty.FindLastBelow(&k, CompareKey, nullptr), nullptr);
    EXPECT_FALSE(empty.Delete(&k));
}

TEST(BTree, EqualRecordsKeepTheirInsertionOrder) {
    CBTree tree(CompareKey, sizeof(Rec));
    std::multiset<uint32_t> model;
    for (uint32_t serial = 0; serial < 200; ++serial) {
        // Every third serial, 0 to 198, gets key 7, which makes 67 records, and serial 7 has that
        // key by itself: 68 in all, spread over many insertions.
        Rec r = MakeRec(serial % 3 == 0 ? 7 : serial, serial);
        tree.Insert(&r);
        model.insert(r.key);
    }
    EXPECT_EQ(CheckTree(tree, model), "");
    CBTree::CIterator it(&tree);
    // The iterator runs backwards, so a later insertion has to come out first and the serials must
    // fall. The starting value is above every serial.
    uint32_t lastSerial = UINT32_MAX;
    while (const void* record = it.Next()) {
        if (AsRec(record)->key == 7) {
            EXPECT_LT(AsRec(record)->serial, lastSerial);
            lastSerial = AsRec(record)->serial;
        }
    }
    // Deleting them one by one leaves the rest in order.
    Rec seven = MakeRec(7);
    EXPECT_EQ(model.count(7), 68u);
    for (int i = 0; i < 68; ++i) {
        ASSERT_TRUE(tree.Delete(&seven));
        model.erase(model.find(7));
        ASSERT_EQ(CheckTree(tree, model), "") << i;
    }
    // Each deletion took exactly one of the equal records, so after 68 there is none left to find.
    EXPECT_FALSE(tree.Delete(&seven));
}

TEST(BTree, IteratorWalksBackwardsAndDetaches) {
    CBTree tree(CompareKey, sizeof(Rec));
    {
        CBTree::CIterator it(&tree);
        // Attachment happens in a Next that yields a record, not in the constructor.
        EXPECT_EQ(it.Next(), nullptr);  // empty: nothing, nothing attached
        EXPECT_EQ(tree.m_iterators, 0u);
    }
    for (uint32_t key = 0; key < 500; ++key) {
        // 7919 shares no factor with 500, so the products modulo 500 give each key from 0 to 499
        // exactly once, in scattered order.
        Rec r = MakeRec((key * 7919) % 500);
        tree.Insert(&r);
    }
    CBTree::CIterator it(&tree);
    std::vector<uint32_t> keys;
    while (const void* record = it.Next()) {
        EXPECT_EQ(tree.m_iterators, 1u);
        keys.push_back(AsRec(record)->key);
    }
    EXPECT_EQ(tree.m_iterators, 0u);  // ran out: detached
    ASSERT_EQ(keys.size(), 500u);
    for (uint32_t i = 0; i < 500; ++i)
        ASSERT_EQ(keys[i], 499 - i);
    EXPECT_EQ(it.Next(), nullptr);  // stays finished until reset

    it.Reset();
    EXPECT_EQ(AsRec(it.Next())->key, 499u);  // starts over
    EXPECT_EQ(AsRec(it.Next())->key, 498u);
    EXPECT_EQ(tree.m_iterators, 1u);
    it.Reset();
    EXPECT_EQ(tree.m_iterators, 0u);
    {
        // The inner scope ends the iterator while it is still attached and the tree lives on.
        CBTree::CIterator scoped(&tree);
        scoped.Next();
        EXPECT_EQ(tree.m_iterators, 1u);
    }
    EXPECT_EQ(tree.m_iterators, 0u);  // an iterator that goes away detaches
    Rec r = MakeRec(1000);
    tree.Insert(&r);  // the tree may change again
}

TEST(BTreeDeathTest, NoChangeWhileAnIteratorIsAttached) {
    CBTree tree(CompareKey, sizeof(Rec));
    Rec r = MakeRec(1);
    tree.Insert(&r);
    CBTree::CIterator it(&tree);
    // The first Next attaches the iterator; without it the three calls below would be allowed.
    ASSERT_NE(it.Next(), nullptr);
    // Runs in a child process, so the parent's iterator is still attached for the next two checks.
    EXPECT_EXIT(tree.Insert(&r), testing::ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(tree.Delete(&r), testing::ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(tree.Clear(), testing::ExitedWithCode(1), "!m_iterators");
    it.Reset();
}

TEST(BTree, ClearAndDestroyLeaveAReusableTree) {
    CBTree tree(CompareKey, sizeof(Rec));
    for (uint32_t key = 0; key < 1000; ++key) {
        Rec r = MakeRec(key);
        tree.Insert(&r);
    }
    // Clear is followed by a search and an insertion, Destroy by another insertion: the tree must
    // work again after either, with no setup call in between.
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
    Rec r = MakeRec(5);
    EXPECT_EQ(tree.Find(&r), nullptr);
    tree.Insert(&r);
    EXPECT_NE(tree.Find(&r), nullptr);
    tree.Destroy();
    EXPECT_TRUE(tree.IsEmpty());
    tree.Insert(&r);  // records come from a fresh pool
    EXPECT_EQ(CheckTree(tree, {5}), "");
}

// Random inserts, deletes, finds and range queries against std::multiset,
// in phases that grow the tree to several levels and shrink it again; the
// whole structure is checked after every batch.
TEST(BTree, MatchesMultisetOverRandomOperations) {
    constexpr int OPERATIONS = 100000;
    constexpr int BATCH = 1000;
    std::mt19937 rng(20240611);
    CBTree tree(CompareKey, sizeof(Rec));
    std::multiset<uint32_t> model;
    uint32_t serial = 0;
    size_t largest = 0;
    uint32_t keyRange = 20000;

    for (int op = 1; op <= OPERATIONS; ++op) {
        // A phase lasts 12500 operations, and the key range changes every 25000, so each range
        // sees one growing and one shrinking phase.
        int phase = (op / 12500) % 4;  // grow, shrink, grow, shrink ...
        if (op % 25000 == 0)
            keyRange = keyRange == 20000 ? 50 : 20000;  // some phases are mostly duplicates
        // Of 100 rolls, a growing phase inserts on 49 and tries to delete on 21; a shrinking phase
        // does the reverse. The upper 30 rolls are shared evenly by the three kinds of search in
        // both.
        uint32_t insertPercent = phase % 2 == 0 ? 70 : 30;
        uint32_t key = rng() % keyRange;
        Rec k = MakeRec(key);
        uint32_t roll = rng() % 100;
        if (roll < insertPercent * 7 / 10) {
            // Serials start at 1 while the search key k has serial 0, so a deletion or search must
            // match by key alone.
            Rec r = MakeRec(key, ++serial);
            tree.Insert(&r);
            model.insert(key);
        } else if (roll < 70) {
            auto it = model.find(key);
            // Deleting a key that is absent is a normal case here and must report false without
            // changing the tree.
            ASSERT_EQ(tree.Delete(&k), it != model.end()) << "op " << op;
            if (it != model.end())
                model.erase(it);
        } else if (roll < 80) {
            const void* found = tree.Find(&k);
            ASSERT_EQ(found != nullptr, model.count(key) != 0) << "op " << op;
            if (found) {
                ASSERT_EQ(AsRec(found)->key, key);
            }
        } else if (roll < 90) {
            // lower_bound is the first key not less than the one sought, the same definition as
            // FindFirstAtLeast.
            auto it = model.lower_bound(key);
            const void* found = tree.FindFirstAtLeast(&k, CompareKey, nullptr);
            ASSERT_EQ(found != nullptr, it != model.end()) << "op " << op;
            if (found) {
                ASSERT_EQ(AsRec(found)->key, *it);
            }
        } else {
            // The last key below is the one just before lower_bound, and there is none when
            // lower_bound is the beginning.
            auto it = model.lower_bound(key);
            const void* found = tree.FindLastBelow(&k, CompareKey, nullptr);
            ASSERT_EQ(found != nullptr, it != model.begin()) << "op " << op;
            if (found) {
                ASSERT_EQ(AsRec(found)->key, *std::prev(it));
            }
        }
        largest = std::max(largest, model.size());

        if (op % BATCH == 0) {
            ASSERT_EQ(CheckTree(tree, model), "") << "after op " << op;
            // Backward iteration yields the model reversed.
            CBTree::CIterator it(&tree);
            auto expected = model.rbegin();
            // Both sides advance together. The check against rend comes before the dereference, so
            // a tree with too many records fails cleanly, and the check after the loop catches one
            // with too few.
            for (const void* record = it.Next(); record; record = it.Next(), ++expected) {
                ASSERT_NE(expected, model.rend());
                ASSERT_EQ(AsRec(record)->key, *expected);
            }
            ASSERT_EQ(expected, model.rend());
            // Having run out, the iterator has detached itself; otherwise the next insertion would
            // be fatal.
            ASSERT_EQ(tree.m_iterators, 0u);
        }
    }
    EXPECT_GT(largest, 5000u);  // deep enough for inner-node splits and merges

    // Drain to empty in random order.
    std::vector<uint32_t> remaining(model.begin(), model.end());
    // The list repeats a key as often as the model holds it, so every deletion must succeed and
    // the last one empties the tree.
    std::shuffle(remaining.begin(), remaining.end(), rng);
    for (uint32_t key : remaining) {
        Rec k = MakeRec(key);
        ASSERT_TRUE(tree.Delete(&k));
        model.erase(model.find(key));
        // A full check on every deletion would be slow, so the tree is walked at each multiple of
        // 500 records, down to and including 0.
        if (model.size() % 500 == 0) {
            ASSERT_EQ(CheckTree(tree, model), "");
        }
    }
    EXPECT_TRUE(tree.IsEmpty());
}

}  // namespace
