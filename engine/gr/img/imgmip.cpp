/*
 * Halves images level by level down a mip chain and keeps the table that maps a pixel format to
 * its three shrink functions. Static ImgMipShrink objects add themselves to that table during
 * start-up, those of the block formats included. ImgMipGenerate looks the format up once, then
 * picks per level the function that halves both sides, the width or the height. For plain pixel
 * formats these load four or two samples, hand them to a combine function and store its result.
 * Each new level is the source of the next, so they are made from large to small.
 */
#include "engine/gr/img/imgmip.h"

#include <cstddef>

#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmipint.h"
#include "engine/gr/img/imgpixint.h"

namespace {

using Registry = THashTable<ImgMipShrink>;

Registry& MipRegistry() {
    // A local static is built on first use, so generators in other source files can register
    // during static initialisation in whatever order those files run.
    static Registry s_registry(offsetof(ImgMipShrink, m_link), 8);
    return s_registry;
}

struct Chan {
    unsigned shift;
    unsigned width;

    // For the 6-bit channel at shift 5, pixel 0x07E0 gives 63. The width must stay below 32 for
    // the shift to be defined.
    uint32_t Get(uint32_t pixel) const { return (pixel >> shift) & ((1u << width) - 1); }
};

// Colour (or luminance) channels and an optional multi-bit alpha.
struct Family {
    unsigned colours;
    Chan colour[3];
    bool alpha;
    Chan alphaChan;
};

constexpr Family ARGB_8888 = {3, {{0, 8}, {8, 8}, {16, 8}}, true, {24, 8}};
constexpr Family ARGB_4444 = {3, {{0, 4}, {4, 4}, {8, 4}}, true, {12, 4}};
constexpr Family RGB_888 = {3, {{0, 8}, {8, 8}, {16, 8}}, false, {}};
constexpr Family RGB_565 = {3, {{0, 5}, {5, 6}, {11, 5}}, false, {}};
constexpr Family RGB_555 = {3, {{0, 5}, {5, 5}, {10, 5}}, false, {}};
constexpr Family AL_88 = {1, {{0, 8}}, true, {8, 8}};
constexpr Family AL_44 = {1, {{0, 4}}, true, {4, 4}};
constexpr Family L_8 = {1, {{0, 8}}, false, {}};

// Rounded mean of every colour channel: (sum + n / 2) / n.
template <const Family& F>
uint32_t RoundedMean(const uint32_t* samples, unsigned n) {
    uint32_t result = 0;
    for (unsigned c = 0; c < F.colours; ++c) {
        // Adding half of n rounds to nearest: 1, 2, 2, 2 gives (7 + 2) / 4 = 2. A mean never
        // exceeds its channel's maximum, so it cannot spill into the neighbour.
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += F.colour[c].Get(samples[i]);
        result |= ((sum + n / 2) / n) << F.colour[c].shift;
    }
    return result;
}

// Equal alphas: the rounded mean and that alpha; otherwise colours weighted
// by alpha and the truncated mean alpha.
template <const Family& F>
uint32_t Combine(const uint32_t* samples, unsigned n) {
    if constexpr (!F.alpha) {
        return RoundedMean<F>(samples, n);
    } else {
        uint32_t a0 = F.alphaChan.Get(samples[0]);
        uint32_t alphaSum = a0;
        bool equal = true;
        for (unsigned i = 1; i < n; ++i) {
            uint32_t a = F.alphaChan.Get(samples[i]);
            alphaSum += a;
            equal &= a == a0;
        }
        // This branch also takes the all-zero case, so alphaSum is not zero when the colours are
        // divided by it below.
        if (equal)
            return RoundedMean<F>(samples, n) | (a0 << F.alphaChan.shift);
        uint32_t result = (alphaSum / n) << F.alphaChan.shift;
        for (unsigned c = 0; c < F.colours; ++c) {
            // Weighting keeps the colour of clear pixels out: colour 200 at alpha 255 with colour
            // 0 at alpha 0 gives 51000 / 255 = 200, and alpha 127.
            uint32_t sum = 0;
            for (unsigned i = 0; i < n; ++i)
                sum += F.colour[c].Get(samples[i]) * F.alphaChan.Get(samples[i]);
            result |= (sum / alphaSum) << F.colour[c].shift;
        }
        return result;
    }
}

// "ARGB 8888": all channels of equal-alpha samples summed at once, two
// channels per word with room for the carries.
uint32_t Combine8888(const uint32_t* samples, unsigned n) {
    uint32_t a = samples[0] >> 24;
    bool equal = true;
    for (unsigned i = 1; i < n; ++i)
        equal &= (samples[i] >> 24) == a;
    if (!equal)
        return Combine<ARGB_8888>(samples, n);
    uint32_t rb = 0, g = 0;
    // Four 8-bit values plus the rounding bias reach at most 1022, ten bits, so the low channel
    // cannot run into the one 16 bits higher.
    for (unsigned i = 0; i < n; ++i) {
        rb += samples[i] & 0x00FF00FF;
        g += samples[i] & 0x0000FF00;
    }
    // Only 2 and 4 samples are handled, so a shift can replace the division; the masks then drop
    // the fraction bits that fell into the gap between channels.
    unsigned shift = n == 4 ? 2 : 1;
    uint32_t half = n == 4 ? 2 : 1;
    rb = ((rb + half * 0x00010001) >> shift) & 0x00FF00FF;
    g = ((g + half * 0x00000100) >> shift) & 0x0000FF00;
    return rb | g | (a << 24);
}

// "ARGB 1555": transparent samples are left out of a mixed set.
uint32_t Combine1555(const uint32_t* samples, unsigned n) {
    unsigned opaque = 0;
    for (unsigned i = 0; i < n; ++i)
        opaque += samples[i] >> 15;
    if (opaque == 0 || opaque == n)
        return RoundedMean<RGB_555>(samples, n) | (samples[0] & 0x8000);
    if (n == 2)
        return (samples[0] & 0x8000) ? samples[0] : samples[1];
    // At least two of the four must be opaque for an opaque result. The divisor is 1 to 3 here, as
    // 0 and n were handled above; a single opaque sample still gives its colour, but with the
    // alpha bit clear.
    uint32_t result = opaque >= 2 ? 0x8000 : 0;
    for (const Chan& c : RGB_555.colour) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (samples[i] & 0x8000)
                sum += c.Get(samples[i]);
        }
        result |= (sum / opaque) << c.shift;
    }
    return result;
}

