// The text control: one coded or plain text in its frame's text style,
// drawn as text or, with CTLTEXT_STYLE_MODEL, kept as coloured models. It is
// mouse-transparent and tells its parent each time its text is decoded.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

constexpr uint32_t CTLTEXT_STYLE_MODEL = 0x100000;
// Styles that choose the text format.
constexpr uint32_t CTLTEXT_STYLE_CENTER = 0x4000;
constexpr uint32_t CTLTEXT_STYLE_RIGHT = 0x8000;
constexpr uint32_t CTLTEXT_STYLE_VCENTER = 0x20000;
constexpr uint32_t CTLTEXT_STYLE_BOTTOM = 0x10000;
constexpr uint32_t CTLTEXT_STYLE_SINGLE_LINE = 0x80000;

constexpr uint32_t CTLTEXT_MSG_GET_CODED = 70;        // second: TArray<char16_t>*
constexpr uint32_t CTLTEXT_MSG_GET_COLOR = 71;        // second: uintptr_t*
constexpr uint32_t CTLTEXT_MSG_GET_DECODED = 72;      // second: TArray<char16_t>*
constexpr uint32_t CTLTEXT_MSG_SET_MODEL_COLOR = 73;  // first: const uint32_t*
constexpr uint32_t CTLTEXT_MSG_SET_COLOR = 74;        // first: const uint32_t* (0: the style's)
constexpr uint32_t CTLTEXT_MSG_SET_FLAGS = 75;        // first: the text flags
constexpr uint32_t CTLTEXT_MSG_SET_CODED = 76;        // first: the coded text
constexpr uint32_t CTLTEXT_MSG_SET_TEXT = 77;         // first: the plain text

constexpr uint32_t CTLTEXT_NOTIFY_DECODED = 6;  // value: the decode value

struct CtlTextCreateParam {
    const char16_t* codedText;  // or null
};

int32_t CtlTextProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The layout flags the frame's styles give.
uint32_t CtlTextFormat(FrameId frameId);

// The texts with their terminators; empty when there is none.
void CtlTextGetCodedText(FrameId frameId, TArray<char16_t>* codedText);
void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
void CtlTextSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlTextSetText(FrameId frameId, const char16_t* text);
