// The image API: image blocks, conversions, mips and scaling, decoding of
// image files with automatic format detection, and encoders chosen by name.
// An image block is a level array of the image library (ImgMemAlloc).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grtypes.h"

uint8_t** GrImageAlloc(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t** palette);
void GrImageFree(uint8_t** bits);
uint32_t GrImageGetLevelCount(const Coord2u* dims);

// Whole levels; levels 0 for the full chain.
void GrImageBlt(uint8_t* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                uint8_t* const* srcLevels, const uint32_t* srcPalette, uint32_t srcFormat, const Coord2u* dims,
                uint32_t levels, uint32_t bltFlags);
void GrImageBltRect(uint8_t* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                    const Coord2u* destPos, const Coord2u* destDims, uint8_t* const* srcLevels,
                    const uint32_t* srcPalette, uint32_t srcFormat, const GrRect* sourceRect,
                    const Coord2u* sourceDims, uint32_t levels, uint32_t bltFlags);
// Fills levels levelsProvided to levelsWanted - 1 (0: the full chain); the
// block must hold them.
void GrImageGenerateMips(uint8_t* const* levels, const uint32_t* palette, uint32_t format, const Coord2u* dims,
                         uint32_t levelsProvided, uint32_t levelsWanted, float filter);
// Level 0 only.
void GrImageScale(uint8_t* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                  const Coord2u* destDims, uint8_t* const* srcLevels, const uint32_t* srcPalette,
                  uint32_t srcFormat, const Coord2u* sourceDims, float filter);

// Every output may be null, but a palette asks for the bits as well. A
// paletted image asked for without its palette arrives as "ARGB 8888" (any
// palette alpha below 255) or "RGB 888". 0 with reset outputs for data that
// no decoder reads.
uint32_t GrImageDecode(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette, uint32_t* format,
                       Coord2u* dims, uint32_t* levels);
uint32_t GrImageLoad(const char16_t* fileName, uint8_t*** bits, uint32_t** palette, uint32_t* format, Coord2u* dims,
                     uint32_t* levels);
uint32_t GrImageDecodeCube(uint32_t bytes, const void* data, uint8_t**** faces, uint32_t* format, Coord2u* dims,
                           uint32_t* levels);

// The encoder is chosen by the text after the last "." of the name (the
// whole name without one), regardless of case.
uint32_t GrImageEncodeByExtension(const char16_t* name, uint8_t* const* bits, const uint32_t* palette,
                                  uint32_t format, const Coord2u* dims, uint32_t levels, TArray<uint8_t>* output);
uint32_t GrImageWriteMemory(TArray<uint8_t>* fileData, const char16_t* typeName, uint8_t* const* bits,
                            const uint32_t* palette, uint32_t format, const Coord2u* dims, uint32_t levels);
uint32_t GrImageWriteFile(const char16_t* fileName, uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                          const Coord2u* dims, uint32_t levels);

// Expands a downloaded "ATEX" file to its full level chain. With a state
// cell the work goes a step per call while the cell is non-zero; 0 for data
// that is not ATEX or does not decode.
uint32_t GrImageExpandAtex(uint32_t bytes, const void* data, TArray<uint8_t>* output, uint32_t* state);
