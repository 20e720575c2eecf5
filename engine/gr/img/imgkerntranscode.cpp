// Block to block conversions that carry over what both formats share: the
// colour part, and alpha where one coding holds the other; "ARGB 4444" into
// "DXT5".
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgalpha.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"

namespace {

// Each destination block from the source block at the same place.
template <uint32_t DestBytes, uint32_t SourceBytes, void (*Block)(uint8_t* dest, const uint8_t* source)>
void Blocks(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
            const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    // Both pitches count bytes per row of blocks, not per row of pixels. A partly covered block at
    // the right or bottom edge is converted whole: dims of 5 by 5 visit four blocks.
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest + (size_t)(y / 4) * destPitch;
        const uint8_t* s = source + (size_t)(y / 4) * sourcePitch;
        for (uint32_t x = 0; x < dims->x; x += 4, d += DestBytes, s += SourceBytes)
            Block(d, s);
    }
}

uint32_t ColorIndex(uint32_t word, uint32_t i) {
    return (word >> (2 * i)) & 3;
}

// The order of the two 16-bit endpoints selects the "DXT1" mode. Equal endpoints count as
// three-colour mode, in which index 3 is a clear pixel.
bool FourColor(const uint8_t* part) {
    return ByteLoadU16(part) > ByteLoadU16(part + 2);
}

void WriteWords(uint8_t* dest, const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        ByteStoreU32(dest + 4 * i, words[i]);
}

// Starts from level 15 for all 16 pixels and clears the nibble of each index-3 pixel, but only in
// three-colour mode; otherwise index 3 is an ordinary colour. Pixel 2, for example, clears the
// mask 0xF00.
void Dxt1ToDxt3(uint8_t* d, const uint8_t* s) {
    uint64_t alpha = ~(uint64_t)0;
    if (!FourColor(s)) {
        uint32_t word = ByteLoadU32(s + 4);
        for (uint32_t i = 0; i < 16; ++i) {
            if (ColorIndex(word, i) == 3)
                alpha &= ~((uint64_t)15 << (4 * i));
        }
    }
    ByteStoreU64(d, alpha);
    std::memcpy(d + 8, s, 8);
}

void Dxt1ToDxt5(uint8_t* d, const uint8_t* s) {
    if (FourColor(s)) {
        // Eight 0xFF bytes decode as fully opaque: both alpha endpoints are 255, and equal
        // endpoints select the mode where index 7, here given to each pixel, means 255.
        std::memset(d, 0xFF, 8);
    } else {
        uint32_t word = ByteLoadU32(s + 4), pixels[16], part[2];
        for (uint32_t i = 0; i < 16; ++i)
            pixels[i] = ColorIndex(word, i) == 3 ? 0 : 0xFF000000;
        ImgDxtEncodeAlphaPart(part, pixels);
        ByteStoreU32(d, part[0]);
        ByteStoreU32(d + 4, part[1]);
    }
    std::memcpy(d + 8, s, 8);
}

// An opaque block whose colour part fits is copied and a transparent one is written directly; what
// remains is decoded and encoded again with one-bit alpha.
void Dxt3ToDxt1(uint8_t* d, const uint8_t* s) {
    uint64_t alpha = ByteLoadU64(s);
    const ImgDxtBlockClass kind = ImgDxtClassifyBlock(GR_FMT_DXT3, s);
    // A three-colour part would show its index-3 pixels clear in "DXT1".
    if (kind == ImgDxtBlockClass::OPAQUE && ImgDxtColorPartFitsDxt1(s + 8)) {
        std::memcpy(d, s + 8, 8);
        return;
    }
    if (kind == ImgDxtBlockClass::TRANSPARENT) {
        // Equal endpoints force three-colour mode, and the all-ones index word gives each pixel
        // index 3, so the block is clear whatever colour c0 holds.
        uint16_t c0 = ByteLoadU16(s + 8);
        ByteStoreU16(d, c0);
        ByteStoreU16(d + 2, c0);
        ByteStoreU32(d + 4, 0xFFFFFFFF);
        return;
    }
    uint32_t colors[4], pixels[16], words[4], count = 0;
    ImgDxtDecodeColors(s + 8, false, colors);
    uint32_t word = ByteLoadU32(s + 12);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = (colors[ColorIndex(word, i)] & 0xFFFFFF) | g_alphaExpandTable[(alpha >> (4 * i)) & 15];
    ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    // The destination block has 8 bytes, so a result of four words would run into the next block.
    ASSERTMSG(count == 2, "resultCount == 2");
    WriteWords(d, words, count);
}

