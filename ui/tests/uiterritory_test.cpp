/*
 * Checks which territory and language a travel ends up with, the text ids of territory names, and
 * how account features map to unlock types. The district rules ask a host for preferences and the
 * current state; here that host is a table of captureless functions reading one shared record,
 * which each case fills before the call. The fixture resets the record and installs the host
 * before a test and takes it out afterwards. Feature counts come instead from a property context
 * that their test creates, makes current and destroys itself. Bad arguments are expected to end
 * the process.
 */
#include "ui/uiterritory.h"

#include <gtest/gtest.h>

#include <string>

#include "account/cli/acctcli.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "const/constprog.h"

#include "ui/tests/uitestdeath.h"

namespace {

struct Seen {
    uint32_t prefTerritory = 7, prefLanguage = 18;
    int32_t current = 0, account = 0;
    uint32_t district = 0;
};
// Shared at file level because the host's functions capture nothing and so have no other way to
// reach a case's values.
Seen s_seen;

const UiTerritoryHost s_territoryHost = {
    [](uint32_t pref) {
        // Any other preference id gets a value that matches no expected result, so a lookup of the
        // wrong preference shows up as a failure.
        return pref == UI_PREF_VALUE_DISTRICT_TERRITORY ? s_seen.prefTerritory
               : pref == UI_PREF_VALUE_DISTRICT_LANGUAGE ? s_seen.prefLanguage
                                                         : 0xBAD;
    },
    [] { return s_seen.current; },
    [] { return s_seen.account; },
    [] { return s_seen.district; },
};

// The first map whose region type is (or is not) the one whose districts
// are chosen without other territories.
uint32_t MapWithRegion(bool own) {
    // Searching the map data avoids fixed map numbers, which would break when the data changes. If
    // nothing matches, the failure is recorded and 0 returned, so the test goes on but cannot
    // pass.
    for (uint32_t map = 0; map < MISSIONS; ++map) {
        if ((ConstMissionGetRegionType(ConstMissionGetClientData(map)) == UI_REGION_TYPE_OWN_DISTRICTS) == own)
            return map;
    }
    ADD_FAILURE() << "no such map";
    return 0;
}

class UiTerritoryTest : public testing::Test {
protected:
    void SetUp() override {
        s_seen = Seen{};
        UiTerritorySetHost(&s_territoryHost);
    }
    void TearDown() override { UiTerritorySetHost(nullptr); }
};

TEST_F(UiTerritoryTest, PreferredDistrictOfATravel) {
    const uint32_t plain = MapWithRegion(false), own = MapWithRegion(true);
    const uint32_t INTL = (uint32_t)UI_TERRITORY_INTERNATIONAL;
    struct Case {
        const char* what;
        uint32_t map, prefTerritory, prefLanguage;
        int32_t current, account;
        uint32_t district;
        int32_t territory;
        uint32_t language;
    } cases[] = {
        {"the last district", plain, 2, 3, 0, 0, 0, 2, 3},
        {"territory 2 offers 10", plain, 2, 10, 0, 0, 0, 2, 10},
        {"not offered: the district's language", plain, 2, 6, 0, 0, 9, 2, 9},
        {"neither offered", plain, 2, 6, 0, 0, 6, 2, 0},
        {"past 10: the district's language", plain, 2, 18, 0, 0, 5, 2, 5},
        {"both past 10", plain, 2, 11, 0, 0, 17, 2, 0},
        {"territory 0 offers English only", plain, 0, 3, 0, 0, 3, 0, 0},
        {"international stays", plain, INTL, 0, 1, 1, 0, -2, 0},
        {"9 falls back to the current", plain, 9, 4, 1, 2, 4, 1, 0},
        {"7 to the current", plain, 7, 4, 2, 0, 0, 2, 4},
        {"the current 7 too: the account's", plain, 7, 4, 7, 2, 0, 2, 4},
        {"own districts: international", own, 2, 3, 0, 2, 0, -2, 0},
        {"own districts, account 5 keeps", own, 5, 0, 0, 5, 0, 5, 0},
        {"own districts, account 6 keeps", own, 2, 4, 0, 6, 0, 2, 4},
        {"own districts, no account keeps", own, 2, 4, 0, -1, 0, 2, 4},
    };
    for (const Case& c : cases) {
        // The values are assigned by position, so their order must stay that of the members of
        // Seen.
        s_seen = {c.prefTerritory, c.prefLanguage, c.current, c.account, c.district};
        // No case expects 99, so an output the call forgot to write is noticed.
        int32_t territory = 99;
        uint32_t language = 99;
        UiGetPreferredDistrict(c.map, &territory, &language);
        EXPECT_EQ(territory, c.territory) << c.what;
        EXPECT_EQ(language, c.language) << c.what;
    }
}

TEST_F(UiTerritoryTest, TerritoryNames) {
    // Territories 5 and 6 share one text. Numbers outside the known set, among them 7 and -1, get
    // the common fallback 100298.
    const std::pair<int32_t, uint32_t> names[] = {{0, 2576}, {1, 2580},  {2, 2578},     {3, 2581},
                                                  {4, 2579}, {5, 2577},  {6, 2577},     {-2, 2575},
                                                  {7, 100298}, {-1, 100298}, {-3, 100298}};
    for (const auto& [territory, text] : names)
        EXPECT_EQ(UiGetTerritoryNameTextId(territory), text) << territory;
}

TEST_F(UiTerritoryTest, AccountFeaturesOfTheUnlockTypes) {
    AcctContextRegister();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // Free counts: total - used.
    const std::pair<uint32_t, uint32_t> free[] = {{5, 1}, {36, 2}, {4, 3}, {2, 4}, {3, 5}, {44, 10}, {45, 20}};
    // One use is recorded against count + 1, so the free number is count and a result that ignored
    // the used part would be one too high.
    for (const auto& [feature, count] : free)
        AccountCliSetFeature(feature, count + 1, 1);
    const uint32_t features[UI_UNLOCK_TYPES] = {5, 36, 4, 2, 3};
    // The last two types add a second feature: type 3 has 4 from feature 2 and 10 from feature 44,
    // type 4 has 5 from feature 3 and 20 from feature 45.
    const uint32_t counts[UI_UNLOCK_TYPES] = {1, 2, 3, 14, 25};
    for (uint32_t type = 0; type < UI_UNLOCK_TYPES; ++type) {
        EXPECT_EQ(UiAccountFeatureGetNameTextId(type), ConstAccountGetFeatureText(features[type])) << type;
        EXPECT_EQ(UiAccountFeatureGetCount(type), counts[type]) << type;
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    // The reverse mapping needs no context. Features 44 and 45 lead to the same types as 2 and 3,
    // and 5, one past the last type, answers for features that unlock nothing here.
    const std::pair<uint32_t, uint32_t> types[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2},
                                                   {5, 0}, {36, 1}, {0, 5}, {1, 5},  {131, 5}};
    for (const auto& [feature, type] : types)
        EXPECT_EQ(UiAccountFeatureGetUnlockType(feature), type) << feature;
}

TEST_F(UiTerritoryTest, TheProgramsOwnBadCallsAreFatal) {
    UiFastDeathTests fast;
    // Left unset on purpose: the calls below must die before either is used.
    int32_t territory;
    uint32_t language;
    EXPECT_DEATH(UiGetPreferredDistrict(MISSIONS, &territory, &language), "MISSIONS != mission");
    EXPECT_DEATH(UiGetPreferredDistrict(1, nullptr, &language), "preferredTerritory");
    EXPECT_DEATH(UiGetPreferredDistrict(1, &territory, nullptr), "preferredLanguage");
    EXPECT_DEATH(UiAccountFeatureGetNameTextId(5), "No valid case for switch variable");
    EXPECT_DEATH(UiAccountFeatureGetCount(5), "No valid case for switch variable");
}

}  // namespace
