// Profession looks, voices and NPC texts; face, hair-style and secondary
// profession choices.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

// Switches death tests to the style that forks without running the test program afresh, and puts
// the former style back at the end of the scope. The member initialiser saves the old value before
// the constructor body changes it.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// The warnings logged while it lives.
class Warnings {
public:
    // The lines are cleared first because the list is static and still holds those of the previous
    // object.
    Warnings() {
        s_lines.clear();
        EXPECT_TRUE(LogSinkInstall(Sink));
    }
    ~Warnings() { LogSinkRemove(Sink); }
    const std::vector<std::u16string>& Lines() const { return s_lines; }

private:
    // The sink is installed as a plain function without an object, which is why the lines are kept
    // in a static member. Two of these alive at once would share one list. Severities other than
    // warnings are dropped.
    static void Sink(int severity, const char16_t* text) {
        if (severity == LOG_WARNING)
            s_lines.emplace_back(text);
    }
    static inline std::vector<std::u16string> s_lines;
};

std::vector<uint32_t> List(const uint32_t* values, uint32_t count) {
    return std::vector<uint32_t>(values, values + count);
}

// Puts every model, voice and text id into a set, so that any duplicate makes the set smaller than
// the number of lookups. For each of 10 professions and 2 sexes there is one model, one voice and
// one further model per campaign.
TEST(ConstCharLook, EveryLookHasItsOwnModelsVoiceAndTexts) {
    std::set<uint32_t> files, texts;
    for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
        for (uint32_t sex = 0; sex <= 1; ++sex) {
            files.insert(ConstCharGetProfessionModel(profession, sex));
            files.insert(ConstCharGetProfessionVoice(profession, sex));
            for (uint32_t campaign = 0; campaign < CHAR_CAMPAIGNS; ++campaign)
                files.insert(ConstCharGetProfessionModel2(campaign, profession, sex));
        }
        texts.insert(ConstCharGetProfessionNpcText(profession));
        texts.insert(ConstCharGetProfessionNpcText2(profession));
        texts.insert(ConstCharGetProfessionText(profession));
    }
    // A mixed-up index would give two looks the same file or text.
    EXPECT_EQ(files.size(), 10u * 2 * (1 + 1 + CHAR_CAMPAIGNS));
    // 0 is what the file lookups return for a look they refuse, so it must not turn up among known
    // looks.
    EXPECT_EQ(files.count(0), 0u);
    EXPECT_EQ(texts.size(), 10u * 3);
    // The set is sorted, so its last element is the largest. Being below CONST_STRING_IDS, it also
    // shows that no text lookup gave its refusal value.
    EXPECT_LT(*texts.rbegin(), CONST_STRING_IDS);
}

// Each case breaks one bound, and the logged line must name the offending value. The lookups
// answer with 0 for a file and CONST_STRING_IDS for a text instead of asserting, so a bad value
// ends in a warning and not in a crash.
TEST(ConstCharLook, LooksTheServerNamesWrongAreRefusedWithALogLine) {
    struct Case {
        uint32_t campaign, profession, sex;
        const char16_t* logged;
    } cases[] = {
        {0, 0, 0, u"profession 0"}, {0, 11, 1, u"profession 11"}, {0, 15, 0, u"profession 15"},
        {0, 4, 2, u"sex 2"},        {3, 4, 1, u"campaign 3"},     {0xFFFFFFFF, 1, 0, u"campaign 4294967295"},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        // The model and voice lookups take no campaign, so they are tried only in cases where the
        // campaign is valid and the fault lies in the profession or sex.
        if (c.campaign == 0) {
            EXPECT_EQ(ConstCharGetProfessionModel(c.profession, c.sex), 0u) << c.profession << " " << c.sex;
            EXPECT_EQ(ConstCharGetProfessionVoice(c.profession, c.sex), 0u) << c.profession << " " << c.sex;
        }
        EXPECT_EQ(ConstCharGetProfessionModel2(c.campaign, c.profession, c.sex), 0u) << c.campaign;
        ASSERT_FALSE(warnings.Lines().empty()) << c.campaign << " " << c.profession << " " << c.sex;
        for (const std::u16string& line : warnings.Lines())
            EXPECT_NE(line.find(c.logged), std::u16string::npos);
    }
    for (uint32_t profession : {0u, 11u, 0xFFFFFFFFu}) {
        Warnings warnings;
        EXPECT_EQ(ConstCharGetProfessionNpcText(profession), CONST_STRING_IDS);
        EXPECT_EQ(ConstCharGetProfessionNpcText2(profession), CONST_STRING_IDS);
        // Two lookups, two lines: each refusal logs exactly once.
        EXPECT_EQ(warnings.Lines().size(), 2u) << profession;
    }
    // Known looks log nothing.
    Warnings warnings;
    // The highest campaign, profession and sex that are still valid, next to the values refused
    // above.
    EXPECT_NE(ConstCharGetProfessionModel2(2, 10, 1), 0u);
    EXPECT_NE(ConstCharGetProfessionNpcText(10), CONST_STRING_IDS);
    EXPECT_TRUE(warnings.Lines().empty());
}

