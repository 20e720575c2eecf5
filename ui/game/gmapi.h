// Small functions of the game interface that other screens call without
// depending on the game view: how long a text takes to read, the name of an
// item type, the camera's tunables, a skill's description for the account
// screens and the value mappings of the skill list's preferences.
#pragma once

#include <cstdint>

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
