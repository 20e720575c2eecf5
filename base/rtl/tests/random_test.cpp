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
        ASSERT_EQ(f, (float)((double)(float)ref.Next() * 0x1.fffffep-33));
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        float r = RandomFloatRange(-2.0f, 3.0f);
        ASSERT_GE(r, -2.0f);
        ASSERT_LE(r, 3.0f);
        ref.Next();
    }
    // The largest value still stays below 1.
    EXPECT_LT((float)((double)(float)0xFFFFFFFFu * 0x1.fffffep-33), 1.0f);
    // An empty range answers its bound instead of dividing by zero.
    EXPECT_EQ(RandomRange(9, 9), 9u);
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
        ASSERT_EQ(f, (float)RandNext(&ref) * 0x1p-31f);
    }
    // Empty inclusive range: the bound, after one step.
    EXPECT_EQ(RandRange(&gen, 7, 6), 7u);
    RandNext(&ref);
    EXPECT_EQ(RandNext(&gen), RandNext(&ref));
}

}  // namespace
