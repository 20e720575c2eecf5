// Photoshop files: 8-bit greyscale, indexed and RGB images, raw or
// run-length packed; written raw and planar.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

uint32_t ImgPsdDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
uint32_t ImgPsdDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette);
uint32_t ImgPsdEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);
