/*
 * Checks a bit writer and reader against each other and against a simple reference packer. Most
 * tests build a list of fields, pack it with the writer, compare the bytes with the reference, and
 * only then read the fields back. Comparing the bytes first tells a writer failure from a reader
 * failure. A flush must follow the last write, because up to seven bits may otherwise not have
 * reached the array. The remaining tests pin down reading past the end, repeated flushes and the
 * fatal caller errors.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/services/bitio.h"

namespace {

// A value must fit in its width: the writer dies on 8 in 3 bits, while PackBitByBit silently drops
// the extra bits.
struct Field {
    uint32_t bits;
    uint32_t value;
};

// Packs one bit at a time, independently of the writer's rack.
std::vector<uint8_t> PackBitByBit(const std::vector<Field>& fields) {
    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    for (const Field& f : fields) {
        for (uint32_t i = 0; i < f.bits; ++i, ++pos) {
            // Adds a byte when the first bit of that byte is due, so a zero-width field adds
            // nothing and the result has no spare byte at the end.
            if (pos / 8 == bytes.size())
                bytes.push_back(0);
            if ((f.value >> i) & 1)
                bytes[pos / 8] |= (uint8_t)(1 << (pos % 8));
        }
    }
    return bytes;
}

std::vector<uint8_t> Write(const std::vector<Field>& fields) {
    TArray<uint8_t> out;
    BitWriter writer;
    BitWriterInit(&writer, &out);
    for (const Field& f : fields)
        BitWriterWrite(&writer, f.bits, f.value);
    BitWriterFlush(&writer);
    // After a flush no bits may stay in the rack, even when the last byte was only partly filled.
    EXPECT_EQ(writer.m_rackBitCount, 0u);
    return std::vector<uint8_t>(out.begin(), out.end());
}

uint32_t RandomValue(std::mt19937& rng, uint32_t bits) {
    // Shifting a 32-bit 1 by 32 is undefined, so the full width skips the mask. A width of 0 gives
    // the mask 0 and so the value 0.
    return bits == 32 ? (uint32_t)rng() : (uint32_t)rng() & ((1u << bits) - 1);
}

TEST(BitStream, PacksFromTheLowBitOfTheFirstByte) {
    // 1 at bit 0, 2 at bit 1 and 5 at bit 3 give 1 + 4 + 40 = 0x2D. Adding 0xF at bit 6 gives
    // 0x3C0, which puts 0xC0 in the first byte and 0x03 in the second.
    EXPECT_EQ(Write({{1, 1}, {2, 2}, {3, 5}}), std::vector<uint8_t>{0x2D});
    // The next field starts at bit 6 and spills into the second byte.
    EXPECT_EQ(Write({{1, 1}, {2, 2}, {3, 5}, {4, 0xF}}), (std::vector<uint8_t>{0xED, 0x03}));
    // A field of no bits leaves the flush nothing to append.
    EXPECT_EQ(Write({{0, 0}}), std::vector<uint8_t>{});
}

TEST(BitStream, RoundTripsEveryWidthAtEveryRackOffset) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    for (uint32_t width = 1; width <= 32; ++width) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            std::vector<Field> fields;
            // Shifts the fields that follow by 1 to 7 bits; offset 0 starts them on a byte
            // boundary.
            if (offset)
                fields.push_back({offset, RandomValue(rng, offset)});
            for (int i = 0; i < 5; ++i)
                fields.push_back({width, RandomValue(rng, width)});
            // All ones followed by all zeros shows up any bit that leaks into a neighbouring
            // field.
            fields.push_back({width, width == 32 ? 0xFFFFFFFFu : (1u << width) - 1});
            fields.push_back({width, 0});

            std::vector<uint8_t> bytes = Write(fields);
            ASSERT_EQ(bytes, PackBitByBit(fields)) << "width " << width << " offset " << offset;

            BitReader reader;
            BitReaderInit(&reader, bytes.data(), (uint32_t)bytes.size());
            for (const Field& f : fields)
                ASSERT_EQ(BitReaderRead(&reader, f.bits), f.value) << "width " << width << " offset " << offset;
            EXPECT_FALSE(reader.m_error);
            EXPECT_EQ(BitReaderBytesUsed(&reader), bytes.size());
            // Only the zero padding of the last byte is left.
            EXPECT_LT(reader.m_rackBitCount, 8u);
            // Reading exactly what is left must not count as an error. Width 5 at offset 3 makes 3
            // + 7 * 5 = 38 bits in 5 bytes, which leaves 2 padding bits.
            BitReaderRead(&reader, reader.m_rackBitCount);
            EXPECT_TRUE(BitReaderIsDone(&reader));
            EXPECT_FALSE(reader.m_error);
        }
    }
}

TEST(BitStream, RandomMixedWidthsRoundTripThroughAnArray) {
    std::mt19937 rng(11);
    std::vector<Field> fields;
    for (int i = 0; i < 2000; ++i) {
        // Widths run from 0 to 32, so empty fields are mixed in with full ones.
        uint32_t bits = rng() % 33;
        fields.push_back({bits, RandomValue(rng, bits)});
    }
    // Writes inline instead of through Write, because the reader below is set up from the TArray
    // itself.
    TArray<uint8_t> out;
    BitWriter writer;
    BitWriterInit(&writer, &out);
    for (const Field& f : fields)
        BitWriterWrite(&writer, f.bits, f.value);
    BitWriterFlush(&writer);
    ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.end()), PackBitByBit(fields));

    BitReader reader;
    BitReaderInitArray(&reader, out);
    for (const Field& f : fields)
        ASSERT_EQ(BitReaderRead(&reader, f.bits), f.value);
    EXPECT_FALSE(reader.m_error);
}

TEST(BitStream, ReadingPastTheEndSetsTheErrorAndReadsZeros) {
    const uint8_t one[] = {0xA5};
    BitReader reader;

    BitReaderInit(&reader, one, 1);
    // Only 8 of the 12 bits exist; the missing upper four read as zeros, so the value stays 0xA5.
    EXPECT_EQ(BitReaderRead(&reader, 12), 0xA5u);
    EXPECT_TRUE(reader.m_error);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_EQ(BitReaderBytesUsed(&reader), 1u);

    // An exhausted reader: 0 bits are no error, 1 bit is.
    BitReaderInit(&reader, one, 1);
    EXPECT_EQ(BitReaderRead(&reader, 8), 0xA5u);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_EQ(BitReaderRead(&reader, 0), 0u);
    EXPECT_FALSE(reader.m_error);
    EXPECT_EQ(BitReaderRead(&reader, 1), 0u);
    EXPECT_TRUE(reader.m_error);

    // Bits left in the rack are still delivered before the error.
    BitReaderInit(&reader, one, 1);
    // 0xA5 is 10100101 in binary. The low three bits give 101 = 5, and the five left, 10100 =
    // 0x14, come back from the next read although it asks for 32.
    EXPECT_EQ(BitReaderRead(&reader, 3), 5u);
    EXPECT_EQ(BitReaderRead(&reader, 32), 0x14u);
    EXPECT_TRUE(reader.m_error);
    EXPECT_TRUE(BitReaderIsDone(&reader));

    // No data at all.
    BitReaderInit(&reader, nullptr, 0);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_EQ(BitReaderRead(&reader, 32), 0u);
    EXPECT_TRUE(reader.m_error);

    // Clearing also drops the error that the read above set.
    BitReaderClear(&reader);
    EXPECT_FALSE(reader.m_error);
    EXPECT_TRUE(BitReaderIsDone(&reader));
}

TEST(BitStream, FlushAppendsOnlyAPartialByte) {
    TArray<uint8_t> out;
    BitWriter writer;
    BitWriterInit(&writer, &out);
    // Nothing has been written yet, so the flush must not append an empty byte.
    BitWriterFlush(&writer);
    EXPECT_EQ(out.Count(), 0u);
    // The low byte goes first: out[0] becomes 0xEF and out[1] 0xBE. The 16 bits end on a byte
    // boundary, so the flush adds nothing.
    BitWriterWrite(&writer, 16, 0xBEEF);
    BitWriterFlush(&writer);
    EXPECT_EQ(out.Count(), 2u);
    // Writing may go on after a flush. The single bit starts a new byte, which the flush pads with
    // zeros to the value 1.
    BitWriterWrite(&writer, 1, 1);
    BitWriterFlush(&writer);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out[2], 1);
    // The writer appends: earlier contents of the array stay.
    EXPECT_EQ(out[0], 0xEF);
}

TEST(BitStreamDeathTest, CallerErrorsAreFatal) {
    uint8_t data[4] = {};
    BitReader reader;
    BitReaderInit(&reader, data, 4);
    // The statement inside EXPECT_DEATH runs in a child process, so the reader and writer here
    // stay usable for the next check.
    EXPECT_DEATH(BitReaderRead(&reader, 33), "bitCount <= 32");

    TArray<uint8_t> out;
    BitWriter writer;
    BitWriterInit(&writer, &out);
    EXPECT_DEATH(BitWriterWrite(&writer, 33, 0), "bitCount <= 32");
    // 3 bits hold at most 7; a value that is too wide is fatal and not cut.
    EXPECT_DEATH(BitWriterWrite(&writer, 3, 8), "MathBitMaskCreate");
    // A cleared writer has no target array, so both a write and a flush die until it is
    // initialised again.
    BitWriterClear(&writer);
    EXPECT_DEATH(BitWriterWrite(&writer, 1, 1), "m_targetArray");
    EXPECT_DEATH(BitWriterFlush(&writer), "m_targetArray");
}

}  // namespace
