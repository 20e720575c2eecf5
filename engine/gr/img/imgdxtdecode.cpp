/*
 * Expands blocks of the block formats into "ARGB 8888" pixels and answers questions about a block
 * without expanding it. ImgDxtDecodeBlock chooses by format which part decoders run and combines
 * their alphas and palette colours per pixel; DecodeToArgb drives it over an image, with one entry
 * per format in s_decode. The order of the two ends in a colour or interpolated alpha part selects
 * its layout. The encoder scores its candidates with the same part decoders, so a change of
 * rounding here also changes what it picks.
 */
#include <algorithm>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"

namespace {

uint32_t Expand565(uint32_t c) {
    return 0xFF000000u | (ImgPrecUp5To8(c >> 11) << 16) | (ImgPrecUp6To8((c >> 5) & 0x3F) << 8) |
           ImgPrecUp5To8(c & 0x1F);
}

// A weighted mean per channel, rounded to nearest: 255 and 0 with weights 2 and 1 give (510 + 1) /
// 3 = 170. The weights must not both be 0.
uint32_t Mix(uint32_t c0, uint32_t w0, uint32_t c1, uint32_t w1, uint32_t alpha) {
    uint32_t total = w0 + w1;
    uint32_t result = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t value = (w0 * ((c0 >> shift) & 0xFF) + w1 * ((c1 >> shift) & 0xFF) + total / 2) / total;
        result |= value << shift;
    }
    return result;
}

uint32_t Channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

}  // namespace

// With alpha 0 there is nothing to divide by, so the pixel is returned as stored. A stored channel
// may exceed its alpha, hence the limit of 255; 100 at alpha 128 gives 25564 / 128 = 199.
uint32_t ImgDxtUnpremultiply(uint32_t pixel) {
    uint32_t a = pixel >> 24;
    if (!a)
        return pixel;
    uint32_t result = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (pixel >> shift) & 0xFF;
        result |= std::min(255u, (255 * c + a / 2) / a) << shift;
    }
    return result;
}

void ImgDxtDecodeColors(const uint8_t* part, bool dxt1Alpha, uint32_t colors[4]) {
    uint32_t color0 = ByteLoadU16(part), color1 = ByteLoadU16(part + 2);
    colors[0] = Expand565(color0);
    colors[1] = Expand565(color1);
    if (color0 > color1) {
        // floor((2 c0 + c1 + 1) / 3): the half added by Mix is 1 of 3.
        colors[2] = Mix(colors[0], 2, colors[1], 1, 255);
        colors[3] = Mix(colors[0], 1, colors[1], 2, 255);
    } else {
        // Equal ends also come here. Entry 3 repeats the midpoint colour, and only its alpha
        // depends on dxt1Alpha.
        colors[2] = Mix(colors[0], 1, colors[1], 1, 255);
        colors[3] = (colors[2] & 0xFFFFFF) | (dxt1Alpha ? 0 : 0xFF000000u);
    }
}

// Descending ends give six blends between them; equal or ascending ends give four, and exact 0 and
// 255 fill the last two places. For 200 and 100, values[2] is (1200 + 100 + 3) / 7 = 186.
void ImgDxtAlphaValues(uint32_t a0, uint32_t a1, uint8_t values[8]) {
    values[0] = (uint8_t)a0;
    values[1] = (uint8_t)a1;
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i)
            values[i + 1] = (uint8_t)(((7 - i) * a0 + i * a1 + 3) / 7);
    } else {
        for (uint32_t i = 1; i < 5; ++i)
            values[i + 1] = (uint8_t)(((5 - i) * a0 + i * a1 + 2) / 5);
        values[6] = 0;
        values[7] = 255;
    }
}

void ImgDxtDecodeExplicitAlpha(const uint8_t* part, uint8_t alpha[16]) {
    uint64_t bits = ByteLoadU64(part);
    for (int i = 0; i < 16; ++i)
        alpha[i] = (uint8_t)(((bits >> (4 * i)) & 0xF) * 17);
}

void ImgDxtDecodeInterpolatedAlpha(const uint8_t* part, uint8_t alpha[16]) {
    uint8_t values[8];
    ImgDxtAlphaValues(part[0], part[1], values);
    // The shift drops the two end bytes and leaves 48 bits, three per pixel with pixel 0 lowest.
    uint64_t indices = ByteLoadU64(part) >> 16;
    for (int i = 0; i < 16; ++i)
        alpha[i] = values[(indices >> (3 * i)) & 7];
}

