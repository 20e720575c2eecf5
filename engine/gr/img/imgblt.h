// The blit engine: copies a rectangle of one level chain into another, or a
// whole image into another format, through registered kernels: one kernel
// for the (destination, source, flags) triple, or two through "ARGB 8888".
// Smaller levels follow the rectangle; the parts they only partly cover are
// rebuilt by the mip generators.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

constexpr uint32_t GR_BLT_BLEND = 0x1;
constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB = 0x4;

// {x0, y0, x1, y1} in pixels.
struct ImgRect {
    uint32_t x0, y0, x1, y1;
};

// Bits are level arrays (imgmem.h); pitches are per level, null or 0 for the
// natural pitch; palettes are read only for "P 8". passesOut gets 1 or 2.
void ImgBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat, Coord2u destPos,
            Coord2u destDims, const uint32_t* destPitches, uint8_t* const* sourceBits, const uint32_t* sourcePalette,
            uint32_t sourceFormat, const ImgRect& sourceRect, Coord2u sourceDims, const uint32_t* sourcePitches,
            uint32_t levels, uint32_t bltFlags, uint32_t* passesOut);

// Whether a kernel, or two through "ARGB 8888", joins the formats with the
// flags; ImgBlt and ImgBltImage assert that one does.
bool ImgBltSupported(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags);

// Whole images of equal dimensions, level by level.
void ImgBltImage(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                 const uint32_t* destPitches, uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                 uint32_t sourceFormat, const uint32_t* sourcePitches, Coord2u dims, uint32_t levels,
                 uint32_t bltFlags, uint32_t* passesOut);
