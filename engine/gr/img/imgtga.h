// Targa files: colour-mapped, true-colour and greyscale images, raw or
// run-length packed, either origin, with or without the closing footer.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

uint32_t ImgTgaDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
uint32_t ImgTgaDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette);
uint32_t ImgTgaEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);

// Packets of `count` pixels of `pixelBytes` each into at most `space` bytes;
// 0 when they do not fit, else their size.
size_t ImgTgaRleEncode(const uint8_t* pixels, uint64_t count, uint32_t pixelBytes, uint8_t* out, size_t space);
// Palette entries from a colour map of `length` entries of `entryBits` from
// entry `first` on; the others are opaque black.
void ImgTgaReadColorMap(const uint8_t* map, uint32_t first, uint32_t length, uint32_t entryBits, uint32_t* palette);
