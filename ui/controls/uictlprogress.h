// The game's looks of the engine's progress bar: the action bar (casting,
// activation, loading) with skins that cross-fade and a flash, and the
// flash bar, two rectangles that flash white and settle back on a spring.
// Each names CtlProgressProc as its base class. The stat bar's fill
// choice and the rate arrows are shared helpers.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4;  // skin 4: the plain two-colour fill
constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9;
constexpr uint32_t UI_CTL_PROGRESS_COLOR_IDS = 8;     // 8: none
constexpr uint32_t FILL_SOURCE_INDICES = 18;          // none
constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18;

constexpr uint32_t UI_CTL_PROGRESS_MSG_FLASH = 80;
constexpr uint32_t UI_CTL_PROGRESS_MSG_FLASH2 = 81;  // action: second flash look; flash bar: colour
constexpr uint32_t UI_CTL_PROGRESS_MSG_SKIN = 82;

constexpr float UI_CTL_PROGRESS_SKIN_FADE = 0.3f;
constexpr float UI_CTL_PROGRESS_FLASH_RISE = 0.2f;
constexpr float UI_CTL_PROGRESS_FLASH_END = 1.2f;
constexpr float UI_CTL_PROGRESS_SPRING_TIME = 0.5f;
constexpr uint32_t UI_CTL_PROGRESS_ACTION_FILL = 0xFFFF00FF;
constexpr uint32_t UI_CTL_PROGRESS_ACTION_EMPTY = 0xFF800080;
constexpr uint32_t UI_CTL_PROGRESS_ACTION_TEXT = 0xFFF0F0F0;

// The bar look: border (80) and fill (81) colours, each a const uint32_t*
// to an ARGB fading in over 0.5 s; 82 the rate (a signed arrow count).
constexpr uint32_t UI_CTL_PROGRESS_MSG_BORDER_COLOR = 80;
constexpr uint32_t UI_CTL_PROGRESS_MSG_FILL_COLOR = 81;
constexpr uint32_t UI_CTL_PROGRESS_MSG_RATE = 82;
constexpr float UI_CTL_PROGRESS_COLOR_FADE = 0.5f;

// The stat look: 80 and 83 set (first != 0) or clear highlight 1 and 2,
// 81 the cap value, 82 the rate, 84 the skin (0 to 9), 85 the colour id
// (0 to 8, 8: none).
constexpr uint32_t UI_CTL_PROGRESS_MSG_HIGHLIGHT1 = 80;
constexpr uint32_t UI_CTL_PROGRESS_MSG_CAP = 81;
constexpr uint32_t UI_CTL_PROGRESS_MSG_HIGHLIGHT2 = 83;
constexpr uint32_t UI_CTL_PROGRESS_MSG_STAT_SKIN = 84;
constexpr uint32_t UI_CTL_PROGRESS_MSG_COLOR_ID = 85;
constexpr float UI_CTL_PROGRESS_FILL_FADE = 0.2f;
constexpr uint32_t UI_CTL_PROGRESS_STYLE_OVERFLOW_TEXT = 0x8000;
constexpr uint32_t UI_CTL_PROGRESS_STYLE_LARGE_FRAME = 0x10000;
constexpr uint32_t UI_CTL_PROGRESS_STYLE_FAINT = 0x20000;  // alpha 60, no cross-fades
constexpr uint32_t UI_CTL_PROGRESS_FAINT_ALPHA = 60;

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlProgressBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlProgressFlashProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlProgressStatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// smoothstep(a over b): 1 when b <= 0, else with c = 1 - a / b the value
// 3c^2 - 2c^3 clamped to 0..1.
float UiCtlProgressSmoothstep(float a, float b);
// The weight of an action bar's flash t seconds after it started: rising
// for 0.2 s, falling for 1 s; 0 once over.
float UiCtlProgressFlashWeight(float t);
// One step of the flash bar's critically damped spring towards 0.
void UiCtlProgressSpringStep(float* f, float* velocity, float dt);
// The per-channel mix of two ARGB colours (weight 0: old, 1: new).
uint32_t UiCtlProgressMixColor(uint32_t from, uint32_t to, float weight);
// The stat bar's fill source for a skin and colour id (FILL_SOURCE_INDICES:
// none). Out of range arguments are the program's own fault.
uint32_t UiCtlProgressStatFillSource(uint32_t skin, uint32_t colorId);

// The action bar's state, for tests: its skin, the skin fading out (or
// UI_CTL_PROGRESS_ACTION_SKINS + 1 when none) and the fade left, the flash
// time (negative: none).
struct UiCtlProgressActionState {
    uint32_t skin;
    uint32_t fadingSkin;
    float fadeLeft;
    float flashTime;
};
bool UiCtlProgressGetActionState(FrameId frameId, UiCtlProgressActionState* out);
// The flash bar's flash amount and colours.
struct UiCtlProgressFlashState {
    float flash;
    uint32_t background;
    uint32_t foreground;
};
bool UiCtlProgressGetFlashState(FrameId frameId, UiCtlProgressFlashState* out);
// The bar look's colours as shown now.
struct UiCtlProgressBarState {
    uint32_t border;
    uint32_t fill;
    int32_t rate;
};
bool UiCtlProgressGetBarState(FrameId frameId, UiCtlProgressBarState* out);
// The stat look's fill source and the one fading out (FILL_SOURCE_INDICES:
// none) with the fade left.
struct UiCtlProgressStatState {
    uint32_t fill;
    uint32_t fadingFill;
    float fadeLeft;
};
bool UiCtlProgressGetStatState(FrameId frameId, UiCtlProgressStatState* out);
// The flash bar's rectangles for a frame of w x h with the value's share
// (u: the screen pixel unit).
void UiCtlProgressFlashRects(float w, float h, float u, uint32_t value, uint32_t maximum, FrameRect* background,
                             FrameRect* foreground);

// Rate arrows: |rate| arrows of height textHeight and width from the
// images' 10 x 16 aspect, from the bar's middle, to the right of the text
// for a positive rate, to the left for a negative one, never past the
// bar's edges. Returns the count placed (at most `capacity`).
uint32_t UiCtlProgressRateArrows(int32_t rate, const FrameRect& bar, float textWidth, float textHeight,
                                 FrameRect* out, uint32_t capacity);
