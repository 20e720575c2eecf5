// The preferred district of a travel, territory names and the account
// features of the unlock types.
#include "ui/uiterritory.h"

#include "account/cli/acctcli.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "const/constterritory.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gmrules.h"
#include "pref/prapi.h"

namespace {

// Languages the district rules know.
constexpr uint32_t DISTRICT_LANGUAGES = 11;
// Valid territories run from 0 to 6. Comparisons against this bound are signed, so a stored
// 0xFFFFFFFE casts to -2, the international district, and is kept as a choice, while 7 or more
// counts as no choice.
constexpr int32_t TERRITORIES = 7;

const UiTerritoryHost s_default = {
    [](uint32_t pref) { return PrefGetValue(pref); },
    [] { return (int32_t)GcGetCurrentTerritory(); },
    [] { return (int32_t)GcGetAccountTerritory(); },
    [] { return MissionCliGetDistrictLanguage(); },
};
const UiTerritoryHost* s_host = nullptr;

const UiTerritoryHost& Host() {
    return s_host ? *s_host : s_default;
}

bool Offered(int32_t territory, uint32_t language) {
    uint32_t count = 0;
    const uint32_t* languages = GmTerritoryGetLanguages(territory, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (languages[i] == language)
            return true;
    }
    return false;
}

// Indexed by unlock type, and the switch in UiAccountFeatureGetUnlockType must stay its inverse:
// type 2 gives feature 4 here, and feature 4 gives type 2 there.
const uint32_t s_unlockFeature[UI_UNLOCK_TYPES] = {5, 36, 4, 2, 3};

}  // namespace

const UiTerritoryHost* UiTerritoryHostDefault() {
    return &s_default;
}

// Only the pointer is kept, so a host passed here must outlive its use.
void UiTerritorySetHost(const UiTerritoryHost* host) {
    s_host = host;
}

int32_t UiTerritoryGetAccount() {
    return Host().accountTerritory();
}

void UiGetPreferredDistrict(uint32_t map, int32_t* territory, uint32_t* language) {
    ASSERTMSG(map != MISSIONS, "MISSIONS != mission");
    ASSERTMSG(territory, "preferredTerritory");
    ASSERTMSG(language, "preferredLanguage");
    const UiTerritoryHost& host = Host();
    int32_t t = (int32_t)host.prefValue(UI_PREF_VALUE_DISTRICT_TERRITORY);
    uint32_t l = host.prefValue(UI_PREF_VALUE_DISTRICT_LANGUAGE);
    // An unset territory falls back to the current one, then to the account's. This must be
    // settled before the language, which is checked against the chosen territory's list.
    if (t >= TERRITORIES) {
        t = host.currentTerritory();
        if (t >= TERRITORIES)
            t = host.accountTerritory();
    }
    // A language in range is still dropped when the territory does not offer it. The host's
    // district language gets the same test, and 0 is the last resort.
    if (l >= DISTRICT_LANGUAGES || !Offered(t, l)) {
        l = host.districtLanguage();
        if (l >= DISTRICT_LANGUAGES || !Offered(t, l))
            l = 0;
    }
    const int32_t account = host.accountTerritory();
    // On these maps an account territory of 0 to 4 overrides the preferences. The unsigned cast
    // rejects negative values along with 7 and above. Account 2 therefore gets -2 whatever was
    // stored, with the language remapped for that territory, while account 5 keeps the result from
    // above.
    if (ConstMissionGetRegionType(ConstMissionGetClientData(map)) == UI_REGION_TYPE_OWN_DISTRICTS &&
        (uint32_t)account < (uint32_t)TERRITORIES && account != 5 && account != 6) {
        t = UI_TERRITORY_INTERNATIONAL;
        l = GmTerritoryGetLanguage(t, l);
    }
    *territory = t;
    *language = l;
}

uint32_t UiGetTerritoryNameTextId(int32_t territory) {
    return ConstTerritoryGetNameText(territory);
}

uint32_t UiAccountFeatureGetNameTextId(uint32_t unlockType) {
    ASSERTMSG(unlockType < UI_UNLOCK_TYPES, "No valid case for switch variable '\"\"'");
    return ConstAccountGetFeatureText(s_unlockFeature[unlockType]);
}

uint32_t UiAccountFeatureGetCount(uint32_t unlockType) {
    ASSERTMSG(unlockType < UI_UNLOCK_TYPES, "No valid case for switch variable '\"\"'");
    // Types 3 and 4 are each backed by two features, so their free counts add up: two free of
    // feature 2 and one of feature 44 give 3 for type 3.
    uint32_t count = AcctCliGetFreeCount(s_unlockFeature[unlockType]);
    if (unlockType == 3)
        count += AcctCliGetFreeCount(44);
    else if (unlockType == 4)
        count += AcctCliGetFreeCount(45);
    return count;
}

// The result for an unknown feature equals UI_UNLOCK_TYPES, which fails the asserts of the two
// functions above, so callers must test for it first.
uint32_t UiAccountFeatureGetUnlockType(uint32_t feature) {
    switch (feature) {
        case 2:
        case 44: return 3;
        case 3:
        case 45: return 4;
        case 4: return 2;
        case 5: return 0;
        case 36: return 1;
        default: return UI_UNLOCK_TYPES;
    }
}
