// Block to block conversions that keep what both formats share.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// Calls the registered kernel directly, with both pitches taken for level 0. The ASSERT needs a
// void function and leaves only this helper when no kernel is found; the calling test runs on.
void Convert(uint32_t dest, uint32_t source, uint32_t flags, uint8_t* d, const uint8_t* s, Coord2u dims) {
    const ImgBltRegister* node = ImgBltFind(dest, source, flags);
    ASSERT_NE(node, nullptr) << dest << " from " << source;
    node->m_kernel(d, nullptr, nullptr, ImgCalcLevelPitch(dest, dims.x, 0), s, nullptr,
                   ImgCalcLevelPitch(source, dims.x, 0), &dims);
}

TEST(ImgTranscode, PartsEdgeCases) {
    uint8_t dxt1[8], out[16];
    // The first colour is greater than the second, which is DXT1's four-colour mode: no index
    // means transparent, so each alpha written must be full.
    ByteStoreU16(dxt1, 0xF800);
    ByteStoreU16(dxt1 + 2, 0x001F);
    ByteStoreU32(dxt1 + 4, 0x12345678);
    Convert(GR_FMT_DXT3, GR_FMT_DXT1, 0, out, dxt1, {4, 4});
    EXPECT_EQ(ByteLoadU64(out), ~(uint64_t)0);
    Convert(GR_FMT_DXT5, GR_FMT_DXT1, 0, out, dxt1, {4, 4});
    // All ones is full alpha in DXT5 too: both ends are 255, equal ends select the six-value mode,
    // and index 7 there stands for 255.
    EXPECT_EQ(ByteLoadU64(out), ~(uint64_t)0);
    EXPECT_EQ(std::memcmp(out + 8, dxt1, 8), 0);
    // With the smaller colour first the block is in three-colour mode, where index 3 is
    // transparent. 0xC0 gives index 3 to pixel 3 alone, so only the 4-bit alpha at bits 12 to 15
    // becomes 0.
    ByteStoreU16(dxt1, 0x001F);
    ByteStoreU16(dxt1 + 2, 0xF800);
    ByteStoreU32(dxt1 + 4, 0xC0);
    Convert(GR_FMT_DXT3, GR_FMT_DXT1, 0, out, dxt1, {4, 4});
    EXPECT_EQ(ByteLoadU64(out), ~(uint64_t)0 & ~((uint64_t)15 << 12));
    EXPECT_EQ(std::memcmp(out + 8, dxt1, 8), 0);

    // Zero alpha everywhere has to become a fully transparent DXT1 block: two equal colours select
    // three-colour mode, and index bits of all ones pick index 3 for each pixel.
    uint8_t dxt3[16] = {};
    ByteStoreU16(dxt3 + 8, 0x1234);
    Convert(GR_FMT_DXT1, GR_FMT_DXT3, 0, out, dxt3, {4, 4});
    EXPECT_EQ(ByteLoadU16(out), 0x1234);
    EXPECT_EQ(ByteLoadU16(out + 2), 0x1234);
    EXPECT_EQ(ByteLoadU32(out + 4), 0xFFFFFFFFu);

    uint8_t dxtl[16] = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    Convert(GR_FMT_DXT1, GR_FMT_DXTL, 0, out, dxtl, {4, 4});
    // An opaque black block: colour 1 above colour 0 keeps four-colour mode, and 0x55 selects
    // index 1, the second colour, for all pixels.
    const uint8_t black[8] = {1, 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(std::memcmp(out, black, 8), 0);
    dxtl[0] = 255;
    Convert(GR_FMT_DXT1, GR_FMT_DXTL, 0, out, dxtl, {4, 4});
    EXPECT_EQ(std::memcmp(out, dxtl + 8, 8), 0);

    // Alphas 8, 9, 136, 255 become 0, 1, 8, 15: ends 255 and 8 (eight-value
    // mode), the inner values picked by hand are not needed: index 0 is 255,
    // 1 is 8.
    uint8_t dxt5[16] = {255, 8};
    // Indices take three bits each, pixel 0 lowest: pixel 0 gets index 1 (alpha 8), pixel 1 index
    // 0 (alpha 255). The 48 bits are then stored low byte first after the two ends.
    uint64_t idx = 1 | (uint64_t)0 << 3;
    for (int i = 0; i < 6; ++i)
        dxt5[2 + i] = (uint8_t)(idx >> (8 * i));
    Convert(GR_FMT_DXT3, GR_FMT_DXT5, 0, out, dxt5, {4, 4});
    EXPECT_EQ(ByteLoadU64(out) & 0xFF, 0xF0u) << "pixel 0 alpha 8 -> 0, pixel 1 alpha 255 -> 15";
}

TEST(ImgTranscode, DecodedPixelsAgree) {
    std::mt19937 rng(111);
    const Coord2u dims = {16, 8};
    struct Case {
        uint32_t dest, source;
        uint32_t tol;  // largest channel difference after decoding
    };
    // DXT1 alpha and colours carry over exactly. DXT5 alpha is rounded to DXT3's 4 bits, whose
    // steps are 17 apart, so it moves by up to 8: 9 becomes 1, which decodes to 17.
    const Case CASES[] = {
        {GR_FMT_DXT3, GR_FMT_DXT1, 0},
        {GR_FMT_DXT5, GR_FMT_DXT1, 0},
        {GR_FMT_DXT3, GR_FMT_DXT5, 8},
    };
    for (const Case& c : CASES) {
        TestImage argb(GR_FMT_ARGB_8888, dims, 1), source(c.source, dims, 1), dest(c.dest, dims, 1);
        argb.Fill(rng);
        // The source blocks are made by compressing random pixels, so the comparison below is
        // between the two compressed images and not with the random input, which compression has
        // already changed.
        ImgBltImage(source.bits, nullptr, c.source, nullptr, argb.bits, nullptr, GR_FMT_ARGB_8888, nullptr, dims, 1,
                    0, nullptr);
        Convert(c.dest, c.source, 0, dest.bits[0], source.bits[0], dims);
        std::vector<uint32_t> a = AsArgb(source.bits, nullptr, c.source, dims, 0);
        std::vector<uint32_t> b = AsArgb(dest.bits, nullptr, c.dest, dims, 0);
        std::vector<uint8_t> rgba(4 * a.size());
        // The comparison takes its reference as bytes in the order R, G, B, A, so the ARGB words
        // are taken apart here.
        for (size_t i = 0; i < a.size(); ++i) {
            rgba[4 * i] = (uint8_t)(a[i] >> 16), rgba[4 * i + 1] = (uint8_t)(a[i] >> 8);
            rgba[4 * i + 2] = (uint8_t)a[i], rgba[4 * i + 3] = (uint8_t)(a[i] >> 24);
        }
        EXPECT_EQ(CountMismatches(b, rgba.data(), 8, c.tol, true, std::to_string(c.dest) + " from " +
                                                                     std::to_string(c.source)),
                  0u);
    }
}

}  // namespace
