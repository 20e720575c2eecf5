// Blending "ARGB 8888" into the block formats, block by block: decode,
// blend the pixels inside the rectangle, encode again; and the alpha-only
// copies of "DXT3" and "DXT5" that keep the destination's colour.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgalpha.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Blends a rectangle of 32-bit pixels into compressed blocks, and moves alpha halves between
// blocks of like layout. Because a block can only be rewritten whole, each one is decoded to 16
// pixels, changed where the rectangle covers it and encoded back in place. Pixels outside the
// rectangle go through the encoder too, so they can shift slightly when the block's end colours
// change. The table at the end ties each kernel to its formats and flags.
template <uint32_t Format, bool KeepAlpha>
void OverBlocks(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    uint32_t alphaEnc = 0, colorTreat = 0;
    ImgDxtFormatModes(Format, &alphaEnc, &colorTreat);
    const uint32_t blockBytes = ImgFmtGetBlockBytes(Format);
    // The destination pitch spans a row of blocks, the source pitch a row of pixels, hence y / 4
    // for one and y + k for the other.
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* block = dest + (size_t)(y / 4) * destPitch;
        for (uint32_t x = 0; x < dims->x; x += 4, block += blockBytes) {
            uint32_t pixels[16];
            ImgDxtExpandBlock(pixels, block, alphaEnc, colorTreat);
            // Both bounds stop at the rectangle's edge: with a width of 6 the block at x = 4
            // blends only j = 0 and 1, and its other columns keep their decoded values.
            for (uint32_t k = 0; k < 4 && y + k < dims->y; ++k) {
                const uint8_t* row = source + (size_t)(y + k) * sourcePitch + (size_t)x * 4;
                for (uint32_t j = 0; j < 4 && x + j < dims->x; ++j) {
                    uint32_t s = ByteLoadU32(row + 4 * j), d = pixels[4 * k + j];
                    // When the destination's alpha is kept, its top byte is put back unchanged and
                    // only the colour is blended.
                    pixels[4 * k + j] = KeepAlpha ? (d & 0xFF000000) | ImgAlphaBlendColor(s, d) : ImgAlphaBlend(s, d);
                }
            }
            uint32_t words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, colorTreat);
            // The encoder sets the number of words, so one loop serves 8-byte and 16-byte blocks.
            for (uint32_t i = 0; i < count; ++i)
                ByteStoreU32(block + 4 * i, words[i]);
        }
    }
}

// Copies the first 8 bytes of each 16-byte block and leaves the colour half alone. Nothing is
// decoded, so source and destination must share one alpha layout.
void AlphaPartOnly(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                   const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    // Rounded up so that a partly covered block is copied whole: a width of 5 gives 2 columns, a
    // width of 0 none.
    const uint32_t columns = (dims->x + 3) / 4, rows = (dims->y + 3) / 4;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c)
            std::memcpy(dest + (size_t)r * destPitch + 16 * (size_t)c, source + (size_t)r * sourcePitch + 16 * (size_t)c,
                        8);
    }
}

constexpr uint32_t BLEND = GR_BLT_BLEND;
constexpr uint32_t BLEND_KEEP_ALPHA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;

const ImgBltRegister s_overBlocks[] = {
    {GR_FMT_DXT1, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXT1, false>},
    {GR_FMT_DXT2, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXT2, false>},
    {GR_FMT_DXT3, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXT3, false>},
    {GR_FMT_DXT4, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXT4, false>},
    {GR_FMT_DXT5, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXT5, false>},
    {GR_FMT_DXTA, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXTA, false>},
    {GR_FMT_DXTL, GR_FMT_ARGB_8888, BLEND, OverBlocks<GR_FMT_DXTL, false>},
    {GR_FMT_DXT1, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXT1, true>},
    {GR_FMT_DXT2, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXT2, true>},
    {GR_FMT_DXT3, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXT3, true>},
    {GR_FMT_DXT4, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXT4, true>},
    {GR_FMT_DXT5, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXT5, true>},
    {GR_FMT_DXTA, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXTA, true>},
    {GR_FMT_DXTL, GR_FMT_ARGB_8888, BLEND_KEEP_ALPHA, OverBlocks<GR_FMT_DXTL, true>},
    {GR_FMT_DXT3, GR_FMT_DXT3, GR_BLT_PRESERVE_DEST_RGB, AlphaPartOnly},
    {GR_FMT_DXT5, GR_FMT_DXT5, GR_BLT_PRESERVE_DEST_RGB, AlphaPartOnly},
};

}  // namespace

void ImgKernBlendBlockLink() {}
