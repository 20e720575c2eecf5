// Canonical prefix codes of the compressed word stream: the static length and
// distance tables, code building from frequencies, code-length tables, and
// the decoder's look-up tables.
#pragma once

#include <array>
#include <cstdint>

#include "base/compress/cmpio.h"

constexpr unsigned CMP_LITLEN_SYMBOLS = 285;        // literals and window copies
constexpr unsigned CMP_LITLEN_SYMBOLS_DELTA = 314;  // ... and old copies
constexpr unsigned CMP_DIST_SYMBOLS = 32;
constexpr unsigned CMP_DIST_CODES_USED = 30;
constexpr unsigned CMP_OLD_SYMBOLS = 124;
constexpr unsigned CMP_MAX_SYMBOLS = 314;
constexpr unsigned CMP_LENGTH_CODES = 29;
constexpr unsigned CMP_MAX_CODE_BITS = 31;
constexpr unsigned MAX_POSSIBLE_BITS = 48;

constexpr std::array<uint8_t, CMP_LENGTH_CODES> s_baseLength = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28,
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255,
};
constexpr std::array<uint8_t, CMP_LENGTH_CODES> s_extraBitsLength = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
};

// Length code of a copy length less its minimum; 255 always takes code 28.
constexpr std::array<uint8_t, 256> CmpMakeCodeLength() {
    std::array<uint8_t, 256> table{};
    unsigned c = 0;
    for (unsigned v = 0; v < 255; ++v) {
        while (c + 1 < CMP_LENGTH_CODES - 1 && s_baseLength[c + 1] <= v)
            ++c;
        table[v] = (uint8_t)c;
    }
    table[255] = CMP_LENGTH_CODES - 1;
    return table;
}
constexpr std::array<uint8_t, 256> s_codeLength = CmpMakeCodeLength();

// Distance codes and old-offset magnitude codes share one rule: code c < 4 is
// the value itself, else c / 2 - 1 extra bits over ((c & 1) + 2) << extra.
template <unsigned N>
constexpr std::array<uint8_t, N> CmpMakeExtraBits() {
    std::array<uint8_t, N> table{};
    for (unsigned c = 0; c < N; ++c)
        table[c] = c < 4 ? 0 : (uint8_t)(c / 2 - 1);
    return table;
}
template <unsigned N>
constexpr std::array<uint32_t, N> CmpMakeBase() {
    std::array<uint32_t, N> table{};
    for (unsigned c = 0; c < N; ++c)
        table[c] = c < 4 ? c : ((c & 1) + 2) << (c / 2 - 1);
    return table;
}
constexpr std::array<uint8_t, CMP_DIST_SYMBOLS> s_extraBitsDistance = CmpMakeExtraBits<CMP_DIST_SYMBOLS>();
constexpr std::array<uint32_t, CMP_DIST_SYMBOLS> s_baseDistance = CmpMakeBase<CMP_DIST_SYMBOLS>();
// Indexed by the old-offset symbol w = 2j + sign.
constexpr std::array<uint8_t, CMP_OLD_SYMBOLS> CmpMakeExtraBitsDelta() {
    std::array<uint8_t, CMP_OLD_SYMBOLS> table{};
    for (unsigned w = 0; w < CMP_OLD_SYMBOLS; ++w)
        table[w] = w < 8 ? 0 : (uint8_t)(w / 4 - 1);
    return table;
}
constexpr std::array<uint8_t, CMP_OLD_SYMBOLS> s_extraBitsDistanceDelta = CmpMakeExtraBitsDelta();
constexpr std::array<uint32_t, CMP_OLD_SYMBOLS / 2> s_baseDistanceDelta = CmpMakeBase<CMP_OLD_SYMBOLS / 2>();

// Code of a distance value (0 to 32 767) or of an old-offset magnitude.
inline unsigned CmpDistanceCode(uint32_t v) {
    if (v < 4)
        return v;
    unsigned h = 31 - (unsigned)__builtin_clz(v);
    return 2 * h + ((v >> (h - 1)) & 1);
}

// Gives each symbol with a length 1-31 its canonical code: shorter codes take
// the higher values. False when a length holds more codes than it can.
bool CmpAssignCodes(const uint8_t* lengths, unsigned count, uint32_t* codes);

// A code as the encoder writes it. `m_count` is the table's N.
struct CmpCode {
    unsigned m_count = 0;
    uint8_t m_length[CMP_MAX_SYMBOLS];
    uint32_t m_code[CMP_MAX_SYMBOLS];
};

// Builds the code of `count` frequencies (`m_count` becomes the highest used
// symbol plus 1); a code of one used symbol gives it length 0.
void CmpBuildCode(const uint32_t* freq, unsigned count, CmpCode* code);
void CmpWriteCodeTable(CmpWriter* writer, const CmpCode& code);

inline void CmpWriteSymbol(CmpWriter* writer, const CmpCode& code, unsigned symbol) {
    writer->Write(code.m_code[symbol], code.m_length[symbol]);
}

// Decoder tables: codes of up to CMP_LOOKUP_BITS bits resolve with one look-up
// in `m_lookup`; longer codes mark their prefix entry and are found through
// one record per long length. Values no code fills decode as symbol 0 from no
// bits, as does every value of the empty table.
constexpr unsigned CMP_LOOKUP_BITS = 10;
constexpr uint32_t CMP_ENTRY_LONG = 0x80000000;
constexpr int CMP_SYMBOL_INVALID = -1;

struct CmpLongRecord {
    uint32_t m_lowShifted;  // lowest code of the length, at the top of a word
    uint16_t m_length;
    uint16_t m_count;
    uint16_t m_index;  // in m_longSymbol, of the lowest code
};

struct CmpDecodeTable {
    unsigned m_count;  // N of the table
    uint32_t m_lookup[1u << CMP_LOOKUP_BITS];  // symbol | bits << 16 | CMP_ENTRY_LONG
    unsigned m_longCount;
    CmpLongRecord m_long[CMP_MAX_CODE_BITS];
    uint16_t m_longSymbol[CMP_MAX_SYMBOLS];
};

void CmpDecodeTableEmpty(CmpDecodeTable* table);
// Builds from lengths (count symbols); a table with no non-zero length has
// the single symbol count - 1. False when the lengths are over-full.
bool CmpDecodeTableBuild(CmpDecodeTable* table, const uint8_t* lengths, unsigned count);

// The look-up entry of a long code for the next 32 bits `top`, or 0 for a
// value that no code holds.
uint32_t CmpDecodeLong(const CmpDecodeTable& table, uint32_t top);

inline int CmpDecodeSymbol(CmpReader* reader, const CmpDecodeTable& table) {
    uint32_t top = reader->Peek32();
    uint32_t entry = table.m_lookup[top >> (32 - CMP_LOOKUP_BITS)];
    if (entry & CMP_ENTRY_LONG) {
        entry = CmpDecodeLong(table, top);
        if (!entry)
            return CMP_SYMBOL_INVALID;
    }
    reader->Skip(entry >> 16);
    return (int)(entry & 0xFFFF);
}

// Reads a code-length table of an alphabet of `alphabet` symbols. A table
// describing more symbols than its alphabet is refused (false); a corrupt
// table otherwise becomes the empty table.
bool CmpReadCodeTable(CmpReader* reader, unsigned alphabet, CmpDecodeTable* table);
