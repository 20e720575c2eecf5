// Blending kernels of the pixel formats: each format over itself, and
// "ARGB 8888" over every format it can reach.
#include "engine/gr/img/imgalpha.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgpixint.h"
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
uint32_t Max(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}
// The weights add up to 65793, so a grey comes back unchanged after the shift: for 255 the sum is
// 0xFFFFFF, which gives 255.
uint32_t Luminance(uint32_t v) {
    return (14443 * R(v) + 46649 * G(v) + 4701 * B(v)) >> 16;
}
uint32_t Grey(uint32_t l, uint32_t a) {
    return a << 24 | l * 0x010101u;
}
// One channel weighted: source at level a over the destination.
uint32_t Mix(uint32_t a, uint32_t s, uint32_t d) {
    // a must be 0 to 15: a larger level would wrap 15 - a and index outside the table. At a = 0
    // the destination has level 15, at a = 15 the source has.
    return g_alphaBlendTable[a][s] + g_alphaBlendTable[15 - a][d];
}

// Each pixel of the rectangle: dest = blend(source, dest).
template <unsigned DestBytes, unsigned SourceBytes, class Blend>
void BlendRect(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, const Coord2u* dims,
               Blend blend) {
    for (uint32_t y = 0; y < dims->y; ++y) {
        uint8_t* out = dest + (size_t)y * destPitch;
        const uint8_t* in = source + (size_t)y * sourcePitch;
        for (uint32_t x = 0; x < dims->x; ++x) {
            uint8_t* d = out + x * DestBytes;
            // The old destination pixel is an input to blend, so the destination must hold valid
            // pixels before the call.
            ImgPixStore<DestBytes>(d, blend(ImgPixLoad<SourceBytes>(in + x * SourceBytes), ImgPixLoad<DestBytes>(d)));
        }
    }
}

// Fits a two-pixel function to the kernel signature. It drops the palettes and the inverse table,
// so "P 8" needs kernels of its own.
template <unsigned DestBytes, unsigned SourceBytes, uint32_t (*Blend)(uint32_t, uint32_t)>
void Kernel(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
            const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    BlendRect<DestBytes, SourceBytes>(dest, destPitch, source, sourcePitch, dims, Blend);
}

// "ARGB 4444" both ways.
uint32_t Widen4444(uint32_t v) {
    return ImgPrecUp4To8(v >> 12) << 24 | ImgPrecUp4To8((v >> 8) & 15) << 16 | ImgPrecUp4To8((v >> 4) & 15) << 8 |
           ImgPrecUp4To8(v & 15);
}
uint32_t Narrow4444(uint32_t v) {
    return ImgPrecDn8To4(A(v)) << 12 | ImgPrecDn8To4(R(v)) << 8 | ImgPrecDn8To4(G(v)) << 4 | ImgPrecDn8To4(B(v));
}
// The alpha byte stays 0. Over1555 fills it from the top bit, while Over555 uses the colour-only
// blend.
uint32_t Widen555(uint32_t v) {
    return ImgPrecUp5To8((v >> 10) & 31) << 16 | ImgPrecUp5To8((v >> 5) & 31) << 8 | ImgPrecUp5To8(v & 31);
}
uint32_t Narrow555(uint32_t v) {
    return ImgPrecDn8To5(R(v)) << 10 | ImgPrecDn8To5(G(v)) << 5 | ImgPrecDn8To5(B(v));
}

