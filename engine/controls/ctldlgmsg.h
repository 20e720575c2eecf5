// The message box: an optional icon from a shared image list, a scrolling
// markup text, one to three buttons chosen by style and an optional check
// box. It tells its parent which button was pressed and then closes itself
// unless told to stay open. Its look comes from the class above it (message
// 70 names the procedures pushed on its buttons and text view).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"

constexpr uint32_t DLG_MSG_STYLE_BTN_CANCEL = 0x1000;
constexpr uint32_t DLG_MSG_STYLE_BTN_CHECK = 0x2000;
constexpr uint32_t DLG_MSG_STYLE_BTN_YES = 0x4000;
constexpr uint32_t DLG_MSG_STYLE_BTN_OK = 0x8000;
constexpr uint32_t DLG_MSG_STYLE_BTN_NO = 0x10000;
constexpr uint32_t DLG_MSG_STYLE_IMAGE_2 = 0x20000;
constexpr uint32_t DLG_MSG_STYLE_IMAGE_1 = 0x40000;
constexpr uint32_t DLG_MSG_STYLE_IMAGE_0 = 0x80000;
constexpr uint32_t DLG_MSG_STYLE_KEEP_OPEN = 0x100000;
constexpr uint32_t DLG_MSG_STYLE_WIDE = 0x400000;

// Child codes.
constexpr int32_t DLG_MSG_ICON = 0;
constexpr int32_t DLG_MSG_TEXT = 1;
constexpr int32_t DLG_MSG_BTN_CANCEL = 2;
constexpr int32_t DLG_MSG_BTN_CHECK = 3;
constexpr int32_t DLG_MSG_BTN_NO = 4;
constexpr int32_t DLG_MSG_BTN_OK = 5;
constexpr int32_t DLG_MSG_BTN_YES = 6;

// Sent to itself when created; second: DlgMsgLook*, zeros unless a look
// answers.
constexpr uint32_t DLG_MSG_MSG_LOOK = 70;
constexpr uint32_t DLG_MSG_MSG_IS_CHECKED = 71;  // second: uintptr_t*
constexpr uint32_t DLG_MSG_MSG_SET_TEXT = 72;   // first: the coded markup text
constexpr uint32_t DLG_MSG_MSG_CANCEL_LABEL = 73;
constexpr uint32_t DLG_MSG_MSG_SET_CHECKED = 74;  // first: nonzero or 0
constexpr uint32_t DLG_MSG_MSG_CHECK_LABEL = 75;
constexpr uint32_t DLG_MSG_MSG_NO_LABEL = 76;
constexpr uint32_t DLG_MSG_MSG_OK_LABEL = 77;
constexpr uint32_t DLG_MSG_MSG_YES_LABEL = 78;
constexpr uint32_t DLG_MSG_MSG_SET_ICON = 79;  // first: const CtlImgImage*

constexpr uint32_t DLG_MSG_NOTIFY_LINK = 6;  // value: the anchor id
constexpr uint32_t DLG_MSG_NOTIFY_CANCEL = 7;
constexpr uint32_t DLG_MSG_NOTIFY_CHECK = 8;  // value: 1 checked, 0 unchecked
constexpr uint32_t DLG_MSG_NOTIFY_NO = 9;
constexpr uint32_t DLG_MSG_NOTIFY_OK = 10;
constexpr uint32_t DLG_MSG_NOTIFY_YES = 11;

struct DlgMsgCreate {
    const char16_t* codedText;  // or null
};

struct DlgMsgLook {
    FrameProc buttonProc;
    FrameProc textProc;
};

// Create parameter: const DlgMsgCreate* or null.
int32_t DlgMsgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The icons of every message dialog; the dialogs keep their own handle.
void DlgMsgSetImageList(HFrameImageList imageList);
HFrameImageList DlgMsgGetImageList();
int DlgMsgIsChecked(FrameId frameId);
void DlgMsgSetChecked(FrameId frameId, int checked);
void DlgMsgSetCodedText(FrameId frameId, const char16_t* codedText);