void Dxt5ToDxt3(uint8_t* d, const uint8_t* s) {
    uint8_t alpha[16];
    ImgDxtDecodeInterpolatedAlpha(s, alpha);
    uint64_t part = 0;
    // Each level is ORed into its own nibble, so it must not exceed 15 or it would spill into the
    // next pixel.
    for (uint32_t i = 0; i < 16; ++i)
        part |= (uint64_t)ImgAlphaLevel(alpha[i]) << (4 * i);
    ByteStoreU64(d, part);
    std::memcpy(d + 8, s + 8, 8);
}

// Follows the same three paths as Dxt3ToDxt1, but the alpha part ends up in the colour: the result
// has no alpha, and zero levels turn black instead of clear.
void DxtlToDxt1(uint8_t* d, const uint8_t* s) {
    const ImgDxtBlockClass kind = ImgDxtClassifyBlock(GR_FMT_DXTL, s);
    if (kind == ImgDxtBlockClass::OPAQUE && ImgDxtColorPartFitsDxt1(s + 8)) {
        std::memcpy(d, s + 8, 8);
        return;
    }
    if (kind == ImgDxtBlockClass::TRANSPARENT) {
        // Opaque black: the first endpoint, 1, is greater than the second, 0, which selects
        // four-colour mode, and the 0x55 bytes give each pixel index 1, the second endpoint.
        static const uint8_t BLACK[8] = {1, 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
        std::memcpy(d, BLACK, 8);
        return;
    }
    uint32_t colors[4], pixels[16], words[4], count = 0;
    uint8_t levels[16];
    ImgDxtDecodeColors(s + 8, false, colors);
    ImgDxtDecodeInterpolatedAlpha(s, levels);
    uint32_t word = ByteLoadU32(s + 12);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = (colors[ColorIndex(word, i)] & 0xFFFFFF) | (uint32_t)levels[i] << 24;
    ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PREMULTIPLIED);
    ASSERTMSG(count == 2, "resultCount == 2");
    WriteWords(d, words, count);
}

uint32_t Widen4444(uint32_t v) {
    return ImgPrecUp4To8(v >> 12) << 24 | ImgPrecUp4To8((v >> 8) & 15) << 16 | ImgPrecUp4To8((v >> 4) & 15) << 8 |
           ImgPrecUp4To8(v & 15);
}

// Encodes 4 by 4 pixels at a time. With Blend the destination block is decoded first and the
// source is blended over it, so the destination must already hold valid blocks.
template <bool Blend>
void Argb4444ToDxt5(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                    const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* block = dest + (size_t)(y / 4) * destPitch;
        for (uint32_t x = 0; x < dims->x; x += 4, block += 16) {
            uint32_t pixels[16];
            if (Blend)
                ImgDxtExpandBlock(pixels, block, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
            uint32_t last = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                for (uint32_t j = 0; j < 4; ++j) {
                    bool inside = y + k < dims->y && x + j < dims->x;
                    if (inside)
                        last = Widen4444(ByteLoadU16(source + (size_t)(y + k) * sourcePitch + 2 * (size_t)(x + j)));
                    if (Blend) {
                        if (inside)
                            pixels[4 * k + j] = ImgAlphaBlend(last, pixels[4 * k + j]);
                    } else {
                        // Places outside the image repeat the last source pixel read, so they add
                        // no foreign colour to the block. With width 5 the second block fills each
                        // row from x = 4.
                        pixels[4 * k + j] = last;
                    }
                }
            }
            uint32_t words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
            WriteWords(block, words, count);
        }
    }
}

// Each row names the destination format first, then the source. The numbers given to Blocks are
// block sizes in bytes and must match the two formats, as its pointers step by them.
const ImgBltRegister s_transcode[] = {
    {GR_FMT_DXT3, GR_FMT_DXT1, 0, Blocks<16, 8, Dxt1ToDxt3>},
    {GR_FMT_DXT5, GR_FMT_DXT1, 0, Blocks<16, 8, Dxt1ToDxt5>},
    {GR_FMT_DXT1, GR_FMT_DXT3, 0, Blocks<8, 16, Dxt3ToDxt1>},
    {GR_FMT_DXT3, GR_FMT_DXT5, 0, Blocks<16, 16, Dxt5ToDxt3>},
    {GR_FMT_DXT1, GR_FMT_DXTL, 0, Blocks<8, 16, DxtlToDxt1>},
    {GR_FMT_DXT5, GR_FMT_ARGB_4444, 0, Argb4444ToDxt5<false>},
    {GR_FMT_DXT5, GR_FMT_ARGB_4444, GR_BLT_BLEND, Argb4444ToDxt5<true>},
};

}  // namespace

// Empty because the reference alone matters: a linker that takes this object file from a static
// library also brings in the table above.
void ImgKernTranscodeLink() {}
