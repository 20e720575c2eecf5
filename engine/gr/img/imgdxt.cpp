// The block encoder: a line fit in a luminance and colour-difference space,
// quantised to "RGB 565" ends and refined by single steps; the two alpha
// encoders; single-colour parts.
#include "engine/gr/img/imgdxt.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"

namespace {

uint32_t A(uint32_t v) {
    return v >> 24;
}
uint32_t R(uint32_t v) {
    return (v >> 16) & 0xFF;
}
uint32_t G(uint32_t v) {
    return (v >> 8) & 0xFF;
}
uint32_t B(uint32_t v) {
    return v & 0xFF;
}

// Values from ToYcc lie between 0 and 0xFFFFFF, which lets Error and its sum over a block stay
// within 32 bits.
struct Ycc {
    uint32_t c[3];  // Y, Cb, Cr
};

// The three Y weights sum to 65793, and 65793 * 255 is 0xFFFFFF. The offset 0x7FFF80 is 32896 *
// 255, the largest negative part of either colour difference, so neither drops below 0 before the
// cast.
Ycc ToYcc(uint32_t v) {
    int64_t r = R(v), g = G(v), b = B(v);
    return {{(uint32_t)(13992 * r + 47053 * g + 4748 * b), (uint32_t)(32897 * b - 7540 * r - 25356 * g + 0x7FFF80),
             (uint32_t)(32897 * r - 29881 * g - 3015 * b + 0x7FFF80)}};
}

int64_t Clamp255(int64_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Arithmetic shift: floor division by 2^32 of a signed value.
int64_t Floor32(int64_t v) {
    return v >> 32;
}

// Inverts ToYcc up to rounding. A point on a fitted line may lie outside the colour cube, hence
// the clamp on each channel.
void FromYcc(const uint32_t ycc[3], uint32_t* r, uint32_t* g, uint32_t* b) {
    int64_t y = (int64_t)ycc[0] * 65536, cb = ycc[1], cr = ycc[2];
    *r = (uint32_t)Clamp255(Floor32(y + 103197 * cr + 0x71A00000LL) - 202);
    *g = (uint32_t)Clamp255(Floor32(y - 30688 * cr - 12272 * cb + 0xE8400000LL) + 83);
    *b = (uint32_t)Clamp255(Floor32(y + 121613 * cb + 0x79B00000LL) - 238);
}

uint32_t Diff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// Luminance counts double. The largest result is 4 * 0xFFFFFF, so sixteen of them add up to less
// than 2^30.
uint32_t Error(const Ycc& p, const Ycc& q) {
    return 2 * Diff(p.c[0], q.c[0]) + Diff(p.c[1], q.c[1]) + Diff(p.c[2], q.c[2]);
}

uint32_t Narrow565(uint32_t v) {
    return (ImgPrecDn8To5(R(v)) << 11) | (ImgPrecDn8To6(G(v)) << 5) | ImgPrecDn8To5(B(v));
}

// Adding 128 before the division rounds to the nearest step: alpha 8 gives 248 / 255 = 0, alpha 9
// gives 263 / 255 = 1. Pixel 0 takes the lowest four bits.
void EncodeExplicitAlpha(uint32_t part[2], const uint32_t pixels[16]) {
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= (uint64_t)((15 * A(pixels[i]) + 128) / 255) << (4 * i);
    part[0] = (uint32_t)bits;
    part[1] = (uint32_t)(bits >> 32);
}

uint64_t AlphaIndices(const uint32_t part[2]) {
    return ((uint64_t)part[0] >> 16) | ((uint64_t)part[1] << 16);
}

// The value each pixel's alpha decodes to, put back into the pixels.
void ApplyExplicitAlpha(uint32_t pixels[16], const uint32_t part[2]) {
    uint64_t bits = (uint64_t)part[0] | ((uint64_t)part[1] << 32);
    for (int i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) | ((uint32_t)(((bits >> (4 * i)) & 0xF) * 17) << 24);
}

// The fitted pair of one colour part over the counted pixels.
void FitLine(const uint32_t pixels[16], const bool counted[16], uint32_t n, uint32_t ends[2]) {
    // n must be the number of counted pixels and at least 1, since the means divide by it;
    // EncodeColorPart deals with the empty case first. Entries of ycc for uncounted pixels stay
    // unset and are not read.
    Ycc ycc[16];
    uint32_t lo[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        if (!counted[i])
            continue;
        ycc[i] = ToYcc(pixels[i]);
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], ycc[i].c[c]);
            hi[c] = std::max(hi[c], ycc[i].c[c]);
        }
    }
    uint64_t range[3];
    for (int c = 0; c < 3; ++c)
        range[c] = hi[c] - lo[c];
    // Luminance is the fitting axis unless a colour difference spreads more than twice as far.
    // With ranges 10, 15 and 25 Cr wins; with 10, 25 and 25 the tie goes to Cb.
    int axis = 0;
    if (range[2] > 2 * range[0] && range[2] > range[1])
        axis = 2;
    else if (range[1] > 2 * range[0])
        axis = 1;
    uint32_t endA[3], endB[3];
    endA[axis] = lo[axis];
    endB[axis] = hi[axis];
    for (int o = 0; o < 3; ++o) {
        if (o == axis)
            continue;
        double sumA = 0, sumO = 0;
        for (int i = 0; i < 16; ++i) {
            if (counted[i]) {
                sumA += ycc[i].c[axis];
                sumO += ycc[i].c[o];
            }
        }
        double meanA = sumA / n, meanO = sumO / n, sxx = 0, sxo = 0;
        for (int i = 0; i < 16; ++i) {
            if (counted[i]) {
                double d = ycc[i].c[axis] - meanA;
                sxx += d * d;
                sxo += d * ycc[i].c[o];
            }
        }
        // A block without spread has no slope, and a very steep one would throw the ends far off,
        // so both cases keep the flat line through the mean.
        double slope = 0, intercept = meanO;
        if (sxx >= 1 && std::fabs(sxo / sxx) <= 100) {
            slope = sxo / sxx;
            intercept = (sumO - slope * sumA) / n;
        }
        auto at = [&](double a) {
            double v = slope * a + intercept;
            // Converting a double outside the uint32_t range is undefined, so the clamp has to
            // come before the cast.
            v = std::clamp(v, 0.0, 4294967295.0);
            return (uint32_t)v;
        };
        endA[o] = at(lo[axis]);
        endB[o] = at(hi[axis]);
    }
    uint32_t r, g, b;
    FromYcc(endA, &r, &g, &b);
    // The low end rounds down and the high end rounds up, which widens a luminance fit slightly: a
    // channel of 100 gives 3100 / 255 = 12 here and 3354 / 255 = 13 below.
    ends[0] = ((31 * r / 255) << 11) | ((63 * g / 255) << 5) | (31 * b / 255);
    FromYcc(endB, &r, &g, &b);
    ends[1] = (((31 * r + 254) / 255) << 11) | (((63 * g + 254) / 255) << 5) | ((31 * b + 254) / 255);
    // Equal ends would select the three-colour ordering. Blue moves by one without carry or
    // borrow: black becomes 0 and 1, white becomes 0xFFFE and 0xFFFF.
    if (ends[0] == ends[1]) {
        if ((ends[1] & 0x1F) < 31)
            ends[1] += 1;
        else
            ends[0] -= 1;
    }
}

