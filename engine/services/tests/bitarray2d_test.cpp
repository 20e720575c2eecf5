/*
 * Exercises a growable set of equally wide rows of 32-bit words, walked by an iterator that starts
 * and ends with null. The first row is part of the set itself, so a new set already has one row,
 * and changes of width or row count must keep the words already stored.
 */
#include <gtest/gtest.h>

#include "engine/services/bitarray2d.h"

namespace {

uint32_t RowCount(BitArrayRows* rows) {
    uint32_t count = 0;
    for (TArray<uint32_t>* words = BitArrayRowsNext(rows, nullptr); words; words = BitArrayRowsNext(rows, words))
        ++count;
    return count;
}

TEST(BitArrayRows, RowsShareTheFirstRowsWidth) {
    BitArrayRows rows;
    EXPECT_EQ(RowCount(&rows), 1u);
    BitArrayRowsWiden(&rows, 2);
    // Widen takes the highest word index needed, not a count: 2 gives words 0 to 2.
    EXPECT_EQ(rows.m_words.Count(), 3u);
    rows.m_words[2] = 0xABCD;

    BitArrayRowsAdd(&rows, 2);
    EXPECT_EQ(RowCount(&rows), 3u);
    for (uint32_t k = 1; k < 3; ++k) {
        TArray<uint32_t>* words = BitArrayRowsGet(&rows, k);
        ASSERT_EQ(words->Count(), 3u);
        for (uint32_t w : *words)
            EXPECT_EQ(w, 0u);
    }
    EXPECT_EQ(BitArrayRowsGet(&rows, 0), &rows.m_words);

    // Rows already there are kept with their contents.
    (*BitArrayRowsGet(&rows, 2))[1] = 5;
    BitArrayRowsAdd(&rows, 1);
    EXPECT_EQ(RowCount(&rows), 3u);
    // Add takes a row index too, so 4 makes five rows.
    BitArrayRowsAdd(&rows, 4);
    EXPECT_EQ(RowCount(&rows), 5u);
    EXPECT_EQ((*BitArrayRowsGet(&rows, 2))[1], 5u);

    // Widening reaches every row; narrower requests change nothing.
    BitArrayRowsWiden(&rows, 6);
    BitArrayRowsWiden(&rows, 1);
    for (TArray<uint32_t>* words = BitArrayRowsNext(&rows, nullptr); words; words = BitArrayRowsNext(&rows, words)) {
        ASSERT_EQ(words->Count(), 7u);
        EXPECT_EQ((*words)[6], 0u);
    }
    EXPECT_EQ(rows.m_words[2], 0xABCDu);
    EXPECT_EQ((*BitArrayRowsGet(&rows, 2))[1], 5u);
}

TEST(BitArrayRowsDeathTest, MissingRowIsFatal) {
    BitArrayRows rows;
    BitArrayRowsAdd(&rows, 1);
    EXPECT_DEATH(BitArrayRowsGet(&rows, 2), "array");
}

}  // namespace
