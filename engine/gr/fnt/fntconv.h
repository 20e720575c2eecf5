// Band converters: a coverage band written into a glyph page through a
// colour ramp, with the text effects applied on the way.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

constexpr uint32_t FONT_EFFECT_BOLD = 0x1;
constexpr uint32_t FONT_EFFECT_INVERSE = 0x4;
constexpr uint32_t FONT_EFFECT_OUTLINE = 0x8;
constexpr uint32_t FONT_EFFECT_SHADOW = 0x10;
constexpr uint32_t FONT_EFFECT_SHADOW_INVERSE = 0x20;
constexpr uint32_t FONT_EFFECT_SHADOW_SOFT = 0x40;
// The effects the converters draw; the others belong to the text builder.
constexpr uint32_t FONT_EFFECT_CONVERT_MASK = 0x7D;

// Writes every level of a band into a page at bandPos, with the converter of
// (bytesPerPixel, effects & FONT_EFFECT_CONVERT_MASK).
void FontConvert(uint8_t* const* pageLevels, Coord2u bandPos, uint32_t destWidth, const uint8_t* const* bandLevels,
                 Coord2u bandDims, uint32_t levels, uint32_t effects, const uint32_t* ramp, uint32_t bytesPerPixel);

// True when a converter is registered for exactly this combination.
bool FontConvertHas(uint32_t bytesPerPixel, uint32_t effects);
