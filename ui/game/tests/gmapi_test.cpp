/*
 * Checks four lookups of the game API: reading time by text length, text ids for item types, the
 * stored values of preferences, and the type a mission is displayed with. The first three are
 * plain calls with known answers. The mission tests search the constant table for rows with the
 * traits they need instead of naming missions, and stand in for the player's progress with
 * s_tables, registered through GmApiSetMissionTables. Each mission case starts from empty tables,
 * so no bit carries over to the next.
 */
#include "ui/game/gmapi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "const/constgame.h"

namespace gmapitest {
namespace {

// The expected values fit one second plus 0.075 per UTF-16 unit: 40 units give 4.0 and three give
// 1.225. The accented letters count once each, though they take two bytes in UTF-8.
TEST(GmApiTest, ReadTimeGrowsWithLength) {
    EXPECT_FLOAT_EQ(GmApiGetTextReadTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmApiGetTextReadTime(std::u16string(40, u'a').c_str()), 4.0f);
    EXPECT_FLOAT_EQ(GmApiGetTextReadTime(u"\u00e9t\u00e9"), 1.225f);
    // The death test style is a flag of the whole process, so it is put back for the tests that
    // follow.
    std::string saved = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(GmApiGetTextReadTime(nullptr), "text");
    GTEST_FLAG_SET(death_test_style, saved);
}

TEST(GmApiTest, ItemTypeTexts) {
    struct Case {
        uint32_t type, flags, expected;
    };
    // The flags act together. For type 2, 0x100000 alone gives 8636, but with 0x10000 added the
    // result is 8624, as for 0x10000 alone; 0x4000000 overrides both and gives 39906. Type 12
    // differs: 0x10000 alone gives 100298, and only both bits give 39659.
    const Case cases[] = {
        {2, 0, 100298},           {2, 0x100000, 8636},     {2, 0x110000, 8624},  {2, 0x10000, 8624},
        {0, 0, 8629},             {19, 0, 8629},           {7, 0x10000, 53717},  {13, 0x100000, 8629},
        {36, 0x100000, 39540},    {32, 0x10000, 21694},    {12, 0x10000, 100298}, {12, 0x110000, 39659},
        {22, 0x100000, 39660},    {24, 0x100000, 39661},   {24, 0, 100298},      {3, 0x110000, 100298},
        {3, 0x4000000, 39906},    {2, 0x4110000, 39906},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmApiGetItemTypeText(c.type, c.flags), c.expected) << c.type << " " << std::hex << c.flags;
}

// The skill list's preferences store another value than they show for the
// sort methods; each mapping reads back what it stored.
TEST(GmApiTest, PrefMappingsRoundTrip) {
    // The first row that matches wins, and 0xFFFFFFFF means that no row did. The lambda below
    // searches the same table in the other direction.
    auto stored = [](uint32_t pref, uint32_t value) {
        const GmApiPrefDefault* table = nullptr;
        uint32_t count = 0;
        GmApiGetPrefDefaults(pref, &table, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].clientValue == value)
                return table[i].storedValue;
        return 0xFFFFFFFFu;
    };
    auto value = [](uint32_t pref, uint32_t storedValue) {
        const GmApiPrefDefault* table = nullptr;
        uint32_t count = 0;
        GmApiGetPrefDefaults(pref, &table, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].storedValue == storedValue)
                return table[i].clientValue;
        return 0xFFFFFFFFu;
    };
    // The value 3 occurs on both sides, stored as 7 and also the stored form of 4, so mixing up
    // the directions gives a wrong number here.
    EXPECT_EQ(stored(17, 3), 7u);
    EXPECT_EQ(value(17, 7), 3u);
    EXPECT_EQ(stored(17, 4), 3u);
    for (uint32_t pref : {16u, 17u, 18u}) {
        const GmApiPrefDefault* table = nullptr;
        uint32_t count = 0;
        GmApiGetPrefDefaults(pref, &table, &count);
        ASSERT_NE(table, nullptr);
        // Two rows with the same stored value would fail this, as the search back stops at the
        // first of them.
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(value(pref, stored(pref, table[i].clientValue)), table[i].clientValue) << pref;
    }
    // Both outputs start as rubbish, to show that an unknown preference writes null and 0 and does
    // not just leave them alone.
    const GmApiPrefDefault* table = reinterpret_cast<const GmApiPrefDefault*>(1);
    uint32_t count = 5;
    GmApiGetPrefDefaults(19, &table, &count);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0u);
}


