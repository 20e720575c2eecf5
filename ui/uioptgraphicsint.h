// What the graphics page and its advanced frame share: the device metrics
// and preferences they edit beside those the start already names.
#pragma once

#include <cstdint>

#include "ui/uiint.h"
#include "ui/uistartservices.h"

constexpr uint32_t UI_OPTGR_METRIC_DIALOG_BOX = 2;
// Texture filtering is the back end's metric 14, as the start sets it.
constexpr uint32_t UI_OPTGR_METRIC_FILTERING = UI_METRIC_TEX_FILTER;
// The device's capability bit for a full-screen gamma ramp (metric 19).
constexpr uint32_t UI_OPTGR_CAP_GAMMA = 0x20;

constexpr uint32_t UI_PREF_ENUM_REFLECTIONS = 2;
constexpr uint32_t UI_PREF_ENUM_SHADOWS = 4;
constexpr uint32_t UI_PREF_ENUM_TERRAIN = 5;
constexpr uint32_t UI_PREF_VALUE_TEXTURE_LOD = 22;
constexpr uint32_t UI_PREF_FLAG_POST_PROCESS = 44;
constexpr uint32_t UI_PREF_FLAG_PLAYER_RESOLUTION = 82;
constexpr uint32_t UI_PREF_FLAG_NO_LOD = 84;

constexpr uint32_t UI_OPTGR_TEXT_COUNTDOWN = 1416;
// The advanced frame tells the page a setting changed.
constexpr uint32_t UI_OPTADV_NOTIFY_CHANGED = 6;

bool UiOptGraphicsMultisampleEnabled();
