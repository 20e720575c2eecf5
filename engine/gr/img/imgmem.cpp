/*
 * Lays out, allocates, resizes and checks heap blocks that hold an image's level pointers,
 * optional palette and levels, singly or as six cube faces. One offset calculation, Lay, serves
 * them all: allocation turns its offsets into pointers, and validation runs it again and compares.
 * The slot count is stored nowhere; it is recovered from the distance between the block's start
 * and the smallest level. The pointers are absolute, so a record that is moved or laid out again
 * needs its slots rewritten.
 */
#include "engine/gr/img/imgmem.h"

#include <algorithm>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Enough for the chain of any 32-bit side.
constexpr uint32_t MAX_CHAIN = 33;

struct Layout {
    uint32_t levels = 0;
    uint32_t slots = 0;
    size_t palette = 0;
    uint64_t offsets[MAX_CHAIN] = {};
    uint64_t total = 0;
};

uint64_t Round4(uint64_t value) {
    return (value + 3) & ~(uint64_t)3;
}

uint64_t RoundSlot(uint64_t value) {
    return (value + IMG_SLOT_BYTES - 1) & ~(uint64_t)(IMG_SLOT_BYTES - 1);
}

uint32_t LevelsFor(Coord2u dims, uint32_t levels) {
    uint32_t chain = ImgCalcLevelCount(dims);
    return levels ? std::min(levels, chain) : chain;
}

// Levels from the smallest to level 0 after the slots and the palette.
void Lay(Layout* layout, uint32_t bitCount, Coord2u blockSize, Coord2u dims) {
    // With 12 slots of 8 bytes, no palette and level sizes of 64, 16 and 4 bytes, level 2 starts
    // at 96, level 1 at 100 and level 0 at 116, and the total is 180. The smallest level's offset
    // depends on slots and palette alone, not on the level count.
    uint64_t offset = layout->slots * IMG_SLOT_BYTES + layout->palette;
    for (uint32_t level = layout->levels; level-- > 0;) {
        layout->offsets[level] = offset;
        offset = Round4(offset + ImgCalcLevelSize(bitCount, blockSize, dims, level));
    }
    layout->total = offset;
}

Layout MakeLayout(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels, size_t palette) {
    Layout layout;
    layout.levels = LevelsFor(dims, levels);
    ASSERT(layout.levels);
    layout.slots = ImgMemSlotCount(layout.levels);
    // At least one null must follow the levels, because ImgMemGetLevelCount stops there.
    ASSERTMSG(layout.slots > layout.levels, "levelSlots > levels");
    layout.palette = palette;
    Lay(&layout, bitCount, blockSize, dims);
    return layout;
}

size_t CheckedSize(uint64_t bytes) {
    // Sizes are summed in 64 bits and checked here before the cast, which could cut them where
    // size_t has 32 bits.
    ASSERT(bytes < MAX_ALLOC);
    return (size_t)bytes;
}

void WriteSlots(uint8_t* block, const Layout& layout) {
    uint8_t** slots = (uint8_t**)block;
    for (uint32_t level = 0; level < layout.levels; ++level)
        slots[level] = block + layout.offsets[level];
    for (uint32_t slot = layout.levels; slot < layout.slots; ++slot)
        slots[slot] = nullptr;
}

// Checks one image record that starts at `start` and may use `room` bytes.
// Answers the record's own bytes, 0 on a mismatch.
uint64_t ValidateRecord(const uint8_t* start, uint64_t room, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                        uint32_t levels, size_t palette) {
    // The room is checked first, since reading the level slots below needs that many bytes.
    if (room <= (uint64_t)(levels + 1) * IMG_SLOT_BYTES)
        return 0;
    uint8_t* const* slots = (uint8_t* const*)start;
    const uint8_t* smallest = slots[levels - 1];
    // The pointer is range-checked before an offset is taken from it, as the block was filled
    // elsewhere.
    if (smallest < start || (uint64_t)(smallest - start) > room)
        return 0;
    uint64_t offset = (uint64_t)(smallest - start);
    if (offset < palette || (offset - palette) % IMG_SLOT_BYTES)
        return 0;
    Layout layout;
    layout.levels = levels;
    // The slot count is inferred: a smallest level at byte 1120 behind a 1024-byte palette leaves
    // 96 bytes, or 12 slots of 8.
    layout.slots = (uint32_t)std::min<uint64_t>((offset - palette) / IMG_SLOT_BYTES, UINT32_MAX);
    layout.palette = palette;
    if (layout.slots <= levels)
        return 0;
    Lay(&layout, bitCount, blockSize, dims);
    // This bound also covers the slot array, so the two loops below stay inside the room.
    if (layout.total > room)
        return 0;
    for (uint32_t level = 0; level < levels; ++level) {
        if (slots[level] != start + layout.offsets[level])
            return 0;
    }
    for (uint32_t slot = levels; slot < layout.slots; ++slot) {
        if (slots[slot])
            return 0;
    }
    return layout.total;
}

