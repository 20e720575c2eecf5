// The selectable text: a line of text that can be selected, with an optional
// number label in front. It is the item of selectable frame lists (sorted in
// natural order by CtlTextSelectableSortProc) and of candidate windows.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

constexpr uint32_t CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE = 0x2000;
constexpr uint32_t CTL_TEXTSEL_STYLE_ONE_LINE = 0x4000;
constexpr uint32_t CTL_TEXTSEL_STYLE_HOVER_SELECTS = 0x8000;

constexpr uint32_t CTL_TEXTSEL_MSG_DESELECT = 70;
constexpr uint32_t CTL_TEXTSEL_MSG_SELECT = 71;
constexpr uint32_t CTL_TEXTSEL_MSG_GET_LABEL = 72;       // second: CtlTextSelectableLabel*
constexpr uint32_t CTL_TEXTSEL_MSG_GET_SELECTABLE = 73;  // second: uintptr_t*
constexpr uint32_t CTL_TEXTSEL_MSG_GET_SELECTED = 74;    // second: uintptr_t*
constexpr uint32_t CTL_TEXTSEL_MSG_GET_TEXT = 75;        // second: TArray<char16_t>*
constexpr uint32_t CTL_TEXTSEL_MSG_SET_LABEL = 76;       // first: const CtlTextSelectableLabel*
constexpr uint32_t CTL_TEXTSEL_MSG_SET_SELECTABLE = 77;  // first: bool
constexpr uint32_t CTL_TEXTSEL_MSG_SET_CODED = 78;       // first: coded string or null
constexpr uint32_t CTL_TEXTSEL_MSG_SET_PLAIN = 79;       // first: string or null
constexpr uint32_t CTL_TEXTSEL_MSG_DRAW_TEXT = 80;       // first: const FrameDrawTextRecord*
constexpr uint32_t CTL_TEXTSEL_MSG_DRAW_LABEL = 81;      // first: const FrameDrawTextRecord*
constexpr uint32_t CTL_TEXTSEL_MSG_BACKGROUND = 82;      // first: const FramePaintMsg*

constexpr uint32_t CTL_TEXTSEL_NOTIFY_LOST = 6;      // lost selectability while selected
constexpr uint32_t CTL_TEXTSEL_NOTIFY_ASK = 7;       // asks to be selected
constexpr uint32_t CTL_TEXTSEL_NOTIFY_CLICKED = 8;   // param: const FrameMouseMsg*
constexpr uint32_t CTL_TEXTSEL_NOTIFY_DECODED = 9;   // data: the tag

struct CtlTextSelectableLabel {
    int32_t label;  // -1 none
    float width;
};

// Create parameter: a coded text or null.
int32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// A frame-list sort handler: nonzero when a's text sorts after b's.
int CtlTextSelectableSortProc(FrameId a, FrameId b);
void CtlTextSelectableSetLabel(FrameId frameId, int32_t label, float width);
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text);
