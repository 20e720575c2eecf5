#include <gtest/gtest.h>

#include <cstdint>

#include "base/rtl/prop.h"
#include "base/rtl/random.h"

namespace {

// Independent references: Marsaglia's multiply-with-carry pair, and the
// Park-Miller step in Schrage's textbook form (with this generator's sign fix).
struct MwcReference {
    uint32_t z = 0x159A55E5, w = 0x1F123BB5;
    uint32_t Next() {
        z = 36969 * (z & 65535) + (z >> 16);
        if (!z)
            z = 0x159A55E5;
        w = 18000 * (w & 65535) + (w >> 16);
        if (!w)
            w = 0x1F123BB5;
        return (z << 16) + w;
    }
};

int64_t SchrageStep(int64_t s, bool* corrected) {
    int64_t t = 48271 * (s % 44488) - 3399 * (s / 44488);
    *corrected = t < 0;
    if (t < 0)
        t += 0x80000000LL;
    return t ? t : 123459876;
}

struct RandomFixture : testing::Test {
    PropContext* context = nullptr;
    void SetUp() override {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

TEST_F(RandomFixture, ContextGeneratorMatchesTheReference) {
    MwcReference ref;
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(RandomGet(), ref.Next()) << i;
}

TEST_F(RandomFixture, SeedZeroGivesTheFreshSequence) {
    uint32_t fresh[8];
    for (uint32_t& v : fresh)
        v = RandomGet();
    RandomSeed(0, 0);
    for (uint32_t v : fresh)
        EXPECT_EQ(RandomGet(), v);
    RandomSeed(1, 2);
    MwcReference ref;
    ref.w = 1;
    ref.z = 2;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(RandomGet(), ref.Next());
}

TEST_F(RandomFixture, RangesAndFloats) {
    MwcReference ref;
    for (int i = 0; i < 10000; ++i) {
        uint32_t v = RandomRange(10, 17);
        ASSERT_EQ(v, 10 + ref.Next() % 7);
        // A signed range passed as unsigned values works by wrap-around.
        uint32_t s = RandomRange((uint32_t)-5, 5);
        ASSERT_EQ(s, (uint32_t)-5 + ref.Next() % 10);
        float f = RandomFloat();
        ref.Next();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        float r = RandomFloatRange(-2.0f, 3.0f);
        ASSERT_GE(r, -2.0f);
        ASSERT_LE(r, 3.0f);
        ref.Next();
    }
    // An empty range answers its bound instead of dividing by zero.
    EXPECT_EQ(RandomRange(9, 9), 9u);
}

// Seeds chosen so that the next raw value is known (worked out by hand from
// the multiply-with-carry step): the float is that value scaled just below 1,
// so that even the largest value, which rounds up to 2^32, stays below 1.
TEST_F(RandomFixture, FloatOfKnownRawValues) {
    struct Case {
        uint32_t seedA, seedB;
        uint32_t raw;
        float value;
    };
    const Case cases[] = {
        {0x00010000, 0x6F970001, 0x00000001, 0x1.fffffep-33f},
        {0x00010000, 0x80000000, 0x80000001, 0x1.fffffep-2f},
        {0xFFFF0000, 0xFFFF0000, 0xFFFFFFFF, 0x1.fffffep-1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        RandomSeed(c.seedA, c.seedB);
        EXPECT_EQ(RandomGet(), c.raw);
        RandomSeed(c.seedA, c.seedB);
        float f = RandomFloat();
        EXPECT_EQ(f, c.value);
        EXPECT_LT(f, 1.0f);
        RandomSeed(c.seedA, c.seedB);
        EXPECT_EQ(RandomFloatRange(2.0f, 4.0f), (float)(2.0 + 2.0 * (double)c.value));
    }
}

TEST(Rand, ParkMillerMatchesSchrage) {
    RandGen gen;
    RandInit(&gen, 0);
    RandGen same;
    RandInit(&same, 123459876);
    int64_t s = 123459876;
    int plain = 0, corrected = 0;
    for (int i = 0; i < 100000; ++i) {
        bool fixed = false;
        int64_t expect = SchrageStep(s, &fixed);
        if (!fixed) {
            // Without the sign fix-up this is plain minimal-standard arithmetic.
            ASSERT_EQ(expect, (48271 * s) % 2147483647);
            ++plain;
        } else {
            ++corrected;
        }
        s = expect;
        ASSERT_EQ(RandNext(&gen), (uint32_t)expect) << i;
        ASSERT_EQ(RandNext(&same), (uint32_t)expect);
    }
    EXPECT_GT(plain, 0);
    EXPECT_GT(corrected, 0);
}

TEST(Rand, RangesAndFloats) {
    RandGen gen, ref;
    RandInit(&gen, 42);
    RandInit(&ref, 42);
    for (int i = 0; i < 10000; ++i) {
        uint32_t v = RandRange(&gen, 3, 5);
        ASSERT_EQ(v, 3 + RandNext(&ref) % 3);
        ASSERT_GE(v, 3u);
        ASSERT_LE(v, 5u);
        float f = RandFloat(&gen);
        RandNext(&ref);
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
    // Empty inclusive range: the bound, after one step.
    EXPECT_EQ(RandRange(&gen, 7, 6), 7u);
    RandNext(&ref);
    EXPECT_EQ(RandNext(&gen), RandNext(&ref));
}

// Seeds whose next state is known (the inverse of the multiplier modulo
// 2^31 - 1, then this generator's step): states within 64 of 2^31 round to
// exactly 1.0, the next lower one stays below.
TEST(Rand, FloatOfStatesNearTheTop) {
    struct Case {
        uint32_t seed;
        uint32_t state;
        float value;
    };
    const Case cases[] = {
        {1899818559, 1, 0x1p-31f},
        {247665088, 0x7FFFFFFF, 1.0f},
        {818180103, 0x7FFFFFC0, 1.0f},  // halfway: rounds to even, up
        {1065845191, 0x7FFFFFBF, 0x1.fffffep-1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        RandGen gen, copy;
        RandInit(&gen, c.seed);
        RandInit(&copy, c.seed);
        bool fixed;
        EXPECT_EQ(RandNext(&copy), c.state);
        EXPECT_EQ((uint32_t)SchrageStep(c.seed, &fixed), c.state);
        EXPECT_EQ(RandFloat(&gen), c.value);
    }
}

}  // namespace