// The level count to check a handed-over block against, 0 when nothing can
// match; fills the format's block size and bit count.
uint32_t ValidLevels(uint32_t format, Coord2u dims, uint32_t levels, Coord2u* blockSize, uint32_t* bitCount) {
    // On 0 the two outputs are left unset, so callers must test the count before using them.
    if (format >= GR_FORMATS || !dims.x || !dims.y)
        return 0;
    ImgFmtGetBlockSize(format, blockSize);
    *bitCount = ImgFmtGetBitCount(format);
    return LevelsFor(dims, levels);
}

}  // namespace

// The spare entries let ImgMemSetLevelCount add levels without moving the block: a 3-level image
// gets 12 slots, enough for 11 levels and a null.
uint32_t ImgMemSlotCount(uint32_t levels) {
    return std::max(levels + 5, 12u);
}

uint32_t ImgMemGetLevelCount(uint8_t* const* bits) {
    uint32_t count = 0;
    while (bits[count])
        ++count;
    return count;
}

uint8_t** ImgMemAlloc(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels, uint32_t** paletteOut) {
    Layout layout = MakeLayout(bitCount, blockSize, dims, levels, paletteOut ? IMG_PALETTE_BYTES : 0);
    uint8_t* block = (uint8_t*)MEMALLOC(CheckedSize(layout.total), 0);
    WriteSlots(block, layout);
    if (paletteOut)
        *paletteOut = (uint32_t*)(block + layout.slots * IMG_SLOT_BYTES);
    return (uint8_t**)block;
}

uint8_t** ImgMemAlloc(uint32_t format, Coord2u dims, uint32_t levels, uint32_t** paletteOut) {
    ASSERT(format < GR_FORMATS);
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    if (paletteOut && !paletted)
        *paletteOut = nullptr;
    return ImgMemAlloc(ImgFmtGetBitCount(format), block, dims, levels, paletted ? paletteOut : nullptr);
}

uint8_t*** ImgMemAllocCube(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels) {
    Layout layout = MakeLayout(bitCount, blockSize, dims, levels, 0);
    // Each face starts with its own pointer array, so records are padded to slot size. With 8-byte
    // pointers and 180-byte records the faces start at 48, 232 and so on.
    uint64_t faceBytes = RoundSlot(layout.total);
    uint64_t faceStart = IMG_CUBE_FACES * IMG_SLOT_BYTES;
    uint8_t* block = (uint8_t*)MEMALLOC(CheckedSize(faceStart + IMG_CUBE_FACES * faceBytes), 0);
    uint8_t*** faces = (uint8_t***)block;
    for (size_t face = 0; face < IMG_CUBE_FACES; ++face) {
        uint8_t* record = block + faceStart + face * faceBytes;
        WriteSlots(record, layout);
        faces[face] = (uint8_t**)record;
    }
    return faces;
}

uint8_t*** ImgMemAllocCube(uint32_t format, Coord2u dims, uint32_t levels) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    return ImgMemAllocCube(ImgFmtGetBitCount(format), block, dims, levels);
}

