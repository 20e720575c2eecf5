// The button: push button, check box and radio button. It keeps a coded or
// plain label with an optional hotkey letter (the one after the first "_"),
// an optional icon from an image list, its checked and pushed states and a
// flashing mode, and tells its parent of clicks and check changes. Its look
// comes from the class above it (check-box metrics, the box part, the
// label); its own answers are plain defaults.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"

constexpr uint32_t CTL_BTN_STYLE_ESCAPE = 0x2000;
constexpr uint32_t CTL_BTN_STYLE_DEFAULT = 0x4000;  // Enter and numpad Enter first, Space
constexpr uint32_t CTL_BTN_STYLE_CHECKBOX = 0x8000;
constexpr uint32_t CTL_BTN_STYLE_CLICK_ON_PRESS = 0x10000;
constexpr uint32_t CTL_BTN_STYLE_NO_BOX = 0x20000;
// The face a button without a look's art shows one pixel in (ARGB): at
// rest, under the mouse, checked or pushed. Each keeps its white label
// legible.
constexpr uint32_t CTL_BTN_FACE = 0xff404040;
constexpr uint32_t CTL_BTN_FACE_HOVER = 0xff5a5a5a;
constexpr uint32_t CTL_BTN_FACE_CHECKED = 0xff34486e;
constexpr uint32_t CTL_BTN_STYLE_RADIO = 0x40000;
constexpr uint32_t CTL_BTN_STYLE_GROUP = 0x80000;
constexpr uint32_t CTL_BTN_STYLE_WIDTH_3 = 0x100000;
constexpr uint32_t CTL_BTN_STYLE_WIDTH_4_5 = 0x200000;
constexpr uint32_t CTL_BTN_STYLE_WIDTH_6 = 0x300000;
constexpr uint32_t CTL_BTN_STYLE_ENTER_SPACE = 0x400000;

constexpr uint32_t CTL_BTN_STATE_CHECKED = 0x1;
constexpr uint32_t CTL_BTN_STATE_FLASH = 0x2;
constexpr uint32_t CTL_BTN_STATE_PUSHED = 0x4;

constexpr uint32_t CTL_BTN_KEY_ESCAPE = 9;
constexpr uint32_t CTL_BTN_KEY_ENTER = 20;
constexpr uint32_t CTL_BTN_KEY_SPACE = 21;
constexpr uint32_t CTL_BTN_KEY_NUMPAD_ENTER = 105;

// Message 15: first points at two input words; when the second is 1 the
// button clicks and writes 1 to the word at `second`.
constexpr uint32_t CTL_BTN_MSG_ACTIVATE = 15;

constexpr uint32_t CTL_BTN_MSG_CLICK = 70;
constexpr uint32_t CTL_BTN_MSG_SET_CHECKED = 71;    // first: nonzero or 0
constexpr uint32_t CTL_BTN_MSG_GET_CHECKED = 72;    // second: uintptr_t*
constexpr uint32_t CTL_BTN_MSG_GET_PUSHED = 73;     // second: uintptr_t*
constexpr uint32_t CTL_BTN_MSG_SET_IMAGE = 74;      // first: the image index
constexpr uint32_t CTL_BTN_MSG_SET_IMAGE_LIST = 75;  // first: HFrameImageList or null
constexpr uint32_t CTL_BTN_MSG_SET_CODED = 76;      // first: the coded label
constexpr uint32_t CTL_BTN_MSG_FLASH = 77;          // first: const float* seconds or null
constexpr uint32_t CTL_BTN_MSG_SET_TEXT = 78;       // first: the plain label
// Sent by the button to itself: FrameTextMsg with values {format, text
// flags, flash phase}.
constexpr uint32_t CTL_BTN_MSG_DRAW_LABEL = 79;
// Sent by the button to itself; second: float[3] {box height, box width,
// gap}, zeros unless a look answers.
constexpr uint32_t CTL_BTN_MSG_BOX_METRICS = 80;

constexpr uint32_t CTL_BTN_NOTIFY_CLICKED = 6;
constexpr uint32_t CTL_BTN_NOTIFY_CHECKED = 7;
constexpr uint32_t CTL_BTN_NOTIFY_UNCHECKED = 8;

struct CtlBtnCreateParam {
    const char16_t* codedLabel;  // or null
};

int32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

void CtlBtnSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlBtnSetText(FrameId frameId, const char16_t* text);
