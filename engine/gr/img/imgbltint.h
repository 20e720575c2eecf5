// The blitter registry and the kernels' common shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/rtlmath.h"

// (destination bits, destination palette, inverse palette, destination pitch,
// source bits, source palette, source pitch, dimensions in pixels). The
// pointers address the rectangle's first pixel or block; block kernels also
// take sizes that end inside a block and touch only the pixels inside.
using ImgBltKernel = void (*)(uint8_t* dest, const uint32_t* destPalette, const uint8_t* inversePalette,
                              uint32_t destPitch, const uint8_t* source, const uint32_t* sourcePalette,
                              uint32_t sourcePitch, const Coord2u* dims);

// One registration: a static object whose constructor enters it into the
// registry before main. Nothing is ever removed.
class ImgBltRegister {
public:
    ImgBltRegister(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, ImgBltKernel kernel);
    ImgBltRegister(const ImgBltRegister&) = delete;
    ImgBltRegister& operator=(const ImgBltRegister&) = delete;

    ImgBltKernel m_kernel;
    uint32_t m_destFormat;
    uint32_t m_sourceFormat;
    uint32_t m_flags;
    THashLink m_link;
};

// The registered node for the triple, or null.
const ImgBltRegister* ImgBltFind(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags);

// Anchors that keep each kernel file, with its registrations, in a program
// that calls the engine.
void ImgKernCopyLink();
void ImgKernToArgbLink();
void ImgKernFromArgbLink();
void ImgKernDxtDecodeLink();
void ImgKernDxtEncodeLink();
void ImgKernBlendLink();
void ImgKernDirectLink();
void ImgKernBlendBlockLink();
void ImgKernTranscodeLink();
void ImgKernBlockOverLink();
