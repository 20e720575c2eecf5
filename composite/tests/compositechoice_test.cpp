// The appearance word's choices: assets validated and substituted race by
// race, then sex, then profession; faces and hairstyles counted across
// races; the model's scale.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "composite/compositechoice.h"
#include "composite/data/compositedata.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "tests/support/testlog.h"

namespace {

// Builds small composite data files in memory and checks which race, sex, profession and asset ids
// an appearance word leads to. Load writes and parses a file whose lists come from a callback,
// Word packs the fields of an appearance, and CompositeChoose runs on the unpacked result. The
// parsed data is shared state outside the fixture, so a test calls Load before choosing and
// TearDown clears it. The scale and unpacking tests at the end need no data.
constexpr uint16_t SEX1_ONLY = 31;

using Lists = std::function<std::vector<uint16_t>(uint32_t race, uint32_t prof, uint32_t type)>;

// Records 1..count, each with geometry for both sexes (file ids 1000 + 2 id
// and one more), then record SEX1_ONLY with sex 1's geometry alone; the
// lists as given.
void Load(uint32_t races, uint32_t records, const Lists& lists) {
    // One byte gives the number of races; after it each race has 11 professions times 20 types of
    // lists, each a 16-bit count and its ids, low byte first.
    std::vector<uint8_t> b{(uint8_t)races};
    auto u16 = [&](uint32_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
    };
    for (uint32_t r = 0; r < races; ++r) {
        for (uint32_t p = 0; p < 11; ++p) {
            for (uint32_t t = 0; t < 20; ++t) {
                std::vector<uint16_t> ids = lists(r, p, t);
                u16((uint32_t)ids.size());
                for (uint16_t id : ids)
                    u16(id);
            }
        }
    }
    // Record 0 is a bare flag word. Ids are not stored but follow from position, so the loop's
    // first record becomes id 1.
    u32(0);
    for (uint32_t id = 1; id <= records; ++id) {
        // Bit 0x01 announces sex 0's geometry word and bit 0x20 sex 1's, in that order: id 30
        // holds 1060 and 1061.
        u32(0x21);
        u32(1000 + 2 * id);
        u32(1001 + 2 * id);
    }
    // This record gets id records + 1, so it matches SEX1_ONLY only when 30 records come before
    // it.
    u32(0x20);
    u32(999);
    ASSERT_TRUE(CompositeDataParse(b.data(), b.size()));
}

// A profession whose colour choices exist for every race and sex.
uint32_t ColoredProfession() {
    // Starts at 1 because 0 is the result for no match, which SetUp turns into a failure.
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p) {
        bool all = true;
        for (uint32_t r = 0; r < 3; ++r) {
            for (uint32_t s = 0; s < 2; ++s) {
                uint32_t hair = 0, skin = 0;
                ConstColorHairGetChoices(r, p, s, &hair);
                ConstColorSkinGetChoices(r, p, s, &skin);
                all = all && hair && skin;
            }
        }
        if (all)
            return p;
    }
    return 0;
}

uint32_t Word(uint32_t race, uint32_t sex, uint32_t prof, uint32_t face = 0, uint32_t style = 0,
              uint32_t height = 0) {
    // Values are shifted in without masks, so each must fit its slot: a face of 32 would reach bit
    // 20 and change the profession.
    return (race << 30) | sex | (prof << 20) | (face << 15) | (style << 24) | (height << 1);
}

// Race r's lists hold ids 10 r + 1..: faces of sex 0 (type 11) three ids,
// everything else one.
std::vector<uint16_t> Full(uint32_t race, uint32_t, uint32_t type) {
    // For race 1 the base is 11: types 11 and 13 give 11, 12 and 13, the other filled types give
    // 14. Race 2 reaches id 24, still within the 30 records loaded.
    const uint16_t base = (uint16_t)(10 * race + 1);
    if (type == 11 || type == 13)
        return {base, (uint16_t)(base + 1), (uint16_t)(base + 2)};
    if (type >= 1 && type <= 13 && type != 2 && type != 7 && type != 8 && type != 9)
        return {(uint16_t)(base + 3)};
    return {};
}

class CompositeChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_prof = ColoredProfession();
        ASSERT_NE(m_prof, 0u);
    }
    void TearDown() override { CompositeDataClear(); }
    uint32_t m_prof = 0;
};

TEST_F(CompositeChoiceTest, AppearanceSelectsItsOwnAssets) {
    Load(3, 30, Full);
    LogCapture log;
    CompositeChoice c;
    ASSERT_TRUE(CompositeChoose(0, CompositeAppearanceUnpack(Word(1, 0, m_prof)), &c));
    EXPECT_TRUE(s_logged.empty());
    EXPECT_EQ(c.race, 1u);
    EXPECT_EQ(c.sex, 0u);
    EXPECT_EQ(c.profession, m_prof);
    EXPECT_EQ(c.skeletonId, 14u);
    EXPECT_EQ(c.skeletonGeometry, 1000u + 2 * 14);
    for (uint32_t id : c.bodyId)
        EXPECT_EQ(id, 14u);
    // Face and hairstyle values count across the races' choices.
    const uint32_t faces0 = ConstCharGetAppearanceCount(0, 0, m_prof, 0);
    const uint32_t faces1 = ConstCharGetAppearanceCount(0, 1, m_prof, 0);
    // Values below faces0 fall to race 0, the next ones to race 1. The lists hold three ids, so
    // the index wraps: with five choices for race 0, value 4 would give 1 + 4 % 3 = 2.
    struct Case {
        uint32_t value, id;
    } cases[] = {
        {0, 1},                               // race 0, element 0
        {faces0 ? faces0 - 1 : 0, faces0 ? 1 + (faces0 - 1) % 3 : 11},
        {faces0, faces1 ? 11u : 11u + faces0 % 3},
    };
    for (const Case& k : cases) {
        // The face slot has five bits, so a larger value cannot be packed.
        if (k.value > 31)
            continue;
        ASSERT_TRUE(CompositeChoose(0, CompositeAppearanceUnpack(Word(1, 0, m_prof, k.value)), &c));
        EXPECT_EQ(c.faceId, k.id) << "face value " << k.value;
    }
}

// The first missing asset is logged once; the search steps race, then sex,
// then profession, and the substitute is logged.
TEST_F(CompositeChoiceTest, SubstitutesRaceThenSex) {
    const uint32_t prof = m_prof;
    struct Case {
        const char* name;
        uint16_t skeleton[3];  // per race
        uint32_t race, sex;
    } cases[] = {
        {"next race", {SEX1_ONLY, SEX1_ONLY, 30}, 2, 0},
        {"other sex", {SEX1_ONLY, SEX1_ONLY, SEX1_ONLY}, 1, 1},
    };
    for (const Case& k : cases) {
        // Only this profession's type 1 list is replaced. Other professions keep usable skeletons,
        // so a search that changed profession before sex would end with the wrong profession.
        Load(3, 30, [&](uint32_t r, uint32_t p, uint32_t t) -> std::vector<uint16_t> {
            if (p == prof && t == 1)
                return {k.skeleton[r]};
            return Full(r, p, t);
        });
        LogCapture log;
        CompositeChoice c;
        ASSERT_TRUE(CompositeChoose(0, CompositeAppearanceUnpack(Word(1, 0, prof)), &c)) << k.name;
        EXPECT_EQ(c.race, k.race) << k.name;
        EXPECT_EQ(c.sex, k.sex) << k.name;
        EXPECT_EQ(c.profession, prof);
        // Record 30 gives 1000 + 2 * 30 = 1060; 999 is the one geometry of SEX1_ONLY.
        EXPECT_EQ(c.skeletonGeometry, k.sex ? 999u : 1060u) << k.name;
        const std::string p = std::to_string(prof);
        ASSERT_EQ(s_logged.size(), 2u) << k.name;
        EXPECT_EQ(s_logged[0], "1:Composite: Missing skeleton [race 1, sex 0, profession " + p + "]");
        EXPECT_EQ(s_logged[1], "1:Composite: Substituting [race " + std::to_string(k.race) + ", sex " +
                                   std::to_string(k.sex) + ", profession " + p + "]");
    }
}

