// Kernels from "ARGB 8888" into the block formats, one block at a time
// through the block encoder.
#include <cstddef>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Compresses 32-bit pixels into blocks, in one template whose arguments fix the alpha coding, the
// colour treatment, the block size and what is mixed in from elsewhere. For each block it gathers
// 16 pixels, optionally merges them with the decoded destination or rearranges their channels,
// encodes them and stores all or half of the result. The merge has to come before the store, since
// it reads the block about to be overwritten.
enum class Merge { NONE, DEST_RGB, DEST_ALPHA, RED_IN_ALPHA };

// Pixels outside the rectangle repeat the one gathered before them.
void Gather(uint32_t pixels[16], const uint8_t* source, uint32_t sourcePitch, uint32_t x, uint32_t y,
            const Coord2u* dims) {
    // The zero never reaches a block: the callers' loops keep x and y inside the rectangle, so the
    // first pixel is always loaded.
    uint32_t last = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t j = 0; j < 4; ++j) {
            // The source already points at row y, so only k steps by the pitch. With a width of 6,
            // the block at x = 4 gathers columns 4, 5, 5, 5.
            if (y + k < dims->y && x + j < dims->x)
                last = ByteLoadU32(source + (size_t)k * sourcePitch + (size_t)(x + j) * 4);
            pixels[4 * k + j] = last;
        }
    }
}

template <uint32_t AlphaEnc, uint32_t ColorTreat, unsigned BlockBytes, Merge M, bool AlphaOnly>
void Encode(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source, const uint32_t*,
            uint32_t sourcePitch, const Coord2u* dims) {
    uint32_t pixels[16], words[4], count;
    for (uint32_t y = 0; y < dims->y; y += 4) {
        const uint8_t* rows = source + (size_t)y * sourcePitch;
        uint8_t* out = dest + (size_t)(y / 4) * destPitch;
        for (uint32_t x = 0; x < dims->x; x += 4, out += BlockBytes) {
            Gather(pixels, rows, sourcePitch, x, y, dims);
            if constexpr (M == Merge::RED_IN_ALPHA) {
                // Red moves into alpha, a constant 0x80 takes its place and the old alpha is
                // dropped: 0xFF4080C0 becomes 0x408080C0.
                for (uint32_t& p : pixels)
                    p = (((p >> 16) & 0xFF) << 24) | 0x800000 | (p & 0xFFFF);
            } else if constexpr (M != Merge::NONE) {
                // A "DXT1" block has no separate alpha half to leave alone, so keeping its colour
                // or its alpha means decoding it and encoding the mixture. The fixed format here
                // means these merges fit "DXT1" destinations only.
                uint32_t destPixels[16];
                ImgDxtDecodeBlock(GR_FMT_DXT1, out, destPixels);
                for (int i = 0; i < 16; ++i) {
                    pixels[i] = M == Merge::DEST_RGB ? (destPixels[i] & 0xFFFFFF) | (pixels[i] & 0xFF000000u)
                                                     : (pixels[i] & 0xFFFFFF) | (destPixels[i] & 0xFF000000u);
                }
            }
            ImgDxtEncodeBlock(words, &count, pixels, AlphaEnc, ColorTreat);
            if constexpr (M == Merge::DEST_RGB || M == Merge::DEST_ALPHA)
                ASSERTMSG(count == 2, "resultCount == 2");
            if constexpr (AlphaOnly)
                ASSERTMSG(count == 4, "resultCount == 4");
            // Alpha comes first in a 16-byte block, so storing 2 of the 4 words replaces the alpha
            // and leaves the destination's colour half as it was.
            uint32_t written = AlphaOnly ? 2 : count;
            for (uint32_t i = 0; i < written; ++i)
                ByteStoreU32(out + 4 * i, words[i]);
        }
    }
}

constexpr uint32_t ONE = IMG_DXT_ALPHA_ONE_BIT, EXPL = IMG_DXT_ALPHA_EXPLICIT, INTERP = IMG_DXT_ALPHA_INTERPOLATED;
constexpr uint32_t PLAIN = IMG_DXT_COLOR_PLAIN, PREMUL = IMG_DXT_COLOR_PREMULTIPLIED,
                   LUM = IMG_DXT_COLOR_LUMINANCE, NOCOLOR = IMG_DXT_COLOR_NONE;

const ImgBltRegister s_encode[] = {
    {GR_FMT_DXT1, GR_FMT_ARGB_8888, 0, Encode<ONE, PLAIN, 8, Merge::NONE, false>},
    {GR_FMT_DXT2, GR_FMT_ARGB_8888, 0, Encode<EXPL, PREMUL, 16, Merge::NONE, false>},
    {GR_FMT_DXT3, GR_FMT_ARGB_8888, 0, Encode<EXPL, PLAIN, 16, Merge::NONE, false>},
    {GR_FMT_DXT4, GR_FMT_ARGB_8888, 0, Encode<INTERP, PREMUL, 16, Merge::NONE, false>},
    {GR_FMT_DXT5, GR_FMT_ARGB_8888, 0, Encode<INTERP, PLAIN, 16, Merge::NONE, false>},
    {GR_FMT_DXTA, GR_FMT_ARGB_8888, 0, Encode<INTERP, NOCOLOR, 8, Merge::NONE, false>},
    {GR_FMT_DXTL, GR_FMT_ARGB_8888, 0, Encode<INTERP, LUM, 16, Merge::NONE, false>},
    {GR_FMT_DXTN, GR_FMT_ARGB_8888, 0, Encode<INTERP, PLAIN, 16, Merge::RED_IN_ALPHA, false>},
    {GR_FMT_DXT3, GR_FMT_ARGB_8888, 4, Encode<EXPL, PLAIN, 16, Merge::NONE, true>},
    {GR_FMT_DXT5, GR_FMT_ARGB_8888, 4, Encode<INTERP, PLAIN, 16, Merge::NONE, true>},
    {GR_FMT_DXT1, GR_FMT_ARGB_8888, 4, Encode<ONE, PLAIN, 8, Merge::DEST_RGB, false>},
    {GR_FMT_DXT1, GR_FMT_ARGB_8888, 2, Encode<ONE, PLAIN, 8, Merge::DEST_ALPHA, false>},
};

}  // namespace

void ImgKernDxtEncodeLink() {}
