/*
 * Checks searching and positional insertion in arrays kept in ascending key order. A search
 * reports the position where a missing key belongs, and that position goes straight to the insert,
 * which opens a zeroed record for the caller to fill. The main test runs the same keys through a
 * std::vector and std::lower_bound and compares positions and final order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/rtl/sortedarray.h"

namespace {

struct Row12 {
    uint32_t key, a, b;
};
struct Row8 {
    uint32_t key, value;
};

std::vector<uint32_t> Keys(const TArray<Row12>& rows) {
    std::vector<uint32_t> out;
    for (const Row12& r : rows)
        out.push_back(r.key);
    return out;
}

TEST(SortedArray, SearchAndInsertKeepAscendingOrder) {
    TArray<Row12> rows;
    std::vector<uint32_t> ref;
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        // When i is a multiple of 7 the key is raised by 0xFFFFFF00, which puts offsets below 256
        // at the top of the range, where a signed comparison would misorder them. Larger offsets
        // wrap: 299 becomes 43.
        uint32_t key = rng() % 300 + (i % 7 ? 0 : 0xFFFFFF00u);
        uint32_t pos = 12345;
        Row12* found = ArraySearchSorted12(&rows, key, &pos);
        auto it = std::lower_bound(ref.begin(), ref.end(), key);
        ASSERT_EQ(pos, (uint32_t)(it - ref.begin()));
        ASSERT_EQ(found != nullptr, it != ref.end() && *it == key);
        if (found) {
            ASSERT_EQ(found, &rows[pos]);
            continue;
        }
        Row12* row = ArrayInsert12At(&rows, pos);
        EXPECT_EQ(row->a, 0u);
        EXPECT_EQ(row->b, 0u);
        row->key = key;
        row->a = key + 1;
        // The iterator is still valid here because ref has not changed since lower_bound.
        ref.insert(it, key);
    }
    EXPECT_EQ(Keys(rows), ref);
    for (const Row12& r : rows)
        EXPECT_EQ(r.a, r.key + 1);  // records moved whole
}

TEST(SortedArray, EmptyArrayAndEnds) {
    TArray<Row8> rows;
    uint32_t pos = 7;
    EXPECT_EQ(ArraySearchSorted(&rows, 5, &pos), nullptr);
    EXPECT_EQ(pos, 0u);
    // An insert position equal to the count appends.
    ArrayInsert8At(&rows, 0)->key = 5;
    ArrayInsert8At(&rows, 1)->key = 9;
    EXPECT_EQ(ArraySearchSorted(&rows, 10, &pos), nullptr);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(ArraySearchSorted(&rows, 9, nullptr), &rows[1]);
}

TEST(SortedArray, InsertRecordStoresTheKeyInTheThirdWord) {
    TArray<Row12> rows;
    ArrayInsert12At(&rows, 0)->key = 1;
    Row12* r = ArrayInsertRec12(&rows, 77, 0);
    EXPECT_EQ(r, &rows[0]);
    EXPECT_EQ(rows[0].key, 0u);
    EXPECT_EQ(rows[0].b, 77u);
    EXPECT_EQ(rows[1].key, 1u);
}

}  // namespace
