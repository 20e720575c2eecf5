/*
 * Turns symbol counts into canonical prefix codes, sends them as code lengths alone and rebuilds
 * matching decoder tables from those lengths. CmpBuildCode picks the lengths, and both it and
 * CmpDecodeTableBuild get the code values from CmpAssignCodes, so the two sides agree without
 * sending a code. CmpWriteCodeTable and CmpReadCodeTable carry the lengths as (length, run) pairs,
 * themselves coded with one fixed code that is set up on first use and then only read. A change to
 * the order of codes or pairs must be made on both sides.
 */
#include "base/compress/cmphuff.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/rtlassert.h"

namespace {

// Code lengths of the fixed code of (length, run) pairs, by run then length.
constexpr uint8_t TABLE_CODE_LENGTHS[256] = {
    4, 10, 10, 7, 6, 6, 5, 4, 3, 3, 3, 4, 4, 7, 11, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    6, 16, 13, 9, 8, 7, 7, 7, 6, 5, 5, 6, 6, 10, 13, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    6, 16, 16, 10, 10, 10, 9, 8, 7, 7, 6, 8, 8, 11, 14, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    9, 16, 16, 9, 11, 10, 10, 9, 9, 8, 8, 11, 11, 14, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    10, 16, 16, 12, 11, 11, 12, 10, 9, 9, 10, 11, 13, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    9, 16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    5, 16, 16, 16, 13, 11, 13, 12, 9, 10, 15, 16, 14, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
};

// Keeps both directions of the fixed pair code, built from the same lengths: `encode` serves
// WritePair and `decode` serves CmpReadCodeTable.
struct TableCode {
    CmpCode encode;
    CmpDecodeTable decode;
    TableCode() {
        encode.m_count = 256;
        std::memcpy(encode.m_length, TABLE_CODE_LENGTHS, 256);
        bool complete = CmpAssignCodes(encode.m_length, 256, encode.m_code);
        ASSERT(complete);
        complete = CmpDecodeTableBuild(&decode, TABLE_CODE_LENGTHS, 256);
        ASSERT(complete);
    }
};

const TableCode& GetTableCode() {
    static const TableCode s_tableCode;
    return s_tableCode;
}

}  // namespace


// Within a length, lower symbols get higher codes. Lengths 1, 2, 2 give codes 1, 01, 00. Unused
// symbols get code 0. An incomplete code still returns true, and on false `codes` is not written.
bool CmpAssignCodes(const uint8_t* lengths, unsigned count, uint32_t* codes) {
    unsigned perLength[CMP_MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < count; ++s) {
        ASSERT(lengths[s] <= CMP_MAX_CODE_BITS);
        ++perLength[lengths[s]];
    }
    // next[l]: the value the next symbol of length l takes.
    int64_t next[CMP_MAX_CODE_BITS + 1] = {};
    int64_t value = 1;
    for (unsigned l = 1; l <= CMP_MAX_CODE_BITS; ++l) {
        if (perLength[l]) {
            // The codes of this length run from `value` down to `value` - count + 1, which must
            // not pass below 0. Three symbols of length 1 would need 1, 0 and -1, so they are
            // refused.
            if (value >= ((int64_t)1 << l) || value - (int64_t)perLength[l] + 1 < 0)
                return false;
        }
        next[l] = value;
        value -= perLength[l];
        // The highest free value of this length, extended by a 1 bit, is the highest free value of
        // the next. Once all values are taken it is -1 and stays -1, so any longer code fails the
        // check above.
        value = 2 * value + 1;
        if (value < -1)
            value = -1;  // over-full already; keeps later lengths over-full too
    }
    for (unsigned s = 0; s < count; ++s) {
        unsigned l = lengths[s];
        codes[s] = l ? (uint32_t)next[l]-- : 0;
    }
    return true;
}