// Fits a line once, then improves it step by step: each pass scores a pair by decoding its palette
// with ImgDxtDecodeColors and giving each counted pixel its nearest entry, and the next pair is
// derived from the best so far. Pixels with alpha below threshold get index 3; a threshold of 0
// counts them all.
void EncodeColorPart(uint32_t out[2], const uint32_t pixels[16], uint32_t threshold) {
    bool counted[16];
    uint32_t n = 0;
    for (int i = 0; i < 16; ++i) {
        counted[i] = A(pixels[i]) >= threshold;
        n += counted[i];
    }
    // With no counted pixel, the first end is kept below the second so that index 3 can mean
    // transparent. A code of 0 has nothing below it, so the pair 0 and 1 is used instead.
    if (!n) {
        uint32_t v = Narrow565(pixels[0]);
        out[0] = v ? ((v - 1) | (v << 16)) : (0 | (1u << 16));
        out[1] = 0xFFFFFFFF;
        return;
    }
    const bool transparent = n < 16;
    uint32_t cand[2];
    FitLine(pixels, counted, n, cand);
    if ((transparent && cand[0] > cand[1]) || (!transparent && cand[0] < cand[1]))
        std::swap(cand[0], cand[1]);

    Ycc ycc[16];
    for (int i = 0; i < 16; ++i)
        ycc[i] = ToYcc(pixels[i]);
    uint32_t best[2] = {0, 0}, bestIndices = 0, bestError = 0xFFFFFFFF;
    int64_t bestSums[3] = {0, 0, 0};
    // v numbers six moves: v % 2 picks the end and v / 2 the channel, in the order blue, green,
    // red. Reaching 6 ends the search.
    uint32_t v = 0;
    // The loop ends because an accepted pair strictly lowers the error and a rejected one advances
    // v.
    for (;;) {
        uint8_t part[4];
        ByteStoreU16(part, (uint16_t)cand[0]);
        ByteStoreU16(part + 2, (uint16_t)cand[1]);
        // A step may make the ends equal. The entries then all show one colour, and the strict
        // comparison below keeps index 0, so no counted pixel lands on index 3.
        if (cand[0] != cand[1])
            ASSERTMSG((cand[0] > cand[1]) == !transparent, "(endpoint[0] > endpoint[1]) == (!transparent)");
        uint32_t palette[4];
        ImgDxtDecodeColors(part, false, palette);
        Ycc pycc[4];
        for (int k = 0; k < 4; ++k)
            pycc[k] = ToYcc(palette[k]);
        uint32_t indices = 0, error = 0;
        int64_t sums[3] = {0, 0, 0};
        const int entries = transparent ? 3 : 4;
        for (int i = 0; i < 16; ++i) {
            uint32_t index = 3;
            if (counted[i]) {
                uint32_t e = Error(ycc[i], pycc[0]);
                index = 0;
                for (int k = 1; k < entries; ++k) {
                    uint32_t ek = Error(ycc[i], pycc[k]);
                    if (ek < e) {
                        e = ek;
                        index = (uint32_t)k;
                    }
                }
                error += e;
                sums[0] += (int64_t)B(pixels[i]) - B(palette[index]);
                sums[1] += (int64_t)G(pixels[i]) - G(palette[index]);
                sums[2] += (int64_t)R(pixels[i]) - R(palette[index]);
            }
            indices |= index << (2 * i);
        }
        if (error < bestError) {
            best[0] = cand[0];
            best[1] = cand[1];
            bestIndices = indices;
            bestError = error;
            std::copy(sums, sums + 3, bestSums);
            // One grey level of difference costs 2 * 65793 + 1 + 1 = 131588, so an average miss of
            // three levels is good enough to stop and one of four is not.
            if (error < n * 524288u)
                break;
            // v already points past the move that led here; stepping back repeats that move for as
            // long as it helps. The first pass scores the fitted pair itself and has no move to
            // repeat.
            if (v > 0)
                --v;
        }
        if (v / 2 == 3)
            break;
        static const uint32_t STEP[3] = {0x0001, 0x0020, 0x0800};
        static const uint32_t FIELD[3] = {0x001F, 0x07E0, 0xF800};
        uint32_t k = v % 2, channel = v / 2;
        cand[0] = best[0];
        cand[1] = best[1];
        // A positive sum means the pixels are brighter than their entries, so the end moves up,
        // otherwise down. The mask keeps wrap-around inside the field: blue 31 plus 1 becomes 0
        // with green untouched, and that pair is scored like any other.
        uint32_t moved = bestSums[channel] > 0 ? cand[k] + STEP[channel] : cand[k] - STEP[channel];
        cand[k] = (cand[k] & ~FIELD[channel]) | (moved & FIELD[channel]);
        // A step can reverse the order of the ends and with it the meaning of the indices, so the
        // order is restored before scoring.
        if ((cand[0] < cand[1]) != transparent)
            std::swap(cand[0], cand[1]);
        ++v;
    }
    out[0] = best[0] | (best[1] << 16);
    out[1] = bestIndices;
}

}  // namespace