uint8_t** ImgMemSetLevelCount(uint8_t** bits, uint32_t format, Coord2u dims, uint32_t levels) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    uint32_t prevLevels = ImgMemGetLevelCount(bits);
    ASSERT(prevLevels);
    Coord2u blockSize;
    ImgFmtGetBlockSize(format, &blockSize);
    uint32_t bitCount = ImgFmtGetBitCount(format);
    uint32_t newLevels = LevelsFor(dims, levels);
    if (newLevels == prevLevels)
        return bits;

    uint8_t* block = (uint8_t*)bits;
    // Paletted formats are refused above, so the whole distance to the smallest level is slots.
    uint64_t slots = (uint64_t)(bits[prevLevels - 1] - block) / IMG_SLOT_BYTES;
    if (slots >= (uint64_t)newLevels + 1) {
        Layout layout;
        layout.levels = newLevels;
        layout.slots = (uint32_t)slots;
        Lay(&layout, bitCount, blockSize, dims);
        // Levels lie smallest first, so kept pixels stay put and only the pointers are renumbered:
        // going from 3 to 4 levels, old level 0 becomes level 1 and the new level 0 starts at the
        // old end. A null result falls through to the copy.
        if (MEMREALLOC(block, CheckedSize(layout.total), MEM_FLAG_IN_PLACE)) {
            WriteSlots(block, layout);
            return bits;
        }
    }

    // Each old level spans up to the next larger one; level 0 up to the end.
    size_t blockEnd = MemSize(block);
    uint8_t** moved = ImgMemAlloc(bitCount, blockSize, dims, newLevels, nullptr);
    for (uint32_t level = 0; level < newLevels; ++level) {
        uint32_t old;
        // Levels are matched from the small end. From 3 to 4 levels, level 0 has no source and
        // stays unfilled while level 1 takes old 0; from 5 to 3, level 0 takes old 2.
        if (newLevels > prevLevels) {
            if (level < newLevels - prevLevels)
                continue;
            old = level - (newLevels - prevLevels);
        } else {
            old = level + (prevLevels - newLevels);
        }
        size_t span = old ? (size_t)(bits[old - 1] - bits[old]) : (size_t)(block + blockEnd - bits[0]);
        uint64_t size = ImgCalcLevelSize(bitCount, blockSize, dims, level);
        // The span can include padding or spare heap bytes, so the smaller of the two sizes bounds
        // the copy on both sides.
        MemCopy(moved[level], bits[old], (size_t)std::min<uint64_t>(size, span));
    }
    MemFree(block);
    return moved;
}

bool ImgMemValidate(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, bool palettePresent) {
    Coord2u blockSize;
    uint32_t bitCount;
    uint32_t count = ValidLevels(format, dims, levels, &blockSize, &bitCount);
    if (!bits || !count)
        return false;
    size_t size = MemSize(bits);
    uint64_t total = ValidateRecord((const uint8_t*)bits, size, bitCount, blockSize, dims, count,
                                    palettePresent ? IMG_PALETTE_BYTES : 0);
    // ValidateRecord answers at most `size`, so the subtraction cannot wrap.
    return total && size - total <= IMG_MEM_SLACK;
}

bool ImgMemValidateCube(uint8_t* const* const* faces, uint32_t format, Coord2u dims, uint32_t levels) {
    Coord2u blockSize;
    uint32_t bitCount;
    uint32_t count = ValidLevels(format, dims, levels, &blockSize, &bitCount);
    if (!faces || !count || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return false;
    const uint8_t* block = (const uint8_t*)faces;
    size_t size = MemSize(block);
    uint64_t faceStart = IMG_CUBE_FACES * IMG_SLOT_BYTES;
    if (size <= faceStart || (const uint8_t*)faces[0] != block + faceStart)
        return false;
    // Face 0 is measured first against all the remaining room; its size then fixes where the other
    // faces must start and how large they must be.
    uint64_t record = ValidateRecord(block + faceStart, size - faceStart, bitCount, blockSize, dims, count, 0);
    uint64_t faceBytes = RoundSlot(record);
    uint64_t needed = faceStart + IMG_CUBE_FACES * faceBytes;
    if (!record || needed > size || size - needed > IMG_MEM_SLACK)
        return false;
    for (size_t face = 0; face < IMG_CUBE_FACES; ++face) {
        const uint8_t* start = block + faceStart + face * faceBytes;
        if ((const uint8_t*)faces[face] != start || ValidateRecord(start, faceBytes, bitCount, blockSize, dims, count, 0) != record)
            return false;
    }
    return true;
}
