// CBitArray: a set of bit flags kept in 32-bit words, bit i in bit (i % 32)
// of word (i / 32). Every operation that can clear the last bits drops the
// trailing zero words, so the word count is (highest set bit) / 32 + 1, an
// empty set holds no words, and a bit beyond the words reads as clear.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

class CBitArray : public TArray<uint32_t> {
public:
    explicit CBitArray(uint32_t chunkSize = 64) : TArray<uint32_t>(chunkSize) {}

    // Union: grows to the other's words, then trims.
    CBitArray& operator|=(const CBitArray& other);
};

// Sets bit `bit`, growing the array with zero words to bit / 32 + 1 words.
void BitArraySet(CBitArray* array, uint32_t bit);
// Clears bit `bit` and drops the trailing zero words.
void BitArrayClearBit(CBitArray* array, uint32_t bit);
bool BitArrayTest(const CBitArray* array, uint32_t bit);

// Writes the low `count` bits (1 to 32) of `value` at `firstBit`; `value`
// must have no bits above `count`.
void BitArraySetBits(CBitArray* array, uint32_t firstBit, uint32_t count, uint32_t value);

// The lowest set bit in word `startWord` or after it, that word ANDed with
// `firstWordMask` first; -1 when there is none.
int32_t BitArrayFindSet(const CBitArray* array, uint32_t startWord, uint32_t firstWordMask);

// Replaces the contents with the bits of `bytes` (byte k holds bits 8k to
// 8k + 7); the rest of the last word is zero.
void BitArraySetBytes(CBitArray* array, const void* data, uint32_t bytes);

// Drops zero words from the end of the first `wordCount` words and keeps
// what remains.
void BitArrayTrim(CBitArray* array, uint32_t wordCount);

void DwordArraySetExact(TArray<uint32_t>* array, uint32_t capacity, uint32_t count);

// Callers that name the byte count first.
inline void BitArraySetBytes(CBitArray* array, uint32_t bytes, const void* data) {
    BitArraySetBytes(array, data, bytes);
}
