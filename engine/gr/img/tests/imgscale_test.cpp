#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/gr/img/imgscale.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

std::vector<uint32_t> Random(size_t count, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels)
        p = opaque ? rng() | 0xFF000000u : rng();
    return pixels;
}

TEST(ImgScale, HalvingEqualsTheGeneralFilterAtOneHalf) {
    // 0.03 and 0.31: the two inner weights at one half differ in their last
    // bit, which must neither stop the program nor part the two filters.
    for (float sharpness : {0.5f, 1.0f, 0.0f, 0.03f, 0.31f}) {
        for (Coord2u source : {Coord2u{16, 16}, Coord2u{32, 8}, Coord2u{2, 4}}) {
            std::vector<uint32_t> pixels = Random(source.x * source.y, 3, false);
            Coord2u half = {source.x / 2, source.y / 2};
            std::vector<uint32_t> a(half.x * half.y), b(half.x * half.y), c(half.x * half.y);
            ImgScaleHalve(a.data(), half, pixels.data(), source, sharpness);
            ImgScaleCubic(b.data(), half, pixels.data(), source, sharpness);
            ImgScale(c.data(), half, pixels.data(), source, sharpness);
            EXPECT_EQ(a, b) << sharpness;
            EXPECT_EQ(a, c);
        }
    }
}

// The filter written out for one pixel of an opaque source.
TEST(ImgScale, OpaqueSourcesGivePlainWeightedSums) {
    Coord2u source = {8, 8}, dest = {3, 5};
    std::vector<uint32_t> pixels = Random(64, 5, true), out(15);
    const float a = 0.5f;
    ImgScale(out.data(), dest, pixels.data(), source, a);
    auto weights = [a](float t, float w[4]) {
        w[0] = -a * t * (1 - t) * (1 - t);
        w[1] = (2 - a) * t * t * t + (a - 3) * t * t + 1;
        w[2] = (a - 2) * t * t * t + (3 - 2 * a) * t * t + a * t;
        w[3] = -a * t * t * (1 - t);
    };
    for (uint32_t y = 0; y < dest.y; ++y) {
        for (uint32_t x = 0; x < dest.x; ++x) {
            double sx = (x + 0.5) * 8 / 3 - 0.5, sy = (y + 0.5) * 8 / 5 - 0.5;
            int px = (int)std::floor(sx), py = (int)std::floor(sy);
            float wx[4], wy[4];
            weights((float)(sx - px), wx);
            weights((float)(sy - py), wy);
            EXPECT_EQ(out[y * dest.x + x] >> 24, 255u);
            for (int shift = 0; shift < 24; shift += 8) {
                double sum = 0;
                for (int j = 0; j < 4; ++j) {
                    for (int i = 0; i < 4; ++i) {
                        uint32_t p = pixels[((py - 1 + j + 8) % 8) * 8 + (px - 1 + i + 8) % 8];
                        sum += wy[j] * wx[i] * ((p >> shift) & 255);
                    }
                }
                double expected = std::clamp(sum, 0.0, 255.0);
                EXPECT_NEAR((double)((out[y * dest.x + x] >> shift) & 255), expected, 0.51) << x << "," << y;
            }
        }
    }
}

TEST(ImgScale, TranslucentColoursWeighByAlpha) {
    // One opaque red pixel among transparent green ones, at an inner tap of
    // the halved pixel: the colour is its own.
    std::vector<uint32_t> pixels(16, 0x0000FF00);
    pixels[1 * 4 + 1] = 0xFFFF0000;
    std::vector<uint32_t> out(4);
    ImgScale(out.data(), {2, 2}, pixels.data(), {4, 4}, 1.0f);
    EXPECT_EQ(out[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(out[0] >> 24, 100u);  // 255 x (5/8)^2 = 99.6
}

TEST(ImgScale, WrapsAroundTheEdges) {
    // Only the last column is bright: the halved image's left column sees it
    // through the wrap, its other columns do not.
    std::vector<uint32_t> pixels(8 * 8, 0xFF000000);
    for (int y = 0; y < 8; ++y)
        pixels[y * 8 + 7] = 0xFFFFFFFF;
    std::vector<uint32_t> out(16);
    ImgScale(out.data(), {4, 4}, pixels.data(), {8, 8}, 1.0f);
    EXPECT_EQ(out[0] & 0xFF, 0u);     // -1/8 of white limits to 0
    EXPECT_EQ(out[3] & 0xFF, 159u);  // 5/8 of white, 159.375
    // The general filter's tap before column 0 is the last column, whose
    // weight there is negative: grey darkens next to a white last column.
    std::vector<uint32_t> grey(8 * 8, 0xFF808080);
    std::vector<uint32_t> general(25);
    ImgScale(general.data(), {5, 5}, grey.data(), {8, 8}, 0.5f);
    EXPECT_EQ(general[0], 0xFF808080u);
    for (int y = 0; y < 8; ++y)
        grey[y * 8 + 7] = 0xFFFFFFFF;
    ImgScale(general.data(), {5, 5}, grey.data(), {8, 8}, 0.5f);
    EXPECT_LT(general[0] & 0xFF, 0x80u);
}

}  // namespace
