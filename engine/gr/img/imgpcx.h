// PCX images (8 bits, one plane paletted or grey, or three planes of RGB) and
// DCX files, whose PCX pages are the levels of one image.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

uint32_t ImgPcxDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
uint32_t ImgPcxDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette);
uint32_t ImgPcxEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);

uint32_t ImgDcxDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
uint32_t ImgDcxDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette);
uint32_t ImgDcxEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);
