/*
 * Small services for other screens: camera settings handed on to the view's services, a text's
 * reading time, item type names, skill descriptions, preference mappings and a mission's display
 * type. Most of them work from constant tables or pass straight through and keep nothing. The
 * mission display type also depends on the tables last given to GmApiSetMissionTables, and treats
 * absent ones as empty.
 */
#include "ui/game/gmapi.h"

#include <iterator>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "const/constgame.h"
#include "ui/game/gmcamera.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmview.h"

namespace {

constexpr float READ_BASE_SECONDS = 1.0f;
constexpr float READ_SECONDS_PER_CHAR = 0.075f;

constexpr uint32_t ITEM_FLAG_ANY_TYPE = 0x4000000;
constexpr uint32_t ITEM_FLAG_A = 0x10000;
constexpr uint32_t ITEM_FLAG_B = 0x100000;
constexpr uint32_t ANY_TYPE_TEXT = 39906;

// {item type, text with flag A, text with flag B}.
struct ItemTypeTexts {
    uint32_t type, a, b;
};
const ItemTypeTexts ITEM_TYPE_TEXTS[] = {
    {0, 53717, 8629},     {4, 53717, 8629},     {7, 53717, 8629},     {13, 53717, 8629},
    {16, 53717, 8629},    {19, 53717, 8629},    {2, 8624, 8636},      {5, 8625, 8637},
    {15, 8626, 8638},     {26, 8627, 8639},     {27, 8628, 8640},     {32, 21694, 21697},
    {35, 39535, 39539},   {36, 39536, 39540},
    // Flag A does not name these.
    {12, GM_API_NO_TEXT, 39659}, {22, GM_API_NO_TEXT, 39660}, {24, GM_API_NO_TEXT, 39661},
};
// The common types are named even without either flag.
constexpr uint32_t COMMON_TEXT = 8629;

// Each value and each stored number occurs once per table, so a mapping can be read both ways. In
// SORT value 3 is stored as 7 and values 4 to 7 move down by one.
const GmApiPrefDefault RARITY[] = {{2, 2}, {0, 0}, {1, 1}};
const GmApiPrefDefault SORT[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
const GmApiPrefDefault VIEW_MODE[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr uint32_t PREF_RARITY = 16, PREF_SORT = 17, PREF_VIEW_MODE = 18;

// The mission shown as won once its three stages are, in either mode.
constexpr uint32_t MISSION_STAGED = 38;
constexpr uint32_t STAGED_WORD = 3;
// Bits 20 to 22 of the word, one for each stage.
constexpr uint32_t STAGED_BITS = 0x700000;
constexpr uint32_t STAGED_DISPLAY_WON = 5;
// Row kinds of missions that have a hard mode.
constexpr uint32_t KIND_HARD_A = 4, KIND_HARD_B = 5;

// Points at the caller's struct, which has to outlive its use here.
const GmMissionTables* s_missionTables = nullptr;

// Taking a pointer to member lets one test cover an unset struct and an unset procedure. The
// procedure may still return null, which the callers check.
const CBitArray* MissionTable(const CBitArray* (*GmMissionTables::*which)()) {
    return s_missionTables && s_missionTables->*which ? (s_missionTables->*which)() : nullptr;
}

// A stage word of a table, 0 for a table too short to hold it.
uint32_t StagedWord(const CBitArray* table) {
    return table && table->Count() > STAGED_WORD ? (*table)[STAGED_WORD] : 0;
}

}  // namespace

void GmApiSetCameraFov(float degrees) {
    // With no service installed the value is dropped, not kept for later.
    if (const auto set = GmViewGetServices().camSetFov)
        set(degrees);
}

void GmApiSetCameraRotationSpeed(float speed) {
    if (const auto set = GmViewGetServices().camSetRotationSpeed)
        set(speed);
}

Coord3f GmApiGetCamEye(const Coord3f& target, float yaw, Coord3f* targetOut) {
    return GmCamGetEyeForYaw(target, yaw, targetOut);
}

// Twenty characters give 1 + 20 * 0.075 = 2.5 seconds, and an empty text still gets one second.
float GmApiGetTextReadTime(const char16_t* text) {
    ASSERTMSG(text, "text");
    return READ_BASE_SECONDS + READ_SECONDS_PER_CHAR * (float)StrLen(text);
}

// The any-type flag wins over the item type. Flag A is then tried before flag B: type 12 with both
// flags has no A text and falls to B's 39659. With neither flag, type 0 gives 8629 and type 2
// gives GM_API_NO_TEXT.
uint32_t GmApiGetItemTypeText(uint32_t itemType, uint32_t flags) {
    if (flags & ITEM_FLAG_ANY_TYPE)
        return ANY_TYPE_TEXT;
    for (const ItemTypeTexts& row : ITEM_TYPE_TEXTS) {
        if (row.type != itemType)
            continue;
        if ((flags & ITEM_FLAG_A) && row.a != GM_API_NO_TEXT)
            return row.a;
        if (flags & ITEM_FLAG_B)
            return row.b;
        return row.b == COMMON_TEXT ? COMMON_TEXT : GM_API_NO_TEXT;
    }
    return GM_API_NO_TEXT;
}

const char16_t* GmApiGetSkillDescription(uint32_t skill, bool concise) {
    return GmSkillFormatDescription(skill, 0, GmSkillDescriptionMaxRank(skill), concise);
}

void GmApiGetPrefDefaults(uint32_t valuePref, const GmApiPrefDefault** tableOut, uint32_t* countOut) {
    ASSERT(tableOut && countOut);
    *tableOut = nullptr;
    *countOut = 0;
    switch (valuePref) {
        case PREF_RARITY:
            *tableOut = RARITY;
            *countOut = (uint32_t)std::size(RARITY);
            break;
        case PREF_SORT:
            *tableOut = SORT;
            *countOut = (uint32_t)std::size(SORT);
            break;
        case PREF_VIEW_MODE:
            *tableOut = VIEW_MODE;
            *countOut = (uint32_t)std::size(VIEW_MODE);
            break;
        default: break;
    }
}

void GmApiSetMissionTables(const GmMissionTables* tables) {
    s_missionTables = tables;
}

uint32_t GmMissionGetDisplayType(uint32_t mission) {
    const uint32_t* row = ConstMissionGetClientData(mission);
    if (mission == MISSION_STAGED) {
        // The stages are merged over both modes, so two done in normal mode and the third in hard
        // mode count as won.
        const uint32_t stages =
            StagedWord(MissionTable(&GmMissionTables::hardDone)) | StagedWord(MissionTable(&GmMissionTables::done));
        return (stages & STAGED_BITS) == STAGED_BITS ? STAGED_DISPLAY_WON : GM_MISSION_DISPLAY_LOCKED;
    }
    const uint32_t kind = ConstMissionGetCategory(row), bit = ConstMissionGetUnlockBit(row);
    if ((kind == KIND_HARD_A || kind == KIND_HARD_B) && (ConstMissionGetFlags(row) & MISSION_FLAG_UNLOCK_GATED) &&
        bit != MISSION_UNLOCK_NONE) {
        // An unset hardState reads as 0 and an unset unlock table as nothing unlocked, so a gated
        // mission then shows as locked. A non-zero state skips the unlock test.
        const uint32_t hard = s_missionTables && s_missionTables->hardState ? s_missionTables->hardState(mission) : 0;
        const CBitArray* unlocks = MissionTable(&GmMissionTables::mapUnlocks);
        if (hard == 0 && !(unlocks && BitArrayTest(unlocks, bit)))
            return GM_MISSION_DISPLAY_LOCKED;
    }
    return ConstMissionGetRegionType(row);
}