// Same-format blends.
uint32_t Same32(uint32_t s, uint32_t d) {
    return ImgAlphaBlend(s, d);
}
// The blend works on 8-bit channels, and only its result is cut back to 4 bits.
uint32_t Same4444(uint32_t s, uint32_t d) {
    return Narrow4444(ImgAlphaBlend(Widen4444(s), Widen4444(d)));
}
// One alpha bit leaves nothing to mix: the source replaces the whole pixel or leaves it as it was.
uint32_t Same1555(uint32_t s, uint32_t d) {
    return s & 0x8000 ? s : d;
}
// Luminance is mixed by the source's level, but alpha is the larger of the two: 0x40 over 0x90
// stays 0x90.
uint32_t SameAl88(uint32_t s, uint32_t d) {
    uint32_t a = ImgAlphaLevel(s >> 8);
    return Max(s >> 8, d >> 8) << 8 | Mix(a, s & 0xFF, d & 0xFF);
}
uint32_t SameAl44(uint32_t s, uint32_t d) {
    // Four alpha bits are already a level of 0 to 15, so ImgAlphaLevel is not needed.
    uint32_t a = s >> 4;
    uint32_t l = Mix(a, ImgPrecUp4To8(s & 15), ImgPrecUp4To8(d & 15));
    return Max(s >> 4, d >> 4) << 4 | ImgPrecDn8To4(l);
}
// The one byte is luminance and alpha at once, so a source pixel sets its own weight.
uint32_t SameAl8(uint32_t s, uint32_t d) {
    return Mix(ImgAlphaLevel(s), s, d);
}
// Coverage can grow but not shrink: 0x40 over 0x90 leaves 0x90.
uint32_t SameA8(uint32_t s, uint32_t d) {
    return Max(s, d);
}

// From "ARGB 8888": the destination read as D, blended, written back.
uint32_t OverXrgb(uint32_t s, uint32_t d) {
    return ImgAlphaBlend(s, d);
}
uint32_t Over4444(uint32_t s, uint32_t d) {
    return Narrow4444(ImgAlphaBlend(s, Widen4444(d)));
}
uint32_t Over1555(uint32_t s, uint32_t d) {
    uint32_t r = ImgAlphaBlend(s, (d & 0x8000 ? 0xFF000000 : 0) | Widen555(d));
    // The alpha bit went in as 0 or 255 and comes back by a threshold: a blended alpha of 127
    // clears it, 128 sets it.
    return (A(r) >= 128 ? 0x8000 : 0) | Narrow555(r);
}
uint32_t Over888(uint32_t s, uint32_t d) {
    return ImgAlphaBlendColor(s, d);
}
// The destination has no alpha, so its colour is widened with an alpha byte of 0 and the
// colour-only blend is used.
uint32_t Over565(uint32_t s, uint32_t d) {
    uint32_t r = ImgAlphaBlendColor(
        s, ImgPrecUp5To8(d >> 11) << 16 | ImgPrecUp6To8((d >> 5) & 63) << 8 | ImgPrecUp5To8(d & 31));
    return ImgPrecDn8To5(R(r)) << 11 | ImgPrecDn8To6(G(r)) << 5 | ImgPrecDn8To5(B(r));
}
uint32_t Over555(uint32_t s, uint32_t d) {
    return Narrow555(ImgAlphaBlendColor(s, Widen555(d)));
}
// The grey destination is spread to three channels first, so that the coloured source is mixed in
// before the result is reduced to luminance.
uint32_t OverAl88(uint32_t s, uint32_t d) {
    uint32_t r = ImgAlphaBlend(s, Grey(d & 0xFF, d >> 8));
    return A(r) << 8 | Luminance(r);
}
uint32_t OverAl44(uint32_t s, uint32_t d) {
    uint32_t r = ImgAlphaBlend(s, Grey(ImgPrecUp4To8(d & 15), ImgPrecUp4To8(d >> 4)));
    return ImgPrecDn8To4(A(r)) << 4 | ImgPrecDn8To4(Luminance(r));
}
// Used for "L 8" and "AL 8" alike; in "AL 8" the luminance written is also the new alpha, as both
// are the same byte.
uint32_t OverL8(uint32_t s, uint32_t d) {
    return Luminance(ImgAlphaBlendColor(s, Grey(d, 0)));
}
uint32_t OverA8(uint32_t s, uint32_t d) {
    return Max(A(s), d);
}

