// Rows of bit words: a chain of equally wide arrays of 32-bit words, used as
// a two-dimensional table of small fields. The first row is the owner's
// object; the rows after it belong to the chain.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/rtl/array.h"

struct BitArrayRows {
    TArray<uint32_t> m_words;  // first member: a row is found from its words
    BitArrayRows* m_next = nullptr;

    BitArrayRows() = default;
    ~BitArrayRows();
    BitArrayRows(const BitArrayRows&) = delete;
    BitArrayRows& operator=(const BitArrayRows&) = delete;
};

// Makes sure `count` rows follow the first, new rows as wide as the first
// and zero.
void BitArrayRowsAdd(BitArrayRows* array, uint32_t count);
// Gives every row at least wordIndex + 1 words; new words are zero.
void BitArrayRowsWiden(BitArrayRows* array, uint32_t wordIndex);
// The words of row k (0 is the first row), which must exist.
TArray<uint32_t>* BitArrayRowsGet(BitArrayRows* array, uint32_t k);
// With a null cursor the first row's words, then each following row's, null
// after the last.
TArray<uint32_t>* BitArrayRowsNext(BitArrayRows* array, TArray<uint32_t>* cursor);
