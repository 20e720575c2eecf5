// Direct conversions: the same pixels as the road through "ARGB 8888", and
// the "DXTA" kernels that keep alpha exactly.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// Runs a single registered kernel on one tightly packed level, so a test checks that exact pair of
// formats and flags.
void Convert(uint32_t dest, uint32_t source, uint32_t flags, uint8_t* destBits, const uint8_t* sourceBits, Coord2u dims,
         const uint32_t* palette = nullptr) {
    const ImgBltRegister* node = ImgBltFind(dest, source, flags);
    // ASSERT_NE returns from this function alone. The caller carries on with its destination
    // unwritten, and its own comparisons then run on the old bytes.
    ASSERT_NE(node, nullptr) << dest << " from " << source;
    node->m_kernel(destBits, nullptr, nullptr, ImgCalcLevelPitch(dest, dims.x, 0), sourceBits, palette,
                   ImgCalcLevelPitch(source, dims.x, 0), &dims);
}

TEST(ImgDirect, SameAsTheRoadThroughArgb) {
    // Each pair is destination first, then source, the same order as ImgBltFind's arguments.
    const std::pair<uint32_t, uint32_t> PAIRS[] = {
        {GR_FMT_RGB_888, GR_FMT_P_8},    {GR_FMT_RGB_565, GR_FMT_DXT1},   {GR_FMT_L_8, GR_FMT_DXT1},
        {GR_FMT_A_8, GR_FMT_DXT1},       {GR_FMT_ARGB_1555, GR_FMT_DXT1}, {GR_FMT_ARGB_4444, GR_FMT_DXT2},
        {GR_FMT_ARGB_4444, GR_FMT_DXT3}, {GR_FMT_ARGB_4444, GR_FMT_DXT4}, {GR_FMT_ARGB_4444, GR_FMT_DXT5},
        {GR_FMT_ARGB_4444, GR_FMT_DXTA}, {GR_FMT_RGB_565, GR_FMT_DXTL},   {GR_FMT_ARGB_4444, GR_FMT_A_8},
        {GR_FMT_RGB_565, GR_FMT_L_8},
    };
    std::mt19937 rng(108);
    for (auto [dest, source] : PAIRS) {
        // Wider than one tile, rows and columns ending inside blocks.
        for (Coord2u dims : {Coord2u{70, 9}, Coord2u{2, 2}, Coord2u{131, 5}}) {
            // 70 and 131 leave 2 and 3 columns in the last block, and 9 and 5 leave one row. The 2
            // x 2 image is smaller than a block both ways.
            TestImage s(source, dims, 1), direct(dest, dims, 1), road(dest, dims, 1), argb(GR_FMT_ARGB_8888, dims, 1);
            s.Fill(rng);
            uint32_t palette[256];
            for (uint32_t& p : palette)
                p = (uint32_t)rng();
            // Both destinations start with the same filler, so bytes that neither road writes
            // compare equal, while a stray write by just one of them can show.
            std::memset(direct.bits[0], 0xA5, direct.Size(0));
            std::memset(road.bits[0], 0xA5, road.Size(0));
            Convert(dest, source, 0, direct.bits[0], s.bits[0], dims, palette);
            ImgBltFind(GR_FMT_ARGB_8888, source, 0)
                ->m_kernel(argb.bits[0], nullptr, nullptr, dims.x * 4, s.bits[0], palette,
                           ImgCalcLevelPitch(source, dims.x, 0), &dims);
            // The second step gets no palette: the first has already turned indices into colours.
            ImgBltFind(dest, GR_FMT_ARGB_8888, 0)
                ->m_kernel(road.bits[0], nullptr, nullptr, ImgCalcLevelPitch(dest, dims.x, 0), argb.bits[0], nullptr,
                           dims.x * 4, &dims);
            EXPECT_EQ(direct.Level(0), road.Level(0)) << dest << " from " << source << " " << dims.x << "x" << dims.y;
        }
    }
}

