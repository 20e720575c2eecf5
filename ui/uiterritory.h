// Territories for the interface: the district a travel to a map prefers,
// territory names, and the account features behind the unlock types.
#pragma once

#include <cstdint>

constexpr int32_t UI_TERRITORY_INTERNATIONAL = -2;
// Maps whose districts are chosen without the other territories.
constexpr uint32_t UI_REGION_TYPE_OWN_DISTRICTS = 19;
constexpr uint32_t UI_PREF_VALUE_DISTRICT_LANGUAGE = 3;
constexpr uint32_t UI_PREF_VALUE_DISTRICT_TERRITORY = 4;

// What the district rule reads; the default host is the program's modules.
struct UiTerritoryHost {
    uint32_t (*prefValue)(uint32_t pref);
    int32_t (*currentTerritory)();
    int32_t (*accountTerritory)();
    uint32_t (*districtLanguage)();
};
const UiTerritoryHost* UiTerritoryHostDefault();
// Null returns to the default host.
void UiTerritorySetHost(const UiTerritoryHost* host);
// The account's territory, as the host reads it.
int32_t UiTerritoryGetAccount();

void UiGetPreferredDistrict(uint32_t map, int32_t* territory, uint32_t* language);
uint32_t UiGetTerritoryNameTextId(int32_t territory);

// Unlock types 0..4.
constexpr uint32_t UI_UNLOCK_TYPES = 5;
uint32_t UiAccountFeatureGetNameTextId(uint32_t unlockType);
uint32_t UiAccountFeatureGetCount(uint32_t unlockType);
// 5 for a feature no unlock type stands for.
uint32_t UiAccountFeatureGetUnlockType(uint32_t feature);
