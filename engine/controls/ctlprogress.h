// The progress bar: fills in proportion to current / maximum, horizontally
// or (taller than wide) from the bottom up, may animate towards either end
// at a rate, and shows a percentage, "current / maximum" or a caller's text.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"

constexpr uint32_t CTL_PROGRESS_STYLE_PERCENT = 0x2000;
constexpr uint32_t CTL_PROGRESS_STYLE_VALUES = 0x4000;
constexpr uint32_t CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000;

constexpr uint32_t CTL_PROGRESS_MSG_GET_CURRENT = 70;  // second: uintptr_t*
constexpr uint32_t CTL_PROGRESS_MSG_GET_MAX = 71;      // second: uintptr_t*
constexpr uint32_t CTL_PROGRESS_MSG_SET_CURRENT = 72;  // first: the value
constexpr uint32_t CTL_PROGRESS_MSG_SET_RATE = 73;     // first: const float*
constexpr uint32_t CTL_PROGRESS_MSG_SET_MAX = 74;      // first: the maximum
constexpr uint32_t CTL_PROGRESS_MSG_SET_PERCENT = 75;  // first: the percentage
constexpr uint32_t CTL_PROGRESS_MSG_SET_TEXT = 76;     // first: coded text or null
constexpr uint32_t CTL_PROGRESS_MSG_DRAW_TEXT = 77;    // first: const FrameDrawTextRecord*
constexpr uint32_t CTL_PROGRESS_MSG_BUILD = 78;        // first: const CtlProgressBuild*
constexpr uint32_t CTL_PROGRESS_MSG_INVALIDATE = 79;   // first: part mask (bits 0-1 bar, bit 2 text)

constexpr uint32_t CTL_PROGRESS_NOTIFY_ANIMATION_ENDED = 6;

struct CtlProgressBuild {
    const FramePaintMsg* paint;
    uint32_t current;
    uint32_t maximum;
    const char16_t* text;  // null when none
};

int32_t CtlProgressProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

uint32_t CtlProgressGetMax(FrameId frameId);
void CtlProgressSetRate(FrameId frameId, float incrementsPerSecond);
// The vertical look: taller than wide.
bool CtlProgressRectIsVertical(const FrameRect* rect);
// The text the auto-text styles show ("%u%%" of current x 100 / maximum,
// 0 for a maximum of 0; or "%u / %u").
void CtlProgressFormatText(uint32_t styles, uint32_t current, uint32_t maximum, char16_t* out, uint32_t outChars);
