// Decoding of the block formats' parts into "ARGB 8888" pixels.
#pragma once

#include <cstdint>

// The four colours of a colour part (two "RGB 565" end colours, then the
// index word). Four-colour mode when colour0 > colour1; otherwise index 2 is
// the midpoint and index 3 the midpoint again, transparent when dxt1Alpha.
// Alphas are 255 unless that.
void ImgDxtDecodeColors(const uint8_t* part, bool dxt1Alpha, uint32_t colors[4]);
// The eight values of an interpolated alpha part with ends a0 and a1.
void ImgDxtAlphaValues(uint32_t a0, uint32_t a1, uint8_t values[8]);
// Sixteen alphas of an explicit (4-bit) or interpolated alpha part.
void ImgDxtDecodeExplicitAlpha(const uint8_t* part, uint8_t alpha[16]);
void ImgDxtDecodeInterpolatedAlpha(const uint8_t* part, uint8_t alpha[16]);
// Sixteen "ARGB 8888" pixels (pixel i = 4 x row + column) of one block of a
// block format.
void ImgDxtDecodeBlock(uint32_t format, const uint8_t* block, uint32_t pixels[16]);
// Colour weighted back up by its alpha (a pixel of alpha 0 keeps its colour).
uint32_t ImgDxtUnpremultiply(uint32_t pixel);

// What a block's alphas say before any decoding: all opaque or all clear by
// the shapes that mean so, else mixed (other blocks that happen to be all
// opaque or all clear count as mixed).
enum class ImgDxtBlockClass { MIXED, OPAQUE, TRANSPARENT };
// For "DXT1" to "DXT5"; "DXTL" answers by its levels as "DXT5" by alphas.
ImgDxtBlockClass ImgDxtClassifyBlock(uint32_t format, const uint8_t* block);
// A colour part shows the same in "DXT1" as in a 16-byte block: four-colour
// mode, or no pixel at index 3 (which "DXT1" shows transparent).
bool ImgDxtColorPartFitsDxt1(const uint8_t* part);
