// Level counts, sizes and pitches of image chains.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/rtlmath.h"

// Level chains hold at most this many levels (a 4096-pixel side has exactly 13).
constexpr uint32_t MAX_LEVEL_COUNT = 13;
// The largest side an image file may state.
constexpr uint32_t IMG_MAX_FILE_SIDE = 16384;

// Levels of a full chain; both sides non-zero.
uint32_t ImgCalcLevelCount(Coord2u dims);
// max(1, x >> level) by max(1, y >> level).
Coord2u ImgCalcLevelDims(Coord2u dims, uint32_t level);
// Bytes of one level: each side rounded up to the block, times the bit count.
uint64_t ImgCalcLevelSize(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t level);
uint64_t ImgCalcLevelSize(uint32_t format, Coord2u dims, uint32_t level);
// Bytes from one row (of blocks, for block formats) of a level to the next.
uint32_t ImgCalcLevelPitch(uint32_t format, uint32_t width, uint32_t level);
// The pitch a caller gave for a level, or the natural one for none or 0.
uint32_t ImgCalcPitch(const uint32_t* pitches, uint32_t format, uint32_t width, uint32_t level);

// The one check of sizes read from image files: refuses (with a log line) a
// side of 0 or above IMG_MAX_FILE_SIDE, and clamps the level count to at
// least 1, to the chain and below MAX_LEVEL_COUNT.
bool ImgCalcCheckFileSize(Coord2u dims, uint32_t* levels);
