// The game's looks of the engine controls: thin frame procedures that name
// an engine control as their base class and answer its part-drawing
// requests, border and metrics queries with the game's art. Windows create
// their controls with these, never with the bare engine procedures.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Class flags of UiCtlBtnProc.
constexpr uint32_t UI_BTN_FLAG_CHECKBOX = 0x01;
constexpr uint32_t UI_BTN_FLAG_MIN_100 = 0x02;
constexpr uint32_t UI_BTN_FLAG_MIN_120 = 0x04;

// Class flags of UiCtlPanelProc.
constexpr uint32_t UI_PANEL_FLAG_OVERLAY = 0x01;
constexpr uint32_t UI_PANEL_FLAG_DARK = 0x02;
constexpr uint32_t UI_PANEL_FLAG_LIGHT = 0x04;
constexpr uint32_t UI_PANEL_FLAG_INSET = 0x08;
constexpr uint32_t UI_PANEL_FLAG_FRAMED = 0x10;
constexpr uint32_t UI_PANEL_FLAG_FADED = 0x20;

int32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlDlgMsgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlScrollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlDropListPopupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlTextPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlPageBodyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlTabProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlTextLineProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The game's edit: the engine edit wearing the edit box look.
int32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The game's auto-complete edit (the edit box look, its suggestions as menu
// entries in the pop-up view) and the pop-up view.
int32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlPopupViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The indicator image for an input language and conversion mode, or
// UINT32_MAX for none.
uint32_t UiCtlEditBoxIndicatorImage(uint32_t language, uint32_t mode);

// The input method's candidate and reading windows in the game's panel, and
// the buttons and entries they are made of.
int32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlImeButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiCtlMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Tooltips and pop-up panels; the class entry's parameter is a tint colour
// (0: none), set with UI_TIP_MSG_SET_TINT.
constexpr uint32_t UI_TIP_MSG_SET_TINT = 0x7FFFFFFF;  // first: the colour
int32_t UiCtlTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The selection frame behind a row: 70 sets (first != 0) or clears the
// hover, 71 the selection; the highlight is drawn in content layer 0.
constexpr uint32_t GM_CTL_SELECTION_MSG_HOVER = 70;
constexpr uint32_t GM_CTL_SELECTION_MSG_SELECT = 71;
int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