// No usable data, and race and profession values past the tables: the
// search ends.
TEST_F(CompositeChoiceTest, SearchEndsOnHostileWords) {
    // Without races there are no lists to find anything in, so the search must give up instead of
    // cycling.
    Load(0, 0, Full);
    CompositeChoice c;
    for (uint32_t word : {Word(0, 0, 0), Word(3, 1, 15), 0xFFFFFFFFu})
        EXPECT_FALSE(CompositeChoose(0, CompositeAppearanceUnpack(word), &c)) << word;
    Load(3, 30, Full);
    // Race 3 and profession 15 lie past the 3 races and 11 professions loaded; the choice must
    // come back inside both ranges.
    ASSERT_TRUE(CompositeChoose(0, CompositeAppearanceUnpack(Word(3, 1, 15)), &c));
    EXPECT_LT(c.race, 3u);
    EXPECT_LT(c.profession, CHAR_PROFESSIONS);
    // The alternative skeleton is another list.
    EXPECT_FALSE(CompositeValidateAssets(COMPOSITE_PLAYER_ALT_SKELETON, 0, 0, m_prof, false));
}

TEST(CompositeScale, HeightAroundTheProfessionsBase) {
    // The height acts as step (height + 8) % 16 of 15 steps across 0.16: height 8 is the lowest, 0
    // is step 8 and 7 the highest. The sex 1 rows lose another 0.06, so profession 3 at height 8
    // gives 0.95 - 0.08 - 0.06 = 0.81.
    struct Case {
        uint32_t prof, sex, height;
        float scale;
    } cases[] = {
        {0, 0, 0, 0.92f + 0.16f / 15 * 8}, {0, 0, 8, 0.92f}, {0, 0, 7, 1.08f}, {0, 0, 15, 0.92f + 0.16f / 15 * 7},
        {3, 1, 8, 0.95f - 0.08f - 0.06f},  {1, 1, 7, 1.05f + 0.08f - 0.06f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CompositePlayerScale(c.prof, c.sex, c.height), c.scale, 1e-5f) << c.prof << " " << c.height;
}

TEST(CompositeScale, VariationScaleStaysUsable) {
    // A percentage of 0 means unscaled; from 1 up the scale is percent / 100 but at least 0.05, so
    // 1 and 5 give the same result.
    struct Case {
        uint32_t percent;
        float scale;
    } cases[] = {{0, 1.0f}, {1, 0.05f}, {5, 0.05f}, {6, 0.06f}, {100, 1.0f}, {255, 2.55f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CompositeVariationScale(c.percent), c.scale) << c.percent;
}

TEST(CompositeAppearance, SlotsOfTheWord) {
    const CompositeAppearance a = CompositeAppearanceUnpack(0x9B5A5A5Bu);
    // 1001 1011 0101 1010 0101 1010 0101 1011
    EXPECT_EQ(a.sex, 1u);
    // Bits 1 to 4: 0x5B shifted right by one is 0x2D, whose low four bits are 0xD.
    EXPECT_EQ(a.height, 0xDu);
    EXPECT_EQ(a.skin, 0x12u);
    EXPECT_EQ(a.hairColor, 0x16u);
    EXPECT_EQ(a.face, 0x14u);
    EXPECT_EQ(a.profession, 0x5u);
    EXPECT_EQ(a.hairStyle, 0x1Bu);
    EXPECT_EQ(a.race, 2u);
}

}  // namespace
