// Image blocks: one heap block holds the array of level pointers (slots), the
// palette of a "P 8" image and the levels, smallest first, so that a level
// added on top is appended and a level dropped from the top is cut off. The
// array ends with at least five null slots; MemFree of the array frees all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/img/imgcalc.h"

// Slots are pointers; every offset and bound of the layout follows from it.
constexpr size_t IMG_SLOT_BYTES = sizeof(uint8_t*);
// Cube blocks start with the six face pointers.
constexpr size_t IMG_CUBE_FACES = 6;
// A handed-over block may be this much larger than its layout needs.
constexpr size_t IMG_MEM_SLACK = 4096;

// Slots an image of so many levels gets: max(levels + 5, 12).
uint32_t ImgMemSlotCount(uint32_t levels);
// Entries before the first null.
uint32_t ImgMemGetLevelCount(uint8_t* const* bits);

// levels 0 means the full chain, otherwise at most the chain. paletteOut (when
// given) receives the 1024 palette bytes of a paletted format, else null.
// The block is not cleared.
uint8_t** ImgMemAlloc(uint32_t format, Coord2u dims, uint32_t levels, uint32_t** paletteOut);
uint8_t** ImgMemAlloc(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels, uint32_t** paletteOut);
uint8_t*** ImgMemAllocCube(uint32_t format, Coord2u dims, uint32_t levels);
uint8_t*** ImgMemAllocCube(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels);

// Changes the level count for new level-0 dimensions (a level added on top:
// dims doubled, levels + 1; dropped: halved, - 1). The array may move; the old
// one is then freed.
uint8_t** ImgMemSetLevelCount(uint8_t** bits, uint32_t format, Coord2u dims, uint32_t levels);

// True when a block built elsewhere has exactly this layout; never fails.
bool ImgMemValidate(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, bool palettePresent);
bool ImgMemValidateCube(uint8_t* const* const* faces, uint32_t format, Coord2u dims, uint32_t levels);
