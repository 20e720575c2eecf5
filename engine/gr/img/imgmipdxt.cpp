// Mip generators of the block formats: the source blocks under one
// destination block are decoded, filtered down to its 16 pixels and encoded
// again.
#include <algorithm>
#include <cstddef>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmipint.h"

namespace {

// ONE_BIT leaves clear pixels out of a mixed set, WEIGHTED weighs colours by alpha, MEAN4 averages
// the four channels independently, and ALPHA computes the top byte alone.
enum class Filter { ONE_BIT, WEIGHTED, MEAN4, ALPHA };

uint32_t Chan(uint32_t p, int shift) {
    return (p >> shift) & 0xFF;
}

template <uint32_t Format>
void DecodeForMip(const uint8_t* block, uint32_t pixels[16]) {
    // The zeros matter for "DXTA": it has no colour part, so index 0 yields black under the
    // decoded alpha.
    uint32_t colors[4] = {0, 0, 0, 0};
    uint8_t alpha[16];
    if constexpr (Format == GR_FMT_DXT1) {
        ImgDxtDecodeColors(block, true, colors);
        uint32_t indices = ByteLoadU32(block + 4);
        for (int i = 0; i < 16; ++i)
            pixels[i] = colors[(indices >> (2 * i)) & 3];
        return;
    } else {
        if constexpr (Format == GR_FMT_DXT2 || Format == GR_FMT_DXT3)
            ImgDxtDecodeExplicitAlpha(block, alpha);
        else
            ImgDxtDecodeInterpolatedAlpha(block, alpha);
        uint32_t indices = 0;
        if constexpr (Format != GR_FMT_DXTA) {
            ImgDxtDecodeColors(block + 8, false, colors);
            indices = ByteLoadU32(block + 12);
        }
        for (int i = 0; i < 16; ++i) {
            uint32_t p = (colors[(indices >> (2 * i)) & 3] & 0xFFFFFF) | ((uint32_t)alpha[i] << 24);
            if constexpr (Format == GR_FMT_DXT2 || Format == GR_FMT_DXT4) {
                // Truncating, unlike the kernels' rounded form.
                uint32_t a = alpha[i];
                // Stored colours are premultiplied, so they are divided by alpha before filtering:
                // 64 at alpha 128 becomes 16320 / 128 = 127. Lossy coding can leave a colour above
                // its alpha, 200 at 128 giving 398, hence the cap. Alpha 0 is skipped to avoid
                // dividing by zero.
                if (a) {
                    uint32_t out = p & 0xFF000000u;
                    for (int s = 0; s < 24; s += 8)
                        out |= std::min(255u, Chan(p, s) * 255 / a) << s;
                    p = out;
                }
            }
            pixels[i] = p;
        }
    }
}

// With 3 channels the top byte stays zero, which lets Combine OR in the alpha; 4 includes alpha in
// the mean.
uint32_t RoundedMean(const uint32_t* s, unsigned n, int channels) {
    uint32_t out = 0;
    for (int c = 0; c < channels; ++c) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += Chan(s[i], 8 * c);
        out |= ((sum + n / 2) / n) << (8 * c);
    }
    return out;
}

// Reduces two or four samples to one pixel. `both` is true for the four-sample call, and only
// ONE_BIT looks at it.
template <Filter F>
uint32_t Combine(const uint32_t* s, unsigned n, bool both) {
    if constexpr (F == Filter::MEAN4) {
        return RoundedMean(s, n, 4);
    } else if constexpr (F == Filter::ALPHA) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += s[i] >> 24;
        return ((sum + n / 2) / n) << 24;
    } else {
        uint32_t a0 = s[0] >> 24, alphaSum = 0;
        bool equal = true;
        for (unsigned i = 0; i < n; ++i) {
            alphaSum += s[i] >> 24;
            equal &= (s[i] >> 24) == a0;
        }
        // Equal alphas, all zero included, end here, so neither k nor alphaSum can be zero in the
        // divisions below.
        if (equal)
            return RoundedMean(s, n, 3) | (a0 << 24);
        if constexpr (F == Filter::ONE_BIT) {
            // Of an unequal pair the sample that has alpha is taken whole, not mixed.
            if (!both)
                return (s[0] >> 24) ? s[0] : s[1];
            uint32_t k = 0, sums[3] = {0, 0, 0};
            for (unsigned i = 0; i < n; ++i) {
                if (s[i] >> 24) {
                    ++k;
                    for (int c = 0; c < 3; ++c)
                        sums[c] += Chan(s[i], 8 * c);
                }
            }
            // Two opaque samples of four are enough for an opaque result; a single one leaves its
            // colour behind with alpha 0.
            uint32_t out = k >= 2 ? 0xFF000000u : 0;
            for (int c = 0; c < 3; ++c)
                out |= (sums[c] / k) << (8 * c);
            return out;
        } else {
            // Alpha is truncated here, not rounded: 255 and 0 give 127.
            uint32_t out = (alphaSum / n) << 24;
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (unsigned i = 0; i < n; ++i)
                    sum += Chan(s[i], 8 * c) * (s[i] >> 24);
                out |= (sum / alphaSum) << (8 * c);
            }
            return out;
        }
    }
}

