// Palettes: the inverse palette that maps colours to palette indices, and the
// palette alpha test.
#pragma once

#include <cstdint>

// Byte v (below 65536) is the index for the opaque "RGB 565" colour v; the
// last byte is the index for pixels with alpha below 128.
constexpr uint32_t IMG_INVERSE_PALETTE_BYTES = 65537;
constexpr uint32_t IMG_INVERSE_TRANSPARENT = 65536;

// A new inverse palette of a 256-entry "ARGB 8888" palette.
uint8_t* ImgPalBuildInverse(const uint32_t* palette);
void ImgPalFreeInverse(uint8_t* inverse);
// 1 when any entry has an alpha other than 255.
int ImgPalHasAlpha(const uint32_t* palette);
