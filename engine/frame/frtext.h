// Frame text: a string broken into lines that fit a rectangle of a frame
// (without splitting words, and keeping the line-breaking rules of Chinese,
// Japanese and Korean text), aligned, snapped to whole pixels and built into
// one graphics-core model per line; and text tags, the coded strings a frame
// has decoded, which come back to it as message 54.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"

// Layout flags.
constexpr uint32_t FRAME_TEXT_CENTER = 0x01;   // each line centred
constexpr uint32_t FRAME_TEXT_RIGHT = 0x02;    // each line at the right edge (before 0x01)
constexpr uint32_t FRAME_TEXT_VCENTER = 0x04;  // the block of lines centred vertically
constexpr uint32_t FRAME_TEXT_BOTTOM = 0x08;   // the last line at the bottom edge (before 0x04)
constexpr uint32_t FRAME_TEXT_SINGLE_LINE = 0x10;  // one line, cut where the width ends

// Which fields of FrameTextParams are used.
constexpr uint32_t FRAME_TEXT_PARAM_BOUNDS = 0x1;
constexpr uint32_t FRAME_TEXT_PARAM_CHARS = 0x2;
constexpr uint32_t FRAME_TEXT_PARAM_LINES = 0x4;
constexpr uint32_t FRAME_TEXT_PARAM_POSITION = 0x8;

constexpr uint32_t FRAME_MSG_TEXT_TAG = 54;  // first: FrameTextTagMsg*

struct FrameTextLine {
    const char16_t* text;  // the line's first character
    uint32_t drawn;
    uint32_t consumed;     // up to the start of the next line
    FrameRect box;
};

struct FrameTextParams {
    uint32_t flags;
    FrameRect* bounds;  // out: the union of the lines' boxes
    uint32_t* chars;    // out: characters consumed
    TArray<FrameTextLine>* lineData;  // out: one record appended per line
    // In: the first line's offset (x from the left edge, y added to the top
    // edge); out: the end of the last line.
    Coord2f* position;
};

// The decoded text belongs to the text module and lasts for the message.
struct FrameTextTagMsg {
    uint32_t key;
    const char16_t* text;
};

// Lays out at most `length` characters of the text in the rectangle (frame
// units, relative to the client origin). textPart: the frame's text style,
// for style FRAME_TEXT_STYLE_DEFAULT; a colour with alpha 0 takes the
// style's. Appends one model per line to `models`; params or models may be
// null, not both.
void FrameTextLayout(int32_t textPart, const char16_t* text, uint32_t length, const FrameRect* rect,
                     uint32_t layoutFlags, int32_t style, uint32_t effectFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models);

// Told of every text a frame lays out to show (FrameSetText and
// FrameDrawText, not measuring): the diagnostics' dump of what the screens
// say. Null stops it.
using FFrameTextShown = void (*)(FrameId frameId, const char16_t* text, uint32_t length);
void FrameSetTextShownListener(FFrameTextShown listener);
void FrameTellTextShown(FrameId frameId, const char16_t* text, uint32_t length);

// The same with the frame's text style.
void FrameSetText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect* rect,
                  uint32_t layoutFlags, int32_t style, uint32_t effectFlags, uint32_t color, FrameTextParams* params,
                  TArray<HGrModel>* models);
// The size of the laid-out text's bounds; (0, 0) when nothing was laid out.
Coord2f* FrameMeasureText(Coord2f* size, FrameId frameId, const char16_t* text, uint32_t length,
                          const FrameRect* rect, uint32_t layoutFlags, int32_t style, uint32_t effectFlags,
                          FrameTextParams* params);

// Decodes the coded string for the frame; message 54 {key, text} follows,
// possibly before this returns. A later request with the same frame and key
// replaces an earlier one that has not answered yet.
void FrameTextCreateTag(FrameId frameId, const char16_t* string, uint32_t key);
