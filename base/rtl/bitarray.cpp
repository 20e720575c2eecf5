/*
 * Sets, clears, tests and searches bits by index, and copies bit runs and raw bytes into the
 * words. Writers that may reach past the end first grow the array with zero words, then trim
 * wherever the last word could end up zero. Readers stop at the word count, since a bit beyond it
 * is clear.
 */
#include "base/rtl/bitarray.h"

#include <bit>

namespace {

// Grows to `words` words, the new ones zero.
void GrowZeroed(CBitArray* array, uint32_t words) {
    // Saved before the resize because it marks where the new words begin: growing from 2 to 5
    // zeroes words 2, 3 and 4.
    uint32_t count = array->Count();
    if (words <= count)
        return;
    array->SetCount(words);
    array->ZeroRange(count, words - count);
}

}  // namespace

CBitArray& CBitArray::operator|=(const CBitArray& other) {
    uint32_t words = other.Count();
    GrowZeroed(this, words);
    // Both pointers are taken after the growth, so a reallocation cannot leave them stale.
    const uint32_t* source = other.Ptr();
    uint32_t* dest = Ptr();
    for (uint32_t i = 0; i < words; ++i)
        dest[i] |= source[i];
    BitArrayTrim(this, Count());
    return *this;
}

void BitArraySet(CBitArray* array, uint32_t bit) {
    uint32_t word = bit / 32;
    GrowZeroed(array, word + 1);
    array->m_data[word] |= 1u << (bit % 32);
}

void BitArrayClearBit(CBitArray* array, uint32_t bit) {
    uint32_t word = bit / 32;
    if (word >= array->Count())
        return;
    array->m_data[word] &= ~(1u << (bit % 32));
    // Only a change to the last word can expose trailing zeros, and several words may go: clearing
    // bit 68 in {1, 0, 0x10} leaves one word.
    if (word + 1 == array->Count())
        BitArrayTrim(array, array->Count());
}

bool BitArrayTest(const CBitArray* array, uint32_t bit) {
    uint32_t word = bit / 32;
    return word < array->Count() && (array->m_data[word] >> (bit % 32) & 1);
}

void BitArraySetBits(CBitArray* array, uint32_t firstBit, uint32_t count, uint32_t value) {
    ASSERT(count >= 1 && count <= 32);
    ASSERT((count == 8 * sizeof(value)) || !(value >> count));
    uint32_t lastBit = firstBit + (count - 1);
    // Fails when the run wraps past the largest 32-bit index.
    ASSERT(lastBit >= firstBit);
    uint32_t word = firstBit / 32;
    uint32_t lastWord = lastBit / 32;
    GrowZeroed(array, lastWord + 1);

    uint32_t shift = firstBit % 32;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is spelled out.
    uint32_t mask = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    uint32_t* words = array->m_data;
    // Writing 0xA5 as 8 bits at bit 28 puts 5 in the top four bits of word 0 and, below, A in the
    // low four of word 1.
    words[word] = (words[word] & ~(mask << shift)) | (value << shift);
    if (lastWord != word) {
        // The bits that did not fit in the first word.
        uint32_t spill = 32 - shift;
        words[lastWord] = (words[lastWord] & ~(mask >> spill)) | (value >> spill);
    }
    if (lastWord + 1 == array->Count())
        BitArrayTrim(array, array->Count());
}

int32_t BitArrayFindSet(const CBitArray* array, uint32_t startWord, uint32_t firstWordMask) {
    uint32_t count = array->Count();
    const uint32_t* words = array->m_data;
    for (uint32_t i = startWord; i < count; ++i) {
        uint32_t x = words[i];
        if (i == startWord)
            x &= firstWordMask;
        if (x) {
            // Keeps only the lowest set bit: binary 1100 becomes 0100, so in word 3 the result is
            // 3 * 32 + 2 = 98.
            uint32_t lowest = x & (0u - x);
            return (int32_t)(i * 32 + (uint32_t)std::countr_zero(lowest));
        }
    }
    return -1;
}

void BitArraySetBytes(CBitArray* array, const void* data, uint32_t bytes) {
    // Rounds up in 64 bits, so adding 3 cannot wrap; 5 bytes take 2 words.
    uint32_t words = (uint32_t)(((uint64_t)bytes + 3) / 4);
    GrowZeroed(array, words);
    ASSERTMSG(array->Bytes() >= bytes, "Bytes() >= bytes");
    const uint8_t* source = static_cast<const uint8_t*>(data);
    uint32_t* dest = array->m_data;
    for (uint32_t i = 0; i < words; ++i) {
        // Bytes are little-endian in the words; the last word may be partial.
        uint32_t value = 0;
        uint32_t n = bytes - i * 4 < 4 ? bytes - i * 4 : 4;
        for (uint32_t b = 0; b < n; ++b)
            value |= (uint32_t)source[i * 4 + b] << (8 * b);
        dest[i] = value;
    }
    // Trimming from the new word count also drops longer earlier contents.
    BitArrayTrim(array, words);
}

void BitArrayTrim(CBitArray* array, uint32_t wordCount) {
    ASSERT(wordCount <= array->Count());
    const uint32_t* words = array->m_data;
    while (wordCount && !words[wordCount - 1])
        --wordCount;
    array->SetCount(wordCount);
}

void DwordArraySetExact(TArray<uint32_t>* array, uint32_t capacity, uint32_t count) {
    array->SetCapacity(capacity, count);
}
