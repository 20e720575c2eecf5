// The game's dialog frame: pushed on top of a window's class stack, it gives
// the window the game's border art, a title bar with title and hotkey text,
// a close box, a resize grip and a tint, and its non-client behaviour (hit
// tests, key 9 closes, a notice after a move or resize). FrameHasClass with
// UiCtlDlgProc tells a game dialog.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t UI_DLG_FLAG_CLOSE = 0x01;
constexpr uint32_t UI_DLG_FLAG_NO_ESCAPE = 0x02;
constexpr uint32_t UI_DLG_FLAG_NO_MOVE_NOTIFY = 0x04;
constexpr uint32_t UI_DLG_FLAG_SIZE_X = 0x08;
constexpr uint32_t UI_DLG_FLAG_SIZE_Y = 0x10;
constexpr uint32_t UI_DLG_FLAG_THIN = 0x20;
constexpr uint32_t UI_DLG_FLAG_CAPTION = 0x40;
constexpr uint32_t UI_DLG_FLAG_TRANSLUCENT = 0x80;

// Broadcast after a dialog was moved or resized; first: const UiDlgMoved*.
constexpr uint32_t UI_MSG_DLG_MOVED = 0x10000083;
// The flag preference that keeps key 9 from closing dialogs.
constexpr uint32_t UI_PREF_FLAG_NO_ESCAPE_CLOSE = 69;
// first: const uint32_t* ARGB; a tint shows while its alpha is not zero.
constexpr uint32_t UI_DLG_MSG_SET_TINT = 0x7FFFFFFF;

constexpr uint32_t UI_DLG_KEY_CLOSE = 9;

// Hit results of the non-client part.
constexpr int32_t UI_DLG_HIT_CLOSE = 2;
constexpr int32_t UI_DLG_HIT_GRIP = 6;
constexpr int32_t UI_DLG_HIT_GRIP_X = 9;
constexpr int32_t UI_DLG_HIT_GRIP_Y = 10;
constexpr int32_t UI_DLG_HIT_CAPTION = 12;

struct UiDlgMoved {
    FrameId frameId;
};

// Archive file ids of the dialog's art.
constexpr uint32_t UI_ART_DLG_FRAME = 134710;
constexpr uint32_t UI_ART_DLG_BODY = 134712;
constexpr uint32_t UI_ART_DLG_BODY_SIZE = 134711;
constexpr uint32_t UI_ART_DLG_BODY_SIZE_X = 293020;
constexpr uint32_t UI_ART_DLG_BODY_SIZE_Y = 293021;
constexpr uint32_t UI_ART_DLG_BODY_TINTED = 158484;
constexpr uint32_t UI_ART_DLG_TITLE = 134731;
constexpr uint32_t UI_ART_DLG_CLOSE = 134733;

int32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Registers or drops key 9 by the close box, the no-escape flag and the
// preference.
void UiCtlDlgUpdateCloseKey(FrameId frameId, bool closeBox, bool noEscape);
void UiCtlDlgSetTint(FrameId frameId, uint32_t argb);
// Where the preference is read (the preference store by default; tests).
void UiCtlDlgSetFlagSource(uint32_t (*getFlag)(uint32_t pref));
