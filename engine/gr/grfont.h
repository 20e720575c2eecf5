// Fonts: character ranges of pre-rasterised glyphs, each read from its file
// the first time one of its characters is needed and dropped again after
// five idle minutes. A font measures texts and builds text models: the text
// is rasterised into bands, coloured into "ARGB 4444" images packed into
// shared 256 x 256 glyph pages, and drawn as one textured quad a band.
#pragma once

#include <cstdint>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HGrFont);
constexpr uint32_t GR_KEY_FONT = HandleKey("grfo");

// Text flags beside the effect bits (mask 0x7D) of the band converters.
constexpr uint32_t GR_FONT_MNEMONIC = 0x2;
constexpr uint32_t GR_FONT_STRIKEOUT = 0x80;
constexpr uint32_t GR_FONT_UNDERLINE = 0x100;

// metrics: cell width and line height in pixels. automatic: the levels, the
// spacing and the space width follow from the glyphs.
HGrFont GrFontCreate(uint32_t automatic, const uint32_t metrics[2]);
// The built-in font (codes 33 to 126, cell 18 x 21).
HGrFont GrFontCreateDefault();
// Characters first <= c < termChar come from the named glyph file.
void GrFontAddRange(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* fileName);
void GrFontGetMetrics(uint32_t out[2], HGrFont font);
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width);
// pos: where the text begins; clip {x0, y0, x1, y1}; color: ARGB.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t count, float height, const float pos[2],
                          const float clip[4], const uint32_t* color, uint32_t flags);
// Frees the glyphs of ranges unused for five minutes.
void GrFontUnloadIdleRanges();
void GrFontEndFrame();