// A partial block counts as a whole one: width 5 needs 2, width 1 needs 1.
uint32_t BlocksAcross(uint32_t width) {
    return (width + 3) / 4;
}

// Ties a format's decoder, filter and encoder together. Each destination block is gathered in
// `out` from up to four source blocks, then encoded by Emit; the template arguments must agree
// with how the format stores its alpha and colours.
template <uint32_t Format, unsigned BlockBytes, uint32_t AlphaEnc, uint32_t ColorTreat, Filter F>
struct DxtShrinker {
    static void Emit(uint8_t* dest, uint32_t pixels[16]) {
        // The encoder sets the word count, which must match BlockBytes: 2 words for 8 bytes, 4 for
        // 16.
        uint32_t words[4], count;
        ImgDxtEncodeBlock(words, &count, pixels, AlphaEnc, ColorTreat);
        for (uint32_t i = 0; i < count; ++i)
            ByteStoreU32(dest + 4 * i, words[i]);
    }

    static void Both(uint8_t* dest, uint32_t destPitch, Coord2u next, const uint8_t* source, uint32_t sourcePitch) {
        destPitch = destPitch ? destPitch : BlocksAcross(next.x) * BlockBytes;
        sourcePitch = sourcePitch ? sourcePitch : BlocksAcross(2 * next.x) * BlockBytes;
        uint32_t decoded[16] = {}, out[16];
        for (uint32_t by = 0; 4 * by < next.y; ++by) {
            const uint8_t* rows[2] = {source + (size_t)2 * by * sourcePitch,
                                      source + (size_t)2 * by * sourcePitch + sourcePitch};
            uint8_t* outRow = dest + (size_t)by * destPitch;
            for (uint32_t bx = 0; 4 * bx < next.x; ++bx) {
                // Each source block shrinks to a 2 by 2 quadrant of the output; qx and qy select
                // both the source block and the quadrant.
                for (uint32_t q = 0; q < 4; ++q) {
                    uint32_t qx = q & 1, qy = q >> 1;
                    // A quadrant outside the level has no source block to read. `decoded` then
                    // keeps the previous block's pixels, which fill the padding: for a 2 by 2
                    // level, quadrant 0 is repeated in the other three.
                    if (4 * bx + 2 * qx < next.x && 4 * by + 2 * qy < next.y)
                        DecodeForMip<Format>(rows[qy] + (size_t)(2 * bx + qx) * BlockBytes, decoded);
                    for (uint32_t j = 0; j < 2; ++j) {
                        for (uint32_t i = 0; i < 2; ++i) {
                            // `decoded` is 4 pixels wide, so the row below is 4 entries on: j = 1,
                            // i = 1 reads entries 10, 11, 14 and 15, and in the last quadrant the
                            // result lands in entry 15.
                            const uint32_t s[4] = {decoded[8 * j + 2 * i], decoded[8 * j + 2 * i + 1],
                                                   decoded[8 * j + 4 + 2 * i], decoded[8 * j + 4 + 2 * i + 1]};
                            out[4 * (2 * qy + j) + 2 * qx + i] = Combine<F>(s, 4, true);
                        }
                    }
                }
                Emit(outRow + (size_t)bx * BlockBytes, out);
            }
        }
    }

    static void X(uint8_t* dest, uint32_t destPitch, Coord2u next, const uint8_t* source, uint32_t sourcePitch) {
        destPitch = destPitch ? destPitch : BlocksAcross(next.x) * BlockBytes;
        sourcePitch = sourcePitch ? sourcePitch : BlocksAcross(2 * next.x) * BlockBytes;
        uint32_t decoded[16] = {}, out[16];
        for (uint32_t by = 0; 4 * by < next.y; ++by) {
            const uint8_t* row = source + (size_t)by * sourcePitch;
            for (uint32_t bx = 0; 4 * bx < next.x; ++bx) {
                // Two neighbouring source blocks give the left and right half of one output block;
                // rows map one to one.
                for (uint32_t h = 0; h < 2; ++h) {
                    // The right block is read only when the level is wide enough; otherwise the
                    // left half is repeated as padding.
                    if (h == 0 || 4 * bx + 2 < next.x)
                        DecodeForMip<Format>(row + (size_t)(2 * bx + h) * BlockBytes, decoded);
                    for (uint32_t y = 0; y < 4; ++y) {
                        for (uint32_t i = 0; i < 2; ++i) {
                            const uint32_t s[2] = {decoded[4 * y + 2 * i], decoded[4 * y + 2 * i + 1]};
                            out[4 * y + 2 * h + i] = Combine<F>(s, 2, false);
                        }
                    }
                }
                Emit(dest + (size_t)by * destPitch + (size_t)bx * BlockBytes, out);
            }
        }
    }