// The player's tables as a test sets them.
struct Tables {
    CBitArray done{}, hardDone{}, unlocks{};
    uint32_t hardState = 0;
};
Tables s_tables;
// The lambdas look into s_tables on each call, so a test can assign new contents without
// registering again.
const GmMissionTables s_missionTables = {
    [] { return static_cast<const CBitArray*>(&s_tables.done); },
    [] { return static_cast<const CBitArray*>(&s_tables.hardDone); },
    [](uint32_t) { return s_tables.hardState; },
    [] { return static_cast<const CBitArray*>(&s_tables.unlocks); },
};

// A mission whose own type tells it from a locked one.
uint32_t FindMission(const std::function<bool(const uint32_t*)>& fits) {
    // Returns the first fitting row. Mission 38 has rules of its own, and a row whose own type is
    // already the locked one could not show whether the lock was applied.
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const uint32_t* row = ConstMissionGetClientData(m);
        if (m != 38 && ConstMissionGetRegionType(row) != GM_MISSION_DISPLAY_LOCKED && fits(row))
            return m;
    }
    // Marks the test as failed but lets it run on with mission 0; an ASSERT cannot be used in a
    // function that returns a value.
    ADD_FAILURE() << "no such mission";
    return 0;
}

bool HardKind(const uint32_t* row) {
    return ConstMissionGetCategory(row) == 4 || ConstMissionGetCategory(row) == 5;
}

// Both parts are needed: a row with the flag but no unlock bit, or with a bit but no flag, is not
// gated.
bool Gated(const uint32_t* row) {
    return (ConstMissionGetFlags(row) & MISSION_FLAG_UNLOCK_GATED) &&
           ConstMissionGetUnlockBit(row) != MISSION_UNLOCK_NONE;
}

class GmMissionDisplayTest : public testing::Test {
protected:
    void SetUp() override {
        s_tables = Tables{};
        GmApiSetMissionTables(&s_missionTables);
    }
    void TearDown() override { GmApiSetMissionTables(nullptr); }
};

