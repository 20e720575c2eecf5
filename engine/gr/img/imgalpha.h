// The two constant alpha tables of blending: weights of a channel value by a
// 4-bit alpha level, and 4-bit alphas widened into an "ARGB 8888" alpha byte.
#pragma once

#include <array>
#include <cstdint>

// [alpha][value]: rows 0 to 7 are (value x alpha + 8) / 15, row 15 - alpha
// is value - row alpha, so complementary rows add up to the value exactly.
extern const std::array<std::array<uint32_t, 256>, 16> g_alphaBlendTable;
// [n] = 0x11000000 x n.
extern const std::array<uint32_t, 16> g_alphaExpandTable;

// Fails an assertion at the first wrong entry; run before main.
void ImgAlphaCheckTables();

// The 4-bit level of an 8-bit alpha: (alpha x 15 + 128) / 255.
inline uint32_t ImgAlphaLevel(uint32_t alpha) {
    return (alpha * 15 + 128) / 255;
}

// The blend rule's colour: source weighted by its level over the destination
// by the rest, per channel; the alpha byte of the result is left 0.
inline uint32_t ImgAlphaBlendColor(uint32_t source, uint32_t dest) {
    const auto& s = g_alphaBlendTable[ImgAlphaLevel(source >> 24)];
    const auto& d = g_alphaBlendTable[15 - ImgAlphaLevel(source >> 24)];
    return (s[(source >> 16) & 0xFF] + d[(dest >> 16) & 0xFF]) << 16 |
           (s[(source >> 8) & 0xFF] + d[(dest >> 8) & 0xFF]) << 8 | (s[source & 0xFF] + d[dest & 0xFF]);
}

// The blend rule: the colour above and the larger of the two alphas.
inline uint32_t ImgAlphaBlend(uint32_t source, uint32_t dest) {
    uint32_t alpha = source >> 24 > dest >> 24 ? source >> 24 : dest >> 24;
    return alpha << 24 | ImgAlphaBlendColor(source, dest);
}