// Reads 8 bytes of block for DXT1 and DXTA and 16 for the other formats, where the alpha part
// comes first. The pixels are in row order, four to a row.
void ImgDxtDecodeBlock(uint32_t format, const uint8_t* block, uint32_t pixels[16]) {
    uint32_t colors[4];
    uint8_t alpha[16];
    // Looks into colors at the time of the call, so ImgDxtDecodeColors has to run first. The index
    // word lies behind the four bytes of the ends.
    auto colorAt = [&](int i, const uint8_t* part) { return colors[(ByteLoadU32(part + 4) >> (2 * i)) & 3]; };
    switch (format) {
    case GR_FMT_DXT1:
        ImgDxtDecodeColors(block, true, colors);
        for (int i = 0; i < 16; ++i)
            pixels[i] = colorAt(i, block);
        break;
    case GR_FMT_DXT2:
    case GR_FMT_DXT3:
    case GR_FMT_DXT4:
    case GR_FMT_DXT5:
        if (format == GR_FMT_DXT2 || format == GR_FMT_DXT3)
            ImgDxtDecodeExplicitAlpha(block, alpha);
        else
            ImgDxtDecodeInterpolatedAlpha(block, alpha);
        ImgDxtDecodeColors(block + 8, false, colors);
        for (int i = 0; i < 16; ++i) {
            uint32_t pixel = (colorAt(i, block + 8) & 0xFFFFFF) | ((uint32_t)alpha[i] << 24);
            // DXT2 and DXT4 store colour multiplied by alpha, which is divided out here.
            pixels[i] = (format == GR_FMT_DXT2 || format == GR_FMT_DXT4) ? ImgDxtUnpremultiply(pixel) : pixel;
        }
        break;
    case GR_FMT_DXTA:
        ImgDxtDecodeInterpolatedAlpha(block, alpha);
        for (int i = 0; i < 16; ++i)
            pixels[i] = ((uint32_t)alpha[i] << 24) | 0xFFFFFF;
        break;
    case GR_FMT_DXTL:
        ImgDxtDecodeInterpolatedAlpha(block, alpha);
        ImgDxtDecodeColors(block + 8, false, colors);
        for (int i = 0; i < 16; ++i) {
            // The alpha part scales the colour and the pixel itself turns opaque: channel 128 at
            // 200 gives 25728 / 255 = 100.
            uint32_t c = colorAt(i, block + 8), s = alpha[i];
            pixels[i] = 0xFF000000u | (((Channel(c, 16) * s + 128) / 255) << 16) |
                        (((Channel(c, 8) * s + 128) / 255) << 8) | ((Channel(c, 0) * s + 128) / 255);
        }
        break;
    // Red comes from the alpha part, green and blue from the colour part, whose own red is
    // dropped.
    case GR_FMT_DXTN:
        ImgDxtDecodeInterpolatedAlpha(block, alpha);
        ImgDxtDecodeColors(block + 8, false, colors);
        for (int i = 0; i < 16; ++i)
            pixels[i] = 0xFF000000u | ((uint32_t)alpha[i] << 16) | (colorAt(i, block + 8) & 0xFFFF);
        break;
    default:
        ASSERT_SWITCH(format);
    }
}

namespace {

bool AllAlphaIndices(const uint8_t* part, uint32_t value) {
    uint64_t indices = ByteLoadU64(part) >> 16;
    for (int i = 0; i < 16; ++i) {
        if (((indices >> (3 * i)) & 7) != value)
            return false;
    }
    return true;
}

}  // namespace

