// Small functions of the game interface that other screens call without
// depending on the game view: how long a text takes to read, the name of an
// item type, the camera's tunables, a skill's description for the account
// screens, the value mappings of the skill list's preferences and the
// display type of a mission.
#pragma once

#include <cstdint>

#include "base/rtl/bitarray.h"
#include "engine/frame/frrect.h"
#include "pref/prconst.h"

// "CameraFov", in degrees.
void GmApiSetCameraFov(float degrees);
// "CameraRotationSpeed" / 100.
void GmApiSetCameraRotationSpeed(float speed);
// The camera's eye for a yaw around a point (and the target it looks at).
Coord3f GmApiGetCamEye(const Coord3f& target, float yaw, Coord3f* targetOut);

// Seconds a text stays for the player to read it.
float GmApiGetTextReadTime(const char16_t* text);
// The coded text id naming an item type, GM_API_NO_TEXT when none.
constexpr uint32_t GM_API_NO_TEXT = 100298;
uint32_t GmApiGetItemTypeText(uint32_t itemType, uint32_t flags);
// A skill's description over its ranks (0..15 for a title skill, else
// 0..12), concise or full.
const char16_t* GmApiGetSkillDescription(uint32_t skill, bool concise);

// {value, stored value}: the preference store keeps the second for the
// first, and reads a stored value back the same way.
using GmApiPrefDefault = PrefValueMapping;
// Clears both outputs; fills them for the value preferences that have a
// mapping here (16, 17, 18). The program gives these to the store.
void GmApiGetPrefDefaults(uint32_t valuePref, const GmApiPrefDefault** tableOut, uint32_t* countOut);

// The player's mission tables a mission's display type depends on; a
// missing procedure or table reads as empty.
struct GmMissionTables {
    // Completed missions, and completed in hard mode.
    const CBitArray* (*done)();
    const CBitArray* (*hardDone)();
    // The mission's hard-mode state (0 to 3).
    uint32_t (*hardState)(uint32_t mission);
    // The maps the player has unlocked, by their rows' unlock bits.
    const CBitArray* (*mapUnlocks)();
};
void GmApiSetMissionTables(const GmMissionTables* tables);
// Display type 10: a mission the player cannot enter yet.
constexpr uint32_t GM_MISSION_DISPLAY_LOCKED = 10;
// How map labels and location tags show a mission (below MISSIONS): its
// row's display type, or GM_MISSION_DISPLAY_LOCKED while it is locked.
uint32_t GmMissionGetDisplayType(uint32_t mission);