// A locked mission shows as locked; anything else shows its row's type.
TEST_F(GmMissionDisplayTest, LockedMissionsAndTheRowsType) {
    // gated meets every condition for a lock, in either category, and gatedB makes sure that
    // category 5 is covered. The other three each miss one condition, so each shows that this
    // condition counts by itself.
    const uint32_t gated = FindMission([](const uint32_t* r) { return HardKind(r) && Gated(r); });
    const uint32_t gatedB = FindMission([](const uint32_t* r) { return ConstMissionGetCategory(r) == 5 && Gated(r); });
    const uint32_t plainKind = FindMission([](const uint32_t* r) { return !HardKind(r) && Gated(r); });
    const uint32_t noBit = FindMission([](const uint32_t* r) {
        return HardKind(r) && (ConstMissionGetFlags(r) & MISSION_FLAG_UNLOCK_GATED) &&
               ConstMissionGetUnlockBit(r) == MISSION_UNLOCK_NONE;
    });
    const uint32_t ungated = FindMission([](const uint32_t* r) {
        return HardKind(r) && !(ConstMissionGetFlags(r) & MISSION_FLAG_UNLOCK_GATED) &&
               ConstMissionGetUnlockBit(r) != MISSION_UNLOCK_NONE;
    });
    auto type = [](uint32_t m) { return ConstMissionGetRegionType(ConstMissionGetClientData(m)); };
    auto bit = [](uint32_t m) { return ConstMissionGetUnlockBit(ConstMissionGetClientData(m)); };
    const uint32_t LOCKED = GM_MISSION_DISPLAY_LOCKED;
    // Flipping the lowest bit with ^ 1 always gives a different index, 6 for 7 and 7 for 6, so the
    // unlock set there is never the mission's own.
    const struct Case {
        const char* what;
        uint32_t mission;
        uint32_t unlockBit;  // set in the unlock table; MISSION_UNLOCK_NONE: none
        uint32_t hardState;
        uint32_t expected;
    } cases[] = {
        {"gated, locked", gated, MISSION_UNLOCK_NONE, 0, LOCKED},
        {"kind 5, locked", gatedB, MISSION_UNLOCK_NONE, 0, LOCKED},
        {"another map's bit", gated, bit(gated) ^ 1, 0, LOCKED},
        {"its bit unlocked", gated, bit(gated), 0, type(gated)},
        {"played in hard mode", gated, MISSION_UNLOCK_NONE, 2, type(gated)},
        {"a kind without hard mode", plainKind, MISSION_UNLOCK_NONE, 0, type(plainKind)},
        {"no unlock bit", noBit, MISSION_UNLOCK_NONE, 0, type(noBit)},
        {"not gated", ungated, MISSION_UNLOCK_NONE, 0, type(ungated)},
    };
    for (const Case& c : cases) {
        s_tables = Tables{};
        if (c.unlockBit != MISSION_UNLOCK_NONE)
            BitArraySet(&s_tables.unlocks, c.unlockBit);
        // The fake gives this state for every mission. A value of 2 shows the row's type even with
        // no unlock bit set.
        s_tables.hardState = c.hardState;
        EXPECT_EQ(GmMissionGetDisplayType(c.mission), c.expected) << c.what;
    }
    // Without the player's tables every gated mission is locked.
    GmApiSetMissionTables(nullptr);
    // Missing tables lock only what is gated; the ungated mission still shows its row's type.
    EXPECT_EQ(GmMissionGetDisplayType(gated), LOCKED);
    EXPECT_EQ(GmMissionGetDisplayType(ungated), type(ungated));
}

// Mission 38 is won when its three stage bits are set, each in either the
// completed or the hard-mode completed table.
TEST_F(GmMissionDisplayTest, TheStagedMissionCountsItsStagesInEitherMode) {
    // The stages are bits 20 to 22 of word 3, which are bits 116 to 118 of the table. The two
    // tables are combined: 0x500000 and 0x200000 make 0x700000, all three, while 0x600000 in both
    // is still only two stages. A win displays as 5, anything less as 10.
    const struct Case {
        const char* what;
        uint32_t done, hardDone;  // the tables' word 3; 0: the table is shorter
        uint32_t expected;
    } cases[] = {
        {"all three, normal mode", 0x700000, 0, 5},
        {"all three, hard mode", 0, 0x700000, 5},
        {"split between the modes", 0x500000, 0x200000, 5},
        {"among other bits", 0xFFFFFFFF, 0, 5},
        {"two of three", 0x300000, 0, 10},
        {"two, the same in both", 0x600000, 0x600000, 10},
        {"none", 0, 0, 10},
    };
    for (const Case& c : cases) {
        s_tables = Tables{};
        if (c.done)
            BitArraySetBits(&s_tables.done, 96, 32, c.done);
        if (c.hardDone)
            BitArraySetBits(&s_tables.hardDone, 96, 32, c.hardDone);
        EXPECT_EQ(GmMissionGetDisplayType(38), c.expected) << c.what;
    }
    // Three words hold no stages, whatever they carry.
    s_tables = Tables{};
    // The same pattern one word lower lands on bits 84 to 86. The stage bits then lie past the end
    // of the table and have to count as not set.
    BitArraySetBits(&s_tables.done, 64, 32, 0x700000);
    EXPECT_EQ(GmMissionGetDisplayType(38), 10u);
}

TEST(GmMissionDisplayDeathTest, AMissionPastTheTableIsFatal) {
    // MISSIONS is the first index past the end. The parentheses are escaped because the expected
    // message is a regular expression.
    EXPECT_DEATH(GmMissionGetDisplayType(MISSIONS), "index < arrsize\\(s_missionClientData\\)");
}

}  // namespace
}  // namespace gmapitest
