#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/rtl/cpu.h"
#include "base/rtl/crc.h"
#include "base/rtl/crcint.h"

namespace {

TEST(Crc32, CheckValueAndEmptyInput) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(Crc32(0x12345678, nullptr, 0), 0x12345678u);
}

// zlib's crc32 is the independent reference, including running values.
TEST(Crc32, MatchesZlibWithRunningValues) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(70000);
    for (auto& b : data)
        b = (uint8_t)rng();
    for (size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 4096u, 70000u}) {
        size_t offset = rng() % 8;  // unaligned starts too
        size = std::min(size, data.size() - offset);
        const uint8_t* p = data.data() + offset;
        uLong expect = crc32(0, p, (uInt)size);
        EXPECT_EQ(Crc32(0, p, size), expect) << size;
        // Continued in two pieces at every kind of cut.
        size_t cut = rng() % (size + 1);
        EXPECT_EQ(Crc32(Crc32(0, p, cut), p + cut, size - cut), expect) << size << "/" << cut;
        uint32_t seed = rng();
        EXPECT_EQ(Crc32(seed, p, size), crc32(seed, p, (uInt)size)) << size;
    }
}

// The folding methods (128- and, where the processor has it, 512-bit)
// against the table method and zlib on every length up to 4,096 at random
// start alignments, with random running values.
TEST(Crc32, FoldingAndTableAgreeOnEveryLength) {
    if (!CpuHasFeatures(CPU_FEATURE_CLMUL))
        GTEST_SKIP() << "no carry-less multiply on this processor";
    std::mt19937 rng(11);
    std::vector<uint8_t> data(4096 + 64);
    for (auto& b : data)
        b = (uint8_t)rng();
    for (size_t size = 0; size <= 4096; ++size) {
        const uint8_t* p = data.data() + rng() % 64;
        const uint32_t seed = size % 3 ? rng() : 0;
        const uint32_t expect = (uint32_t)crc32(seed, p, (uInt)size);
        ASSERT_EQ(Crc32Table(seed, p, size), expect) << size;
        ASSERT_EQ(Crc32Fold(seed, p, size), expect) << size;
        if (CpuHasFeatures(CPU_FEATURE_CLMUL_512)) {
            ASSERT_EQ(Crc32Fold512(seed, p, size), expect) << size;
        }
    }
}

// Crc32 itself on both paths: the one this processor takes and the portable
// one every processor can take.
TEST(Crc32, PortablePathGivesTheSameValues) {
    std::mt19937 rng(12);
    std::vector<uint8_t> data(100000);
    for (auto& b : data)
        b = (uint8_t)rng();
    for (bool portable : {false, true}) {
        CpuSetPortableOnly(portable);
        for (size_t size : {0u, 63u, 64u, 65u, 1000u, 65536u, 99990u}) {
            const uint8_t* p = data.data() + rng() % 8;
            EXPECT_EQ(Crc32(0, p, size), (uint32_t)crc32(0, p, (uInt)size)) << size << " portable " << portable;
        }
    }
    CpuSetPortableOnly(false);
}

TEST(Crc32DeathTest, NullDataWithSize) {
    EXPECT_DEATH(Crc32(0, nullptr, 1), "");
}

}  // namespace
