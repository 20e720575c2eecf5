// Blending one block format over another (or over itself) block by block:
// clear source blocks leave the destination, opaque ones are copied where a
// copy shows the same, and mixed ones are decoded, blended pixel by pixel
// and encoded again. Also "DXT1" alpha copied under the destination's colour.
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

namespace {

uint32_t Alpha(uint32_t v) {
    return v >> 24;
}

uint32_t Larger(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    ASSERTMSG(!(a & ~0xffffffu), "!(a & ~0xffffff)");
    ASSERTMSG(!(b & ~0xffffffu), "!(b & ~0xffffff)");
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= (sum > 255 ? 255 : sum) << shift;
    }
    return out;
}

// The destination's colour weighted by what the source's level leaves.
uint32_t Remainder(uint32_t level, uint32_t d) {
    const auto& row = g_alphaBlendTable[15 - level];
    return row[(d >> 16) & 0xFF] << 16 | row[(d >> 8) & 0xFF] << 8 | row[d & 0xFF];
}

// Per-pixel rules: s is the source pixel with its colour as stored, d the
// destination pixel decoded (straight colour).
uint32_t Dxt1Over(uint32_t s, uint32_t d) {
    return Alpha(s) ? s : d;
}
uint32_t Dxt1OverKeepAlpha(uint32_t s, uint32_t d) {
    return Alpha(s) ? (s & 0xFFFFFF) | (d & 0xFF000000u) : d;
}
uint32_t Over(uint32_t s, uint32_t d) {
    return ImgAlphaBlend(s, d);
}
uint32_t OverKeepAlpha(uint32_t s, uint32_t d) {
    return (d & 0xFF000000u) | ImgAlphaBlendColor(s, d);
}
uint32_t PremulOver(uint32_t s, uint32_t d) {
    return Larger(Alpha(s), Alpha(d)) << 24 | SaturatingAdd(s & 0xFFFFFF, Remainder(ImgAlphaLevel(Alpha(s)), d));
}
uint32_t PremulOverKeepAlpha(uint32_t s, uint32_t d) {
    return (d & 0xFF000000u) | SaturatingAdd(s & 0xFFFFFF, Remainder(ImgAlphaLevel(Alpha(s)), d));
}
uint32_t AlphaOverKeepColor(uint32_t s, uint32_t d) {
    return Larger(Alpha(s), Alpha(d)) << 24 | (d & 0xFFFFFF);
}
// Over "DXT1": a clear destination pixel takes the source's alpha, an
// opaque one stays opaque.
uint32_t PremulOverDxt1(uint32_t s, uint32_t d) {
    return (Alpha(s) | Alpha(d)) << 24 | SaturatingAdd(s & 0xFFFFFF, Remainder(ImgAlphaLevel(Alpha(s)), d));
}
uint32_t OverDxt1(uint32_t s, uint32_t d) {
    return (Alpha(s) | Alpha(d)) << 24 | ImgAlphaBlendColor(s, d);
}

// What an opaque source block does.
enum class Opaque {
    COPY_BLOCK,           // the whole source block replaces the destination block
    COPY_COLOR,           // the source's colour part over the destination's
    COPY_ALPHA,           // the source's alpha part over the destination's
    COLOR_INTO_DXT1,      // the source's colour part becomes the "DXT1" block
    COLOR_INTO_OPAQUE_DXT1,  // the same, only over a four-colour "DXT1" block
    PER_PIXEL,
};

// 16-byte formats hold the alpha part first.
uint32_t ColorOffset(uint32_t format) {
    return ImgFmtGetBlockBytes(format) == 16 ? 8 : 0;
}

// The colours as stored (premultiplied formats are not un-premultiplied)
// with their alphas.
void DecodeStored(uint32_t format, const uint8_t* block, uint32_t pixels[16]) {
    ImgDxtDecodeBlock(format == GR_FMT_DXT2 ? GR_FMT_DXT3 : format == GR_FMT_DXT4 ? GR_FMT_DXT5 : format, block,
                      pixels);
}

