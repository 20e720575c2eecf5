// Reading and splitting alpha: sampling a "DXT5" level, unpacking.
#include <gtest/gtest.h>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgsample.h"
#include "engine/gr/img/imgunpack.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// Builds small pixel buffers by hand and checks the alpha read from them and the two halves it is
// split into. The expected numbers follow from the block arithmetic. Unpacking works in place, so
// the tests look at the same buffer afterwards, both for what had to change and for what had to
// stay. The death tests pin down calls that must stop the program.
TEST(ImgSample, ReadsTheTexelAtOrBeforeUv) {
    // a0 0, a1 255 (six values): code 2 gives 51; pixel (3, 3) uses bits 45 to 47.
    uint8_t block[16] = {0, 255};
    // In the six-value mode code 7 at texel 0 is 255, and code 3 at texel 1 is (3 * 0 + 2 * 255) /
    // 5 = 102.
    uint64_t indices = (uint64_t)2 << 45 | (uint64_t)7 << 0 | (uint64_t)3 << 3;
    for (int i = 0; i < 6; ++i)
        block[2 + i] = (uint8_t)(indices >> (8 * i));
    const float corner[2] = {1, 1}, origin[2] = {0, 0}, second[2] = {0.4f, 0};
    EXPECT_EQ(ImgSampleAlpha(block, GR_FMT_DXT5, {4, 4}, corner), 51u);
    EXPECT_EQ(ImgSampleAlpha(block, GR_FMT_DXT5, {4, 4}, origin), 255u);
    EXPECT_EQ(ImgSampleAlpha(block, GR_FMT_DXT5, {4, 4}, second), 102u);
    // A level two texels wide and eight high has one block per row of four.
    TestImage tall(GR_FMT_DXT5, {2, 8}, 1);
    uint32_t part[2];
    ImgDxtSolidAlpha(part, 10);
    ByteStoreU32(tall.bits[0], part[0]);
    ByteStoreU32(tall.bits[0] + 4, part[1]);
    ImgDxtSolidAlpha(part, 200);
    ByteStoreU32(tall.bits[0] + 16, part[0]);
    ByteStoreU32(tall.bits[0] + 20, part[1]);
    // v = 1 lies in the last row, so the second block, 16 bytes on, must give 200. A row stride of
    // 2 / 4 = 0 blocks would read 10 from the first.
    const float bottom[2] = {0, 1};
    EXPECT_EQ(ImgSampleAlpha(tall.bits[0], GR_FMT_DXT5, tall.dims, bottom), 200u);
}

TEST(ImgSampleDeathTest, Preconditions) {
    uint8_t block[16] = {};
    const float uv[2] = {0.5f, 0.5f}, out[2] = {1.5f, 0};
    EXPECT_DEATH(ImgSampleAlpha(block, GR_FMT_DXT3, {4, 4}, uv), "format == GR_FORMAT_DXT5");
    EXPECT_DEATH(ImgSampleAlpha(block, GR_FMT_DXT5, {4, 4}, out), "uv.x >= 0");
    EXPECT_DEATH(ImgSampleAlpha(nullptr, GR_FMT_DXT5, {4, 4}, uv), "bits");
}

TEST(ImgUnpack, SplitsAlpha) {
    const uint32_t alphas[5] = {0, 64, 127, 128, 255};
    // Mode 1 spreads the lower half, min(2a, 255): 64 gives 128. Mode 0 spreads the upper half,
    // max(2a - 256, 0): 255 gives 254.
    const uint32_t mode1[5] = {0, 128, 254, 255, 255}, mode0[5] = {0, 0, 0, 0, 254};
    for (uint32_t mode : {0u, 1u}) {
        uint32_t pixels[5];
        for (int i = 0; i < 5; ++i)
            pixels[i] = (alphas[i] << 24) | 0x123456;
        uint8_t* levels[1] = {(uint8_t*)pixels};
        ImgUnpack(levels, GR_FMT_ARGB_8888, {5, 1}, 1, mode);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(pixels[i] >> 24, mode ? mode1[i] : mode0[i]) << i;
            EXPECT_EQ(pixels[i] & 0xFFFFFF, 0x123456u);
        }
    }
    // "DXT5": the alpha half is re-encoded; a block whose first end is 0 stays.
    uint8_t blocks[32];
    uint32_t source[16];
    for (int i = 0; i < 16; ++i)
        source[i] = (uint32_t)(i < 8 ? 100 : 200) << 24;
    uint32_t part[2];
    ImgDxtEncodeAlphaPart(part, source);
    ByteStoreU32(blocks, part[0]);
    ByteStoreU32(blocks + 4, part[1]);
    ByteStoreU64(blocks + 8, 0x1122334455667788ull);
    // Both ends are 0 and texels 11 to 15 use code 7, so the block shows 0 and 255. Mode 1 maps
    // both to themselves, so only the raw bytes tell that it was left alone.
    ByteStoreU64(blocks + 16, 0xFFFF000000000000ull);
    ByteStoreU64(blocks + 24, 0x99);
    uint8_t* levels[1] = {blocks};
    ImgUnpack(levels, GR_FMT_DXT5, {8, 4}, 1, 1);
    uint32_t pixels[16];
    ImgDxtExpandBlock(pixels, blocks, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
    EXPECT_EQ(pixels[0] >> 24, 200u);
    EXPECT_EQ(pixels[15] >> 24, 255u);
    EXPECT_EQ(ByteLoadU64(blocks + 8), 0x1122334455667788ull);
    EXPECT_EQ(ByteLoadU64(blocks + 16), 0xFFFF000000000000ull);
}

TEST(ImgUnpackDeathTest, NeedsAnUnpacker) {
    uint32_t pixel = 0;
    uint8_t* levels[1] = {(uint8_t*)&pixel};
    EXPECT_DEATH(ImgUnpack(levels, GR_FMT_ARGB_4444, {1, 1}, 1, 1), "unpack");
}

}  // namespace