// An index for a colour: through the inverse palette by its "RGB 565" value,
// or the transparent entry.
uint32_t Index(const uint8_t* inverse, uint32_t c) {
    if (A(c) < 128)
        return inverse[IMG_INVERSE_TRANSPARENT];
    return inverse[ImgPrecDn8To5(R(c)) << 11 | ImgPrecDn8To6(G(c)) << 5 | ImgPrecDn8To5(B(c))];
}

void SameP8(uint8_t* dest, const uint32_t* destPalette, const uint8_t* inverse, uint32_t destPitch,
            const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch, const Coord2u* dims) {
    BlendRect<1, 1>(dest, destPitch, source, sourcePitch, dims, [&](uint32_t s, uint32_t d) {
        // The two palettes may differ, so the source index cannot simply be copied and is matched
        // by colour. A destination pixel that shows through is matched again too, and may end up
        // with another index.
        uint32_t sc = sourcePalette[s], dc = destPalette[d];
        return Index(inverse, A(sc) >= 128 ? sc : dc);
    });
}

// Unlike SameP8 this mixes the two colours, so the result need not be a palette entry until Index
// has chosen one.
void OverP8(uint8_t* dest, const uint32_t* destPalette, const uint8_t* inverse, uint32_t destPitch,
            const uint8_t* source, const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    BlendRect<1, 4>(dest, destPitch, source, sourcePitch, dims,
                    [&](uint32_t s, uint32_t d) { return Index(inverse, ImgAlphaBlend(s, destPalette[d])); });
}

const ImgBltRegister s_same[] = {
    {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<4, 4, Same32>},
    {GR_FMT_XRGB_8888, GR_FMT_XRGB_8888, GR_BLT_BLEND, Kernel<4, 4, Same32>},
    {GR_FMT_ARGB_4444, GR_FMT_ARGB_4444, GR_BLT_BLEND, Kernel<2, 2, Same4444>},
    {GR_FMT_ARGB_1555, GR_FMT_ARGB_1555, GR_BLT_BLEND, Kernel<2, 2, Same1555>},
    {GR_FMT_AL_88, GR_FMT_AL_88, GR_BLT_BLEND, Kernel<2, 2, SameAl88>},
    {GR_FMT_AL_44, GR_FMT_AL_44, GR_BLT_BLEND, Kernel<1, 1, SameAl44>},
    {GR_FMT_AL_8, GR_FMT_AL_8, GR_BLT_BLEND, Kernel<1, 1, SameAl8>},
    {GR_FMT_A_8, GR_FMT_A_8, GR_BLT_BLEND, Kernel<1, 1, SameA8>},
    {GR_FMT_P_8, GR_FMT_P_8, GR_BLT_BLEND, SameP8},
};

// "ARGB 8888" over itself is in s_same and has no entry here. "AL 8" and "L 8" share one kernel.
const ImgBltRegister s_over[] = {
    {GR_FMT_XRGB_8888, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<4, 4, OverXrgb>},
    {GR_FMT_ARGB_4444, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<2, 4, Over4444>},
    {GR_FMT_ARGB_1555, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<2, 4, Over1555>},
    {GR_FMT_RGB_888, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<3, 4, Over888>},
    {GR_FMT_RGB_565, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<2, 4, Over565>},
    {GR_FMT_RGB_555, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<2, 4, Over555>},
    {GR_FMT_AL_88, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<2, 4, OverAl88>},
    {GR_FMT_AL_44, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<1, 4, OverAl44>},
    {GR_FMT_AL_8, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<1, 4, OverL8>},
    {GR_FMT_L_8, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<1, 4, OverL8>},
    {GR_FMT_A_8, GR_FMT_ARGB_8888, GR_BLT_BLEND, Kernel<1, 4, OverA8>},
    {GR_FMT_P_8, GR_FMT_ARGB_8888, GR_BLT_BLEND, OverP8},
};

}  // namespace

// Does nothing when called; a reference to it brings this object file, with both static tables,
// out of a static library.
void ImgKernBlendLink() {}
