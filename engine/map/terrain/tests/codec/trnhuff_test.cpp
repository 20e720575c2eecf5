// Canonical Huffman descriptions and decoding, and the descriptions refused.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/terrain/trnhuff.h"
#include "tests/support/testlog.h"

namespace {

// The writer points into bytes, so an object must not be copied while in use: the copy's writer
// would still fill the original's buffer.
struct Bits {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    TrnBitWriter w;
    Bits() { TrnBitWriterInit(&w, bytes.data(), bytes.size()); }
    // High bits go first, at most 24 at a time, which keeps 1u << n defined even for n = 32. A
    // value wider than n loses its upper bits.
    Bits& Put(unsigned n, uint32_t v) {
        while (n > 24) {
            TrnBitWriterWrite(&w, 24, v >> (n - 24) & 0xFFFFFF);
            n -= 24;
        }
        TrnBitWriterWrite(&w, n, v & ((1u << n) - 1));
        return *this;
    }
    // A description: width - 1, the 18 counts, the symbols.
    Bits& Description(unsigned width, const std::vector<uint32_t>& counts, const std::vector<uint32_t>& symbols) {
        // Storing the width less one lets eight bits express 1 to 256.
        Put(8, width - 1);
        // All 18 counts are always present in the stream; lengths the caller left out are written
        // as 0.
        for (uint32_t l = 1; l <= 18; ++l)
            Put(width, l <= counts.size() ? counts[l - 1] : 0);
        for (uint32_t s : symbols)
            Put(10, s);
        return *this;
    }
    // To be called once everything is put: the flush completes the last byte and the reader ends
    // there. The reader works on this object's buffer, which has to outlive it.
    TrnBitReader Reader() {
        TrnBitWriterFlush(&w);
        TrnBitReader r;
        TrnBitReaderInit(&r, bytes.data(), (size_t)(w.pos - w.start));
        return r;
    }
};

TEST(TrnHuffman, CountsPerLengthAssignCanonicalCodes) {
    // One symbol of length 1 and two of length 2: codes 0, 10, 11.
    Bits b;
    // Symbols are listed in code order and need not be sorted: 700 gets 0, 5 gets 10 and 1023 gets
    // 11.
    b.Description(2, {1, 2}, {700, 5, 1023});
    b.Put(1, 0).Put(2, 2).Put(2, 3).Put(2, 2).Put(1, 0);
    TrnBitReader r = b.Reader();
    TrnHuffmanLengths lengths;
    TrnHuffmanLengthsInit(&lengths, 1024, 18);
    ASSERT_TRUE(TrnHuffmanLengthsRead(&lengths, &r, 8));
    EXPECT_EQ(lengths.total, 3u);
    TrnHuffmanTable table;
    TrnHuffmanTableBuild(&table, &lengths);
    for (uint32_t expect : {700u, 5u, 1023u, 5u, 700u})
        EXPECT_EQ(TrnHuffmanDecode(&table, &r), expect);
}

TEST(TrnHuffman, LongCodesDecodeBitByBit) {
    // Lengths 1, 2, ... 17 and two of 18: a complete code whose longest
    // codes are all ones.
    std::vector<uint32_t> counts(18, 1);
    // The second code of length 18 closes the gap: 1/2 + 1/4 + ... + 1/2^17 leaves 1/2^17, which
    // is two codes of 18 bits.
    counts[17] = 2;
    std::vector<uint32_t> symbols;
    // With one code per length, length l up to 17 has symbol 99 + l; 117 and 118 share length 18.
    for (uint32_t s = 0; s < 19; ++s)
        symbols.push_back(100 + s);
    Bits b;
    b.Description(2, counts, symbols);
    // Code of length l (l < 18) is l - 1 ones and a zero.
    for (uint32_t l : {9u, 12u, 3u, 17u})
        b.Put(l, ((1u << l) - 1) & ~1u);
    // Seventeen ones and a zero, then eighteen ones: the last two codes, which differ only in
    // their final bit.
    b.Put(18, 0x3FFFE).Put(18, 0x3FFFF);
    TrnBitReader r = b.Reader();
    TrnHuffmanLengths lengths;
    TrnHuffmanLengthsInit(&lengths, 1024, 18);
    ASSERT_TRUE(TrnHuffmanLengthsRead(&lengths, &r, 8));
    TrnHuffmanTable table;
    TrnHuffmanTableBuild(&table, &lengths);
    // The lengths 9, 12, 3 and 17 give 108, 111, 102 and 116, then come the two longest codes.
    for (uint32_t expect : {108u, 111u, 102u, 116u, 117u, 118u})
        EXPECT_EQ(TrnHuffmanDecode(&table, &r), expect);
}

TEST(TrnHuffman, BitsThatMatchNoCodeDecodeAsSymbolZero) {
    // A single code 0 of length 1: a stream of ones matches nothing.
    Bits b;
    // The code fills only half of the code space. Such an incomplete description is accepted; only
    // an oversubscribed one is refused.
    b.Description(1, {1}, {42});
    b.Put(24, 0xFFFFFF);
    TrnBitReader r = b.Reader();
    TrnHuffmanLengths lengths;
    TrnHuffmanLengthsInit(&lengths, 1024, 18);
    ASSERT_TRUE(TrnHuffmanLengthsRead(&lengths, &r, 8));
    TrnHuffmanTable table;
    TrnHuffmanTableBuild(&table, &lengths);
    // The description does not contain symbol 0, so this is the answer for no match, and a caller
    // cannot tell it from a real symbol 0.
    EXPECT_EQ(TrnHuffmanDecode(&table, &r), 0u);
}

TEST(TrnHuffman, RefusedDescriptions) {
    struct Case {
        const char* name;
        unsigned width;
        std::vector<uint32_t> counts;
        uint32_t alphabet;
        // The message is checked as well as the result, so a description refused for some other
        // reason does not pass.
        const char* log;
    } cases[] = {
        // 12-bit counts: more than 1024 symbols could never be meant.
        {"count width 12", 12, {2}, 1024, "2:Terrain: Huffman count width 12 above 11"},
        {"count width 256", 256, {2}, 1024, "2:Terrain: Huffman count width 256 above 11"},
        {"more symbols than the alphabet", 11, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1025}, 1024,
         "2:Terrain: Huffman code of 1025 symbols for an alphabet of 1024"},
        {"three codes of length 1", 2, {3}, 1024, "2:Terrain: Huffman code lengths oversubscribed"},
        {"Kraft sum just above 1", 9, {1, 1, 0, 0, 0, 0, 0, 0, 257}, 1024,
         "2:Terrain: Huffman code lengths oversubscribed"},
        {"symbol outside a small alphabet", 2, {1}, 1000, "2:Terrain: Huffman symbol 1001 outside the alphabet"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Bits b;
        // These are refused on the width alone, so counts and symbols are not written; 128 bytes
        // of ones follow, so that the data does not run out first.
        if (c.width > 11) {
            b.Put(8, c.width - 1);
            for (int i = 0; i < 64; ++i)
                b.Put(16, 0xFFFF);
        } else {
            // 1001 lies inside the alphabet of 1024 and outside that of 1000, so only the last
            // case can fail on it. 2000 copies more than cover the 1025 symbols of the largest
            // case.
            std::vector<uint32_t> symbols(2000, 1001);
            b.Description(c.width, c.counts, symbols);
        }
        TrnBitReader r = b.Reader();
        TrnHuffmanLengths lengths;
        TrnHuffmanLengthsInit(&lengths, c.alphabet, 18);
        EXPECT_FALSE(TrnHuffmanLengthsRead(&lengths, &r, 8)) << c.name;
        EXPECT_TRUE(LogCapture::Has(c.log)) << c.name << ": " << (s_logged.empty() ? "" : s_logged[0]);
    }
}

TEST(TrnHuffman, AFullCodeSpaceIsAccepted) {
    // Exactly a Kraft sum of 1: 1024 symbols of length 10.
    std::vector<uint32_t> counts(18, 0);
    // 1024 codes of 10 bits use all 2^10 patterns. A count of 1024 itself needs 11 bits, the
    // widest count accepted.
    counts[9] = 1024;
    std::vector<uint32_t> symbols;
    for (uint32_t s = 0; s < 1024; ++s)
        symbols.push_back(1023 - s);
    Bits b;
    b.Description(11, counts, symbols);
    // Symbols are listed downwards, so code c stands for 1023 - c, and code 5 for 1018.
    b.Put(10, 0).Put(10, 1023).Put(10, 5);
    TrnBitReader r = b.Reader();
    TrnHuffmanLengths lengths;
    TrnHuffmanLengthsInit(&lengths, 1024, 18);
    ASSERT_TRUE(TrnHuffmanLengthsRead(&lengths, &r, 8));
    TrnHuffmanTable table;
    TrnHuffmanTableBuild(&table, &lengths);
    EXPECT_EQ(TrnHuffmanDecode(&table, &r), 1023u);
    EXPECT_EQ(TrnHuffmanDecode(&table, &r), 0u);
    EXPECT_EQ(TrnHuffmanDecode(&table, &r), 1018u);
}

TEST(TrnHuffman, ADescriptionOnExhaustedDataFails) {
    // The byte announces counts of 2 bits and the data ends there, so the very first count is
    // already missing.
    const uint8_t bytes[] = {0x01};
    TrnBitReader r;
    TrnBitReaderInit(&r, bytes, 1);
    TrnHuffmanLengths lengths;
    TrnHuffmanLengthsInit(&lengths, 1024, 18);
    EXPECT_FALSE(TrnHuffmanLengthsRead(&lengths, &r, 8));
}

}  // namespace