// The format values from GR_FMT_DXT1 to GR_FMT_DXTN must stay contiguous and in table order, as
// their difference indexes MODES. Both outputs are left alone when the answer is false.
bool ImgDxtFormatModes(uint32_t format, uint32_t* alphaEnc, uint32_t* colorTreat) {
    static const uint8_t MODES[8][2] = {{1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {3, 3}, {3, 2}, {3, 0}};
    if (format < GR_FMT_DXT1 || format > GR_FMT_DXTN)
        return false;
    *alphaEnc = MODES[format - GR_FMT_DXT1][0];
    *colorTreat = MODES[format - GR_FMT_DXT1][1];
    return true;
}

// Chooses between two layouts that a reader tells apart by the order of the ends: eight values
// spaced from highest to lowest alpha, or six spaced values plus exact 0 and 255. minNZ and maxNF
// leave out the alphas which the second layout stores exactly.
void ImgDxtEncodeAlphaPart(uint32_t part[2], const uint32_t pixels[16]) {
    uint32_t lo = 255, hi = 0, minNZ = 255, maxNF = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t a = A(pixels[i]);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        if (a)
            minNZ = std::min(minNZ, a);
        if (a != 255)
            maxNF = std::max(maxNF, a);
    }
    uint32_t a0, a1;
    uint64_t indices = 0;
    // Compares step widths without dividing. Alphas from 100 to 200 give 500 <= 700 and take eight
    // values; 0 together with 100 to 150 gives 750 > 350 and takes six. The first test also
    // ensures hi > lo, so d is not 0.
    if (maxNF > minNZ && 5 * (hi - lo) <= 7 * (maxNF - minNZ)) {
        static const uint32_t REMAP[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        a0 = hi;
        a1 = lo;
        uint32_t d = hi - lo;
        for (int i = 0; i < 16; ++i) {
            // Adding d / 14, half a step, rounds to the nearest step above lo. For 100 to 200,
            // alpha 160 gives 7 * 67 / 100 = 4, and REMAP turns it into index 4, which decodes to
            // 157.
            uint32_t t = 7 * (A(pixels[i]) - lo + d / 14) / d;
            ASSERTMSG(t < 8, "index < arrsize(remapTable)");
            indices |= (uint64_t)REMAP[t] << (3 * i);
        }
    } else {
        static const uint32_t REMAP[6] = {0, 2, 3, 4, 5, 1};
        // The cap at 254 leaves room for a larger a1, so a0 < a1 holds and d is at least 1 even if
        // the alphas are all 0 or all 255.
        a0 = std::min(minNZ, 254u);
        a1 = std::max(a0 + 1, maxNF);
        uint32_t d = a1 - a0;
        for (int i = 0; i < 16; ++i) {
            uint32_t a = A(pixels[i]), index;
            if (a == 0) {
                index = 6;
            } else if (a == 255) {
                index = 7;
            } else {
                uint32_t t = 5 * (a - a0 + d / 10) / d;
                ASSERTMSG(t <= 5, "index <= 5");
                index = REMAP[t];
            }
            indices |= (uint64_t)index << (3 * i);
        }
    }
    part[0] = a0 | (a1 << 8) | (uint32_t)(indices << 16);
    part[1] = (uint32_t)(indices >> 16);
}

void ImgDxtDecodeAlphaPart(uint32_t pixels[16], const uint32_t part[2]) {
    uint8_t values[8];
    ImgDxtAlphaValues(part[0] & 0xFF, (part[0] >> 8) & 0xFF, values);
    uint64_t indices = AlphaIndices(part);
    for (int i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) | ((uint32_t)values[(indices >> (3 * i)) & 7] << 24);
}

// The alpha part goes first and the colour part follows at *count. Colour is adjusted only after
// alpha has been encoded and decoded back, because a reader will apply the quantised alpha, not
// the original one.
void ImgDxtEncodeBlock(uint32_t words[4], uint32_t* count, uint32_t pixels[16], uint32_t alphaEnc,
                       uint32_t colorTreat) {
    *count = 0;
    if (colorTreat == IMG_DXT_COLOR_LUMINANCE) {
        for (int i = 0; i < 16; ++i)
            pixels[i] = (pixels[i] & 0xFFFFFF) | (std::max({R(pixels[i]), G(pixels[i]), B(pixels[i])}) << 24);
    }
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
        EncodeExplicitAlpha(words, pixels);
        *count = 2;
    } else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) {
        ImgDxtEncodeAlphaPart(words, pixels);
        *count = 2;
    }
    if (colorTreat == IMG_DXT_COLOR_NONE)
        return;
    if (colorTreat == IMG_DXT_COLOR_PREMULTIPLIED || colorTreat == IMG_DXT_COLOR_LUMINANCE) {
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
            ApplyExplicitAlpha(pixels, words);
        else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED)
            ImgDxtDecodeAlphaPart(pixels, words);
        for (int i = 0; i < 16; ++i) {
            uint32_t a = A(pixels[i]), result = pixels[i] & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t c = (pixels[i] >> shift) & 0xFF;
                // Premultiplying 200 by alpha 128 gives 25728 / 255 = 100. Luminance divides
                // instead: 100 under 200 is stored as 25600 / 200 = 128. Quantised alpha can fall
                // below the channel, hence the limit of 255.
                if (colorTreat == IMG_DXT_COLOR_PREMULTIPLIED)
                    c = (c * a + 128) / 255;
                else
                    c = a ? std::min(255u, (255 * c + a / 2) / a) : 0;
                result |= c << shift;
            }
            pixels[i] = result;
        }
    }
    EncodeColorPart(words + *count, pixels, alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? 128 : 0);
    *count += 2;
}

