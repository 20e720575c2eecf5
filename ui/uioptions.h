// The options window: a paged control of the general, graphics, sound, keys
// and customize pages under a heading with the build. Every change a page
// makes goes to the preference store at once; there is no apply or cancel.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Styles its creator gives: out of game (no keys and customize pages, its
// own placement) and open on the customize page.
constexpr uint32_t UI_OPTIONS_STYLE_OUT_OF_GAME = 0x1000;
constexpr uint32_t UI_OPTIONS_STYLE_CUSTOMIZE = 0x2000;

constexpr int32_t UI_OPTIONS_CHILD_HEADER = 0;
constexpr int32_t UI_OPTIONS_CHILD_PAGES = 1;

enum UiOptionsPage : int32_t {
    UI_OPTIONS_PAGE_GENERAL = 0,
    UI_OPTIONS_PAGE_GRAPHICS = 1,
    UI_OPTIONS_PAGE_SOUND = 2,
    UI_OPTIONS_PAGE_KEYS = 3,
    UI_OPTIONS_PAGE_CUSTOMIZE = 4,
    UI_OPTIONS_PAGES = 5,
};

// Broadcast with 1 while the customize page shows, else 0.
constexpr uint32_t UI_MSG_OPTIONS_CUSTOMIZE_SHOWN = 0x10000175;
// Broadcast after the chat filter changed; first: const uint32_t* level.
constexpr uint32_t UI_MSG_CHAT_FILTER_CHANGED = 0x1000013D;

// The window's placement in game and out of game.
constexpr uint32_t UI_PREF_WINDOW_OPTIONS = 69;
constexpr uint32_t UI_PREF_WINDOW_OPTIONS_OUT_OF_GAME = 70;

constexpr uint32_t UI_TEXT_OPTIONS_TITLE = 1345;

int32_t UiOptionsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The page the player chose last in this run (tests put it back).
int32_t UiOptionsGetRememberedPage();
void UiOptionsSetRememberedPage(int32_t page);

// The general page and its controls' child codes.
int32_t UiOptGeneralProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

constexpr int32_t UI_OPTGEN_CHILD_CLOCK_LIST = 4;
constexpr int32_t UI_OPTGEN_CHILD_RATINGS = 9;
constexpr int32_t UI_OPTGEN_CHILD_HEADER = 29;
constexpr int32_t UI_OPTGEN_CHILD_FILTER_LIST = 32;
constexpr int32_t UI_OPTGEN_CHILD_FLOATER_SLIDER = 33;
constexpr int32_t UI_OPTGEN_CHILD_FOV_SLIDER = 34;
constexpr int32_t UI_OPTGEN_CHILD_ROTATE_SLIDER = 35;

constexpr uint32_t UI_PREF_VALUE_FLOATER_SCALE = 7;
constexpr uint32_t UI_PREF_VALUE_CAMERA_FOV = 36;
constexpr uint32_t UI_PREF_VALUE_CAMERA_ROTATION = 37;
constexpr uint32_t UI_PREF_VALUE_CLOCK_MODE = 40;

// The sound page and its controls' child codes.
int32_t UiOptSoundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

constexpr int32_t UI_OPTSND_CHILD_MASTER = 2;
constexpr int32_t UI_OPTSND_CHILD_FOCUS = 13;
constexpr int32_t UI_OPTSND_CHILD_QUALITY = 17;
constexpr int32_t UI_OPTSND_CHILD_STEREO = 18;
constexpr int32_t UI_OPTSND_CHILD_HARDWARE_3D = 20;
constexpr int32_t UI_OPTSND_CHILD_EAX = 21;
constexpr int32_t UI_OPTSND_CHILD_RESET = 22;

constexpr uint32_t UI_PREF_VALUE_SOUND_QUALITY = 19;
constexpr uint32_t UI_PREF_VALUE_VOL_BACKGROUND = 24;
constexpr uint32_t UI_PREF_VALUE_VOL_DIALOG = 25;
constexpr uint32_t UI_PREF_VALUE_VOL_EFFECT = 26;
constexpr uint32_t UI_PREF_VALUE_VOL_MUSIC = 27;
constexpr uint32_t UI_PREF_VALUE_VOL_UI = 28;
constexpr uint32_t UI_PREF_VALUE_VOL_MASTER = 39;
constexpr uint32_t UI_PREF_FLAG_SOUND_EAX = 54;
constexpr uint32_t UI_PREF_FLAG_SOUND_GLOBAL_FOCUS = 55;
constexpr uint32_t UI_PREF_FLAG_SOUND_HARDWARE_3D = 56;
constexpr uint32_t UI_PREF_FLAG_SOUND_STEREO = 78;
