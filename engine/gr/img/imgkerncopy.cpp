// Copy kernels: every format into itself, by pixel or block size. They also
// serve the blend flag where blending cannot change the destination.
#include <cstddef>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Moves pixels or blocks between surfaces of one format without decoding them. The two kernel
// templates turn the rectangle into a row length in bytes and a row count, and this routine does
// the copying for both. It makes a single copy when neither surface has bytes between its rows,
// and otherwise goes row by row so that bytes beyond the rectangle stay as they were.
void CopyRows(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, size_t rowBytes,
              uint32_t rows) {
    if (destPitch == rowBytes && sourcePitch == rowBytes) {
        MemCopy(dest, source, rowBytes * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y)
        MemCopy(dest + (size_t)y * destPitch, source + (size_t)y * sourcePitch, rowBytes);
}

template <unsigned Bytes>
void CopyPixels(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    CopyRows(dest, destPitch, source, sourcePitch, (size_t)dims->x * Bytes, dims->y);
}

template <unsigned Bytes>
void CopyBlocks(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    // Sizes round up to whole blocks and the pitches span rows of blocks: 10 by 6 pixels at 8
    // bytes a block makes 2 rows of 24 bytes. A block cut by the edge is copied whole.
    CopyRows(dest, destPitch, source, sourcePitch, (size_t)((dims->x + 3) / 4) * Bytes, (dims->y + 3) / 4);
}

const ImgBltRegister s_copy32[] = {
    {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, 0, CopyPixels<4>},
    {GR_FMT_XRGB_8888, GR_FMT_XRGB_8888, 0, CopyPixels<4>},
    {GR_FMT_R_32F, GR_FMT_R_32F, 0, CopyPixels<4>},
};
// The 565, 555 and VU formats have no alpha field, so blending them is a plain copy and the same
// kernel is listed under 1 as well.
const ImgBltRegister s_copy16[] = {
    {GR_FMT_ARGB_4444, GR_FMT_ARGB_4444, 0, CopyPixels<2>}, {GR_FMT_ARGB_1555, GR_FMT_ARGB_1555, 0, CopyPixels<2>},
    {GR_FMT_RGB_565, GR_FMT_RGB_565, 0, CopyPixels<2>},     {GR_FMT_RGB_555, GR_FMT_RGB_555, 0, CopyPixels<2>},
    {GR_FMT_AL_88, GR_FMT_AL_88, 0, CopyPixels<2>},         {GR_FMT_VU_88, GR_FMT_VU_88, 0, CopyPixels<2>},
    {GR_FMT_RGB_565, GR_FMT_RGB_565, 1, CopyPixels<2>},     {GR_FMT_RGB_555, GR_FMT_RGB_555, 1, CopyPixels<2>},
    {GR_FMT_VU_88, GR_FMT_VU_88, 1, CopyPixels<2>},
};
const ImgBltRegister s_copy24[] = {
    {GR_FMT_RGB_888, GR_FMT_RGB_888, 0, CopyPixels<3>},
    {GR_FMT_RGB_888, GR_FMT_RGB_888, 1, CopyPixels<3>},
};
// "P_8" indices are copied as they stand and both palettes are ignored, so the two images look
// alike only under the same palette.
const ImgBltRegister s_copy8[] = {
    {GR_FMT_AL_44, GR_FMT_AL_44, 0, CopyPixels<1>}, {GR_FMT_AL_8, GR_FMT_AL_8, 0, CopyPixels<1>},
    {GR_FMT_L_8, GR_FMT_L_8, 0, CopyPixels<1>},     {GR_FMT_A_8, GR_FMT_A_8, 0, CopyPixels<1>},
    {GR_FMT_P_8, GR_FMT_P_8, 0, CopyPixels<1>},     {GR_FMT_L_8, GR_FMT_L_8, 1, CopyPixels<1>},
};
// The template argument must equal the format's block size, since the kernel has no other way to
// learn it.
const ImgBltRegister s_copyBlock8[] = {
    {GR_FMT_DXT1, GR_FMT_DXT1, 0, CopyBlocks<8>},
    {GR_FMT_DXTA, GR_FMT_DXTA, 0, CopyBlocks<8>},
    {GR_FMT_DXTA, GR_FMT_DXTA, 1, CopyBlocks<8>},
};
const ImgBltRegister s_copyBlock16[] = {
    {GR_FMT_DXT2, GR_FMT_DXT2, 0, CopyBlocks<16>}, {GR_FMT_DXT3, GR_FMT_DXT3, 0, CopyBlocks<16>},
    {GR_FMT_DXT4, GR_FMT_DXT4, 0, CopyBlocks<16>}, {GR_FMT_DXT5, GR_FMT_DXT5, 0, CopyBlocks<16>},
    {GR_FMT_DXTL, GR_FMT_DXTL, 0, CopyBlocks<16>}, {GR_FMT_DXTN, GR_FMT_DXTN, 0, CopyBlocks<16>},
    {GR_FMT_DXTL, GR_FMT_DXTL, 1, CopyBlocks<16>},
};

}  // namespace

// Empty on purpose: the tables are local to this unit, and a call to this function makes the
// linker take the unit in from a static library.
void ImgKernCopyLink() {}
