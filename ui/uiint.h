// The user interface's own shared pieces: the preferences, options and
// device metrics it reads, the device choice table, the frame-rate rule and
// the hooks of the context's companions.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/gr/gralias.h"

struct EventInfo;
struct UiLanguageHost;

// Preferences by their rows.
constexpr uint32_t UI_PREF_ENUM_MULTISAMPLE = 1;
constexpr uint32_t UI_PREF_ENUM_SHADER_QUALITY = 3;
constexpr uint32_t UI_PREF_ENUM_UI_SCALE = 6;
constexpr uint32_t UI_PREF_ENUM_FPS_LIMIT = 7;
constexpr uint32_t UI_PREF_FLAG_WINDOWED = 46;
constexpr uint32_t UI_PREF_FLAG_VSYNC = 65;
constexpr uint32_t UI_PREF_FLAG_WARN_URL_GENERIC = 67;
constexpr uint32_t UI_PREF_FLAG_WARN_URL_WIKI = 68;
constexpr uint32_t UI_PREF_FLAG_WINDOWED_FULLSCREEN = 83;
constexpr uint32_t UI_PREF_VALUE_GAMMA = 8;
constexpr uint32_t UI_PREF_VALUE_LAST_DEVICE = 12;
constexpr uint32_t UI_PREF_VALUE_REFRESH = 13;
constexpr uint32_t UI_PREF_VALUE_SCREEN_X = 14;
constexpr uint32_t UI_PREF_VALUE_SCREEN_Y = 15;
constexpr uint32_t UI_PREF_VALUE_TEX_FILTER = 23;
constexpr uint32_t UI_PREF_VALUE_WINDOW_POS_X = 30;
constexpr uint32_t UI_PREF_VALUE_WINDOW_POS_Y = 31;
constexpr uint32_t UI_PREF_VALUE_WINDOW_X = 32;
constexpr uint32_t UI_PREF_VALUE_WINDOW_Y = 33;
constexpr uint32_t UI_PREF_VALUE_BORDERLESS = 38;

// Command-line options.
constexpr unsigned UI_PARAM_NOSHADERS = 18;
constexpr unsigned UI_PARAM_NOUI = 20;
constexpr unsigned UI_PARAM_MCE = 25;
constexpr unsigned UI_PARAM_WINDOWED = 36;
constexpr unsigned UI_PARAM_FPS = 53;

// Device metrics agreed with the back end.
constexpr uint32_t UI_METRIC_GAMMA = 4;
constexpr uint32_t UI_METRIC_ANTIALIAS = 5;
constexpr uint32_t UI_METRIC_REFRESH = 8;
constexpr uint32_t UI_METRIC_TEXTURE_DETAIL = 13;
constexpr uint32_t UI_METRIC_TEX_FILTER = 14;
constexpr uint32_t UI_METRIC_VSYNC = 15;
constexpr uint32_t UI_METRIC_DEVICE_ID = 17;
constexpr uint32_t UI_METRIC_VENDOR_ID = 18;

// (width, height, colour bits) -> ascending refresh rates without repeats.
using UiModeTable = std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint32_t>>;
UiModeTable UiBuildModeTable(uint32_t interfaceId, uint32_t adapter);

// What the device's start reads of the preferences and the command line;
// the start moves the obsolete WindowedFullscreen flag to borderless 2.
struct UiStartSettings {
    uint32_t screenX = 0, screenY = 0, refresh = 0;
    uint32_t windowX = 0, windowY = 0, windowW = 0, windowH = 0;
    uint32_t gamma = 0, vsync = 0, multiSample = 0, shaderQuality = 0, texFilter = 0;
    bool windowedPref = false, windowedOption = false, mce = false, windowedFullscreen = false;
    uint32_t borderless = 0;
};
// 1 when a mode validated (see UiStart).
uint32_t UiStartOnDevice(HGrDevice device, uint32_t interfaceId, UiStartSettings* settings, uint32_t safeVideo);
// The language host that answers the interface state (the rest from the
// base, null for the default host), and the text and audio languages chosen
// from the preferences.
void UiStartLanguages(const UiLanguageHost* base);
// The login layer's posts (event 35) the interface takes: district counts.
void UiOnPosted(const EventInfo* info, const void* payload);
// 1 when the card is to be warned about; a card not warned about before is
// stored as the last device.
uint32_t UiCardWarns(uint32_t vendor, uint32_t card, uint32_t* lastDevice);

// The limit handed to the event system (0 uncapped) for a request, the
// mode's refresh rate and vertical sync, the "fps" option and "FpsLimit".
uint32_t UiFrameRateLimit(uint32_t requested, uint32_t refresh, bool vsync, bool device, uint32_t fpsOption,
                          uint32_t fpsLimitPref);

void UiContextCreate();
void UiContextDestroy();

// The root's state (tests).
struct UiRootState {
    uint32_t count;
    bool debugMode;
    bool presentation;
    uint32_t forcedReturn;
};
const UiRootState& UiRootGetState();
// The root and its children, when still there (the shut-down).
void UiRootDestroy();
