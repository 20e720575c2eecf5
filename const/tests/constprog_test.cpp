/*
 * Checks the constant-data helpers for time texts, dates, weekly values, colours and dye mixing.
 * Results are compared with fixed values, with the C library's calendar, or with a second helper
 * that must agree. The time tests share a fixture that makes a property context current before a
 * text is built. The colour tests turn packed bytes into five floats and compare those, or compare
 * record addresses to show that records are distinct. The last test expects arguments outside the
 * tables to end the process with the text of the failed condition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <string>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"

namespace {

// Switches gtest to the "fast" death test style for its own lifetime. The member initialiser reads
// the old style before the constructor body changes it, so the destructor can put it back for
// later tests.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// Copies a text into a string so that the comparisons look at characters and not at pointers. A
// null text becomes an empty string, so null and empty compare equal here.
std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Seconds from 1 January 1970 to 1 January 2001 UTC: 31 * 365 + 8 leap days = 11323 days, times
// 86400.
constexpr uint32_t UNIX_2001 = 978307200;

// Coded texts are built in a property context's text context.
class ConstTime : public testing::Test {
protected:
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    // The context stops being the current one before it is destroyed, so no destroyed context is
    // left set between tests.
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    PropContext* m_property = nullptr;
};

TEST_F(ConstTime, HmsFieldsAreTwoDigits) {
    // Below one hour the text has a minute and a second field; 59 seconds gives "00" and "59". The
    // arguments after the text id are pairs of key and value, closed by a 0.
    EXPECT_EQ(Coded(ConstTimeFormatHms(59)), Coded(TextMakeCodedV(31896, 7, u"00", 8, u"59", 0)));
    // From 3600 seconds on, another text id with an hour field is used; 3599 still gets the short
    // form.
    EXPECT_EQ(Coded(ConstTimeFormatHms(3600)), Coded(TextMakeCodedV(31895, 7, u"01", 8, u"00", 9, u"00", 0)));
    EXPECT_EQ(Coded(ConstTimeFormatHms(3599)), Coded(TextMakeCodedV(31896, 7, u"59", 8, u"59", 0)));
    // 100 hours, 1 minute and 1 second: the hour field grows to three digits and does not wrap.
    EXPECT_EQ(Coded(ConstTimeFormatHms(100 * 3600 + 61)),
              Coded(TextMakeCodedV(31895, 7, u"100", 8, u"01", 9, u"01", 0)));
    // 7320 = 2 * 3600 + 2 * 60, and here the fields are plain numbers, without a leading zero.
    EXPECT_EQ(Coded(ConstTimeFormatHoursMinutes(7320)), Coded(TextMakeCodedV(59835, 1, 2, 2, 2, 0)));
}

// The calendar against the C library's, every day over 130 years.
TEST_F(ConstTime, DatesMatchTheCalendar) {
    // 130 * 366 days run a little past 130 years from 2001, so the range takes in 2100, which is
    // not a leap year. The last time, about 4.11e9 seconds, still fits in 32 bits.
    for (uint32_t days = 0; days < 130 * 366; days += 1) {
        // 43210 seconds is ten seconds past noon, so the conversion has to drop a time of day to
        // find the date.
        const uint32_t time = days * 86400 + 43210;
        uint32_t day, month, year, weekDay;
        ConstTimeGetDate(time, &day, &month, &year, &weekDay);
        // The cast comes before the addition because the sum reaches about 5.09e9, more than 32
        // bits hold.
        const time_t unix = (time_t)UNIX_2001 + time;
        struct tm want;
        gmtime_r(&unix, &want);
        // ASSERT stops at the first wrong day, and the message gives its index; EXPECT could
        // report thousands of them.
        ASSERT_EQ(day, (uint32_t)want.tm_mday) << days;
        // The C library counts months from 0 and years from 1900, hence the + 1 here and the +
        // 1900 below.
        ASSERT_EQ(month, (uint32_t)want.tm_mon + 1) << days;
        ASSERT_EQ(year, (uint32_t)want.tm_year + 1900) << days;
        // Week days count from 0 for Sunday, so day 0, a Monday, gives 1.
        ASSERT_EQ(weekDay, (uint32_t)want.tm_wday) << days;
    }
    EXPECT_EQ(Coded(ConstTimeFormatDateShort(0, true)), Coded(TextMakeCodedV(1630, 1, 1, 2, 1, 3, 2001, 0)));
    EXPECT_EQ(Coded(ConstTimeFormatDateShort(0, false)), Coded(TextMakeCodedV(61774, 1, 1, 2, 1, 3, 2001, 0)));
    EXPECT_NE(ConstTimeGetMonthText(3, false), ConstTimeGetMonthText(3, true));
}

TEST(ConstChar, WeeklyValuesAndTexts) {
    // A week is 10080 minutes. 222660 is 22 weeks and 900 minutes, so the value changes 900
    // minutes after a multiple of 10080. The checks below test the last minute of the week and the
    // first of the next.
    const uint32_t start = 222660 + 5 * 10080;
    const uint32_t a = ConstCharGetWeeklyAAt(start);
    EXPECT_EQ(a, 129u);
    EXPECT_EQ(ConstCharGetWeeklyAAt(start + 10079), a);
    EXPECT_NE(ConstCharGetWeeklyAAt(start + 10080), a);
    // The A value is back after nine weeks; the B value below is back after six.
    EXPECT_EQ(ConstCharGetWeeklyAAt(start + 9 * 10080), a);
    EXPECT_EQ(ConstCharGetWeeklyBAt(222660), 28u);
    EXPECT_EQ(ConstCharGetWeeklyBAt(222660 + 6 * 10080 + 3), 28u);
    EXPECT_EQ(ConstCharGetWeeklyBAt(222660 + 3 * 10080), 92u);
    EXPECT_EQ(ConstCharGetWeeklyA(), ConstCharGetWeeklyAAt(TimeGetMinutes()));

    // Pairs of feature id and expected text id. Ids 0 and 131 share text 100298, which the observe
    // checks below also expect for games without a text of their own.
    const uint32_t features[][2] = {{1, 2073}, {2, 2074}, {44, 2074}, {3, 2075}, {45, 2075},
                                    {4, 2077}, {5, 2076}, {36, 78987}, {0, 100298}, {131, 100298}};
    for (const auto& f : features)
        EXPECT_EQ(ConstAccountGetFeatureText(f[0]), f[1]) << f[0];
    for (uint32_t id = 0; id < 8; ++id)
        EXPECT_EQ(ConstCharGetMercenaryValue(id), 28 + id);
    for (uint32_t kind = 3; kind <= 6; ++kind)
        EXPECT_EQ(ConstCharGetAppearanceCount(kind, 1, 4, 0), 0u);
    EXPECT_GT(ConstCharGetAppearanceCount(0, 2, 10, 1), 0u);
    EXPECT_TRUE(ConstMapIsSkillVariantMapA(796));
    EXPECT_TRUE(ConstMapIsSkillVariantMapA(836));
    EXPECT_FALSE(ConstMapIsSkillVariantMapA(837));
    EXPECT_TRUE(ConstMapIsSkillVariantMapB(721));
    EXPECT_FALSE(ConstMapIsSkillVariantMapB(726));
    EXPECT_TRUE(ConstCountryIsNone("cnon"));
    EXPECT_TRUE(ConstCountryIsNone("nnon"));
    EXPECT_FALSE(ConstCountryIsNone("cnoo"));
    // Id 200 gives the same emblem as id 0, while 173 still has its own. The cape shape and
    // pattern checks below test the same fallback.
    EXPECT_EQ(ConstGuildGetEmblem(200), ConstGuildGetEmblem(0));
    EXPECT_NE(ConstGuildGetEmblem(173), ConstGuildGetEmblem(0));
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstGuildGetCapeShape(32), ConstGuildGetCapeShape(0));
    EXPECT_EQ(ConstGuildGetCapePattern(9), ConstGuildGetCapePattern(0));
    EXPECT_EQ(ConstObserveGetGameText(0), 100298u);
    EXPECT_EQ(ConstObserveGetGameText(25), 100298u);
    EXPECT_EQ(ConstObserveGetGameText(99), 100298u);
    EXPECT_NE(ConstObserveGetGameText(24), 100298u);
    EXPECT_NE(ConstObserveGetGameText(102), 100298u);
}

TEST(ConstColor, RecordsAndNamedColours) {
    const uint8_t record[5] = {128, 64, 128, 255, 0};
    // Bytes 64 and 255 as 1.0 and 3.984 fit value * 4 / 256, and byte 128 as pi fits value * 2 pi
    // / 256.
    const ConstColorFloats f = ConstColorByteUnpack(record);
    EXPECT_FLOAT_EQ(f.value[0], 0.0f);
    EXPECT_FLOAT_EQ(f.value[1], 1.0f);
    EXPECT_NEAR(f.value[2], M_PI, 1e-5);
    EXPECT_FLOAT_EQ(f.value[3], 255 * 4.0f / 256);
    EXPECT_FLOAT_EQ(f.value[4], 0.0f);
    // These bytes are signed hundredths: -56 wraps to 44 of 100 steps around the circle, 10 gives
    // 1 + 0.10 and -20 gives 1 - 0.20.
    const int8_t streak[3] = {-56, 10, -20};
    float hue, s1, s2;
    ConstColorStreakUnpack(streak, &hue, &s1, &s2);
    EXPECT_NEAR(hue, 44 * 0.06283186f, 1e-5);
    EXPECT_FLOAT_EQ(s1, 1.1f);
    EXPECT_FLOAT_EQ(s2, 0.8f);
    // Indexed by colour id. Slot 0 is a filler, as id 0 is fatal. The bytes are alpha, red, green,
    // blue from the top.
    const uint32_t argb[] = {0, 0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00, 0xFF808080};
    for (uint32_t id = 1; id < 8; ++id)
        EXPECT_EQ(ConstColorGetArgb(id), argb[id]) << id;
}

// A hair or skin colour choice shades the part's own colours; it does not
// make them over. A record with a value near 0 turned a skin into a near
// black green, a saturation near 4 into a glaring one.
TEST(ConstColor, HairAndSkinChoicesShadeThePartTheyColour) {
    // Lets one loop check hair and skin. The choices function returns the first record index and
    // writes the count, so a choice set is one unbroken run of records.
    struct Kind {
        const char* name;
        uint32_t (*choices)(uint32_t, uint32_t, uint32_t, uint32_t*);
        const uint8_t* (*record)(uint32_t);
    };
    const Kind kinds[] = {{"hair", ConstColorHairGetChoices, ConstColorHairGetRecord},
                          {"skin", ConstColorSkinGetChoices, ConstColorSkinGetRecord}};
    for (const Kind& kind : kinds) {
        // Counts the records checked, so that the test fails if the loops found none.
        uint32_t seen = 0;
        for (uint32_t race = 0; race < 4; ++race) {
            for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
                for (uint32_t sex = 0; sex < 2; ++sex) {
                    uint32_t count = 0;
                    const uint32_t start = kind.choices(race, profession, sex, &count);
                    for (uint32_t i = start; i < start + count; ++i, ++seen) {
                        // Unpacked hues run from 0 up to 2 pi, so a small negative turn shows up
                        // near 2 pi: byte 250 is 6.136, which becomes -0.147.
                        const ConstColorFloats f = ConstColorByteUnpack(kind.record(i));
                        // The hue turn taken to -pi..pi.
                        const float turn = f.value[2] > (float)M_PI ? f.value[2] - 2 * (float)M_PI : f.value[2];
                        SCOPED_TRACE(testing::Message() << kind.name << " choice " << i);
                        // The limits below lie around 0, 1, 0, 1, 1, the values that leave a
                        // colour as it is.
                        EXPECT_LE(std::fabs(f.value[0]), 0.1f);
                        EXPECT_NEAR(f.value[1], 1.0f, 0.25f);
                        EXPECT_LE(std::fabs(turn), 0.35f);
                        EXPECT_NEAR(f.value[3], 1.0f, 0.35f);
                        EXPECT_NEAR(f.value[4], 1.0f, 0.25f);
                    }
                }
            }
        }
        EXPECT_GT(seen, 0u) << kind.name;
    }
}

TEST(ConstColor, GuildColoursPackIntoOneByte) {
    // Holds addresses, so its size counts separate records, whatever their contents.
    std::set<const uint8_t*> records;
    for (uint32_t packed = 0; packed < 256; ++packed) {
        // 99 is out of range for both outputs, so one left unwritten fails the checks below.
        uint32_t color = 99, brightness = 99;
        ConstColorGuildUnpack(packed, &color, &brightness);
        ASSERT_LT(color, COLOR_COUNT_GUILD);
        ASSERT_LT(brightness, COLOR_COUNT_GUILD_BRIGHTNESS);
        EXPECT_EQ(ConstColorGuildPack(color, brightness), packed);
        EXPECT_EQ(ConstColorGuildGetPacked(packed), ConstColorGuildGetData(color, brightness));
        records.insert(ConstColorGuildGetData(color, brightness));
    }
    // Every colour and brightness has a record of its own, brighter ones
    // lighter.
    EXPECT_EQ(records.size(), 256u);
    for (uint32_t color = 0; color < COLOR_COUNT_GUILD; ++color) {
        for (uint32_t b = 1; b < COLOR_COUNT_GUILD_BRIGHTNESS; ++b)
            EXPECT_GT(ConstColorGuildGetData(color, b)[0], ConstColorGuildGetData(color, b - 1)[0]);
    }
    std::set<const uint8_t*> named;
    for (uint32_t id = 1; id < CONST_COLORS; ++id)
        named.insert(ConstColorGetData(id));
    // Id 0 has no record, so there is one fewer than CONST_COLORS.
    EXPECT_EQ(named.size(), CONST_COLORS - 1);
}

TEST(ConstItemColor, IdentityComponentsAndDyeMix) {
    // The flag 0x20000000 in the second argument changes which first word is the identity: 57400
    // without it, 0 with it.
    EXPECT_TRUE(ConstItemColorIsIdentity(57400, 0));
    EXPECT_TRUE(ConstItemColorIsIdentity(0, 0x20000000));
    EXPECT_FALSE(ConstItemColorIsIdentity(57400, 0x20000000));
    const ConstColorFloats id = ConstItemColorUnpack(ITEM_COLOR_IDENTITY, 0, 3);
    const float want[5] = {0, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(id.value[i], want[i], 1e-3) << i;
    // Every field at its top gives each component's maximum.
    const ConstColorFloats top = ConstItemColorUnpack(0xFFFF, 0, 0);
    const float max[5] = {0.0f, 1.25f, 2 * (float)M_PI, 2.214f, 1.3f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(top.value[i], max[i], 1e-5) << i;

    // A single colour is its record for the material; materials from 50 up
    // count as material 1.
    const ConstColorFloats one = ConstItemColorDyeMix(5, 60);
    const ConstColorFloats byRecord = ConstColorByteUnpack(ConstItemGetColorMaterial(5, 1));
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(one.value[i], byRecord.value[i]);
    // Nibbles past the fourth and colours outside 1..13 name no colour.
    auto same = [](const ConstColorFloats& a, const ConstColorFloats& b) {
        // Exact comparison is meant: the ignored nibbles must not change the result at all.
        for (int i = 0; i < 5; ++i) {
            if (a.value[i] != b.value[i])
                return false;
        }
        return true;
    };
    EXPECT_TRUE(same(ConstItemColorDyeMix(0x12345, 2), ConstItemColorDyeMix(0x2345, 2)));
    // Read from the low nibble, 0xFE35 is 5, 3, 14, 15; the last two name no colour, which leaves
    // 0x35.
    EXPECT_TRUE(same(ConstItemColorDyeMix(0xFE35, 2), ConstItemColorDyeMix(0x35, 2)));
    EXPECT_TRUE(same(ConstItemColorDyeMix(0xFE50, 2), ConstItemColorDyeMix(5, 2)));
    // Colour 14 alone names nothing, so the mix is the identity. A packed 0 is fatal instead, as
    // the death test shows.
    EXPECT_TRUE(same(ConstItemColorDyeMix(14, 2), ConstItemColorUnpack(0, 0x20000000, 2)));
    // Two equal colours mix to that colour's hue.
    const ConstColorFloats twice = ConstItemColorDyeMix(0x55, 7);
    EXPECT_NEAR(twice.value[2], ConstColorByteUnpack(ConstItemGetColorMaterial(5, 7)).value[2], 0.03);
}

TEST(ConstProgDeathTest, BoundsAreFatal) {
    // Must come before the first EXPECT_DEATH, which reads the style when it runs. The second
    // argument of each is a regular expression matched against the child's error output, so it
    // follows the wording of the asserted condition.
    FastDeathTests fast;
    EXPECT_DEATH(ConstColorGetArgb(0), "colorId");
    EXPECT_DEATH(ConstColorGetArgb(8), "colorId");
    EXPECT_DEATH(ConstColorGetData(0), "colorId");
    EXPECT_DEATH(ConstColorGuildPack(16, 0), "color < COLOR_COUNT_GUILD");
    EXPECT_DEATH(ConstColorGuildGetData(0, 16), "brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    EXPECT_DEATH(ConstColorGuildGetPacked(256), "packed < 256");
    EXPECT_DEATH(ConstAccountGetFeatureText(ACCOUNT_FEATURES), "accountFeature < ACCOUNT_FEATURES");
    EXPECT_DEATH(ConstCharGetMercenaryValue(8), "id < 8");
    // The parentheses are escaped because they would otherwise form a group in the expression.
    EXPECT_DEATH(ConstTimeFormatElapsedUnit({1, 7}), "simpleElapsedDesc.timeUnit < arrsize\\(s_unitStrs\\)");
    EXPECT_DEATH(ConstItemColorDyeMix(0, 1), "packed != ITEM_COLOR_IDENTITY");
}

}  // namespace