// Face numbers run on from one campaign to the next for the same profession and sex: if the first
// campaign has n faces, they are 0 to n - 1 and the second starts at n.
TEST(ConstCharLook, FaceValuesOfTheCampaignsFollowOneAnother) {
    for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession)
        for (uint32_t sex = 0; sex <= 1; ++sex) {
            uint32_t next = 0;
            for (uint32_t campaign = 0; campaign < CHAR_CAMPAIGNS; ++campaign) {
                // Starts at a value no real list has, so a lookup that failed to write the count
                // would be noticed by the comparison below.
                uint32_t count = 0xFFFF;
                const uint32_t* faces = ConstCharGetFaceChoices(campaign, profession, sex, &count);
                ASSERT_EQ(count, ConstCharGetAppearanceCount(0, campaign, profession, sex));
                ASSERT_GT(count, 0u);
                for (uint32_t i = 0; i < count; ++i)
                    EXPECT_EQ(faces[i], next++) << campaign << " " << profession << " " << sex << " " << i;
            }
        }
}

TEST(ConstCharLook, FaceNumbersOfEveryLookFitTheAppearanceField) {
    // The face field of the appearance word holds 5 bits, and the faces of
    // all campaigns share it.
    constexpr uint32_t FACE_VALUES = 1u << 5;
    for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession)
        for (uint32_t sex = 0; sex <= 1; ++sex) {
            uint32_t total = 0;
            for (uint32_t campaign = 0; campaign < CHAR_CAMPAIGNS; ++campaign) {
                uint32_t count = 0;
                const uint32_t* faces = ConstCharGetFaceChoices(campaign, profession, sex, &count);
                for (uint32_t i = 0; i < count; ++i)
                    EXPECT_LT(faces[i], FACE_VALUES) << campaign << " " << profession << " " << sex << " " << i;
                total += count;
            }
            // Follows from the faces being numbered without gaps across campaigns: more than 32 in
            // total would need a number above 31, which 5 bits can't hold.
            EXPECT_LE(total, FACE_VALUES) << profession << " " << sex;
        }
}

