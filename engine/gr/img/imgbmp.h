// Windows bitmaps (uncompressed, 8-bit run-length and bit-field files) and
// raw pixel dumps.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

uint32_t ImgBmpDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// One level; rows come bottom-up in the file. Answers 0.
uint32_t ImgBmpDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette);
// "bmp": uncompressed (bit fields for "XRGB 8888" and "RGB 565").
uint32_t ImgBmpEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);
// "rle": run-length coded when that is smaller ("P 8" only).
uint32_t ImgBmpEncodeRle(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
                         uint32_t levels, TArray<uint8_t>* output);
uint32_t ImgBmpWrite(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                     TArray<uint8_t>* output, bool rle);
// The level's bytes as they lie in memory, without a header.
uint32_t ImgRawEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);

// Run-length codes of 8-bit pixels. The decoder fills width x height pixels
// whatever the codes say; input past the data reads as 0.
void ImgBmpRleDecode(const uint8_t* codes, size_t bytes, uint8_t* pixels, Coord2u dims);
// Codes of the rows of `pixels` (top-down in memory, written bottom-up) into
// at most `space` bytes; 0 when they do not fit, else their size.
size_t ImgBmpRleEncode(const uint8_t* pixels, Coord2u dims, uint8_t* out, size_t space);
