// Countries and regions, clock and schedule texts, guild services, colour
// mixes, composite tables and default costumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/os/ostime.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "const/constdataint.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"

namespace {

// Switches googletest to the "fast" death test style, which forks without running the test program
// anew, for as long as the object lives. The member initializer saves the old style before the
// constructor body overwrites it, and the destructor puts it back even when a failed assertion
// leaves the test early.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// Null becomes a visible marker, so a missing text differs from an empty one and shows up in the
// failure message.
std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

// Coded texts are built in a property context's text context.
class ConstLookup : public testing::Test {
protected:
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    // The context is unset before it is destroyed, so the current context does not point to a dead
    // object.
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    PropContext* m_property = nullptr;
};

TEST_F(ConstLookup, CountriesAndRegionsEndWithNone) {
    // Collects the codes to prove them distinct: a duplicate would leave the set smaller than
    // CONST_COUNTRIES.
    std::set<std::string> countries;
    for (uint32_t i = 0; i < CONST_COUNTRIES; ++i) {
        const char* code = ConstCountryGetCode(i);
        // Has to stop the test, since building a std::string from null is undefined.
        ASSERT_NE(code, nullptr) << i;
        EXPECT_EQ(std::string(code).size(), 2u) << i;
        countries.insert(code);
        EXPECT_EQ(Coded(ConstCountryGetName(i)), Coded(TextMakeCoded(s_countryNameRows[i]))) << code;
    }
    EXPECT_EQ(countries.size(), CONST_COUNTRIES);
    // The ones the country list puts first.
    for (const char* code : {"CA", "FR", "DE", "IT", "ES", "GB", "US"})
        EXPECT_EQ(countries.count(code), 1u) << code;
    // An index past the end is a valid question answered with null, so callers can walk the list
    // until null. The bounds in the death test below end the process instead.
    EXPECT_EQ(ConstCountryGetCode(CONST_COUNTRIES), nullptr);
    EXPECT_EQ(ConstCountryGetName(CONST_COUNTRIES), nullptr);
    EXPECT_EQ(ConstCountryGetCode(0xFFFFFFFF), nullptr);

    std::set<std::string> regions;
    for (uint32_t i = 0; i < CONST_REGIONS; ++i) {
        ASSERT_NE(ConstRegionGetCode(i), nullptr) << i;
        regions.insert(ConstRegionGetCode(i));
        EXPECT_EQ(Coded(ConstRegionGetName(i)), Coded(TextMakeCoded(s_regionNameRows[i]))) << i;
    }
    EXPECT_EQ(regions.size(), CONST_REGIONS);
    // The last region is pinned by its code, so a region added after it fails here.
    EXPECT_STREQ(ConstRegionGetCode(CONST_REGIONS - 1), "Ot");
    EXPECT_EQ(ConstRegionGetCode(CONST_REGIONS), nullptr);
    EXPECT_EQ(ConstRegionGetName(CONST_REGIONS), nullptr);
    // Every name text is a text of its own.
    std::set<uint32_t> texts(std::begin(s_countryNameRows), std::end(s_countryNameRows));
    // Both tables go into one set, so an id shared between a country and a region is caught as
    // well as one repeated within a table.
    texts.insert(std::begin(s_regionNameRows), std::end(s_regionNameRows));
    EXPECT_EQ(texts.size(), CONST_COUNTRIES + CONST_REGIONS);
}

// A universal file time of the given hour and minute.
uint64_t At(int hour, int minute) {
    // The date is fixed and the trailing 30 appears in no expected text: 11:59 with it must stay
    // 11:59 and not round up to 12:00.
    OsTimeDesc desc = {2024, 5, 17, 0, hour, minute, 30};
    return OsDescToFileTime(&desc);
}

TEST_F(ConstLookup, ClockTexts) {
    const uint32_t plain = s_clockTextRows[0], am = s_clockTextRows[1], pm = s_clockTextRows[2];
    // Hours and minutes are expected as strings because the clock passes them as string
    // parameters, with any leading zero already in place.
    struct Case {
        int hour, minute;
        uint32_t flags;
        uint32_t text;
        const char16_t* hours;
        const char16_t* minutes;
    };
    // Universal time keeps the table independent of the time zone of the machine that runs it.
    const uint32_t U = CONST_CLOCK_UNIVERSAL;
    // On the 12-hour clock 0 and 12 both read 12, and 13 reads 1. The two-digit flag pads the hour
    // only; minutes have two digits in every row. With neither clock flag, 21 reads 9 in the plain
    // text, without a half of the day.
    const Case cases[] = {
        {0, 5, U | CONST_CLOCK_24_HOUR, plain, u"0", u"05"},
        {0, 5, U | CONST_CLOCK_24_HOUR | CONST_CLOCK_TWO_DIGIT_HOURS, plain, u"00", u"05"},
        {23, 59, U | CONST_CLOCK_24_HOUR, plain, u"23", u"59"},
        {0, 5, U | CONST_CLOCK_AM_PM, am, u"12", u"05"},
        {11, 59, U | CONST_CLOCK_AM_PM, am, u"11", u"59"},
        {12, 0, U | CONST_CLOCK_AM_PM, pm, u"12", u"00"},
        {13, 7, U | CONST_CLOCK_AM_PM | CONST_CLOCK_TWO_DIGIT_HOURS, pm, u"01", u"07"},
        {21, 30, U, plain, u"9", u"30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << " flags " << c.flags);
        EXPECT_EQ(Coded(ConstTimeFormatClock(At(c.hour, c.minute), c.flags)),
                  Coded(TextMakeCodedV(c.text, TEXT_PARAM_STR1, c.hours, TEXT_PARAM_STR1 + 1, c.minutes,
                                       TEXT_PARAM_END)));
    }
    // Were these ids equal, the table above could not tell a morning text from an afternoon one.
    EXPECT_NE(plain, am);
    EXPECT_NE(am, pm);
    // Local time is the system's: without the flag the clock reads the
    // local calendar fields.
    const uint64_t now = At(10, 20);
    // The expected fields come from the system's own conversion, so the check holds in whatever
    // zone the test runs.
    OsTimeDesc local;
    OsFileTimeToLocalDesc(now, &local);
    char16_t hours[8], minutes[8];
    // Hours stay unpadded because the call below does not ask for two digits.
    StrPrintf(hours, 8, u"%u", (uint32_t)local.hour);
    StrPrintf(minutes, 8, u"%02u", (uint32_t)local.minute);
    EXPECT_EQ(Coded(ConstTimeFormatClock(now, CONST_CLOCK_24_HOUR)),
              Coded(TextMakeCodedV(plain, TEXT_PARAM_STR1, hours, TEXT_PARAM_STR1 + 1, minutes, TEXT_PARAM_END)));
}

TEST_F(ConstLookup, ScheduleTextsByKind) {
    // Indexed by kind. The last two share 73496, which is also the text for a kind out of range,
    // as the check after the loop shows. The numbers 5 and 2 differ, so swapped parameters would
    // fail.
    const uint32_t texts[] = {73504, 73499, 73500, 73501, 73497, 73496, 73496};
    for (uint32_t kind = 0; kind < std::size(texts); ++kind) {
        EXPECT_EQ(Coded(ConstTournamentGetScheduleText(kind, 5, 2)),
                  Coded(TextMakeCodedV(texts[kind], TEXT_PARAM_NUM1, 5, TEXT_PARAM_NUM1 + 1, 2, TEXT_PARAM_END)))
            << kind;
    }
    EXPECT_EQ(Coded(ConstTournamentGetScheduleText(0xFFFFFFFF, 1, 1)),
              Coded(TextMakeCodedV(73496, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM1 + 1, 1, TEXT_PARAM_END)));
}

TEST(ConstGuild, ServicesCostsTextsAndIcons) {
    const uint32_t costs[GUILD_SERVICES] = {1000,   10000, 100000, 50000, 100000, 100000, 25000, 50000,
                                            100000, 10000, 25000,  10000, 10000,  10000,  10000};
    for (uint32_t s = 0; s < GUILD_SERVICES; ++s)
        EXPECT_EQ(ConstGuildGetService(s)->cost, costs[s]) << s;
    // Name and description ids alternate from 986: service 3 has name 990, description 991 and
    // icon 2.
    for (uint32_t s = 1; s <= 11; ++s) {
        EXPECT_EQ(ConstGuildGetService(s)->nameTextId, 986 + 2 * (s - 1)) << s;
        EXPECT_EQ(ConstGuildGetService(s)->descTextId, 987 + 2 * (s - 1)) << s;
        EXPECT_EQ(ConstGuildGetService(s)->icon, s - 1) << s;
    }
    // Services 12 to 14 break the pattern: their ids start at 79112 and their icons run 13, 11,
    // 12, so each is listed. Costs were compared in the first loop.
    const ConstGuildService later[] = {{10000, 79112, 79113, 13}, {10000, 79114, 79115, 11}, {10000, 79116, 79117, 12}};
    for (uint32_t i = 0; i < 3; ++i) {
        const ConstGuildService* row = ConstGuildGetService(12 + i);
        EXPECT_EQ(row->nameTextId, later[i].nameTextId);
        EXPECT_EQ(row->descTextId, later[i].descTextId);
        EXPECT_EQ(row->icon, later[i].icon);
    }
    // Service 0 has a cost but no icon, and its name id is the CONST_STRING_IDS marker.
    EXPECT_EQ(ConstGuildGetService(0)->nameTextId, CONST_STRING_IDS);
    EXPECT_EQ(ConstGuildGetService(0)->icon, CONST_GUILD_SERVICE_NO_ICON);
}

// In a record, byte 1 is the contrast, byte 2 the hue and byte 3 the saturation. The hue runs
// round a circle of 256 steps, so 250 lies 6 steps below 0. A single record comes back unchanged,
// without the contrast raise that a real mix gets: 250 and 252 average 251, and 10 more is capped
// at 255.
TEST(ConstColor, MixesBlendAroundTheHueCircle) {
    struct Case {
        const char* name;
        std::vector<std::array<uint8_t, 5>> records;
        std::array<uint8_t, 5> mixed;
    };
    const Case cases[] = {
        {"one record is itself", {{10, 20, 30, 40, 50}}, {10, 20, 30, 40, 50}},
        // Means, the contrast raised by 10.
        {"two alike", {{100, 50, 64, 80, 90}, {100, 50, 64, 80, 90}}, {100, 60, 64, 80, 90}},
        {"means", {{100, 40, 64, 80, 90}, {50, 20, 64, 80, 10}}, {75, 40, 64, 80, 50}},
        // Hues 250 and 6 meet at 0, not at 128.
        // (the blend of two saturations 100 apart by 12 of 256 steps:
        // 100 x cos(6 steps)).
        {"across the wrap", {{0, 0, 250, 100, 0}, {0, 0, 6, 100, 0}}, {0, 10, 0, 99, 0}},
        {"contrast capped", {{0, 250, 0, 0, 0}, {0, 252, 0, 0, 0}}, {0, 255, 0, 0, 0}},
        {"four", {{4, 4, 64, 40, 4}, {8, 8, 64, 40, 8}, {12, 12, 64, 40, 12}, {16, 16, 64, 40, 16}},
         {10, 20, 64, 40, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized for the largest case. Smaller cases leave the remaining rows unset, so the mix may
        // read only as many rows as the count says.
        uint8_t records[4][5];
        for (size_t i = 0; i < c.records.size(); ++i)
            std::copy(c.records[i].begin(), c.records[i].end(), records[i]);
        uint8_t mixed[5];
        ConstColorMix(records, (uint32_t)c.records.size(), mixed);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(mixed[i], c.mixed[i]) << "byte " << i;
    }
}

TEST(ConstComposite, BlitsTypesSizesAndRectangles) {
    for (uint32_t b = 0; b < COMPOSITE_BLITS; ++b) {
        ASSERT_NE(ConstCompositeGetBlit(b), nullptr);
        EXPECT_LT(ConstCompositeGetBlit(b)->blitId, MODEL_NUM_TEX_BLITIDS);
    }
    EXPECT_EQ(ConstCompositeGetBlit(COMPOSITE_BLITS), nullptr);
    // The component each type paints.
    const uint32_t components[COMPOSITE_COMPONENT_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (uint32_t t = 0; t < COMPOSITE_COMPONENT_TYPES; ++t) {
        EXPECT_EQ(ConstCompositeGetComponentType(t)->component, components[t]) << t;
        // Unlike a blit's id above, a type's id may equal MODEL_NUM_TEX_BLITIDS, one past the last
        // texture.
        EXPECT_LE(ConstCompositeGetComponentType(t)->blitId, MODEL_NUM_TEX_BLITIDS);
    }
    // The blit textures' fixed sizes and formats: skin, armour, emblem and
    // cape; ids 3 to 5 none. Rectangles lie on the 8-pixel grid, so that at
    // half resolution they still cover whole DXT blocks.
    struct Blit {
        uint32_t width, height, format;
    } blits[MODEL_NUM_TEX_BLITIDS] = {{512, 256, 0x31545844}, {512, 512, 0x35545844}, {256, 128, 0x35545844},
                                      {0, 0, 23},           {0, 0, 23},           {0, 0, 23}};
    uint32_t lists = 0, rects = 0;
    for (uint32_t blit = 0; blit < MODEL_NUM_TEX_BLITIDS; ++blit) {
        uint32_t width = 0, height = 0;
        ConstCompositeGetDims(blit, &width, &height);
        EXPECT_EQ(width, blits[blit].width) << blit;
        EXPECT_EQ(height, blits[blit].height) << blit;
        EXPECT_EQ(ConstCompositeGetFormat(blit), blits[blit].format) << blit;
        for (uint32_t prof = 0; prof < CHAR_PROFESSIONS; ++prof) {
            for (uint32_t sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex) {
                for (uint32_t comp = 0; comp < COMPOSITE_COMPONENTS; ++comp) {
                    // Starts at a value the next check rejects, so a call that leaves the count
                    // unwritten fails before the loop reads the list.
                    uint32_t count = 99;
                    const ConstCompositeRect* list = ConstCompositeGetComponents(prof, sex, blit, comp, &count);
                    ASSERT_LE(count, 3u);
                    EXPECT_EQ(list == nullptr, count == 0);
                    // A texture without a size has no room for rectangles, so no component may own
                    // one there.
                    if (!width) {
                        EXPECT_EQ(count, 0u) << blit;
                    }
                    lists += count != 0;
                    for (uint32_t i = 0; i < count; ++i, ++rects) {
                        EXPECT_LT(list[i].left, list[i].right);
                        EXPECT_LT(list[i].top, list[i].bottom);
                        // Right and bottom are exclusive edges and may equal the texture's size.
                        EXPECT_LE(list[i].right, width);
                        EXPECT_LE(list[i].bottom, height);
                        // Joining the four edges lets one mask test them all: an edge at 12 would
                        // leave bit 4 set, while multiples of 8 leave nothing.
                        EXPECT_EQ((list[i].left | list[i].top | list[i].right | list[i].bottom) & 7, 0u)
                            << blit << " " << prof << " " << sex << " " << comp;
                    }
                }
            }
        }
    }
    // Lists are the components' own: most components of the three
    // textures own some.
    EXPECT_GT(lists, 250u);
    // Each counted list holds at least one rectangle, so a larger total proves that some list
    // holds several.
    EXPECT_GT(rects, lists);
}

TEST(ConstCostume, DefaultsNameExistingSets) {
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
        // Set numbers start at 1, so an output left at 0 fails the range checks.
        uint32_t body = 0, hat = 0;
        ConstCostumeGetDefault(p, &body, &hat);
        EXPECT_GE(body, 1u);
        EXPECT_LE(body, COSTUME_BODY_COUNT);
        EXPECT_GE(hat, 1u);
        EXPECT_LE(hat, COSTUME_HAT_COUNT);
        EXPECT_NE(ConstCostumeGetBody(body), nullptr);
        EXPECT_NE(ConstCostumeGetHat(hat), nullptr);
        seen.insert({body, hat});
    }
    // Guards against a table that gives every profession the same pair.
    EXPECT_GT(seen.size(), 1u);
}

TEST(ConstLookupDeathTest, BoundsAreFatal) {
    // Must stay in scope for the whole test, as its destructor restores the style.
    FastDeathTests fast;
    EXPECT_DEATH(ConstGuildGetService(GUILD_SERVICES), "service < GUILD_SERVICES");
    // The second argument is a regular expression matched against the error output, so parentheses
    // and bars in the quoted condition are escaped.
    EXPECT_DEATH(ConstCompositeGetComponentType(COMPOSITE_COMPONENT_TYPES), "type < arrsize\\(s_components\\)");
    uint32_t a, b;
    EXPECT_DEATH(ConstCompositeGetDims(MODEL_NUM_TEX_BLITIDS, &a, &b), "blitId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ConstCompositeGetFormat(MODEL_NUM_TEX_BLITIDS), "blitId < MODEL_NUM_TEX_BLITIDS");
    // Each of these three calls has just one index out of range, so the message shows which check
    // stopped it.
    EXPECT_DEATH(ConstCompositeGetComponents(CHAR_PROFESSIONS, 0, 0, 0, &a), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCompositeGetComponents(0, CHAR_APPEARANCE_SEXES, 0, 0, &a), "sex < CHAR_APPEARANCE_SEXES");
    EXPECT_DEATH(ConstCompositeGetComponents(0, 0, 0, COMPOSITE_COMPONENTS, &a), "component < COMPOSITE_COMPONENTS");
    EXPECT_DEATH(ConstCostumeGetDefault(CHAR_PROFESSIONS, &a, &b), "index < std::size\\(s_costumeDefaultRows\\)");
    uint8_t mixed[5];
    EXPECT_DEATH(ConstColorMix(nullptr, 0, mixed), "records && count && mixed");
    // The two clock flags exclude each other, and asking for both is fatal whatever the time.
    EXPECT_DEATH(ConstTimeFormatClock(0, CONST_CLOCK_24_HOUR | CONST_CLOCK_AM_PM), "!showAmPm \\|\\| !use24");
}

}  // namespace
