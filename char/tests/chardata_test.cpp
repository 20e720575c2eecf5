/*
 * Checks the character arithmetic of char/chardata.h: the packed appearance word, attribute costs
 * and refunds, skill prices and experience ranges. Fixed values pin known results, while loops
 * check relations between functions, such as a refund equal to the cost paid one level lower.
 * Experience ranges are also compared with Steps, which builds its own table of step starts and
 * searches it for each value. FastDeathTests switches the death test style for as long as it is in
 * scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "char/chardata.h"

namespace {

// The old style is saved before the constructor body overwrites it and returns on destruction, so
// this has to be a named local that outlives the EXPECT_DEATH lines.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// The requirement walked step by step from 0, the way a player earns it.
struct Steps {
    std::vector<uint64_t> starts;
    Steps() {
        for (uint64_t n = 0;; ++n) {
            // Each step is 600 wider than the one before, from 2000 up to 14600 (168000 to
            // 182600); from n = 22 on they are all 15000 wide.
            const uint64_t start = n <= 21 ? (300 * n + 1700) * n : 15000 * n - 147400;
            starts.push_back(start);
            // The first start past 32 bits is stored before the loop ends, so Range can read
            // starts[n + 1] for any uint32_t.
            if (start > 0xFFFFFFFFull)
                break;
        }
    }
    void Range(uint32_t experience, uint32_t* low, uint32_t* high) const {
        // upper_bound finds the first start above the value, so the entry before it is the step's
        // own: 2000 gives 2000 to 4600, 1999 gives 0 to 2000.
        const size_t n = std::upper_bound(starts.begin(), starts.end(), (uint64_t)experience) - starts.begin() - 1;
        *low = (uint32_t)starts[n];
        *high = starts[n + 1] > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)starts[n + 1];
    }
};

TEST(CharDataAppearance, SlotsCoverTheWordAndRoundTrip) {
    uint32_t covered = 0;
    for (uint32_t slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot) {
        // All ones yields the slot's full mask; the masks must neither overlap nor leave a bit of
        // the word unused.
        const uint32_t bits = CharDataAppearanceMake(slot, 0xFFFFFFFF);
        EXPECT_EQ(covered & bits, 0u) << slot;
        covered |= bits;
    }
    EXPECT_EQ(covered, 0xFFFFFFFFu);

    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t word = random();
        uint32_t rebuilt = 0;
        for (uint32_t slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot)
            rebuilt |= CharDataAppearanceMake(slot, CharDataAppearanceGet(slot, word));
        EXPECT_EQ(rebuilt, word);
    }
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_SEX, 0x80000001), 1u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_CAMPAIGN, 0x80000001), 2u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_PROFESSION, 0x00A00000), 10u);
    // Values wider than the slot are cut to it.
    EXPECT_EQ(CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_SEX, 3), 1u);
    // Bit 6 of 0x41 is dropped; shifted by 24 it would land on bit 30, inside the campaign bits.
    EXPECT_EQ(CharDataAppearanceMake(CHAR_APPEARANCE_SLOT_CHOICE2, 0x41), 1u << 24);
}

TEST(CharDataAttrib, CostsAndRefunds) {
    EXPECT_EQ(CharDataAttribGetRefund(0), 0);
    EXPECT_EQ(CharDataAttribGetCost(12), -1);
    EXPECT_EQ(CharDataAttribGetCost(11), 20);
    int32_t total = 0;
    for (uint32_t level = 0; level < 12; ++level) {
        total += CharDataAttribGetCost(level);
        EXPECT_EQ(CharDataAttribGetRefund(level + 1), CharDataAttribGetCost(level));
    }
    EXPECT_EQ(total, 97);
}

TEST(CharDataAttribDeathTest, LevelsPastTheTopAreFatal) {
    FastDeathTests fast;
    EXPECT_DEATH(CharDataAttribGetCost(13), "level < arrsize\\(s_attribPoints\\)");
    EXPECT_DEATH(CharDataAttribGetRefund(13), "level < arrsize\\(s_attribPoints\\)");
    EXPECT_DEATH(CharDataAppearanceGet(8, 0), "slot < arrsize\\(s_appearanceSlot\\)");
    EXPECT_DEATH(CharDataAppearanceMake(8, 0), "slot < arrsize\\(s_appearanceSlot\\)");
}

TEST(CharDataSkillPrice, ByLearnedCount) {
    EXPECT_EQ(CharDataGetSkillPrice(0), 50u);
    EXPECT_EQ(CharDataGetSkillPrice(6), 125u);
    EXPECT_EQ(CharDataGetSkillPrice(20), 1000u);
    EXPECT_EQ(CharDataGetSkillPrice(35), 1000u);
    EXPECT_EQ(CharDataGetSkillPrice(0xFFFFFFFF), 1000u);
}

TEST(CharDataExperience, KnownSteps) {
    struct Case {
        uint32_t experience, low, high;
    } cases[] = {
        {0, 0, 2000},           {1999, 0, 2000},         {2000, 2000, 4600},     {168000, 168000, 182600},
        {182599, 168000, 182600}, {182600, 182600, 197600}, {197600, 197600, 212600},
        // The last steps of a 32-bit value: the high bound stops at the top.
        {0xFFFFFFFF, 4294952600u, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        uint32_t low, high;
        CharDataExperienceGetSkillRange(c.experience, &low, &high);
        EXPECT_EQ(low, c.low) << c.experience;
        EXPECT_EQ(high, c.high) << c.experience;
    }
}

TEST(CharDataExperience, EveryStepBoundaryAndRandomValuesMatchAWalk) {
    const Steps steps;
    std::vector<uint32_t> values;
    for (uint64_t start : steps.starts) {
        for (int64_t d = -1; d <= 1; ++d) {
            // Signed 64-bit arithmetic keeps 0 - 1 negative, so it is filtered out instead of
            // wrapping to a large value.
            const int64_t v = (int64_t)start + d;
            if (v >= 0 && v <= 0xFFFFFFFFll)
                values.push_back((uint32_t)v);
        }
    }
    std::mt19937 random(11);
    // Even rounds stay below 400000, where the steps still widen and then turn to 15000; draws
    // over the whole range would seldom land there.
    for (int i = 0; i < 1000000; ++i)
        values.push_back(i % 2 ? random() : random() % 400000);
    for (uint32_t v : values) {
        uint32_t low, high, wantLow, wantHigh;
        CharDataExperienceGetSkillRange(v, &low, &high);
        steps.Range(v, &wantLow, &wantHigh);
        ASSERT_EQ(low, wantLow) << v;
        ASSERT_EQ(high, wantHigh) << v;
    }
}

}  // namespace
