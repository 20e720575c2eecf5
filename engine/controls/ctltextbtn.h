// The text button: a piece of clickable text in its own colours, with a
// hover colour and a hand cursor, activated by a click or by Enter, Space or
// numpad Enter. Its text is coded (decoded into the current language and
// again on a language change) or plain.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CTLTEXTBTN_STYLE_ON_PRESS = 0x2000;  // activates on the press, not the release
constexpr uint32_t CTLTEXTBTN_STYLE_MODELS = 0x4000;    // keeps its text models, drawn in the model colour

constexpr uint32_t CTLTEXTBTN_DEFAULT_COLOR = 0xff64beeb;
constexpr uint32_t CTLTEXTBTN_DEFAULT_HOVER_COLOR = 0xff78d2ff;
constexpr uint32_t CTLTEXTBTN_DEFAULT_FLAGS = 0x100;

// Notifications.
constexpr uint32_t CTLTEXTBTN_NOTIFY_ACTIVATED = 6;  // data: bit 0 of the click's flags (double click)
constexpr uint32_t CTLTEXTBTN_NOTIFY_HOVER = 7;      // value: 1 entered, 0 left
constexpr uint32_t CTLTEXTBTN_NOTIFY_DECODED = 8;    // param: the decoded text

// Create parameter: a coded text or null.
int32_t CtlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The displayable text cut to the capacity (with its terminator); empty
// while a coded text is not decoded.
void CtlTextBtnGetText(FrameId frameId, char16_t* text, uint32_t capacity);
uint32_t CtlTextBtnGetTextLength(FrameId frameId);
void CtlTextBtnSetFont(FrameId frameId, uint32_t flags);
void CtlTextBtnSetCodedText(FrameId frameId, const char16_t* codedText);
// A plain text of at most maxChars characters.
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, uint32_t maxChars);
