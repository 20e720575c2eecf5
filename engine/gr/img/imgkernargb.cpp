// Kernels from every pixel format into "ARGB 8888".
#include <bit>

#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpixint.h"
#include "engine/gr/img/imgprec.h"

namespace {

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// l must be at most 255, or the product carries into the alpha byte; 0x80 becomes 0x808080.
uint32_t Grey(uint32_t a, uint32_t l) {
    return (a << 24) | (l * 0x010101u);
}

// A grey level of 0.0 to 1.0; anything outside, NaN included, is limited
// first so that the floor stays in its range.
uint32_t FloatGrey(uint32_t bits) {
    float f = std::bit_cast<float>(bits);
    // Written as a negation because an ordered comparison with NaN is false, which sends NaN to 0
    // here.
    if (!(f > 0.0f))
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    // The fraction is dropped: 0.5 gives 127.5 and so 127, while 1.0 gives 255.
    return MathFloorU(255.0f * f) & 0xFF;
}

// Fits a one-pixel function to the kernel signature and ignores the palettes. Convert is a
// template argument, so each kernel is a plain function with no state to pass.
template <unsigned SourceBytes, uint32_t (*Convert)(uint32_t)>
void ToArgb(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
            const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    ImgPixConvertRect<4, SourceBytes>(dest, destPitch, source, sourcePitch, dims, Convert);
}

uint32_t FromXrgb8888(uint32_t v) {
    return v | 0xFF000000u;
}
// The top field is shifted without a mask, so v must have no bits set above its 16.
uint32_t FromArgb4444(uint32_t v) {
    return Argb(ImgPrecUp4To8(v >> 12), ImgPrecUp4To8((v >> 8) & 0xF), ImgPrecUp4To8((v >> 4) & 0xF),
                ImgPrecUp4To8(v & 0xF));
}
uint32_t FromArgb1555(uint32_t v) {
    return Argb((v & 0x8000) ? 255 : 0, ImgPrecUp5To8((v >> 10) & 0x1F), ImgPrecUp5To8((v >> 5) & 0x1F),
                ImgPrecUp5To8(v & 0x1F));
}
uint32_t FromRgb888(uint32_t v) {
    return v | 0xFF000000u;
}
uint32_t FromRgb565(uint32_t v) {
    return Argb(255, ImgPrecUp5To8(v >> 11), ImgPrecUp6To8((v >> 5) & 0x3F), ImgPrecUp5To8(v & 0x1F));
}
uint32_t FromRgb555(uint32_t v) {
    return Argb(255, ImgPrecUp5To8((v >> 10) & 0x1F), ImgPrecUp5To8((v >> 5) & 0x1F), ImgPrecUp5To8(v & 0x1F));
}
uint32_t FromR32f(uint32_t v) {
    return Grey(255, FloatGrey(v));
}
uint32_t FromAl88(uint32_t v) {
    return Grey(v >> 8, v & 0xFF);
}
// Times 17 repeats the 4 bits in both halves of the byte: 0x8 gives 0x88 and 0xF gives 0xFF.
uint32_t FromAl44(uint32_t v) {
    return Grey((v >> 4) * 17, (v & 0xF) * 17);
}
uint32_t FromAl8(uint32_t v) {
    return Grey(v, v);
}
uint32_t FromL8(uint32_t v) {
    return Grey(255, v);
}
// With no colour in the source, the pixel becomes white.
uint32_t FromA8(uint32_t v) {
    return (v << 24) | 0xFFFFFF;
}
// Flipping the top bit moves a signed byte into 0 to 255: -128, 0 and 127 become 0, 128 and 255.
// The low byte goes to red and the high one to green, so 0 gives 0xFF8080FF.
uint32_t FromVu88(uint32_t v) {
    return Argb(255, (v & 0xFF) ^ 0x80, (v >> 8) ^ 0x80, 255);
}

// The palette is known only at run time, so a capturing lambda replaces ToArgb's template
// argument. sourcePalette must cover each index in the image; its entries supply the alpha too.
void FromP8(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
            const uint32_t* sourcePalette, uint32_t sourcePitch, const Coord2u* dims) {
    ImgPixConvertRect<4, 1>(dest, destPitch, source, sourcePitch, dims,
                            [sourcePalette](uint32_t index) { return sourcePalette[index]; });
}

const ImgBltRegister s_toArgb[] = {
    {GR_FMT_ARGB_8888, GR_FMT_XRGB_8888, 0, ToArgb<4, FromXrgb8888>},
    {GR_FMT_ARGB_8888, GR_FMT_ARGB_4444, 0, ToArgb<2, FromArgb4444>},
    {GR_FMT_ARGB_8888, GR_FMT_ARGB_1555, 0, ToArgb<2, FromArgb1555>},
    {GR_FMT_ARGB_8888, GR_FMT_RGB_888, 0, ToArgb<3, FromRgb888>},
    {GR_FMT_ARGB_8888, GR_FMT_RGB_565, 0, ToArgb<2, FromRgb565>},
    {GR_FMT_ARGB_8888, GR_FMT_RGB_555, 0, ToArgb<2, FromRgb555>},
    {GR_FMT_ARGB_8888, GR_FMT_R_32F, 0, ToArgb<4, FromR32f>},
    {GR_FMT_ARGB_8888, GR_FMT_AL_88, 0, ToArgb<2, FromAl88>},
    {GR_FMT_ARGB_8888, GR_FMT_AL_44, 0, ToArgb<1, FromAl44>},
    {GR_FMT_ARGB_8888, GR_FMT_AL_8, 0, ToArgb<1, FromAl8>},
    {GR_FMT_ARGB_8888, GR_FMT_L_8, 0, ToArgb<1, FromL8>},
    {GR_FMT_ARGB_8888, GR_FMT_A_8, 0, ToArgb<1, FromA8>},
    {GR_FMT_ARGB_8888, GR_FMT_P_8, 0, FromP8},
    {GR_FMT_ARGB_8888, GR_FMT_VU_88, 0, ToArgb<2, FromVu88>},
};

}  // namespace

// Does nothing itself; a reference to it makes the linker take this object file, and so the static
// table, from a static library.
void ImgKernToArgbLink() {}