TEST(ImgDirect, PartsEdgeCases) {
    uint32_t palette[256] = {};
    // The channels differ, so a swap would show. RGB_888 stores blue first and drops the alpha
    // 0x80.
    palette[7] = 0x80112233;
    uint8_t index = 7, rgb[3];
    Convert(GR_FMT_RGB_888, GR_FMT_P_8, 0, rgb, &index, {1, 1}, palette);
    EXPECT_EQ(rgb[0], 0x33);
    EXPECT_EQ(rgb[1], 0x22);
    EXPECT_EQ(rgb[2], 0x11);
    uint8_t a = 0x80, out[2];
    Convert(GR_FMT_ARGB_4444, GR_FMT_A_8, 0, out, &a, {1, 1});
    // Alpha 0x80 becomes nibble 8, and the colour, which A_8 lacks, is filled with white.
    EXPECT_EQ(ByteLoadU16(out), 0x8FFF);
    Convert(GR_FMT_RGB_565, GR_FMT_L_8, 0, out, &a, {1, 1});
    // 0x8410 is 16, 32, 16 in 5, 6 and 5 bits, the mid grey that 0x80 stands for.
    EXPECT_EQ(ByteLoadU16(out), 0x8410);

    // DXT1 in three-colour mode: index 3 is transparent.
    uint8_t dxt1[8];
    // First end 0x0000 is not above the second, 0xFFFF, which selects three-colour mode. The index
    // word of all ones gives every pixel index 3.
    ByteStoreU16(dxt1, 0x0000);
    ByteStoreU16(dxt1 + 2, 0xFFFF);
    ByteStoreU32(dxt1 + 4, 0xFFFFFFFF);
    uint8_t alpha[16];
    uint16_t argb1555[16];
    Convert(GR_FMT_A_8, GR_FMT_DXT1, 0, alpha, dxt1, {4, 4});
    Convert(GR_FMT_ARGB_1555, GR_FMT_DXT1, 0, (uint8_t*)argb1555, dxt1, {4, 4});
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(alpha[i], 0);
        EXPECT_EQ(argb1555[i] & 0x8000, 0);
    }

    // DXTA into DXT5 and DXT3.
    uint8_t dxta[8] = {255, 8, 0, 0, 0, 0, 0, 0};  // every index 0: alpha 255
    // Indices start at byte 2 with three bits a pixel, so the value 1 touches pixel 0 alone.
    dxta[2] = 1;                                  // pixel 0: index 1, alpha 8
    uint8_t block[16];
    std::memset(block, 0x77, 16);
    Convert(GR_FMT_DXT5, GR_FMT_DXTA, 0, block, dxta, {4, 4});
    EXPECT_EQ(std::memcmp(block, dxta, 8), 0);
    // The ends are 0xFFFF and 0xFFFE with every index 0, so all pixels take the first end, white.
    const uint8_t white[8] = {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block + 8, white, 8), 0);
    std::memset(block, 0x77, 16);
    Convert(GR_FMT_DXT5, GR_FMT_DXTA, GR_BLT_PRESERVE_DEST_RGB, block, dxta, {4, 4});
    EXPECT_EQ(std::memcmp(block, dxta, 8), 0);
    // With the preserve flag the colour half keeps its filler; the first and last byte of that
    // half are sampled.
    EXPECT_EQ(block[8], 0x77);
    EXPECT_EQ(block[15], 0x77);
    std::memset(block, 0x77, 16);
    Convert(GR_FMT_DXT3, GR_FMT_DXTA, GR_BLT_PRESERVE_DEST_RGB, block, dxta, {4, 4});
    // Explicit alpha has four bits a pixel, pixel 0 lowest. 8 * 15 / 255 is 0.47 and rounds to 0.
    uint64_t part = ByteLoadU64(block);
    EXPECT_EQ(part & 15, 0u) << "alpha 8 becomes 0";
    EXPECT_EQ((part >> 4) & 15, 15u) << "alpha 255 becomes 15";
    EXPECT_EQ(block[8], 0x77);
    EXPECT_EQ(block[15], 0x77);
}

}  // namespace