// Judges by ends and indices alone. MIXED is what remains when no test matches and does not prove
// that alphas differ: a DXT1 block with ascending ends that never uses index 3 is MIXED too.
ImgDxtBlockClass ImgDxtClassifyBlock(uint32_t format, const uint8_t* block) {
    switch (format) {
    case GR_FMT_DXT1:
        if (ByteLoadU16(block) > ByteLoadU16(block + 2))
            return ImgDxtBlockClass::OPAQUE;
        return ByteLoadU32(block + 4) == 0xFFFFFFFFu ? ImgDxtBlockClass::TRANSPARENT : ImgDxtBlockClass::MIXED;
    case GR_FMT_DXT2:
    case GR_FMT_DXT3: {
        uint64_t alpha = ByteLoadU64(block);
        if (alpha == ~(uint64_t)0)
            return ImgDxtBlockClass::OPAQUE;
        return alpha ? ImgDxtBlockClass::MIXED : ImgDxtBlockClass::TRANSPARENT;
    }
    case GR_FMT_DXT4:
    case GR_FMT_DXT5:
    case GR_FMT_DXTL: {
        uint32_t a0 = block[0], a1 = block[1];
        // Index 0 is the first end in both layouts, but index 7 means 255 only when a0 <= a1.
        if ((a0 == 255 && AllAlphaIndices(block, 0)) || (a0 <= a1 && AllAlphaIndices(block, 7)))
            return ImgDxtBlockClass::OPAQUE;
        if ((a1 == 0 && AllAlphaIndices(block, 1)) || (a0 == 0 && AllAlphaIndices(block, 0)))
            return ImgDxtBlockClass::TRANSPARENT;
        return ImgDxtBlockClass::MIXED;
    }
    default:
        ASSERT_SWITCH(format);
    }
    return ImgDxtBlockClass::MIXED;
}

// Without descending ends, DXT1 shows index 3 as transparent, while formats with an alpha part
// show the midpoint colour there. The other indices decode alike, so only an index 3 under that
// order rules a part out.
bool ImgDxtColorPartFitsDxt1(const uint8_t* part) {
    if (ByteLoadU16(part) > ByteLoadU16(part + 2))
        return true;
    uint32_t word = ByteLoadU32(part + 4);
    for (int i = 0; i < 16; ++i) {
        if (((word >> (2 * i)) & 3) == 3)
            return false;
    }
    return true;
}

namespace {

// Block rows top to bottom, blocks left to right; only pixels inside the
// rectangle are written.
template <uint32_t Format, unsigned BlockBytes>
void DecodeToArgb(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                  const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    uint32_t pixels[16];
    for (uint32_t y = 0; y < dims->y; y += 4) {
        // sourcePitch is the distance in bytes between rows of blocks, destPitch between rows of
        // pixels.
        const uint8_t* block = source + (size_t)(y / 4) * sourcePitch;
        uint8_t* row = dest + (size_t)y * destPitch;
        uint32_t rows = std::min(4u, dims->y - y);
        for (uint32_t x = 0; x < dims->x; x += 4, block += BlockBytes) {
            ImgDxtDecodeBlock(Format, block, pixels);
            // A block at the edge is decoded whole and then cut: at a width of 6 the second block
            // supplies two columns.
            uint32_t columns = std::min(4u, dims->x - x);
            for (uint32_t k = 0; k < rows; ++k) {
                uint8_t* out = row + (size_t)k * destPitch + (size_t)x * 4;
                for (uint32_t j = 0; j < columns; ++j)
                    ByteStoreU32(out + 4 * j, pixels[4 * k + j]);
            }
        }
    }
}

// The block size must agree with the format, 8 bytes for a single part and 16 for alpha plus
// colour, or DecodeToArgb would step through the source at the wrong distance.
const ImgBltRegister s_decode[] = {
    {GR_FMT_ARGB_8888, GR_FMT_DXT1, 0, DecodeToArgb<GR_FMT_DXT1, 8>},
    {GR_FMT_ARGB_8888, GR_FMT_DXT2, 0, DecodeToArgb<GR_FMT_DXT2, 16>},
    {GR_FMT_ARGB_8888, GR_FMT_DXT3, 0, DecodeToArgb<GR_FMT_DXT3, 16>},
    {GR_FMT_ARGB_8888, GR_FMT_DXT4, 0, DecodeToArgb<GR_FMT_DXT4, 16>},
    {GR_FMT_ARGB_8888, GR_FMT_DXT5, 0, DecodeToArgb<GR_FMT_DXT5, 16>},
    {GR_FMT_ARGB_8888, GR_FMT_DXTA, 0, DecodeToArgb<GR_FMT_DXTA, 8>},
    {GR_FMT_ARGB_8888, GR_FMT_DXTL, 0, DecodeToArgb<GR_FMT_DXTL, 16>},
    {GR_FMT_ARGB_8888, GR_FMT_DXTN, 0, DecodeToArgb<GR_FMT_DXTN, 16>},
};

}  // namespace

// The body is empty; a reference to it is enough for a linker to take this object file from a
// static library, and s_decode with it.
void ImgKernDxtDecodeLink() {}