template <uint32_t DestFormat, uint32_t SourceFormat, Opaque WhenOpaque, uint32_t (*Rule)(uint32_t, uint32_t)>
void BlendBlock(uint8_t* d, const uint8_t* s) {
    const uint32_t sourceColor = ColorOffset(SourceFormat);
    switch (ImgDxtClassifyBlock(SourceFormat, s)) {
    case ImgDxtBlockClass::TRANSPARENT:
        return;
    case ImgDxtBlockClass::OPAQUE:
        if constexpr (WhenOpaque == Opaque::COPY_BLOCK) {
            std::memcpy(d, s, ImgFmtGetBlockBytes(SourceFormat));
            return;
        } else if constexpr (WhenOpaque == Opaque::COPY_COLOR) {
            std::memcpy(d + 8, s + 8, 8);
            return;
        } else if constexpr (WhenOpaque == Opaque::COPY_ALPHA) {
            std::memcpy(d, s, 8);
            return;
        } else if constexpr (WhenOpaque == Opaque::COLOR_INTO_DXT1 || WhenOpaque == Opaque::COLOR_INTO_OPAQUE_DXT1) {
            // A three-colour part from a 16-byte block would show its
            // index-3 pixels clear in "DXT1": those take the per-pixel way.
            bool destOpaque = ByteLoadU16(d) > ByteLoadU16(d + 2);
            if (ImgDxtColorPartFitsDxt1(s + sourceColor) &&
                (WhenOpaque == Opaque::COLOR_INTO_DXT1 || destOpaque)) {
                std::memcpy(d, s + sourceColor, 8);
                return;
            }
        }
        break;
    case ImgDxtBlockClass::MIXED:
        break;
    }
    uint32_t source[16], pixels[16];
    DecodeStored(SourceFormat, s, source);
    ImgDxtDecodeBlock(DestFormat, d, pixels);
    for (int i = 0; i < 16; ++i)
        pixels[i] = Rule(source[i], pixels[i]);
    uint32_t alphaEnc = 0, colorTreat = 0, words[4], count = 0;
    ImgDxtFormatModes(DestFormat, &alphaEnc, &colorTreat);
    ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, colorTreat);
    if constexpr (DestFormat == GR_FMT_DXT1 && SourceFormat == GR_FMT_DXT5)
        ASSERTMSG(count == 2, "resultCount == 2");
    for (uint32_t i = 0; i < count; ++i)
        ByteStoreU32(d + 4 * i, words[i]);
}

// Whole blocks, also where the rectangle ends inside one.
template <uint32_t DestFormat, uint32_t SourceFormat, void (*Block)(uint8_t* dest, const uint8_t* source)>
void Blocks(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
            const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    const uint32_t destBytes = ImgFmtGetBlockBytes(DestFormat), sourceBytes = ImgFmtGetBlockBytes(SourceFormat);
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest + (size_t)(y / 4) * destPitch;
        const uint8_t* s = source + (size_t)(y / 4) * sourcePitch;
        for (uint32_t x = 0; x < dims->x; x += 4, d += destBytes, s += sourceBytes)
            Block(d, s);
    }
}

template <uint32_t Dest, uint32_t Source, Opaque WhenOpaque, uint32_t (*Rule)(uint32_t, uint32_t)>
constexpr ImgBltKernel BLEND_BLOCKS = Blocks<Dest, Source, BlendBlock<Dest, Source, WhenOpaque, Rule>>;

uint32_t SquaredDistance(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int diff = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        sum += (uint32_t)(diff * diff);
    }
    return sum;
}

// "DXT1" alpha from the source under the destination's colour. Where the
// two blocks disagree the destination becomes a three-colour block on its
// own end colours: source-clear pixels get index 3, the others the nearest
// of the three opaque colours to what they showed.
void Dxt1AlphaBlock(uint8_t* d, const uint8_t* s) {
    const uint32_t s0 = ByteLoadU16(s), s1 = ByteLoadU16(s + 2), d0 = ByteLoadU16(d), d1 = ByteLoadU16(d + 2);
    const uint32_t sourceWord = ByteLoadU32(s + 4), destWord = ByteLoadU32(d + 4);
    if (s0 < s1 && d0 < d1 && sourceWord == 0xFFFFFFFFu && destWord == 0xFFFFFFFFu)
        return;
    // A source clear nowhere over a four-colour destination changes no
    // alpha: rewriting would only lose the destination's thirds.
    bool sourceClears = false;
    for (uint32_t i = 0; i < 16 && s0 <= s1; ++i)
        sourceClears |= ((sourceWord >> (2 * i)) & 3) == 3;
    if (!sourceClears && d0 > d1)
        return;
    uint32_t before[4], after[4];
    ImgDxtDecodeColors(d, true, before);
    uint8_t block[8];
    ByteStoreU16(block, (uint16_t)(d0 < d1 ? d0 : d1));
    ByteStoreU16(block + 2, (uint16_t)(d0 < d1 ? d1 : d0));
    ImgDxtDecodeColors(block, true, after);
    uint32_t word = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t index = 3;
        if (s0 > s1 || ((sourceWord >> (2 * i)) & 3) != 3) {
            uint32_t shown = before[(destWord >> (2 * i)) & 3];
            index = 0;
            for (uint32_t k = 1; k < 3; ++k) {
                if (SquaredDistance(after[k], shown) < SquaredDistance(after[index], shown))
                    index = k;
            }
        }
        word |= index << (2 * i);
    }
    ByteStoreU32(block + 4, word);
    std::memcpy(d, block, 8);
}

