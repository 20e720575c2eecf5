// Mirroring images in place: left to right, top to bottom or both, for every
// uncompressed format and the block formats but "DXTN".
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// Flips levels 0 to levels - 1; width and height are those of level 0.
void ImgFlip(uint8_t* const* bits, uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t flipX,
             uint32_t flipY);

// One flip of one level, registered under its key (bits per pixel, or the
// block kind 0 to 3) and directions.
class ImgFlipKernel {
public:
    ImgFlipKernel(uint32_t key, uint32_t flipX, uint32_t flipY);
    virtual ~ImgFlipKernel() = default;
    ImgFlipKernel(const ImgFlipKernel&) = delete;
    ImgFlipKernel& operator=(const ImgFlipKernel&) = delete;
    // The level's bits, its dimensions and the bytes from one row (of
    // blocks) to the next.
    virtual void Flip(uint8_t* bits, Coord2u dims, uint32_t pitch) const = 0;

    uint32_t m_key;
    uint32_t m_flipX;
    uint32_t m_flipY;
};

// The kernel for the key and directions, or null.
const ImgFlipKernel* ImgFlipFind(uint32_t key, uint32_t flipX, uint32_t flipY);

// Moves the fields of the pixels inside a w x h corner of one block (w and h
// 1 to 4) to their mirrored places; the other fields stay. kind is the block
// kind.
void ImgFlipInBlock(uint8_t* block, uint32_t kind, uint32_t w, uint32_t h, uint32_t flipX, uint32_t flipY);
