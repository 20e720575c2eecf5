// ATEX and ATTX: the program's own files of block-compressed textures. Inside
// each level, runs of blocks that are transparent, of one alpha or of one
// colour are coded in a bit stream and only the other block data is stored.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

constexpr uint32_t ATEX_TAG = 0x58455441;  // "ATEX"
constexpr uint32_t ATTX_TAG = 0x58545441;  // "ATTX", terrain tiles

constexpr uint32_t ATEX_PASS_TRANSPARENT = 0x01;
constexpr uint32_t ATEX_PASS_ALPHA4 = 0x02;
constexpr uint32_t ATEX_PASS_ALPHA8 = 0x04;
constexpr uint32_t ATEX_PASS_SOLID = 0x08;
constexpr uint32_t ATEX_PASS_TERRAIN = 0x10;

// Non-zero when the data is a whole ATEX or ATTX file; fills its format, level
// 0 dimensions and the number of level records the dimensions allow. A record
// too short to code the blocks of its level refuses the file.
uint32_t ImgAtexDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Writes `levels` levels into the level array (ImgMemAlloc layout). Reads
// only within the data; missing bits and words read as zero. Answers 0.
uint32_t ImgAtexDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                       uint8_t* const* bits, uint32_t* palette);
// A whole file into `output` (its count set to the size); 0 without writing
// for a format that is not a block format, a side of 65536 or more, or no
// levels.
uint32_t ImgAtexEncode(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, uint32_t tag,
                       TArray<uint8_t>* output);
// The encoder entries by type name; the palette is ignored.
uint32_t ImgAtexEncodeAtex(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
                           uint32_t levels, TArray<uint8_t>* output);
uint32_t ImgAtexEncodeAttx(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
                           uint32_t levels, TArray<uint8_t>* output);

// 0xAARRGGBB of the colour that texel (0, 0) of a colour part shows.
uint32_t ImgAtexSolidColor(const uint32_t part[2]);
// All sixteen indices of an interpolated part are equal.
bool ImgAtexAlpha8IsUniform(const uint32_t part[2]);
// The value of texel (0, 0) of an interpolated part.
uint32_t ImgAtexAlpha8Value(const uint32_t part[2]);

struct ImgAtexBloatState;
// Completes the mip chain of ATEX data (level 0, or more for "DXTN") into
// `output`. Without a slot all in one call. With a slot, each call does one
// unit of work and answers 1 while the slot holds the state; the call that
// empties the slot answers the result. 0 when the data does not decode.
uint32_t ImgAtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output, ImgAtexBloatState** slot);
