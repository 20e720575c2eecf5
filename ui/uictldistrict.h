// The district selector: a drop-down showing the district of a map and the
// districts the player may switch to. Outside the game it reports the choice
// to its parent; inside the game (style 0x2000) it asks for confirmation
// and broadcasts a travel request. Districts of other territories are
// chosen in the selection dialog it opens.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frapi.h"

struct UiDistrict {
    uint32_t mission;   // UI_DISTRICT_NO_MISSION: none
    int32_t territory;  // 0..6, -2 international; UI_DISTRICT_NO_TERRITORY: none
    uint32_t language;  // UI_DISTRICT_NO_LANGUAGE: none
    uint32_t instance;  // 0 any, UI_DISTRICT_NO_INSTANCE none
};
constexpr uint32_t UI_DISTRICT_NO_MISSION = 877;
constexpr int32_t UI_DISTRICT_NO_TERRITORY = 7;
constexpr uint32_t UI_DISTRICT_NO_LANGUAGE = 18;
constexpr uint32_t UI_DISTRICT_NO_INSTANCE = 0xFFFFFFFF;
constexpr uint32_t UI_DISTRICT_REGIONS = 6;

// Item data: territory (signed byte) in bits 24-31, language 16-23, kind
// 12-15, district number 0-11. Numbers above 4,095 have no item.
enum UiDistrictKind : uint32_t {
    UI_DISTRICT_KIND_PLAIN = 0,   // a territory and language, no number
    UI_DISTRICT_KIND_CHOOSE = 1,  // the same, chosen further in the dialog
    UI_DISTRICT_KIND_DIALOG = 2,  // opens the selection dialog
    UI_DISTRICT_KIND_NUMBER = 3,  // a numbered district
};
constexpr uint32_t UI_DISTRICT_NUMBER_MAX = 0xFFF;
constexpr uint32_t UI_DISTRICT_ITEM_DIALOG = 0x07122000;
constexpr uint32_t UiDistrictItem(int32_t territory, uint32_t language, uint32_t kind, uint32_t number) {
    return ((uint32_t)(uint8_t)(int8_t)territory << 24) | ((language & 0xFF) << 16) | ((kind & 0xF) << 12) |
           (number & UI_DISTRICT_NUMBER_MAX);
}
inline int32_t UiDistrictItemTerritory(uint32_t data) {
    return (int8_t)(data >> 24);
}
inline uint32_t UiDistrictItemLanguage(uint32_t data) {
    return (data >> 16) & 0xFF;
}
inline uint32_t UiDistrictItemKind(uint32_t data) {
    return (data >> 12) & 0xF;
}
inline uint32_t UiDistrictItemNumber(uint32_t data) {
    return data & UI_DISTRICT_NUMBER_MAX;
}

// Messages, notifications and broadcasts.
constexpr uint32_t UI_DISTRICT_MSG_SET = 70;         // first: const UiDistrict*
constexpr uint32_t UI_DISTRICT_NOTIFY_CHOSEN = 6;    // param: const UiDistrict*
constexpr uint32_t UI_MSG_TRAVEL_DISTRICT = 0x1000017A;  // first: const UiDistrict*
// The ends of a travel attempt: the map changed, travel cancelled, and the
// party's answer (first word 0: not travelling with the party).
constexpr uint32_t UI_MSG_DISTRICT_TRAVEL_DONE = 0x10000117;
constexpr uint32_t UI_MSG_DISTRICT_TRAVEL_CANCELLED = 0x10000171;
constexpr uint32_t UI_MSG_DISTRICT_PARTY_TRAVEL = 0x1000012E;
constexpr uint32_t UI_DISTRICT_STYLE_FULL_WIDTH = 0x1000;
constexpr uint32_t UI_DISTRICT_STYLE_IN_GAME = 0x2000;
constexpr int32_t UI_DISTRICT_CHILD_LIST = 0;
constexpr int32_t UI_DISTRICT_CHILD_DIALOG = 1;
constexpr int32_t UI_DISTRICT_CHILD_CONFIRM = 2;
constexpr uint32_t UI_DISTRICT_TEXT_CONFIRM = 1144;
constexpr uint32_t UI_DISTRICT_CONFIRM_STYLES = 0x254000;

// The dialog's messages and notifications (to its own frame and so to the
// selector): 70 initialise (first: const UiDistrict*); 70 chosen, 71
// cancelled, 72 selection changed (param: const UiDistrict*).
constexpr uint32_t UI_DISTRICT_DLG_MSG_INIT = 70;
constexpr uint32_t UI_DISTRICT_DLG_NOTIFY_CHOSEN = 70;
constexpr uint32_t UI_DISTRICT_DLG_NOTIFY_CANCELLED = 71;
constexpr uint32_t UI_DISTRICT_DLG_NOTIFY_CHANGED = 72;
constexpr int32_t UI_DISTRICT_DLG_CHILD_OK = 0;
constexpr int32_t UI_DISTRICT_DLG_CHILD_CANCEL = 1;
constexpr int32_t UI_DISTRICT_DLG_CHILD_NUMBER = 2;
constexpr int32_t UI_DISTRICT_DLG_CHILD_LANGUAGE = 3;
constexpr int32_t UI_DISTRICT_DLG_CHILD_REGION = 4;

// What the selector reads of the rest of the program.
struct UiDistrictHost {
    int32_t (*accountTerritory)();
    uint32_t (*interfaceLanguage)();
    uint32_t (*prefValue)(uint32_t pref);
    uint32_t (*regionType)(uint32_t mission);
    // The district the player is in: map, territory, district language and
    // number.
    void (*current)(UiDistrict* out);
};
const UiDistrictHost* UiDistrictHostDefault();
// Null returns to the default host.
void UiDistrictSetHost(const UiDistrictHost* host);
// The district the player is in, as the host says.
void UiDistrictGetCurrent(UiDistrict* out);

// Whether a player of the account territory may enter districts of t.
bool UiDistrictReachable(int32_t account, int32_t t);
// The region a territory shows under (UI_DISTRICT_REGIONS: none) and the
// district language a territory uses for the given one.
uint32_t UiDistrictRegionOf(int32_t territory);
uint32_t UiDistrictFixedLanguage(int32_t territory, uint32_t language);
// The district count the lists offer for a map, territory and language: the
// cache's when it holds a nonzero one (at most 4,095), else 1.
uint32_t UiDistrictCount(uint32_t mission, int32_t territory, uint32_t language);

// The selector's items, in order, for the owner's district and the one
// shown.
void UiDistrictBuildItems(const UiDistrict& owner, const UiDistrict& shown, std::vector<uint32_t>* items);
// The coded text of an item.
const char16_t* UiDistrictItemText(uint32_t data);

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
