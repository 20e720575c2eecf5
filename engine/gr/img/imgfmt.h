// Pixel formats: the 23 layouts every image names by number, with their
// class flags, sizes and channel layouts.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

enum GrFormat : uint32_t {
    GR_FMT_ARGB_8888 = 0,
    GR_FMT_XRGB_8888 = 1,
    GR_FMT_ARGB_4444 = 2,
    GR_FMT_ARGB_1555 = 3,
    GR_FMT_RGB_888 = 4,
    GR_FMT_RGB_565 = 5,
    GR_FMT_RGB_555 = 6,
    GR_FMT_R_32F = 7,
    GR_FMT_AL_88 = 8,
    GR_FMT_AL_44 = 9,
    GR_FMT_AL_8 = 10,
    GR_FMT_L_8 = 11,
    GR_FMT_A_8 = 12,
    GR_FMT_P_8 = 13,
    GR_FMT_VU_88 = 14,
    GR_FMT_DXT1 = 15,
    GR_FMT_DXT2 = 16,
    GR_FMT_DXT3 = 17,
    GR_FMT_DXT4 = 18,
    GR_FMT_DXT5 = 19,
    GR_FMT_DXTA = 20,
    GR_FMT_DXTL = 21,
    GR_FMT_DXTN = 22,
};

// Also the answer "no format".
constexpr uint32_t GR_FORMATS = 23;

constexpr uint32_t IMG_FMT_COMPRESSED = 0x1;
constexpr uint32_t IMG_FMT_PACKED_COLOR = 0x2;
constexpr uint32_t IMG_FMT_PACKED_LUMINANCE = 0x4;
constexpr uint32_t IMG_FMT_PALETTED = 0x8;
constexpr uint32_t IMG_FMT_COLOR = 0x10;
constexpr uint32_t IMG_FMT_ALPHA = 0x20;
constexpr uint32_t IMG_FMT_ALPHA_1BIT = 0x40;
constexpr uint32_t IMG_FMT_ALPHA_MULTIBIT = 0x80;
constexpr uint32_t IMG_FMT_LUMINANCE = 0x100;
constexpr uint32_t IMG_FMT_RED_IN_ALPHA = 0x200;
constexpr uint32_t IMG_FMT_SIGNED = 0x400;

// Palettes of "P 8": 256 "ARGB 8888" entries.
constexpr uint32_t IMG_PALETTE_ENTRIES = 256;
constexpr uint32_t IMG_PALETTE_BYTES = IMG_PALETTE_ENTRIES * 4;

// Every query asserts "format < GR_FORMATS".
unsigned ImgFmtClassify(uint32_t format);
// Bits per pixel; 4 or 8 for the block formats (8- or 16-byte blocks).
unsigned ImgFmtGetBitCount(uint32_t format);
// {4, 4} for the block formats, {1, 1} otherwise.
void ImgFmtGetBlockSize(uint32_t format, Coord2u* blockSize);
// The attribute-bit count image writers put into file headers.
unsigned ImgFmtGetAlphaBits(uint32_t format);
const char16_t* ImgFmtGetName(uint32_t format);
// Blue, green, red, alpha.
void ImgFmtGetBitMasks(uint32_t format, uint32_t masks[4]);
// The lowest format of the packed luminance (luminance non-zero) or packed
// colour class with exactly these masks; GR_FORMATS when none has them.
uint32_t ImgFmtFromBitMasks(const uint32_t masks[4], uint32_t luminance);
// One pixel value between two packed formats.
uint32_t ImgFmtConvertColor(uint32_t destFormat, uint32_t sourceFormat, uint32_t value);

// Bytes of one pixel, or of one 4 x 4 block for the block formats.
inline unsigned ImgFmtGetBlockBytes(uint32_t format) {
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    return ImgFmtGetBitCount(format) * block.x * block.y / 8;
}
