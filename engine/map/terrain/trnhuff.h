// Canonical Huffman decoding for the terrain's height coefficients: a code
// described by its counts per length and the symbols in canonical order, and
// a table that decodes codes of up to 8 bits with one look-up.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/terrain/trnbits.h"

constexpr uint32_t TRN_HUFFMAN_LENGTH_LIMIT = 31;

struct TrnHuffmanLengths {
    uint32_t alphabetSize;
    uint32_t maxLength;
    uint32_t total;
    uint32_t counts[TRN_HUFFMAN_LENGTH_LIMIT + 1]; // index 0 always 0
    TArray<uint16_t> symbols;                      // by length, then as stored
};

struct TrnHuffmanTable {
    const TrnHuffmanLengths* lengths;
    uint16_t symbol8[256];
    uint8_t length8[256]; // 0: no code of at most 8 bits starts here
    uint32_t firstIndex[TRN_HUFFMAN_LENGTH_LIMIT + 1];
    uint32_t firstCode[TRN_HUFFMAN_LENGTH_LIMIT + 1];
    int64_t lastCode[TRN_HUFFMAN_LENGTH_LIMIT + 1]; // -1: no code of this length
};

void TrnHuffmanLengthsInit(TrnHuffmanLengths* lengths, uint32_t alphabetSize, uint32_t maxLength);
// Reads a description: a width w of `widthBits` bits, a count of w + 1 bits
// per length, then the symbols. Refuses count widths beyond what the alphabet
// needs, more symbols than the alphabet holds, symbols outside it, and counts
// that oversubscribe the code space.
bool TrnHuffmanLengthsRead(TrnHuffmanLengths* lengths, TrnBitReader* reader, unsigned widthBits);
// The table of a description that TrnHuffmanLengthsRead accepted.
void TrnHuffmanTableBuild(TrnHuffmanTable* table, const TrnHuffmanLengths* lengths);
// The next symbol; a stream that matches no code gives symbol 0.
uint32_t TrnHuffmanDecode(const TrnHuffmanTable* table, TrnBitReader* reader);
