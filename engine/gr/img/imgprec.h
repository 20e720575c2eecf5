// Channel widening and narrowing between 4, 5, 6 and 8 bits: one rule for
// every conversion, held as one constant table.
#pragma once

#include <array>
#include <cstdint>

// Widening from m to n bits replicates the high bits below the shifted value.
constexpr uint32_t EQ_UP(unsigned to, unsigned from, uint32_t a) {
    return (a << (to - from)) | (a >> (2 * from - to));
}

// Narrowing from m to n bits: (a - (a >> n) + 2^(m - n - 1)) >> (m - n).
constexpr uint32_t EQ_DN(unsigned to, unsigned from, uint32_t a) {
    return (a - (a >> to) + (1u << (from - to - 1))) >> (from - to);
}

constexpr uint32_t IMG_PREC_ENTRIES = 1104;

// Offsets of the sub-tables, each indexed by the channel value.
constexpr uint32_t IMG_PREC_UP_4_5 = 0;
constexpr uint32_t IMG_PREC_UP_4_6 = 16;
constexpr uint32_t IMG_PREC_UP_4_8 = 32;
constexpr uint32_t IMG_PREC_DN_5_4 = 48;
constexpr uint32_t IMG_PREC_UP_5_6 = 80;
constexpr uint32_t IMG_PREC_UP_5_8 = 112;
constexpr uint32_t IMG_PREC_DN_6_4 = 144;
constexpr uint32_t IMG_PREC_DN_6_5 = 208;
constexpr uint32_t IMG_PREC_UP_6_8 = 272;
constexpr uint32_t IMG_PREC_DN_8_4 = 336;
constexpr uint32_t IMG_PREC_DN_8_5 = 592;
constexpr uint32_t IMG_PREC_DN_8_6 = 848;

extern const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable;

// Fails an assertion naming the sub-table of the first wrong entry.
void ImgPrecCheckTable();

// Table look-ups under the names the kernels read best.
inline uint32_t ImgPrecUp4To8(uint32_t a) {
    return g_imgPrecTable[IMG_PREC_UP_4_8 + a];
}
inline uint32_t ImgPrecUp5To8(uint32_t a) {
    return g_imgPrecTable[IMG_PREC_UP_5_8 + a];
}
inline uint32_t ImgPrecUp6To8(uint32_t a) {
    return g_imgPrecTable[IMG_PREC_UP_6_8 + a];
}
inline uint32_t ImgPrecDn8To4(uint32_t a) {
    return g_imgPrecTable[IMG_PREC_DN_8_4 + a];
}
inline uint32_t ImgPrecDn8To5(uint32_t a) {
    return g_imgPrecTable[IMG_PREC_DN_8_5 + a];
}
inline uint32_t ImgPrecDn8To6(uint32_t a) {
    return g_imgPrecTable[IMG_PREC_DN_8_6 + a];
}
