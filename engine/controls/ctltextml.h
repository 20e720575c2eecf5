// The markup of decoded texts: plain 16-bit text with tags in angle brackets
// for breaks, paragraphs, colours, fonts, links, lists, indentation and
// inline images. The layout pass walks a text once, keeps the current run
// state, cuts the text into runs of uniformly styled characters and hands
// each run and each image to procedures of the caller, which draw, measure,
// build child frames or collect links. Malformed markup is logged and
// skipped; it never stops the pass.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmat.h"

namespace CtlTextMl {

constexpr uint32_t ANCHOR_TEXT_CHARS = 128;

// Tag numbers; token ids carry TAG_PAIRED for both tokens of a paired tag
// and TAG_CLOSE for its close token.
enum Tag : uint32_t {
    TAG_BR = 0,
    TAG_BRX = 1,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
    TAG_INVALID = 13,
};
constexpr uint32_t TAG_PAIRED = 0x40000000;
constexpr uint32_t TAG_CLOSE = 0x80000000;

// Parameter bits of TagParams::specified.
enum TagParam : uint32_t {
    PARAM_HALIGN = 0,
    PARAM_ART_SIZE = 1,
    PARAM_CONSUME_V = 2,
    PARAM_FILE_ID = 3,
    PARAM_COLOR = 4,
    PARAM_SIZE = 5,
    PARAM_HOVER_COLOR = 6,
    PARAM_TEXT_FLOW = 7,
    PARAM_VIEW_POS = 8,
    PARAM_VIEW_SIZE = 9,
    PARAM_VALUE = 10,
    PARAM_TEXT = 11,
    TAG_PARAMS = 12,
};

constexpr uint32_t HALIGN_CENTER = 1;
constexpr uint32_t HALIGN_LEFT = 2;
constexpr uint32_t HALIGN_RIGHT = 3;

// How a run is drawn.
struct TextState {
    int32_t anchorId;
    uint32_t linkColor;
    uint32_t linkFlags;
    uint32_t linkHoverColor;
    uint32_t color;  // 0: the text style's own
    uint32_t flags;
    int32_t style;   // -1: the frame's own
    uint32_t indentDepth;
    uint32_t inLink;
    char16_t anchorText[ANCHOR_TEXT_CHARS];
};

struct TagParams {
    uint32_t specified;
    Coord2f artSize;
    uint32_t halign;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    Coord2f size;
    uint32_t hoverColor;
    Coord2f viewPos;
    Coord2f viewSize;
    uint32_t value;
    char16_t text[ANCHOR_TEXT_CHARS];

    bool Has(uint32_t param) const { return specified & (1u << param); }
};

// Lays out at most *charCount characters of the text from the pen offset
// (x from the rectangle's left, y at or below 0 from its top), wrapping
// inside the rectangle; advances the pen, writes the bounds of what it
// placed and the count it consumed into *charCount, and returns that count.
using RunProc = uint32_t (*)(const TextState* state, const FrameRect* rect, Coord2f* offset, FrameRect* bounds,
                             uint32_t* charCount, const char16_t* text, void* param);
// An image at the position (its bottom-left) with its size.
using ImageProc = void (*)(const TextState* state, HGrMaterial material, const Coord2f* pos, const Coord2f* size,
                           const Coord2f* artSize, const Coord2f* viewPos, const Coord2f* viewSize, void* param);

// The pass. lineHeight: the text height of the control's frame; bounds (may
// be null) gets the bounds of everything placed.
void Markup(const TextState* base, float lineHeight, const FrameRect* rect, FrameRect* bounds, const char16_t* text,
            const HGrMaterial* images, uint32_t imageCount, ImageProc imageProc, RunProc runProc, void* param);

// The tag name at *text (which starts with "<"): the token id (TAG_PAIRED
// and TAG_CLOSE with the tag number), *text moved past the name; false and
// *text unmoved for an unrecognised name.
bool MatchTag(const char16_t** text, uint32_t* tag);
// The parameters of a tag from *text up to its ">" (or the end of the text,
// where *text then stays).
void ConvertParamSeries(const char16_t** text, TagParams* params);
// A number, a colour "#RRGGBB", a named colour "@Name", a text style "$Name"
// or "0x" hex. warnSeparator: a digit separator after decimal digits is
// logged. False (and 0xFFFFFFFF) when nothing fits.
bool ConvertParamUnsigned(const char16_t** text, uint32_t* value, bool warnSeparator);
// "(x, y)"; a ">" or the end of the text may stand for the ")".
bool ConvertParamCoordinateFloat(const char16_t** text, Coord2f* coordinateStart);

}  // namespace CtlTextMl

// The list bullet: the material of an art file (null: none), with the art's
// size, the part of it shown and an offset from the list item's text.
void CtlTextMlSetBullet(const char16_t* filename, const Coord2f* artSize, const Coord2f* viewPos,
                        const Coord2f* viewSize, const Coord2f* offset);
// A one-layer material over the art file (null when the file gives none);
// layerFlags 410 for inline images, 18 for the bullet.
HGrMaterial CtlTextMlMakeMaterial(const char16_t* filename, uint32_t layerFlags);
