// The skill progress row: a skill's icon and a bar that fills while the
// skill is used (the skill monitor and the warm-up), with glows when it ends.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Without the icon (and its glows): a bare bar.
constexpr uint32_t GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON = 0x1000;

enum : uint32_t {
    GM_CTL_SKILL_PROGRESS_MSG_END = 70,
    GM_CTL_SKILL_PROGRESS_MSG_END_FULL = 71,
    GM_CTL_SKILL_PROGRESS_MSG_DONE = 72,
    GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL = 73,  // first: uint32_t*
    GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL = 74,
    GM_CTL_SKILL_PROGRESS_MSG_START = 75,  // first: const float* seconds
    // Answers 1 while the tooltip side is the lower half of the screen.
    GM_CTL_SKILL_PROGRESS_MSG_TIP_ABOVE = 0x7FFFFFF0,
};

enum : int32_t {
    GM_CTL_SKILL_PROGRESS_CHILD_ICON = 0,
    GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END = 1,
    GM_CTL_SKILL_PROGRESS_CHILD_GLOW_DONE = 2,
    GM_CTL_SKILL_PROGRESS_CHILD_GLOW_AFTER = 3,
    GM_CTL_SKILL_PROGRESS_CHILD_BAR = 4,
};

// The bar's looks while the skill runs and once it is over.
constexpr uint32_t GM_CTL_SKILL_PROGRESS_BAR_RUNNING = 3;
constexpr uint32_t GM_CTL_SKILL_PROGRESS_BAR_ENDING = 2;

constexpr float GM_CTL_SKILL_PROGRESS_WIDE = 1.2f;

// A glow: nine-part art faded in to an opacity, then out (and gone).
struct GmCtlSkGlowCreate {
    uint32_t artFile;
    uint32_t artWidth, artHeight;
    float margins[4];  // left, bottom, right, top
    float fadeIn;
    float opacity;
    float fadeOut;  // infinite: the glow stays
};
struct GmCtlSkGlow {
    int32_t child;
    int32_t layer;
    GmCtlSkGlowCreate create;
};
extern const GmCtlSkGlow GM_CTL_SKILL_PROGRESS_GLOWS[3];

int32_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmCtlSkGlowProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The control's tooltip side: true while it lies in the lower half of the
// screen (its icon's tooltip then opens above the bar).
bool GmCtlSkProgressTipAbove(FrameId frameId);