    static void Y(uint8_t* dest, uint32_t destPitch, Coord2u next, const uint8_t* source, uint32_t sourcePitch) {
        destPitch = destPitch ? destPitch : BlocksAcross(next.x) * BlockBytes;
        sourcePitch = sourcePitch ? sourcePitch : BlocksAcross(next.x) * BlockBytes;
        uint32_t decoded[16] = {}, out[16];
        for (uint32_t by = 0; 4 * by < next.y; ++by) {
            const uint8_t* rows[2] = {source + (size_t)2 * by * sourcePitch,
                                      source + (size_t)2 * by * sourcePitch + sourcePitch};
            for (uint32_t bx = 0; 4 * bx < next.x; ++bx) {
                // The upper and lower source blocks give the upper and lower two rows of the
                // output, and columns are kept.
                for (uint32_t h = 0; h < 2; ++h) {
                    if (h == 0 || 4 * by + 2 < next.y)
                        DecodeForMip<Format>(rows[h] + (size_t)bx * BlockBytes, decoded);
                    for (uint32_t j = 0; j < 2; ++j) {
                        for (uint32_t x = 0; x < 4; ++x) {
                            // Rows 2j and 2j + 1 of the source block are combined into row 2h + j
                            // of the output.
                            const uint32_t s[2] = {decoded[8 * j + x], decoded[8 * j + 4 + x]};
                            out[4 * (2 * h + j) + x] = Combine<F>(s, 2, false);
                        }
                    }
                }
                Emit(dest + (size_t)by * destPitch + (size_t)bx * BlockBytes, out);
            }
        }
    }

    static constexpr ImgMipShrinkOps OPS = {Both, X, Y};
};

// Short names for the list below. "DXT2" and "DXT3" must use the explicit coding and the other
// 16-byte formats the interpolated one, matching the split in DecodeForMip.
constexpr uint32_t ONE = IMG_DXT_ALPHA_ONE_BIT, EXPL = IMG_DXT_ALPHA_EXPLICIT, INTERP = IMG_DXT_ALPHA_INTERPOLATED;

using ShrinkDxt1 = DxtShrinker<GR_FMT_DXT1, 8, ONE, IMG_DXT_COLOR_PLAIN, Filter::ONE_BIT>;
using ShrinkDxt2 = DxtShrinker<GR_FMT_DXT2, 16, EXPL, IMG_DXT_COLOR_PREMULTIPLIED, Filter::WEIGHTED>;
using ShrinkDxt3 = DxtShrinker<GR_FMT_DXT3, 16, EXPL, IMG_DXT_COLOR_PLAIN, Filter::WEIGHTED>;
using ShrinkDxt4 = DxtShrinker<GR_FMT_DXT4, 16, INTERP, IMG_DXT_COLOR_PREMULTIPLIED, Filter::WEIGHTED>;
using ShrinkDxt5 = DxtShrinker<GR_FMT_DXT5, 16, INTERP, IMG_DXT_COLOR_PLAIN, Filter::WEIGHTED>;
using ShrinkDxta = DxtShrinker<GR_FMT_DXTA, 8, INTERP, IMG_DXT_COLOR_NONE, Filter::ALPHA>;
using ShrinkDxtl = DxtShrinker<GR_FMT_DXTL, 16, INTERP, IMG_DXT_COLOR_PLAIN, Filter::MEAN4>;

const ImgMipShrink s_mipDxt1(GR_FMT_DXT1, &ShrinkDxt1::OPS);
const ImgMipShrink s_mipDxt2(GR_FMT_DXT2, &ShrinkDxt2::OPS);
const ImgMipShrink s_mipDxt3(GR_FMT_DXT3, &ShrinkDxt3::OPS);
const ImgMipShrink s_mipDxt4(GR_FMT_DXT4, &ShrinkDxt4::OPS);
const ImgMipShrink s_mipDxt5(GR_FMT_DXT5, &ShrinkDxt5::OPS);
const ImgMipShrink s_mipDxta(GR_FMT_DXTA, &ShrinkDxta::OPS);
const ImgMipShrink s_mipDxtl(GR_FMT_DXTL, &ShrinkDxtl::OPS);

}  // namespace

// Empty; ImgMipFind calls it before its first lookup so that the linker keeps this object file and
// its static registrations.
void ImgMipDxtLink() {}
