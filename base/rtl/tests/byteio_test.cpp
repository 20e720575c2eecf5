/*
 * Checks that fixed-width values pass through raw bytes low byte first, except in the Be calls,
 * and that the bounded reader and writer refuse what does not fit. A read or write that fits moves
 * the offset by its width; one that does not leaves the offset alone and puts the object in a
 * failed state that later calls keep reporting. Callers can therefore make a run of calls and ask
 * Ok() or Failed() once at the end. Since that state is sticky, tests build a fresh reader or
 * writer for the next scenario.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"

namespace {

// Each byte is its offset plus one, so a value read shows where it came from. The length 15 is 1 +
// 2 + 4 + 8, so one read of each integer width stops exactly at the end.
const uint8_t BYTES[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

TEST(ByteIo, LoadsAndStoresAreLittleEndian) {
    EXPECT_EQ(ByteLoadU16(BYTES), 0x0201u);
    EXPECT_EQ(ByteLoadU32(BYTES), 0x04030201u);
    EXPECT_EQ(ByteLoadU64(BYTES), 0x0807060504030201ull);
    EXPECT_EQ(ByteLoadU32Be(BYTES), 0x01020304u);
    uint8_t out[8] = {};
    ByteStoreU64(out, 0x0807060504030201ull);
    EXPECT_EQ(0, std::memcmp(out, BYTES, 8));
    ByteStoreU32Be(out, 0x01020304u);
    EXPECT_EQ(0, std::memcmp(out, BYTES, 4));
    ByteStoreU64Be(out, 0x0102030405060708ull);
    EXPECT_EQ(0, std::memcmp(out, BYTES, 8));
    ByteStoreU16(out, 0xA1B2);
    EXPECT_EQ(out[0], 0xB2);
    EXPECT_EQ(out[1], 0xA1);
}

TEST(ByteReader, ReadsEveryWidthInOrder) {
    ByteReader r(BYTES, sizeof(BYTES));
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x0302);
    EXPECT_EQ(r.U32(), 0x07060504u);
    EXPECT_EQ(r.U64(), 0x0F0E0D0C0B0A0908ull);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

// Each width read at the last offset where it fits succeeds, and one byte
// later fails without moving, answering 0; the failure is sticky.
TEST(ByteReader, EveryWidthAtItsBound) {
    struct Case {
        size_t width;
        // Captureless lambdas convert to plain function pointers, and the casts bring the results
        // to one type, so integer and float reads share the loop.
        uint64_t (*read)(ByteReader&);
    };
    const Case cases[] = {
        {1, [](ByteReader& r) { return (uint64_t)r.U8(); }},
        {2, [](ByteReader& r) { return (uint64_t)r.U16(); }},
        {4, [](ByteReader& r) { return (uint64_t)r.U32(); }},
        {8, [](ByteReader& r) { return r.U64(); }},
        {4, [](ByteReader& r) { return (uint64_t)r.F32(); }},
        {8, [](ByteReader& r) { return (uint64_t)r.F64(); }},
    };
    for (const Case& c : cases) {
        for (size_t size = 0; size <= 12; ++size) {
            // Zero bytes make a good read answer 0 as well, so only Ok() and Offset() tell the
            // outcomes apart. For width 4 and size 6, start 2 fits and ends at offset 6, while
            // start 3 fails and stays at 3.
            std::vector<uint8_t> buffer(size, 0);
            for (size_t start = 0; start <= size; ++start) {
                ByteReader r(buffer.data(), buffer.size());
                ASSERT_TRUE(r.Skip(start));
                r.Take(0);
                bool fits = start + c.width <= size;
                EXPECT_EQ(c.read(r), 0u);
                EXPECT_EQ(r.Ok(), fits) << "width " << c.width << " size " << size << " start " << start;
                EXPECT_EQ(r.Offset(), fits ? start + c.width : start);
                if (!fits) {
                    // A failed reader reports nothing left even when bytes remain: width 8 at
                    // start 0 of 6 bytes moves nothing, yet Remaining() is 0. Seeking back does
                    // not revive it.
                    EXPECT_EQ(r.Remaining(), 0u);
                    EXPECT_EQ(r.U8(), 0u);
                    EXPECT_FALSE(r.Skip(0) && r.Ok());
                    EXPECT_FALSE(r.Seek(0));
                    EXPECT_TRUE(r.Failed());
                }
            }
        }
    }
}

TEST(ByteReader, FloatsKeepTheirBits) {
    uint8_t bytes[12];
    ByteWriter w(bytes, sizeof(bytes));
    w.F32(-1.5f);
    w.F64(std::nan(""));
    ASSERT_TRUE(w.Ok());
    ByteReader r(bytes, sizeof(bytes));
    EXPECT_EQ(r.F32(), -1.5f);
    EXPECT_TRUE(std::isnan(r.F64()));
    EXPECT_EQ(ByteLoadU32(bytes), 0xBFC00000u);
}

TEST(ByteReader, BytesAndUtf16ZeroFillOnFailure) {
    // The pairs load as 0x0041, 0xD83A and 0xDD05; the last two are a surrogate pair and are
    // handed over as two units, not joined. The odd 'z' leaves half a unit for the failure below.
    const uint8_t text[] = {'A', 0, 0x3A, 0xD8, 0x05, 0xDD, 'z'};
    ByteReader r(text, sizeof(text));
    char16_t units[4] = {1, 1, 1, 1};
    ASSERT_TRUE(r.Utf16(units, 3));
    EXPECT_EQ(units[0], u'A');
    EXPECT_EQ(units[1], 0xD83A);
    EXPECT_EQ(units[2], 0xDD05);
    EXPECT_EQ(units[3], 1);  // untouched
    char16_t more[2] = {7, 7};
    EXPECT_FALSE(r.Utf16(more, 1));  // one byte left: half a unit
    EXPECT_EQ(more[0], 0);
    EXPECT_EQ(more[1], 7);

    ByteReader r2(text, sizeof(text));
    uint8_t copy[8];
    std::memset(copy, 0xEE, sizeof(copy));
    EXPECT_TRUE(r2.Bytes(copy, 7));
    EXPECT_EQ(0, std::memcmp(copy, text, 7));
    EXPECT_FALSE(r2.Bytes(copy, 1));
    EXPECT_EQ(copy[0], 0);
}

// Empty copies name no buffer: an empty vector's data() may be null.
TEST(ByteReader, EmptyCopiesIntoNoBuffer) {
    ByteReader r(BYTES, sizeof(BYTES));
    EXPECT_TRUE(r.Bytes(nullptr, 0));
    EXPECT_TRUE(r.Utf16(nullptr, 0));
    EXPECT_EQ(r.Offset(), 0u);
    r.Seek(sizeof(BYTES));
    EXPECT_TRUE(r.Bytes(nullptr, 0));
    EXPECT_TRUE(r.AtEnd());
    r.U8();
    EXPECT_FALSE(r.Bytes(nullptr, 0));  // an earlier failure still shows
    ByteReader none;
    EXPECT_TRUE(none.Bytes(nullptr, 0));
}

// Counts near SIZE_MAX must not wrap the bound check.
TEST(ByteReader, HugeCountsFail) {
    for (size_t huge : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1}) {
        ByteReader r(BYTES, sizeof(BYTES));
        // Moves off zero so that a sum can wrap: 1 + SIZE_MAX is 0, which would pass a check
        // written as offset + count <= size.
        r.U8();
        EXPECT_EQ(r.Take(huge), nullptr);
        EXPECT_TRUE(r.Failed());
        ByteReader r2(BYTES, sizeof(BYTES));
        r2.U8();
        EXPECT_FALSE(r2.Skip(huge));
        ByteReader r3(BYTES, sizeof(BYTES));
        r3.U8();
        EXPECT_TRUE(r3.Sub(huge).Failed());
        EXPECT_TRUE(r3.Failed());
    }
}

TEST(ByteReader, SubReadersAndSeek) {
    ByteReader r(BYTES, sizeof(BYTES));
    r.U16();
    // Takes offsets 2 to 5 and moves the parent past them to 6, whatever the sub-reader then does
    // with them.
    ByteReader sub = r.Sub(4);
    EXPECT_EQ(r.Offset(), 6u);
    EXPECT_EQ(sub.Size(), 4u);
    EXPECT_EQ(sub.U32(), 0x06050403u);
    EXPECT_EQ(sub.U8(), 0u);
    EXPECT_TRUE(sub.Failed());
    EXPECT_TRUE(r.Ok());  // the sub-reader's failure stays its own

    ByteReader tooLong = r.Sub(100);
    EXPECT_TRUE(tooLong.Failed());
    EXPECT_TRUE(r.Failed());

    ByteReader s(BYTES, sizeof(BYTES));
    EXPECT_TRUE(s.Seek(sizeof(BYTES)));
    EXPECT_TRUE(s.AtEnd());
    EXPECT_TRUE(s.Seek(3));
    EXPECT_EQ(s.U8(), 4);
    EXPECT_FALSE(s.Seek(sizeof(BYTES) + 1));
    EXPECT_TRUE(s.Failed());
}

TEST(ByteReader, NullDataHoldsNothing) {
    ByteReader r(nullptr, 100);
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Failed());
    ByteReader empty;
    EXPECT_TRUE(empty.Skip(0));
    EXPECT_TRUE(empty.Ok());
}

TEST(ByteReader, FailMarksAValueOutOfRange) {
    ByteReader r(BYTES, sizeof(BYTES));
    uint8_t count = r.U8();
    if (count > 0)
        r.Fail();
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.U32(), 0u);
}

TEST(ByteWriter, WritesEveryWidthAndReadsBack) {
    uint8_t bytes[32];
    ByteWriter w(bytes, sizeof(bytes));
    EXPECT_TRUE(w.U8(0x01));
    EXPECT_TRUE(w.U16(0x0302));
    EXPECT_TRUE(w.U32(0x07060504));
    EXPECT_TRUE(w.U64(0x0F0E0D0C0B0A0908ull));
    EXPECT_EQ(0, std::memcmp(bytes, BYTES, 15));
    EXPECT_TRUE(w.I16(-2));
    EXPECT_TRUE(w.Utf16(u"hi", 2));
    EXPECT_TRUE(w.Zeros(3));
    EXPECT_EQ(w.Offset(), 24u);
    // Bounded by the 24 bytes written (15 + 2 + 4 + 3), so AtEnd() below shows that the reads took
    // the same amount.
    ByteReader r(bytes, w.Offset());
    r.Skip(15);
    EXPECT_EQ(r.I16(), -2);
    char16_t text[2];
    r.Utf16(text, 2);
    EXPECT_EQ(text[0], u'h');
    EXPECT_EQ(text[1], u'i');
    EXPECT_EQ(r.U16(), 0u);
    EXPECT_EQ(r.U8(), 0u);
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteWriter, EveryWidthAtItsBound) {
    for (size_t capacity = 0; capacity <= 9; ++capacity) {
        for (size_t width : {1, 2, 4, 8}) {
            // One byte more than the writer is told of stands as a guard; 0xEE differs from the
            // zeros written, so an overrun would show.
            std::vector<uint8_t> buffer(capacity + 1, 0xEE);
            ByteWriter w(buffer.data(), capacity);
            bool fits = width <= capacity;
            bool ok = width == 1 ? w.U8(0) : width == 2 ? w.U16(0) : width == 4 ? w.U32(0) : w.U64(0);
            EXPECT_EQ(ok, fits);
            EXPECT_EQ(w.Ok(), fits);
            EXPECT_EQ(buffer[capacity], 0xEE);  // never past the capacity
            if (!fits) {
                EXPECT_EQ(buffer[0], 0xEE);  // nothing written
                EXPECT_EQ(w.Offset(), 0u);
                EXPECT_FALSE(w.U8(1));  // sticky
                EXPECT_EQ(w.Reserve(0), nullptr);
            }
        }
    }
}

TEST(ByteWriter, CountingWriterMeasures) {
    // With no buffer and the largest capacity the writer only adds up sizes, here 4 + 6 + 5 + 15 +
    // 4 = 34. Reserve() then answers null without having failed, so a caller must ask Ok() and not
    // judge by the pointer.
    ByteWriter w(nullptr, SIZE_MAX);
    w.U32(1);
    w.Utf16(u"abc", 3);
    w.Zeros(5);
    w.Bytes(BYTES, sizeof(BYTES));
    EXPECT_EQ(w.Reserve(4), nullptr);
    EXPECT_TRUE(w.Ok());
    EXPECT_EQ(w.Offset(), 4u + 6u + 5u + sizeof(BYTES) + 4u);
}

TEST(ByteWriter, Utf16AndReserveAtTheBound) {
    uint8_t bytes[5];
    std::memset(bytes, 0xEE, sizeof(bytes));
    ByteWriter w(bytes, 4);
    EXPECT_FALSE(w.Utf16(u"abc", 3));
    EXPECT_EQ(bytes[0], 0xEE);
    ByteWriter w2(bytes, 4);
    uint8_t* p = w2.Reserve(4);
    ASSERT_EQ(p, bytes);
    EXPECT_EQ(w2.Reserve(1), nullptr);
    EXPECT_TRUE(w2.Failed());
    ByteWriter w3(bytes, 4);
    // At two bytes a unit this count wraps to 0 bytes, so a check made after doubling would let it
    // through.
    EXPECT_FALSE(w3.Utf16(u"x", SIZE_MAX / 2 + 1));
    EXPECT_EQ(bytes[4], 0xEE);
}

}  // namespace
