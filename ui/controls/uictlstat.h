// Statistics rows (a name at the left, its value at the right on a small
// panel) and the small looks beside them: the titled panel and the "+"
// button.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t UI_STAT_CHILD_NAME = 0;
constexpr int32_t UI_STAT_CHILD_VALUE = 1;
constexpr uint32_t UI_STAT_MSG_SET_NAME = 70;    // first: coded text
constexpr uint32_t UI_STAT_MSG_SET_VALUE = 71;   // first: coded text
constexpr uint32_t UI_STAT_MSG_SET_NUMBER = 72;  // first: int32_t
// The number's texts: "%num1%" and "-%num1%".
constexpr uint32_t UI_STAT_TEXT_NUMBER = 4;
constexpr uint32_t UI_STAT_TEXT_NEGATIVE = 5;
constexpr uint32_t UI_STAT_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t UI_STAT_VALUE_COLOR = 0xFFF0F0F0;
constexpr float UI_STAT_GAP = 5;
constexpr float UI_STAT_VALUE_WIDTH = 23;  // at least
int32_t UiCtlStatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlStatValueProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The plain panel with 2 less at the bottom of its client border.
int32_t UiCtlStatFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A panel with a title band over its top and the frame's title in it.
constexpr uint32_t UI_ART_TITLED_PANEL_BAND = 134732;  // 128 x 32
int32_t UiCtlTitledPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The check-box look's button with a "+" caption, 16 wider than measured.
int32_t UiCtlPlusBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
