// DDS files: a 128-byte header and the levels' bytes as they lie in memory.
// Block formats keep their four-character codes; others go by channel masks.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

constexpr uint32_t IMG_DDS_KIND_TEXTURE = 0;
constexpr uint32_t IMG_DDS_KIND_VOLUME = 1;
constexpr uint32_t IMG_DDS_KIND_CUBE = 2;

// The summed size of the first `levels` levels.
uint64_t ImgDdsDataSize(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels);
// Non-zero for a usable file; the level count is as many as the data holds
// (for a cube map, in the last of six faces that each hold the announced
// chain), at most the full chain.
uint32_t ImgDdsDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels,
                      uint32_t* kind);
// The first face's levels; the palette must be null. Answers 0.
uint32_t ImgDdsDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette);
// Six faces of `levels` levels each, in file order, into a cube block
// (ImgMemAllocCube); faces lie one announced chain apart.
uint32_t ImgDdsDecodeCube(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                          uint8_t* const* const* faces);
// 0 for paletted formats.
uint32_t ImgDdsEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output);
