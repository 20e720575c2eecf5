#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "base/os/exe/exeheap.h"
#include "base/rtl/mem.h"
#include "tests/support/testasan.h"

namespace {

TEST(Mem, AllocZeroFillsAndReportsItsSize) {
    auto* p = static_cast<unsigned char*>(MEMALLOC(100, MEM_FLAG_ZERO));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(MemSize(p), 100u);
    MemFree(p);
    MemFree(nullptr);
    EXPECT_EQ(MemSize(nullptr), 0u);
}

// A block's size is the size it was given, never what the allocator rounded
// it up to: callers check counts read from a block against it.
TEST(Mem, SizeIsWhatTheBlockWasGivenThroughEveryChange) {
    for (size_t bytes : {0, 1, 3, 13, 24, 25, 100, 1000, 4097, 200001}) {
        void* p = MEMALLOC(bytes, 0);
        EXPECT_EQ(MemSize(p), bytes);
        // Aligned for the widest vector loads the size header stands before.
        EXPECT_EQ((uintptr_t)p % 16, 0u) << bytes;
        MemFree(p);
        p = MEMALLOC(bytes, MEM_FLAG_ZERO);
        EXPECT_EQ(MemSize(p), bytes);
        MemFree(p);
        p = MEMDUP("0123456789abcdefghijklmnopqrstuv", bytes < 32 ? bytes : 32, 0);
        EXPECT_EQ(MemSize(p), bytes < 32 ? bytes : 32);
        MemFree(p);
    }
    auto* p = static_cast<unsigned char*>(MEMREALLOC(nullptr, 5, 0));
    EXPECT_EQ(MemSize(p), 5u);
    for (size_t bytes : {9, 3, 70, 70000, 1}) {
        p = static_cast<unsigned char*>(MEMREALLOC(p, bytes, 0));
        EXPECT_EQ(MemSize(p), bytes);
        EXPECT_EQ((uintptr_t)p % 16, 0u) << bytes;
    }
    // In place: shrinking always holds; growing either holds with the new
    // size or fails leaving the old one.
    p = static_cast<unsigned char*>(MEMREALLOC(p, 40, 0));
    EXPECT_EQ(MEMREALLOC(p, 17, MEM_FLAG_IN_PLACE), p);
    EXPECT_EQ(MemSize(p), 17u);
    void* grown = MEMREALLOC(p, 18, MEM_FLAG_IN_PLACE);
    EXPECT_EQ(MemSize(p), grown ? 18u : 17u);
    MemFree(p);
}

TEST(Mem, GrowingWithZeroFlagZeroesEveryByteBeyondTheOldSize) {
    // The bytes the allocator rounded the old block up to were never the
    // block's, so they come back zero too.
    auto* p = static_cast<unsigned char*>(MEMALLOC(3, 0));
    MemSet(p, 0xAB, 3);
    p = static_cast<unsigned char*>(MEMREALLOC(p, 4096, MEM_FLAG_ZERO));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p[i], 0xAB);
    for (int i = 3; i < 4096; ++i)
        ASSERT_EQ(p[i], 0) << i;
    MemFree(p);
    p = static_cast<unsigned char*>(MEMALLOC(9, 0));
    MemSet(p, 0xCD, 9);
    p = static_cast<unsigned char*>(MEMREALLOC(p, 6, 0));
    if (MEMREALLOC(p, 12, MEM_FLAG_IN_PLACE | MEM_FLAG_ZERO)) {
        for (int i = 6; i < 12; ++i)
            EXPECT_EQ(p[i], 0) << i;
    }
    MemFree(p);
}