constexpr uint32_t BLEND = GR_BLT_BLEND;
constexpr uint32_t KEEP_ALPHA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr uint32_t KEEP_COLOR = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;
constexpr uint32_t DXT1 = GR_FMT_DXT1, DXT2 = GR_FMT_DXT2, DXT3 = GR_FMT_DXT3, DXT4 = GR_FMT_DXT4,
                   DXT5 = GR_FMT_DXT5;

const ImgBltRegister s_blockOver[] = {
    // Each format over itself.
    {DXT1, DXT1, BLEND, BLEND_BLOCKS<DXT1, DXT1, Opaque::COPY_BLOCK, Dxt1Over>},
    {DXT1, DXT1, KEEP_ALPHA, BLEND_BLOCKS<DXT1, DXT1, Opaque::PER_PIXEL, Dxt1OverKeepAlpha>},
    {DXT2, DXT2, BLEND, BLEND_BLOCKS<DXT2, DXT2, Opaque::COPY_BLOCK, PremulOver>},
    {DXT2, DXT2, KEEP_ALPHA, BLEND_BLOCKS<DXT2, DXT2, Opaque::COPY_COLOR, PremulOverKeepAlpha>},
    {DXT3, DXT3, BLEND, BLEND_BLOCKS<DXT3, DXT3, Opaque::COPY_BLOCK, Over>},
    {DXT3, DXT3, KEEP_ALPHA, BLEND_BLOCKS<DXT3, DXT3, Opaque::COPY_COLOR, OverKeepAlpha>},
    {DXT4, DXT4, BLEND, BLEND_BLOCKS<DXT4, DXT4, Opaque::COPY_BLOCK, PremulOver>},
    {DXT4, DXT4, KEEP_ALPHA, BLEND_BLOCKS<DXT4, DXT4, Opaque::COPY_COLOR, PremulOverKeepAlpha>},
    {DXT5, DXT5, BLEND, BLEND_BLOCKS<DXT5, DXT5, Opaque::COPY_BLOCK, Over>},
    {DXT5, DXT5, KEEP_ALPHA, BLEND_BLOCKS<DXT5, DXT5, Opaque::COPY_COLOR, OverKeepAlpha>},
    {DXT5, DXT5, KEEP_COLOR, BLEND_BLOCKS<DXT5, DXT5, Opaque::COPY_ALPHA, AlphaOverKeepColor>},
    {DXT1, DXT1, GR_BLT_PRESERVE_DEST_RGB, Blocks<DXT1, DXT1, Dxt1AlphaBlock>},
    // Between formats.
    {DXT3, DXT2, BLEND, BLEND_BLOCKS<DXT3, DXT2, Opaque::COPY_BLOCK, PremulOver>},
    {DXT3, DXT2, KEEP_ALPHA, BLEND_BLOCKS<DXT3, DXT2, Opaque::COPY_COLOR, PremulOverKeepAlpha>},
    {DXT1, DXT2, BLEND, BLEND_BLOCKS<DXT1, DXT2, Opaque::COLOR_INTO_DXT1, PremulOverDxt1>},
    {DXT1, DXT3, BLEND, BLEND_BLOCKS<DXT1, DXT3, Opaque::COLOR_INTO_DXT1, OverDxt1>},
    {DXT1, DXT5, KEEP_ALPHA, BLEND_BLOCKS<DXT1, DXT5, Opaque::COLOR_INTO_OPAQUE_DXT1, OverKeepAlpha>},
};

}  // namespace

void ImgKernBlockOverLink() {}
