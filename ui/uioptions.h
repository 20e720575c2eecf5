// The options window: a paged control of the general, graphics, sound, keys
// and customize pages under a heading with the build. Every change a page
// makes goes to the preference store at once; there is no apply or cancel.
#pragma once

#include <cstdint>
#include <vector>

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
constexpr int32_t UI_OPTGEN_CHILD_LANGUAGE_LIST = 30;
constexpr int32_t UI_OPTGEN_CHILD_AUDIO_LIST = 31;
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

// The graphics page, its advanced settings and the count-down dialog that
// undoes a full-screen change unless confirmed.
int32_t UiOptGraphicsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiOptAdvancedGraphicsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Create parameter: const DlgMsgCreate* with the coded text; the timer key is the
// seconds left.
int32_t UiDlgTimeoutProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

constexpr int32_t UI_OPTGR_CHILD_ADVANCED = 0;
constexpr int32_t UI_OPTGR_CHILD_TIMEOUT = 8;
constexpr int32_t UI_OPTGR_CHILD_ERROR = 9;
constexpr int32_t UI_OPTGR_CHILD_RESOLUTION = 11;
constexpr int32_t UI_OPTGR_CHILD_REFRESH = 12;
constexpr int32_t UI_OPTGR_CHILD_MULTISAMPLE = 13;
constexpr int32_t UI_OPTGR_CHILD_QUALITY = 14;
constexpr int32_t UI_OPTGR_CHILD_SCALE = 15;

constexpr int32_t UI_OPTADV_CHILD_FORCE_FILTERING = 8;
constexpr int32_t UI_OPTADV_CHILD_POST_PROCESS = 9;
constexpr int32_t UI_OPTADV_CHILD_VSYNC = 10;
constexpr int32_t UI_OPTADV_CHILD_PLAYER_RESOLUTION = 11;
constexpr int32_t UI_OPTADV_CHILD_NO_LOD = 12;
constexpr int32_t UI_OPTADV_CHILD_AUTO_DETECT = 14;
constexpr int32_t UI_OPTADV_CHILD_TERRAIN = 15;
constexpr int32_t UI_OPTADV_CHILD_REFLECTIONS = 16;
constexpr int32_t UI_OPTADV_CHILD_TEXTURE = 17;
constexpr int32_t UI_OPTADV_CHILD_SHADOWS = 18;
constexpr int32_t UI_OPTADV_CHILD_SHADER = 19;
constexpr int32_t UI_OPTADV_CHILD_FPS = 20;
constexpr int32_t UI_OPTADV_CHILD_GAMMA = 21;

constexpr uint32_t UI_OPTGR_TIMEOUT_SECONDS = 15;
// The advanced frame reads every setting again (after a preset).
constexpr uint32_t UI_OPTADV_MSG_REREAD = 70;

// A display mode the device reports, and an entry of the resolution list:
// the windowed choices first, then one full-screen entry per size with its
// refresh rates in the shared table.
struct UiDisplayMode {
    uint32_t width, height, colorBits, refresh;
};
struct UiResolution {
    uint32_t mode;    // 0 full screen, 2 windowed
    uint32_t choice;  // windowed: 0 framed, 1 the work area, 2 the monitor
    uint32_t width, height;
    uint32_t refreshFirst, refreshCount;
};
void UiOptGraphicsListResolutions(const UiDisplayMode* modes, uint32_t count, std::vector<UiResolution>* entries,
                                  std::vector<uint32_t>* refresh);

// The quality slider's presets (0 to 3) and the position the current
// settings show; a terrain quality outside 1 to 3 counts as the default.
void UiOptGraphicsApplyPreset(int32_t quality);
int32_t UiOptGraphicsQualityPosition();
uint32_t UiOptGraphicsTerrainQuality();

// The key page and its capture field (one key page at a time).
int32_t UiOptKeysProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiKeyEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The table the open key page edits (tests).
const uint32_t* UiOptKeysGetTable();

constexpr int32_t UI_OPTKEYS_CHILD_ACTIONS = 2;
constexpr int32_t UI_OPTKEYS_CHILD_BOUND = 5;
constexpr int32_t UI_OPTKEYS_CHILD_CAPTURE = 8;
constexpr int32_t UI_OPTKEYS_CHILD_ASSIGN = 9;
constexpr int32_t UI_OPTKEYS_CHILD_REMOVE = 10;
constexpr int32_t UI_OPTKEYS_CHILD_DEFAULTS = 11;
constexpr int32_t UI_OPTKEYS_CHILD_UNDO = 12;

// The capture field ignores this key (it can never be bound); the clear key
// empties a field that shows a key and is captured by an empty one.
constexpr uint32_t UI_KEY_UNBINDABLE = 116;
constexpr uint32_t UI_KEY_EDIT_CLEAR = 18;
// The field tells its parent the key captured, -1 when cleared.
constexpr uint32_t UI_KEY_EDIT_NOTIFY_CAPTURED = 12;
constexpr uint32_t UI_KEY_EDIT_MSG_CLEAR = 120;

// The music plug-in's status icon on the sound page; its status source
// (tests; null: the sound system's).
int32_t UiArtistryStatusProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
void UiArtistryStatusSetSource(int32_t (*status)());
constexpr int32_t UI_OPTSND_CHILD_ARTISTRY = 23;

// The customize page: a box per HUD window of the game view's table (windows
// the HUD always shows have none) and the buttons that bring back the default
// layout or the one at opening. The game view's placement handles are made
// through the maker the program installs (none: no handles).
int32_t UiOptCustomizeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The box list; create parameter the game view's table.
int32_t UiCustomizeListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
using UiCustomizeHandleMaker = FrameId (*)(FrameId parent, int32_t handleCode, int32_t windowCode,
                                           uint32_t windowPref);
void UiOptCustomizeSetHandleMaker(UiCustomizeHandleMaker make);
UiCustomizeHandleMaker UiOptCustomizeGetHandleMaker();

constexpr int32_t UI_OPTCUST_CHILD_DEFAULTS = 0;
constexpr int32_t UI_OPTCUST_CHILD_UNDO = 1;
constexpr int32_t UI_OPTCUST_CHILD_LIST = 5;
// Broadcast as the customize page closes; second: a word for answers.
constexpr uint32_t UI_MSG_CUSTOMIZE_CLOSED = 0x10000168;

// The game masters' 3D sound tuning dialog, one at a time: the fall-off
// and distance sliders go to the sound system (through the sink; null: the
// sound system's), the sound groups' attenuations are only kept.
int32_t UiDlgDevSoundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
void UiDlgDevSoundSetSink(void (*apply)(float rolloff, float minScale, float maxScale, float distance));
int32_t UiDlgDevSoundGetAttenuation(uint32_t group);
constexpr uint32_t UI_DEVSOUND_GROUPS = 23;
constexpr int32_t UI_DEVSOUND_CHILD_MIN = 1;
constexpr int32_t UI_DEVSOUND_CHILD_MAX = 4;
constexpr int32_t UI_DEVSOUND_CHILD_UNIT = 7;
constexpr int32_t UI_DEVSOUND_CHILD_ROLLOFF = 10;
// Group g's slider; its value text is the next child.
constexpr int32_t UiDevSoundGroupSlider(uint32_t group) {
    return 15 + 3 * (int32_t)group;
}