TEST(Mem, AllocOfZeroBytesIsAFreeableBlock) {
    void* a = MEMALLOC(0, 0);
    void* b = MEMALLOC(0, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    MemFree(a);
    MemFree(b);
}

TEST(Mem, ReallocOfNullAllocatesWithZeroFlag) {
    auto* p = static_cast<unsigned char*>(MEMREALLOC(nullptr, 64, MEM_FLAG_ZERO));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    MemFree(p);
}

TEST(Mem, InPlaceReallocSucceedsOnlyWithinTheBlock) {
    auto* p = static_cast<unsigned char*>(MEMALLOC(32, 0));
    for (int i = 0; i < 32; ++i)
        p[i] = (unsigned char)i;
    EXPECT_EQ(MEMREALLOC(p, 32, MEM_FLAG_IN_PLACE), p);
    // Growing past the block fails and leaves it intact.
    EXPECT_EQ(MEMREALLOC(p, 32 + 4096, MEM_FLAG_IN_PLACE), nullptr);
    EXPECT_EQ(MemSize(p), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p[i], i);
    EXPECT_EQ(MEMREALLOC(p, 8, MEM_FLAG_IN_PLACE), p);
    EXPECT_EQ(MemSize(p), 8u);
    auto* q = static_cast<unsigned char*>(MEMREALLOC(p, 100000, MEM_FLAG_ZERO));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(q[i], i);
    // What the shrink gave up comes back as new bytes.
    for (int i = 8; i < 32; ++i)
        EXPECT_EQ(q[i], 0) << i;
    EXPECT_EQ(q[99999], 0);
    MemFree(q);
}

TEST(Mem, DupCopies) {
    const char text[] = "tarnhollow";
    char* copy = static_cast<char*>(MEMDUP(text, sizeof(text), 0));
    EXPECT_STREQ(copy, text);
    MemFree(copy);
}

TEST(Mem, CompareOrdersByFirstDifferingUnsignedByte) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int expected;
    } cases[] = {
        {"abcdefgh", "abcdefgh", 8, 0},   {"abcdefgh", "abcdefgi", 8, -1}, {"abcdefgz", "abcdefga", 8, 1},
        {"abcd\x80", "abcd\x01", 5, 1},  {"x", "y", 0, 0},                {"abcdXbcd", "abcdYbcd", 8, -1},
        {"Xbcdabcd", "Abcdzzzz", 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemCompare(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;
}

TEST(Mem, CopyMoveSetZeroDwords) {
    char buf[16] = "0123456789";
    MemMove(buf + 2, buf, 8);
    EXPECT_STREQ(buf, "0101234567");
    MemSet(buf, 'x', 3);
    EXPECT_EQ(buf[2], 'x');
    MemZero(buf, 4);
    EXPECT_EQ(buf[3], 0);
    uint32_t src[3] = {1, 2, 3}, dst[3] = {};
    MemCopyDwords(dst, src, 3);
    EXPECT_EQ(dst[2], 3u);
}

using MemDeathTest = testing::Test;

TEST(MemDeathTest, RequestAtMaxAllocIsFatal) {
    EXPECT_EXIT(MEMALLOC(MAX_ALLOC, 0), testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
    EXPECT_EXIT(
        {
            void* p = MEMALLOC(8, 0);
            MEMREALLOC(p, (size_t)MAX_ALLOC + 5, 0);
        },
        testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
}

TEST(MemDeathTest, OutOfMemoryNamesTheRequestingPlace) {
    EXPECT_EXIT(MemOutOfMemory("game\\widget.cpp", 77), testing::ExitedWithCode(1),
                "Out of memory\ngame\\\\widget.cpp\\(77\\)");
}

TEST(MemDeathTest, TwoThreadsOutOfMemoryReportOnce) {
    EXPECT_EXIT(
        {
            std::thread a([] { MemOutOfMemory("a.cpp", 1); });
            std::thread b([] { MemOutOfMemory("b.cpp", 2); });
            a.join();
            b.join();
        },
        testing::ExitedWithCode(1), "^Assertion: Out of memory\n[ab]\\.cpp\\([12]\\)\n$");
}

// The address sanitizer reports a byte just outside a block: the size a
// block keeps with it must not hide the bytes before it, nor the bytes a
// shrink in place gave up.
TEST(MemDeathTest, BytesJustOutsideABlockAreReported) {
#ifndef TQ_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    struct Case {
        const char* name;
        size_t bytes;      // the block as made
        size_t resized;    // then resized in place to this (0: not)
        ptrdiff_t offset;  // the byte written
    };
    const Case cases[] = {
        {"one past the end", 24, 0, 24},
        {"one before the start", 24, 0, -1},
        {"the size's own place", 24, 0, -16},
        {"one past a block shrunk in place", 40, 17, 17},
        {"the last byte a shrink gave up", 40, 17, 39},
        {"one before a shrunk block", 40, 17, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                auto* p = static_cast<volatile unsigned char*>(MEMALLOC(c.bytes, 0));
                if (c.resized && MEMREALLOC((void*)p, c.resized, MEM_FLAG_IN_PLACE) != p)
                    abort();
                p[c.offset] = 1;
            },
            "AddressSanitizer");
    }
    // Growing back in place gives the bytes back; moving keeps only the size.
    auto* p = static_cast<unsigned char*>(MEMALLOC(40, 0));
    ASSERT_EQ(MEMREALLOC(p, 9, MEM_FLAG_IN_PLACE), p);
    ASSERT_EQ(MEMREALLOC(p, 40, MEM_FLAG_IN_PLACE), p);
    MemSet(p, 7, 40);
    ASSERT_EQ(MEMREALLOC(p, 20, MEM_FLAG_IN_PLACE), p);
    p = static_cast<unsigned char*>(MEMREALLOC(p, 5000, 0));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(p[i], 7) << i;
    MemSet(p, 7, 5000);
    EXPECT_DEATH(static_cast<volatile unsigned char*>(p)[5000] = 1, "AddressSanitizer");
    EXPECT_DEATH(static_cast<volatile unsigned char*>(p)[-1] = 1, "AddressSanitizer");
    MemFree(p);
#endif
}

}  // namespace