void CmpBuildCode(const uint32_t* freq, unsigned count, CmpCode* code) {
    ASSERT(count <= CMP_MAX_SYMBOLS);
    unsigned n = count;
    // Trailing unused symbols are cut, so a lone used symbol is always number `m_count` - 1. The
    // decoder relies on this to name it without any bits.
    while (n && !freq[n - 1])
        --n;
    code->m_count = n;
    std::memset(code->m_length, 0, n);
    std::memset(code->m_code, 0, n * sizeof(uint32_t));

    uint16_t order[CMP_MAX_SYMBOLS];
    for (unsigned s = 0; s < n; ++s)
        order[s] = (uint16_t)s;
    // Most frequent first, with ties settled by symbol number so that equal counts give the same
    // code on every run. Unused symbols end up last.
    std::sort(order, order + n, [freq](uint16_t a, uint16_t b) {
        return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
    });
    unsigned used = 0;
    while (used < n && freq[order[used]])
        ++used;
    if (used < 2)
        return;  // the one symbol, if any, takes no bits

    // One list of nodes: leaves in ascending count, each joined node appended
    // after its two children, the oldest unjoined pair joined first.
    const unsigned total = 2 * used - 1;
    // 64 bits wide, because sums of 32-bit counts can exceed 32 bits.
    uint64_t weight[2 * CMP_MAX_SYMBOLS];
    uint16_t parent[2 * CMP_MAX_SYMBOLS];
    int16_t leaf[2 * CMP_MAX_SYMBOLS];
    unsigned size = 0, nextLeaf = 0, joinHead = 0;
    auto appendLeaf = [&]() {
        leaf[size] = (int16_t)(used - 1 - nextLeaf);  // index into `order`
        weight[size++] = freq[order[used - 1 - nextLeaf++]];
    };
    appendLeaf();
    appendLeaf();
    while (size < total) {
        unsigned waiting = size - joinHead;
        // The list stays in ascending weight, so the two oldest waiting nodes are the lightest. A
        // leaf no heavier than their sum must go in before the joined node. Counts 1, 1, 2, 4 list
        // as 1, 1, 2, 2 (joined), 4, 4 (joined), 8 (root), giving lengths 3, 3, 2, 1.
        if (waiting < 2 ||
            (nextLeaf < used && freq[order[used - 1 - nextLeaf]] <= weight[joinHead] + weight[joinHead + 1])) {
            appendLeaf();
        } else {
            parent[joinHead] = parent[joinHead + 1] = (uint16_t)size;
            leaf[size] = -1;
            weight[size++] = weight[joinHead] + weight[joinHead + 1];
            joinHead += 2;
        }
    }

    unsigned groupCount[MAX_POSSIBLE_BITS + 1] = {};
    uint8_t depth[2 * CMP_MAX_SYMBOLS];
    depth[total - 1] = 0;
    // A parent always stands after its children, so going backwards finds its depth already set.
    // Only the number of leaves at each depth is kept.
    for (unsigned i = total - 1; i-- > 0;) {
        depth[i] = (uint8_t)(depth[parent[i]] + 1);
        if (leaf[i] >= 0) {
            ASSERT(depth[i] < MAX_POSSIBLE_BITS);
            ++groupCount[depth[i]];
        }
    }
    // Limit the lengths to 31 bits, moving leaves up from the deepest levels.
    for (unsigned l = MAX_POSSIBLE_BITS; l > CMP_MAX_CODE_BITS; --l) {
        // Two sibling leaves leave level l: one takes their parent's place at l - 1, the other
        // joins a leaf from level j, and both of those move to j + 1. The leaf count and the code
        // space used stay the same. Leaves at the deepest level come in pairs, so the count
        // reaches exactly 0.
        while (groupCount[l] > 0) {
            unsigned j = l - 2;
            while (!groupCount[j])
                --j;
            groupCount[l] -= 2;
            groupCount[l - 1] += 1;
            groupCount[j + 1] += 2;
            groupCount[j] -= 1;
        }
    }
    // The shortest lengths go to the most frequent symbols, which `order` lists first.
    unsigned s = 0;
    for (unsigned l = 1; l <= CMP_MAX_CODE_BITS; ++l)
        for (unsigned k = 0; k < groupCount[l]; ++k)
            code->m_length[order[s++]] = (uint8_t)l;
    ASSERT(s == used);
    bool complete = CmpAssignCodes(code->m_length, n, code->m_code);
    ASSERT(complete);
}

// `run` counts the repeats after the first symbol. With `run` at most 7 and `length` at most 31,
// the pair fits the 256 symbols of the fixed code.
static void WritePair(CmpWriter* writer, unsigned length, unsigned run) {
    CmpWriteSymbol(writer, GetTableCode().encode, run * 32 + length);
}

void CmpWriteCodeTable(CmpWriter* writer, const CmpCode& code) {
    ASSERT(code.m_count <= 0xFFFF);
    writer->Write(code.m_count, 16);
    if (!code.m_count)
        return;
    unsigned run = 0;
    // Pairs go from the highest symbol down. Lengths 1, 2, 3, 3 for symbols 0 to 3 are sent as (3,
    // 1), (2, 0), (1, 0). A run of ten equal lengths splits into runs of 7 and 1, covering eight
    // and two symbols.
    for (unsigned i = code.m_count - 1; i >= 1; --i) {
        if (code.m_length[i] == code.m_length[i - 1] && run < 7) {
            ++run;
        } else {
            WritePair(writer, code.m_length[i], run);
            run = 0;
        }
    }
    WritePair(writer, code.m_length[0], run);
}

void CmpDecodeTableEmpty(CmpDecodeTable* table) {
    table->m_count = 0;
    table->m_longCount = 0;
    std::memset(table->m_lookup, 0, sizeof(table->m_lookup));
}

