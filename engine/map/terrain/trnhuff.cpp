/*
 * Turns a stored prefix-code description into a look-up table and pulls symbols out of a bit
 * stream with it. TrnHuffmanLengthsInit comes first, because TrnHuffmanLengthsRead checks the
 * stream against the alphabet size and maximum length it sets. TrnHuffmanTableBuild then assigns
 * the code values, and only after a successful read, since it asserts where the reader reports.
 * TrnHuffmanDecode tries eight bits at once and falls back to growing the code bit by bit.
 */
#include "engine/map/terrain/trnhuff.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlmath.h"

void TrnHuffmanLengthsInit(TrnHuffmanLengths* lengths, uint32_t alphabetSize, uint32_t maxLength) {
    ASSERT(alphabetSize >= 2 && alphabetSize <= 0x10000);
    ASSERT(maxLength && maxLength <= TRN_HUFFMAN_LENGTH_LIMIT);
    lengths->alphabetSize = alphabetSize;
    lengths->maxLength = maxLength;
    lengths->total = 0;
    std::memset(lengths->counts, 0, sizeof(lengths->counts));
    lengths->symbols.Clear();
}

bool TrnHuffmanLengthsRead(TrnHuffmanLengths* lengths, TrnBitReader* reader, unsigned widthBits) {
    ASSERT(widthBits && widthBits < 32);
    // A count never exceeds the alphabet, so it never needs more bits than
    // the alphabet size itself (11 for 1024 symbols).
    unsigned countBits = TrnBitReaderRead(reader, widthBits) + 1;
    unsigned countLimit = MathHighBitPos(lengths->alphabetSize) + 1;
    if (countBits > countLimit) {
        LogMsg(LOG_ERROR, "Terrain: Huffman count width %u above %u", countBits, countLimit);
        return false;
    }
    lengths->total = 0;
    lengths->counts[0] = 0;
    // Kraft sum in units of 2^-maxLength: at most 1 for a prefix code.
    uint64_t space = 0;
    for (uint32_t l = 1; l <= lengths->maxLength; ++l) {
        uint32_t count = TrnBitReaderRead(reader, countBits);
        lengths->counts[l] = count;
        lengths->total += count;
        // A code of length l takes 2^(maxLength - l) units: with maxLength 3, counts 1, 1, 2 give
        // 4 + 2 + 2 = 8, exactly full.
        space += (uint64_t)count << (lengths->maxLength - l);
    }
    if (!reader->valid)
        return false;
    if (lengths->total > lengths->alphabetSize) {
        LogMsg(LOG_ERROR, "Terrain: Huffman code of %u symbols for an alphabet of %u", lengths->total,
               lengths->alphabetSize);
        return false;
    }
    if (space > (uint64_t)1 << lengths->maxLength) {
        LogMsg(LOG_ERROR, "Terrain: Huffman code lengths oversubscribed");
        return false;
    }
    // Symbols run to alphabetSize - 1, so 1024 of them need 10 bits, one fewer than a count.
    unsigned symbolBits = MathHighBitPos(lengths->alphabetSize - 1) + 1;
    lengths->symbols.SetCount(lengths->total);
    for (uint32_t i = 0; i < lengths->total; ++i) {
        uint32_t symbol = TrnBitReaderRead(reader, symbolBits);
        if (symbol >= lengths->alphabetSize) {
            LogMsg(LOG_ERROR, "Terrain: Huffman symbol %u outside the alphabet", symbol);
            return false;
        }
        lengths->symbols[i] = (uint16_t)symbol;
    }
    return true;
}

void TrnHuffmanTableBuild(TrnHuffmanTable* table, const TrnHuffmanLengths* lengths) {
    // Kept by pointer: codes above 8 bits read their symbols from it, so it must stay alive and
    // unchanged while the table is used.
    table->lengths = lengths;
    std::memset(table->symbol8, 0, sizeof(table->symbol8));
    std::memset(table->length8, 0, sizeof(table->length8));
    uint64_t code = 0;
    uint32_t index = 0;
    for (uint32_t l = 1; l <= lengths->maxLength; ++l) {
        uint32_t count = lengths->counts[l];
        table->firstIndex[l] = index;
        table->firstCode[l] = (uint32_t)code;
        table->lastCode[l] = count ? (int64_t)(code + count - 1) : -1;
        // Only a description within the code space reaches here.
        ASSERT(code + count <= ((uint64_t)1 << l));
        if (l <= 8) {
            uint32_t span = 1u << (8 - l);
            for (uint32_t i = 0; i < count; ++i) {
                // Every byte that begins with the code gets its symbol: code 10 of length 2 has
                // span 64 and fills 128 to 191.
                uint32_t first = (uint32_t)(code + i) * span;
                for (uint32_t e = 0; e < span; ++e) {
                    table->symbol8[first + e] = lengths->symbols[index + i];
                    table->length8[first + e] = (uint8_t)l;
                }
            }
        }
        // Counts 1, 1, 2 give the codes 0, then 10, then 110 and 111.
        code = (code + count) << 1;
        index += count;
    }
}

uint32_t TrnHuffmanDecode(const TrnHuffmanTable* table, TrnBitReader* reader) {
    uint32_t v = TrnBitReaderPeek(reader, 8);
    if (table->length8[v]) {
        TrnBitReaderSkip(reader, table->length8[v]);
        return table->symbol8[v];
    }
    // The eight bits stay in v as the start of a longer code, so they are consumed here and the
    // loop appends one bit per length.
    TrnBitReaderSkip(reader, 8);
    const TrnHuffmanLengths* lengths = table->lengths;
    for (uint32_t l = 9; l <= lengths->maxLength; ++l) {
        v = v * 2 + TrnBitReaderRead(reader, 1);
        if (table->lastCode[l] != -1 && v <= (uint64_t)table->lastCode[l] && v >= table->firstCode[l])
            return lengths->symbols[table->firstIndex[l] + v - table->firstCode[l]];
    }
    return 0;
}