using CombineFn = uint32_t (*)(const uint32_t*, unsigned);

template <unsigned Bytes, CombineFn Mean>
struct Shrinker {
    static void Both(uint8_t* dest, uint32_t destPitch, Coord2u next, const uint8_t* source, uint32_t sourcePitch) {
        // Pitch 0 means tightly packed rows; the source is then twice as wide as `next`, the size
        // of the level being written.
        destPitch = destPitch ? destPitch : next.x * Bytes;
        sourcePitch = sourcePitch ? sourcePitch : 2 * next.x * Bytes;
        for (uint32_t y = 0; y < next.y; ++y) {
            const uint8_t* row0 = source + (size_t)2 * y * sourcePitch;
            const uint8_t* row1 = row0 + sourcePitch;
            uint8_t* out = dest + (size_t)y * destPitch;
            for (uint32_t x = 0; x < next.x; ++x) {
                const uint32_t samples[4] = {ImgPixLoad<Bytes>(row0 + 2 * x * Bytes), ImgPixLoad<Bytes>(row0 + (2 * x + 1) * Bytes),
                                             ImgPixLoad<Bytes>(row1 + 2 * x * Bytes), ImgPixLoad<Bytes>(row1 + (2 * x + 1) * Bytes)};
                ImgPixStore<Bytes>(out + x * Bytes, Mean(samples, 4));
            }
        }
    }
    static void X(uint8_t* dest, uint32_t destPitch, Coord2u next, const uint8_t* source, uint32_t sourcePitch) {
        destPitch = destPitch ? destPitch : next.x * Bytes;
        sourcePitch = sourcePitch ? sourcePitch : 2 * next.x * Bytes;
        for (uint32_t y = 0; y < next.y; ++y) {
            const uint8_t* row = source + (size_t)y * sourcePitch;
            uint8_t* out = dest + (size_t)y * destPitch;
            for (uint32_t x = 0; x < next.x; ++x) {
                const uint32_t samples[2] = {ImgPixLoad<Bytes>(row + 2 * x * Bytes), ImgPixLoad<Bytes>(row + (2 * x + 1) * Bytes)};
                ImgPixStore<Bytes>(out + x * Bytes, Mean(samples, 2));
            }
        }
    }
    static void Y(uint8_t* dest, uint32_t destPitch, Coord2u next, const uint8_t* source, uint32_t sourcePitch) {
        destPitch = destPitch ? destPitch : next.x * Bytes;
        // Only the height is halved here, so source and destination rows have the same natural
        // width.
        sourcePitch = sourcePitch ? sourcePitch : next.x * Bytes;
        for (uint32_t y = 0; y < next.y; ++y) {
            const uint8_t* row0 = source + (size_t)2 * y * sourcePitch;
            const uint8_t* row1 = row0 + sourcePitch;
            uint8_t* out = dest + (size_t)y * destPitch;
            for (uint32_t x = 0; x < next.x; ++x) {
                const uint32_t samples[2] = {ImgPixLoad<Bytes>(row0 + x * Bytes), ImgPixLoad<Bytes>(row1 + x * Bytes)};
                ImgPixStore<Bytes>(out + x * Bytes, Mean(samples, 2));
            }
        }
    }
    // The order is positional: the three functions share one signature, so a swap would still
    // compile and shrink the wrong side.
    static constexpr ImgMipShrinkOps OPS = {Both, X, Y};
};