// Each length must be at most 31, since it indexes `perLength` before CmpAssignCodes checks it. On
// false the table is only partly set, and the caller must empty it before use.
bool CmpDecodeTableBuild(CmpDecodeTable* table, const uint8_t* lengths, unsigned count) {
    ASSERT(count <= CMP_MAX_SYMBOLS);
    table->m_count = count;
    table->m_longCount = 0;
    unsigned perLength[CMP_MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < count; ++s)
        ++perLength[lengths[s]];
    if (perLength[0] == count) {
        // No lengths: the last symbol, if any, decodes from no bits.
        uint32_t entry = count ? count - 1 : 0;
        std::fill(table->m_lookup, table->m_lookup + (1u << CMP_LOOKUP_BITS), entry);
        return true;
    }
    uint32_t codes[CMP_MAX_SYMBOLS];
    if (!CmpAssignCodes(lengths, count, codes))
        return false;

    std::memset(table->m_lookup, 0, sizeof(table->m_lookup));
    // Long lengths: records in increasing length; symbols of each length
    // listed from its lowest code up.
    unsigned recordOf[CMP_MAX_CODE_BITS + 1] = {};
    uint32_t lowest[CMP_MAX_CODE_BITS + 1];
    unsigned index = 0;
    for (unsigned l = CMP_LOOKUP_BITS + 1; l <= CMP_MAX_CODE_BITS; ++l) {
        if (!perLength[l])
            continue;
        recordOf[l] = table->m_longCount;
        CmpLongRecord& record = table->m_long[table->m_longCount++];
        record.m_length = (uint16_t)l;
        record.m_count = (uint16_t)perLength[l];
        record.m_index = (uint16_t)index;
        index += perLength[l];
        lowest[l] = UINT32_MAX;
    }
    for (unsigned s = 0; s < count; ++s) {
        unsigned l = lengths[s];
        if (l > CMP_LOOKUP_BITS && codes[s] < lowest[l])
            lowest[l] = codes[s];
    }
    for (unsigned s = 0; s < count; ++s) {
        unsigned l = lengths[s];
        if (!l)
            continue;
        uint32_t code = codes[s];
        if (l <= CMP_LOOKUP_BITS) {
            // A short code fills every entry that begins with it. Code 5 of length 3 fills the 128
            // entries from 640 to 767.
            uint32_t first = code << (CMP_LOOKUP_BITS - l);
            uint32_t entry = s | (l << 16);
            for (uint32_t i = 0; i < (1u << (CMP_LOOKUP_BITS - l)); ++i)
                table->m_lookup[first + i] = entry;
        } else {
            // Long codes with the same first 10 bits mark the same entry. No short code can own
            // it, as no code is a prefix of another.
            table->m_lookup[code >> (l - CMP_LOOKUP_BITS)] = CMP_ENTRY_LONG;
            CmpLongRecord& record = table->m_long[recordOf[l]];
            // The codes of one length are consecutive, so the distance from the lowest one is the
            // symbol's place in the list.
            table->m_longSymbol[record.m_index + (code - lowest[l])] = (uint16_t)s;
        }
    }
    for (unsigned i = 0; i < table->m_longCount; ++i) {
        CmpLongRecord& record = table->m_long[i];
        record.m_lowShifted = lowest[record.m_length] << (32 - record.m_length);
    }
    return true;
}

uint32_t CmpDecodeLong(const CmpDecodeTable& table, uint32_t top) {
    for (unsigned i = 0; i < table.m_longCount; ++i) {
        const CmpLongRecord& record = table.m_long[i];
        // Longer codes have lower values, so the first record whose lowest code is not above `top`
        // is the one to use. With lowest code 4 at length 12, `m_lowShifted` is 0x00400000, and a
        // `top` of 0x00612345 gives offset 2.
        if (top >= record.m_lowShifted) {
            uint32_t offset = (top - record.m_lowShifted) >> (32 - record.m_length);
            if (offset >= record.m_count)
                return 0;
            // The length here is above CMP_LOOKUP_BITS, so a found entry is never 0 and 0 can
            // stand for failure.
            return table.m_longSymbol[record.m_index + offset] | ((uint32_t)record.m_length << 16);
        }
    }
    // A value below every code of an incomplete code.
    return 0;
}

// `alphabet` must not exceed CMP_MAX_SYMBOLS, the size of `lengths`. On false the table is left
// untouched.
bool CmpReadCodeTable(CmpReader* reader, unsigned alphabet, CmpDecodeTable* table) {
    unsigned count = reader->Read(16);
    if (count > alphabet)
        return false;
    const CmpDecodeTable& pairs = GetTableCode().decode;
    uint8_t lengths[CMP_MAX_SYMBOLS];
    std::memset(lengths, 0, count);
    int symbol = (int)count - 1;
    while (symbol >= 0) {
        int pair = CmpDecodeSymbol(reader, pairs);
        int run = pair >> 5;
        unsigned length = (unsigned)pair & 31;
        // A run may not reach below symbol 0, which would write before the start of `lengths`.
        if (pair < 0 || run > symbol) {
            CmpDecodeTableEmpty(table);
            return true;
        }
        // `lengths` starts as zeros, so a run of unused symbols needs no write.
        if (length || count < 2)
            std::memset(lengths + symbol - run, (int)length, (size_t)run + 1);
        symbol -= run + 1;
    }
    if (!CmpDecodeTableBuild(table, lengths, count))
        CmpDecodeTableEmpty(table);
    return true;
}