// Undoes ImgDxtEncodeBlock for the same pair of modes. With IMG_DXT_COLOR_NONE no colour part is
// read and the colour channels come out as 0, where ImgDxtDecodeBlock gives white for GR_FMT_DXTA.
void ImgDxtExpandBlock(uint32_t pixels[16], const uint8_t* block, uint32_t alphaEnc, uint32_t colorTreat) {
    uint8_t alpha[16];
    const uint8_t* colorPart;
    switch (alphaEnc) {
    case IMG_DXT_ALPHA_ONE_BIT:
        colorPart = block;
        break;
    case IMG_DXT_ALPHA_EXPLICIT:
        ImgDxtDecodeExplicitAlpha(block, alpha);
        colorPart = block + 8;
        break;
    case IMG_DXT_ALPHA_INTERPOLATED:
        ImgDxtDecodeInterpolatedAlpha(block, alpha);
        colorPart = block + 8;
        break;
    default:
        ASSERT_SWITCH(alphaEnc);
    }
    uint32_t colors[4] = {0, 0, 0, 0};
    uint32_t indices = 0;
    if (colorTreat != IMG_DXT_COLOR_NONE) {
        ImgDxtDecodeColors(colorPart, alphaEnc == IMG_DXT_ALPHA_ONE_BIT, colors);
        indices = ByteLoadU32(colorPart + 4);
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t c = colors[(indices >> (2 * i)) & 3];
        uint32_t pixel = alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? c : ((c & 0xFFFFFF) | ((uint32_t)alpha[i] << 24));
        if (colorTreat == IMG_DXT_COLOR_NONE) {
            pixel &= 0xFF000000u;
        } else if (colorTreat == IMG_DXT_COLOR_PREMULTIPLIED) {
            pixel = ImgDxtUnpremultiply(pixel);
        } else if (colorTreat == IMG_DXT_COLOR_LUMINANCE) {
            uint32_t s = A(pixel);
            pixel = 0xFF000000u | (((R(pixel) * s + 128) / 255) << 16) | (((G(pixel) * s + 128) / 255) << 8) |
                    ((B(pixel) * s + 128) / 255);
        }
        pixels[i] = pixel;
    }
}

