// The mip generators' registry: one ImgMipShrink per format, each with the
// table of its three operations.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/rtlmath.h"

// (destination, destination pitch, destination dims, source, source pitch);
// a pitch of 0 is the level's natural one.
using ImgMipShrinkFn = void (*)(uint8_t* dest, uint32_t destPitch, Coord2u nextDims, const uint8_t* source,
                                uint32_t sourcePitch);

struct ImgMipShrinkOps {
    ImgMipShrinkFn ShrinkBoth;  // halves width and height
    ImgMipShrinkFn ShrinkX;     // halves the width only
    ImgMipShrinkFn ShrinkY;     // halves the height only
};

// A static object registered under its format before main.
class ImgMipShrink {
public:
    ImgMipShrink(uint32_t format, const ImgMipShrinkOps* ops);
    ImgMipShrink(const ImgMipShrink&) = delete;
    ImgMipShrink& operator=(const ImgMipShrink&) = delete;

    const ImgMipShrinkOps* m_ops;
    uint32_t format;
    THashLink m_link;
};

const ImgMipShrink* ImgMipFind(uint32_t format);

// Keeps the block formats' generators in a program that generates mips.
void ImgMipDxtLink();