// The columns are appearance, campaign, profession and sex. Each row has exactly one value out of
// range and the other three valid, so each of the four checks is met on its own, both just past
// its limit or far beyond it.
TEST(ConstCharLook, AppearanceCountsOfUnknownLooksAreRefused) {
    // The profession, campaign and sex may come from an appearance word the
    // server sent.
    const uint32_t cases[][4] = {
        {CHAR_APPEARANCES, 0, 1, 0}, {0xFFFFFFFF, 1, 2, 1},       {0, CHAR_CAMPAIGNS, 1, 0},
        {2, 0xFFFFFFFF, 3, 1},       {0, 0, 0, 0},                {7, 2, CHAR_PROFESSIONS, 1},
        {1, 1, 15, 0},               {0, 2, 10, 2},               {2, 0, 1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Warnings warnings;
        EXPECT_EQ(ConstCharGetAppearanceCount(c[0], c[1], c[2], c[3]), 0u) << c[0] << " " << c[1] << " " << c[2]
                                                                            << " " << c[3];
        // Exactly one line, so a refused lookup neither stays silent nor reports the same call
        // twice.
        EXPECT_EQ(warnings.Lines().size(), 1u) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
    // The edges of the table still answer.
    Warnings warnings;
    EXPECT_GT(ConstCharGetAppearanceCount(7, 2, 10, 1), 0u);
    EXPECT_GT(ConstCharGetAppearanceCount(0, 0, 1, 0), 0u);
    EXPECT_TRUE(warnings.Lines().empty());
}

// In campaign 0 the style at position i is i itself. Later campaigns list strictly ascending
// styles, which may have gaps but can't repeat, so there a position must not be used as a style.
TEST(ConstCharLook, HairStylesAreTheChoicesInTheFirstCampaignAndDistinctStylesLater) {
    for (uint32_t campaign = 0; campaign < CHAR_CAMPAIGNS; ++campaign)
        for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession)
            for (uint32_t sex = 0; sex <= 1; ++sex) {
                uint32_t count = 0xFFFF;
                const uint32_t* list = ConstCharGetHairChoices(campaign, profession, sex, &count);
                const std::vector<uint32_t> styles = List(list, count);
                ASSERT_EQ(count, ConstCharGetAppearanceCount(2, campaign, profession, sex));
                ASSERT_GT(count, 0u);
                for (uint32_t i = 0; i < count; ++i) {
                    // The hair-style field of the appearance word holds 6 bits.
                    EXPECT_LT(styles[i], 64u);
                    if (campaign == 0) {
                        EXPECT_EQ(styles[i], i) << profession << " " << sex;
                    } else if (i > 0) {
                        EXPECT_GT(styles[i], styles[i - 1]) << campaign << " " << profession << " " << sex;
                    }
                }
            }
}

// The choices are professions 1 to 6 plus those of the character's own campaign, less the
// character's own profession, in ascending order. Campaign 1 with profession 7 gives 1 to 6 and 8.
// Campaign 0 with profession 9 has nothing to leave out and gives all six.
TEST(ConstCharLook, SecondaryProfessionsAreTheOthersOfTheFirstAndOwnCampaign) {
    struct Case {
        uint32_t campaign, profession;
        std::vector<uint32_t> choices;
    } cases[] = {
        {0, 1, {2, 3, 4, 5, 6}},
        {0, 6, {1, 2, 3, 4, 5}},
        {1, 7, {1, 2, 3, 4, 5, 6, 8}},
        {1, 3, {1, 2, 4, 5, 6, 7, 8}},
        {2, 10, {1, 2, 3, 4, 5, 6, 9}},
        {2, 1, {2, 3, 4, 5, 6, 9, 10}},
        // A profession of another campaign keeps the others of the character's.
        {0, 9, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        uint32_t count = 0xFFFF;
        const uint32_t* list = ConstCharGetProfessionChoices(c.campaign, c.profession, &count);
        EXPECT_EQ(List(list, count), c.choices) << c.campaign << " " << c.profession;
    }
}

// The choice lists assert on bad input, unlike the look lookups above, which log and return a
// refusal value. Each call breaks one precondition and keeps the others, so the message that is
// matched belongs to that check.
TEST(ConstCharLookDeathTest, CreationBoundsAreFatal) {
    FastDeathTests fast;
    uint32_t count = 0;
    EXPECT_DEATH(ConstCharGetFaceChoices(3, 1, 0, &count), "campaign < CHAR_CAMPAIGNS");
    EXPECT_DEATH(ConstCharGetFaceChoices(0, 0, 0, &count), "profession > 0");
    EXPECT_DEATH(ConstCharGetHairChoices(0, 11, 1, &count), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCharGetHairChoices(2, 10, 2, &count), "sex <= 1");
    EXPECT_DEATH(ConstCharGetHairChoices(0, 1, 0, nullptr), "count");
    EXPECT_DEATH(ConstCharGetProfessionChoices(3, 1, &count), "campaign < CHAR_CAMPAIGNS");
    EXPECT_DEATH(ConstCharGetProfessionChoices(0, 0, &count), "profession > 0");
    EXPECT_DEATH(ConstCharGetProfessionChoices(1, 11, &count), "profession < CHAR_PROFESSIONS");
}

}  // namespace