// With all indices 0 each pixel shows the first end, whichever layout the ends select.
void ImgDxtSolidAlpha(uint32_t part[2], uint32_t alpha) {
    ASSERTMSG(alpha <= 0xff, "alpha <= 0xff");
    part[0] = alpha | (alpha << 8);
    part[1] = 0;
}

// Places each channel in twelfths between two neighbouring codes, puts the ends on those codes and
// picks one index for all three channels from their average position.
void ImgDxtSolidColor(uint32_t part[2], uint32_t color, bool threeColor) {
    // Blue, green, red: shift in the colour and in "RGB 565", code bits.
    static const uint32_t SHIFT[3] = {0, 8, 16}, SHIFT565[3] = {0, 5, 11}, BITS[3] = {5, 6, 5};
    uint32_t endA = 0, endB = 0, w = 0, sum = 0;
    for (int c = 0; c < 3; ++c) {
        uint32_t v = (color >> SHIFT[c]) & 0xFF, bits = BITS[c];
        auto widen = [bits](uint32_t q) { return (q << (8 - bits)) | (q >> (2 * bits - 8)); };
        // The largest code whose widened value does not exceed v: blue 102 gives (102 - 3) >> 3 =
        // 12, with lo 99, hi 107 and f = 36 / 8 = 4.
        uint32_t q = (v - (v >> bits)) >> (8 - bits);
        uint32_t lo = widen(q), hi = widen(q + 1);
        uint32_t f = 12 * (v - lo) / (hi - lo);
        // Below 2 both ends take the lower code, from 10 on both take the upper. In between they
        // differ, and the one nearer to v comes first.
        uint32_t first = f < 6 ? q : q + 1, second = (f < 2 || (f >= 6 && f < 10)) ? q : q + 1;
        endA |= first << SHIFT565[c];
        endB |= second << SHIFT565[c];
        if (first != second) {
            ++w;
            sum += first == q ? f : 12 - f;
        }
    }
    uint32_t s = w ? (sum + w / 2) / w : 0;
    bool three = threeColor && (s == 5 || s == 6 || w == 0);
    // Four colours need unequal ends, so one end moves by a code and s points at the untouched
    // one, 0 for endA and 12 for endB. 0xFFFF cannot be raised, so there endA is lowered.
    if (w == 0 && !three) {
        if (endB != 0xFFFF) {
            endB += 1;
            s = 0;
        } else {
            endA -= 1;
            s = 12;
        }
    }
    // Swapping the ends mirrors the position, so the colour stays the same. Blue 102 alone arrives
    // as 12 and 13 with s = 4, leaves as 13 and 12 with s = 8, and takes index 3.
    if (three ? endA > endB : endA <= endB) {
        std::swap(endA, endB);
        s = 12 - s;
    }
    uint32_t index = three ? 2 : (s < 2 ? 0 : (s < 6 ? 2 : (s < 10 ? 3 : 1)));
    part[0] = endA | (endB << 16);
    // The multiplication repeats the two-bit index sixteen times.
    part[1] = index * 0x55555555u;
}

// dest needs room for 8 * count bytes; the part is computed once and copied.
void ImgDxt1SolidBlocks(uint8_t* dest, uint32_t count, uint32_t color) {
    uint32_t part[2];
    ImgDxtSolidColor(part, color, true);
    for (uint32_t i = 0; i < count; ++i) {
        ByteStoreU32(dest + 8 * i, part[0]);
        ByteStoreU32(dest + 8 * i + 4, part[1]);
    }
}
