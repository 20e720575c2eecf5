// The terrain's bit reader and writer: the stream's order, the end of the
// buffer, alignment, and writes that never pass the buffer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/map/terrain/trnbits.h"

namespace {

TEST(TrnBits, ReaderTakesBitsMostSignificantFirstAndReadsZeroPastTheEnd) {
    const uint8_t bytes[] = {0xA5, 0x0F};
    TrnBitReader r;
    TrnBitReaderInit(&r, bytes, 2);
    EXPECT_EQ(r.valid, 16u);
    EXPECT_EQ(TrnBitReaderRead(&r, 4), 0xAu);
    EXPECT_EQ(r.valid, 12u);
    // Crosses a byte boundary: 5 is the low half of 0xA5 and 0 the high half of 0x0F.
    EXPECT_EQ(TrnBitReaderRead(&r, 8), 0x50u);
    EXPECT_EQ(r.valid, 4u);
    EXPECT_EQ(TrnBitReaderRead(&r, 4), 0xFu);
    EXPECT_EQ(r.valid, 0u);
    EXPECT_EQ(TrnBitReaderRead(&r, 16), 0u);
    EXPECT_EQ(r.valid, 0u);
    // Reading past the end does not count as consumed.
    EXPECT_EQ(TrnBitReaderBytesConsumed(&r), 2u);
}

TEST(TrnBits, ReaderStartsWithWhatTheBufferHolds) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    struct Case {
        // The window is filled from its top byte, so three bytes give 0x01020300 with 24 valid
        // bits. It holds 32 bits at most, so a fifth byte has to wait.
        size_t length;
        uint32_t valid, window;
    } cases[] = {{0, 0, 0}, {1, 8, 0x01000000}, {3, 24, 0x01020300}, {4, 32, 0x01020304}, {5, 32, 0x01020304}};
    for (const Case& c : cases) {
        TrnBitReader r;
        TrnBitReaderInit(&r, bytes, c.length);
        EXPECT_EQ(r.valid, c.valid) << c.length;
        EXPECT_EQ(r.window, c.window) << c.length;
    }
}

TEST(TrnBits, AlignmentSkipsToTheNextByte) {
    const uint8_t bytes[] = {0xFF, 0x80, 0, 0, 0};
    TrnBitReader r;
    TrnBitReaderInit(&r, bytes, 5);
    // After 3 bits, aligning drops the other 5 of 0xFF, and the next bit read is the top one of
    // 0x80. The second alignment then drops 7.
    TrnBitReaderRead(&r, 3);
    TrnBitReaderAlign(&r);
    EXPECT_EQ(TrnBitReaderBytesConsumed(&r), 1u);
    EXPECT_EQ(TrnBitReaderRead(&r, 1), 1u);
    TrnBitReaderAlign(&r);
    EXPECT_EQ(TrnBitReaderBytesConsumed(&r), 2u);
    // Aligned already: nothing moves.
    TrnBitReaderAlign(&r);
    EXPECT_EQ(TrnBitReaderBytesConsumed(&r), 2u);
}

TEST(TrnBits, WriterAndReaderAgreeOnRandomFields) {
    std::mt19937 rng(11);
    std::vector<std::pair<unsigned, uint32_t>> fields;
    size_t bits = 0;
    for (int i = 0; i < 5000; ++i) {
        // Widths run from 1 to 31, which keeps the shift below defined; shifting a 32-bit value by
        // 32 is not.
        unsigned n = 1 + rng() % 31;
        // Masked to its width, since the writer treats a value that does not fit as fatal.
        fields.push_back({n, (uint32_t)(rng() & ((1u << n) - 1))});
        bits += n;
    }
    // Four guard bytes follow the capacity given to the writer, to show any write past it.
    std::vector<uint8_t> buffer((bits + 7) / 8 + 4, 0xEE);
    size_t capacity = (bits + 7) / 8;
    TrnBitWriter w;
    TrnBitWriterInit(&w, buffer.data(), capacity);
    for (auto [n, v] : fields)
        TrnBitWriterWrite(&w, n, v);
    // Brings out the last bits, which may not fill a whole byte, before the size is checked.
    TrnBitWriterFlush(&w);
    EXPECT_EQ((size_t)(w.pos - w.start), capacity);
    for (size_t i = capacity; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "written past the end at " << i;
    TrnBitReader r;
    TrnBitReaderInit(&r, buffer.data(), capacity);
    for (auto [n, v] : fields)
        ASSERT_EQ(TrnBitReaderRead(&r, n), v);
}

TEST(TrnBits, WriterDropsWhatDoesNotFit) {
    uint8_t buffer[4] = {0, 0, 0xEE, 0xEE};
    TrnBitWriter w;
    // The writer is told of 2 of the 4 bytes, so the first field fills its space and the other two
    // must vanish without touching the 0xEE bytes.
    TrnBitWriterInit(&w, buffer, 2);
    for (int i = 0; i < 3; ++i)
        TrnBitWriterWrite(&w, 16, 0xABCD);
    TrnBitWriterFlush(&w);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[1], 0xCD);
    EXPECT_EQ(buffer[2], 0xEE);
    EXPECT_EQ(buffer[3], 0xEE);
}

TEST(TrnBitsDeathTest, ContractViolationsAreFatal) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    TrnBitReader r;
    TrnBitReaderInit(&r, bytes, 4);
    EXPECT_DEATH(TrnBitReaderRead(&r, 0), "bitCount");
    // Skipping is limited to 7 bits at a time, less than one byte.
    EXPECT_DEATH(TrnBitReaderSkip(&r, 32), "bitCount < 8");
    uint8_t out[4];
    TrnBitWriter w;
    TrnBitWriterInit(&w, out, 4);
    // 8 needs four bits; the largest value three bits hold is 7.
    EXPECT_DEATH(TrnBitWriterWrite(&w, 3, 8), "value");
}

}  // namespace
