// JPEG files, written only: quality 95 from "XRGB 8888" pixels.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

// The "jpg" encoder: "XRGB 8888", one level, dims not both 0; the palette is
// ignored. 0 when the compressor could not be set up (then and later).
uint32_t ImgJpegEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                       TArray<uint8_t>* output);