using Shrink8888 = Shrinker<4, Combine8888>;
using Shrink4444 = Shrinker<2, Combine<ARGB_4444>>;
using Shrink1555 = Shrinker<2, Combine1555>;
using Shrink888 = Shrinker<3, Combine<RGB_888>>;
using Shrink565 = Shrinker<2, Combine<RGB_565>>;
using Shrink555 = Shrinker<2, Combine<RGB_555>>;
using Shrink88 = Shrinker<2, Combine<AL_88>>;
using Shrink44 = Shrinker<1, Combine<AL_44>>;
using Shrink8 = Shrinker<1, Combine<L_8>>;

// In format order; the 32-bit and 8-bit families serve several formats.
const ImgMipShrink s_mip8888(GR_FMT_ARGB_8888, &Shrink8888::OPS);
const ImgMipShrink s_mipX888(GR_FMT_XRGB_8888, &Shrink8888::OPS);
const ImgMipShrink s_mip4444(GR_FMT_ARGB_4444, &Shrink4444::OPS);
const ImgMipShrink s_mip1555(GR_FMT_ARGB_1555, &Shrink1555::OPS);
const ImgMipShrink s_mip888(GR_FMT_RGB_888, &Shrink888::OPS);
const ImgMipShrink s_mip565(GR_FMT_RGB_565, &Shrink565::OPS);
const ImgMipShrink s_mip555(GR_FMT_RGB_555, &Shrink555::OPS);
const ImgMipShrink s_mip88(GR_FMT_AL_88, &Shrink88::OPS);
const ImgMipShrink s_mip44(GR_FMT_AL_44, &Shrink44::OPS);
// These one-byte formats share a plain rounded mean of the whole byte, whatever it stands for.
const ImgMipShrink s_mipAL8(GR_FMT_AL_8, &Shrink8::OPS);
const ImgMipShrink s_mipL8(GR_FMT_L_8, &Shrink8::OPS);
const ImgMipShrink s_mipA8(GR_FMT_A_8, &Shrink8::OPS);

}  // namespace

ImgMipShrink::ImgMipShrink(uint32_t format, const ImgMipShrinkOps* ops) : m_ops(ops), format(format) {
    // The table receives the object itself, linked through its m_link member, so a generator must
    // stay alive and in place while lookups can happen; the ones here are static.
    MipRegistry().Add(this, format);
}

const ImgMipShrink* ImgMipFind(uint32_t format) {
    // The function called has an empty body; referring to it keeps the block-format generators in
    // the link, and so in the registry.
    static const bool s_linked = (ImgMipDxtLink(), true);
    (void)s_linked;
    return MipRegistry().Find(format, [format](const ImgMipShrink* shrink) { return shrink->format == format; });
}

bool ImgMipIsSupported(uint32_t format) {
    return ImgMipFind(format) != nullptr;
}

void ImgMipGenerate(uint8_t* const* bits, uint32_t format, Coord2u dims, const uint32_t* pitches,
                    uint32_t levelsProvided, uint32_t levelsRequested) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    const ImgMipShrink* shrink = ImgMipFind(format);
    ASSERT(shrink);
    Coord2u prevDims = ImgCalcLevelDims(dims, levelsProvided - 1);
    for (uint32_t level = levelsProvided; level < levelsRequested; ++level) {
        // Odd sides above 1 are refused only as a source: 6 by 6 may shrink to 3 by 3, but a
        // further level asserts.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        Coord2u nextDims = {prevDims.x > 1 ? prevDims.x / 2 : 1, prevDims.y > 1 ? prevDims.y / 2 : 1};
        ImgMipShrinkFn op;
        // An 8 by 2 level halves both sides, 8 by 1 the width, 1 by 8 the height. From 1 by 1
        // nothing is left to halve, and the assertion below stops it.
        if (nextDims.x < prevDims.x) {
            op = nextDims.y < prevDims.y ? shrink->m_ops->ShrinkBoth : shrink->m_ops->ShrinkX;
        } else {
            ASSERT(prevDims.y > nextDims.y);
            op = shrink->m_ops->ShrinkY;
        }
        op(bits[level], pitches ? pitches[level] : 0, nextDims, bits[level - 1], pitches ? pitches[level - 1] : 0);
        prevDims = nextDims;
    }
}
