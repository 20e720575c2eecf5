// Colour ramps: every coverage value, plain and over black shadows of 16
// strengths, mapped to a finished pixel of a glyph page's format.
#pragma once

#include <cstdint>

constexpr uint32_t FONT_RAMP_NORMAL = 0;
constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 256;
constexpr uint32_t FONT_RAMP_ENTRIES = 256 + 16 * 256;
// Frames a ramp survives without a fetch.
constexpr uint32_t FONT_RAMP_MAX_AGE = 6000;

// (format, "ARGB 8888" colour) -> pixel value of the format.
using FontColorConvertFn = uint32_t (*)(uint32_t format, uint32_t color);

// Installs the colour conversion that ramps are built with (null: colours
// stay "ARGB 8888", whatever the format).
void FontColorSetConverter(FontColorConvertFn convert);

// color is {blue, green, red, alpha}; alphaKnees {p0, p1}; colorKnees {o0, o1}.
const uint32_t* FontColorGetRamp(uint32_t format, const uint8_t color[4], const uint8_t alphaKnees[2],
                                 const uint8_t colorKnees[2]);

// Ages every ramp by one frame (freeing the stale ones), or frees all.
void FontColorPurge(uint32_t all);

// Number of cached ramps (for the frame statistics and tests).
uint32_t FontColorCount();
