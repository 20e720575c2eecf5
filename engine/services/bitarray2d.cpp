/*
 * Grows and walks a linked chain of word rows whose head is the caller's object, while the rows
 * added behind it are allocated here and released by the head's destructor.
 */
#include "engine/services/bitarray2d.h"

#include <cstddef>
#include <new>

#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

// BitArrayRowsNext casts a words pointer back to its row, which works only while m_words sits at
// offset 0.
static_assert(std::is_standard_layout_v<BitArrayRows> && offsetof(BitArrayRows, m_words) == 0);

BitArrayRows::~BitArrayRows() {
    // Iteratively, so a long chain does not recurse.
    BitArrayRows* row = m_next;
    m_next = nullptr;
    while (row) {
        BitArrayRows* next = row->m_next;
        // The destructor called next must find no successor, or it would free the rows this loop
        // is still to visit.
        row->m_next = nullptr;
        row->~BitArrayRows();
        MemFree(row);
        row = next;
    }
}

void BitArrayRowsAdd(BitArrayRows* array, uint32_t count) {
    ASSERT(array);
    uint32_t words = array->m_words.Count();
    BitArrayRows* row = array;
    for (uint32_t i = 0; i < count; ++i) {
        // Existing rows count: with 3 rows behind the first, a count of 5 adds 2.
        if (!row->m_next) {
            BitArrayRows* added = new (MEMALLOC(sizeof(BitArrayRows), 0)) BitArrayRows;
            added->m_words.SetCount(words);
            added->m_words.ZeroRange(0, words);
            row->m_next = added;
        }
        row = row->m_next;
    }
}

void BitArrayRowsWiden(BitArrayRows* array, uint32_t wordIndex) {
    ASSERT(array);
    for (BitArrayRows* row = array; row; row = row->m_next) {
        uint32_t old = row->m_words.Count();
        if (old > wordIndex)
            continue;
        row->m_words.SetCount(wordIndex + 1);
        // A row of 2 words and wordIndex 4 grows to 5 words, of which words 2 to 4 are cleared.
        row->m_words.ZeroRange(old, wordIndex + 1 - old);
    }
}

TArray<uint32_t>* BitArrayRowsGet(BitArrayRows* array, uint32_t k) {
    ASSERT(array);
    for (; k; --k) {
        array = array->m_next;
        ASSERT(array);
    }
    return &array->m_words;
}

TArray<uint32_t>* BitArrayRowsNext(BitArrayRows* array, TArray<uint32_t>* cursor) {
    ASSERT(array);
    if (!cursor)
        return &array->m_words;
    BitArrayRows* next = reinterpret_cast<BitArrayRows*>(cursor)->m_next;
    return next ? &next->m_words : nullptr;
}
