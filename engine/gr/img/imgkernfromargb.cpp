// Kernels from "ARGB 8888" into the packed, luminance, paletted and signed
// formats.
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgpixint.h"
#include "engine/gr/img/imgprec.h"

namespace {

// Turns each 32-bit pixel into a smaller or differently arranged one. The small converters take
// one pixel value and return the packed result in the low bits, and a shared template hands them
// to the rectangle walker with the destination's pixel size. The paletted kernel stands apart
// because its lookup table is known only at run time.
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

// The weights sum to 65793, so white stays 255 without an added half.
uint32_t Luminance(uint32_t v) {
    // Any grey maps to itself, as the excess of 257 in the weights adds at most 257 * 255 = 65535,
    // just under one step. White gives 0xFFFFFF before the shift, so the result always fits a
    // byte.
    return (14443 * R(v) + 46649 * G(v) + 4701 * B(v)) >> 16;
}

uint32_t To565(uint32_t v) {
    return (ImgPrecDn8To5(R(v)) << 11) | (ImgPrecDn8To6(G(v)) << 5) | ImgPrecDn8To5(B(v));
}

template <unsigned DestBytes, uint32_t (*Convert)(uint32_t)>
void FromArgb(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
              const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    ImgPixConvertRect<DestBytes, 4>(dest, destPitch, source, sourcePitch, dims, Convert);
}

uint32_t ToXrgb8888(uint32_t v) {
    return v;
}
uint32_t ToArgb4444(uint32_t v) {
    return (ImgPrecDn8To4(A(v)) << 12) | (ImgPrecDn8To4(R(v)) << 8) | (ImgPrecDn8To4(G(v)) << 4) |
           ImgPrecDn8To4(B(v));
}
uint32_t ToArgb1555(uint32_t v) {
    // One bit of alpha remains: 127 becomes clear and 128 opaque.
    return (A(v) >= 128 ? 0x8000 : 0) | (ImgPrecDn8To5(R(v)) << 10) | (ImgPrecDn8To5(G(v)) << 5) |
           ImgPrecDn8To5(B(v));
}
uint32_t ToRgb888(uint32_t v) {
    return v & 0xFFFFFF;
}
uint32_t ToRgb555(uint32_t v) {
    return (ImgPrecDn8To5(R(v)) << 10) | (ImgPrecDn8To5(G(v)) << 5) | ImgPrecDn8To5(B(v));
}
uint32_t ToAl88(uint32_t v) {
    return Luminance(v) | (A(v) << 8);
}
uint32_t ToAl44(uint32_t v) {
    return (ImgPrecDn8To4(A(v)) << 4) | ImgPrecDn8To4(Luminance(v));
}
uint32_t ToA8(uint32_t v) {
    return A(v);
}
uint32_t ToVu88(uint32_t v) {
    // Flipping the top bit turns values centred on 128 into signed bytes: 0 becomes -128, 128
    // becomes 0 and 255 becomes 127. Red goes in the low byte, green in the high one, and blue and
    // alpha are lost.
    return (R(v) ^ 0x80) | ((G(v) ^ 0x80) << 8);
}

void ToP8(uint8_t* dest, const uint32_t*, const uint8_t* inversePalette, uint32_t destPitch, const uint8_t* source,
          const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    ImgPixConvertRect<1, 4>(dest, destPitch, source, sourcePitch, dims, [inversePalette](uint32_t v) {
        // Opaque pixels use their 16-bit 565 value as the index; those with alpha below 128 share
        // one separate entry whatever their colour. The table is read for each pixel, so the
        // caller must supply it.
        return (uint32_t)inversePalette[A(v) >= 128 ? To565(v) : IMG_INVERSE_TRANSPARENT];
    });
}

// The first template argument must match the destination's bytes per pixel, as it sets how much of
// each result is stored.
const ImgBltRegister s_fromArgb[] = {
    {GR_FMT_XRGB_8888, GR_FMT_ARGB_8888, 0, FromArgb<4, ToXrgb8888>},
    {GR_FMT_ARGB_4444, GR_FMT_ARGB_8888, 0, FromArgb<2, ToArgb4444>},
    {GR_FMT_ARGB_1555, GR_FMT_ARGB_8888, 0, FromArgb<2, ToArgb1555>},
    {GR_FMT_RGB_888, GR_FMT_ARGB_8888, 0, FromArgb<3, ToRgb888>},
    {GR_FMT_RGB_565, GR_FMT_ARGB_8888, 0, FromArgb<2, To565>},
    {GR_FMT_RGB_555, GR_FMT_ARGB_8888, 0, FromArgb<2, ToRgb555>},
    {GR_FMT_AL_88, GR_FMT_ARGB_8888, 0, FromArgb<2, ToAl88>},
    {GR_FMT_AL_44, GR_FMT_ARGB_8888, 0, FromArgb<1, ToAl44>},
    {GR_FMT_AL_8, GR_FMT_ARGB_8888, 0, FromArgb<1, Luminance>},
    {GR_FMT_L_8, GR_FMT_ARGB_8888, 0, FromArgb<1, Luminance>},
    {GR_FMT_A_8, GR_FMT_ARGB_8888, 0, FromArgb<1, ToA8>},
    {GR_FMT_P_8, GR_FMT_ARGB_8888, 0, ToP8},
    {GR_FMT_VU_88, GR_FMT_ARGB_8888, 0, FromArgb<2, ToVu88>},
};

}  // namespace

void ImgKernFromArgbLink() {}
