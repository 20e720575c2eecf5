// Colour matrices and their transforms against the numpy model, and the
// block formats' end-colour rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgadj.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// One matrix call and its arguments. Only kind 0 uses d, but the model is sent all four values for
// every kind.
struct Step {
    uint32_t kind;  // 0 balance, 1 channels, 2 hsv
    float a, b, c, d;
};

void ApplyStep(const Step& s, float m[12]) {
    if (s.kind == 0)
        ImgAdjMatrixBalance(s.a, s.b, s.c, s.d, m);
    else if (s.kind == 1)
        ImgAdjMatrixChannels(s.a, s.b, s.c, m);
    else
        ImgAdjMatrixHsv(s.a, s.b, s.c, m);
}

// Sends the float's exact bit pattern, so the model starts from the same value without any
// rounding through text.
void AddF32(RefInput* in, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    in->U32(bits);
}

// Steps of a case are applied to one matrix in turn, so the order of combination is tested along
// with each step. The empty case checks the identity alone.
TEST(ImgAdj, MatricesEqualTheModel) {
    const std::vector<std::vector<Step>> cases = {
        {},
        {{0, 0.1f, -0.2f, 0.3f, 1.5f}},
        {{1, 0.5f, 2.0f, 1.25f, 0}},
        {{2, 0.7f, 0.5f, 1.2f, 0}},
        {{0, 0.25f, 0.25f, 0.25f, 0.8f}, {2, -1.3f, 1.4f, 0.9f, 0}},
        {{2, 3.0f, 0.0f, 1.0f, 0}, {1, 1, 0.5f, 2, 0}, {0, -0.5f, 0, 0.5f, 2}},
    };
    RefInput in;
    in.U32((uint32_t)cases.size());
    std::vector<std::array<float, 12>> ours;
    for (const auto& steps : cases) {
        in.U32((uint32_t)steps.size());
        std::array<float, 12> m;
        ImgAdjMatrixIdentity(m.data());
        for (const Step& s : steps) {
            in.U32(s.kind);
            for (float v : {s.a, s.b, s.c, s.d})
                AddF32(&in, v);
            ApplyStep(s, m.data());
        }
        ours.push_back(m);
    }
    std::vector<uint8_t> ref = RunRef("adjmat", in);
    // Twelve floats of 4 bytes for each case.
    ASSERT_EQ(ref.size(), cases.size() * 48);
    for (size_t c = 0; c < cases.size(); ++c) {
        for (int i = 0; i < 12; ++i) {
            float expected;
            std::memcpy(&expected, ref.data() + 48 * c + 4 * i, 4);
            // The tolerance is absolute for values up to 1 and relative above that, so large
            // offsets are not held to an unfair precision.
            EXPECT_NEAR(ours[c][i], expected, 1e-3f * std::max(1.0f, std::fabs(expected))) << c << " " << i;
        }
    }
}

TEST(ImgAdj, PackedAndLuminanceFormatsEqualTheModel) {
    const uint32_t formats[] = {GR_FMT_ARGB_8888, GR_FMT_XRGB_8888, GR_FMT_ARGB_4444, GR_FMT_ARGB_1555,
                                GR_FMT_RGB_888,   GR_FMT_RGB_565,   GR_FMT_RGB_555,   GR_FMT_AL_88,
                                GR_FMT_AL_44,     GR_FMT_AL_8,      GR_FMT_L_8};
    std::mt19937 rng(9);
    float m[12];
    ImgAdjMatrixIdentity(m);
    ImgAdjMatrixBrightness(0.1f, 1.3f, m);
    ImgAdjMatrixHsv(0.8f, 1.2f, 0.9f, m);
    for (uint32_t format : formats) {
        TestImage image(format, {8, 4}, 2);
        image.Fill(rng);
        uint32_t bytes = ImgFmtGetBitCount(format) / 8;
        RefInput in;
        in.U32(format);
        // The pixel count over both levels: 8 x 4 and then 4 x 2.
        in.U32(32 + 8);
        // The model takes the matrix in 16.16 fixed point, cut towards zero: 1.5 is sent as 98304.
        for (int i = 0; i < 12; ++i)
            in.U32((uint32_t)(int32_t)(m[i] * 65536.0f));
        // The source pixels must be collected before ImgAdjust runs, as it overwrites them in
        // place. Bytes are joined lowest first, so that 1, 2, 3 and 4 byte pixels all travel as
        // one word.
        for (uint32_t level = 0; level < 2; ++level) {
            for (size_t i = 0; i < image.Size(level); i += bytes) {
                uint32_t v = 0;
                for (uint32_t k = 0; k < bytes; ++k)
                    v |= (uint32_t)image.bits[level][i + k] << (8 * k);
                in.U32(v);
            }
        }
        ImgAdjust(image.bits, format, image.dims, 2, m);
        std::vector<uint8_t> ref = RunRef("adj", in);
        size_t n = 0;
        for (uint32_t level = 0; level < 2; ++level) {
            for (size_t i = 0; i < image.Size(level); i += bytes, ++n) {
                uint32_t v = 0;
                for (uint32_t k = 0; k < bytes; ++k)
                    v |= (uint32_t)image.bits[level][i + k] << (8 * k);
                // Unlike the matrices, the pixels must agree exactly. n runs on across the levels,
                // in the order in which they were sent.
                ASSERT_EQ(v, LoadU32(ref, n)) << "format " << format << " pixel " << n;
            }
        }
    }
}

// The parameter is the function's own copy; it serves as a 1 x 1 level, is changed in place and
// then returned.
uint32_t AdjustOne(uint32_t pixel, float m[12]) {
    uint8_t* levels[1] = {(uint8_t*)&pixel};
    ImgAdjust(levels, GR_FMT_ARGB_8888, {1, 1}, 1, m);
    return pixel;
}

TEST(ImgAdj, NeutralAndExtremeSteps) {
    float m[12];
    ImgAdjMatrixIdentity(m);
    ImgAdjMatrixBrightness(0, 1, m);
    EXPECT_EQ(AdjustOne(0x80123456, m), 0x80123456u);
    ImgAdjMatrixIdentity(m);
    // A factor of 0 pulls every colour channel to the middle, 0x80. Alpha merely happens to have
    // that value already.
    ImgAdjMatrixBrightness(0, 0, m);
    EXPECT_EQ(AdjustOne(0x80123456, m), 0x80808080u);
    ImgAdjMatrixIdentity(m);
    // An offset of 0.5 adds 0x80 to each colour: 0x10 becomes 0x90, while 0xA0 would pass the top
    // and stops at 0xFF. Alpha stays as it was.
    ImgAdjMatrixBrightness(0.5f, 1, m);
    EXPECT_EQ(AdjustOne(0x00102030, m), 0x0090A0B0u);
    EXPECT_EQ(AdjustOne(0xFFA0FF00, m), 0xFFFFFF80u);
    // Saturation 0 turns grey at the mean of the channels.
    ImgAdjMatrixIdentity(m);
    ImgAdjMatrixHsv(0, 0, 1, m);
    uint32_t grey = AdjustOne(0xFF306090, m);
    // The channels 0x30, 0x60 and 0x90 have the mean 0x60; one step either way is left for
    // rounding.
    for (int s = 0; s < 24; s += 8)
        EXPECT_NEAR((int)((grey >> s) & 0xFF), 0x60, 1);
}

TEST(ImgAdj, BlockEndColours) {
    // Both ends of a four-colour DXT1 block turned white: equal ends, index 0.
    uint8_t block[8];
    ByteStoreU32(block, 0x0000F800);
    // Each byte is a row with the indices 0, 1, 2, 3 from its low bits up, so all four palette
    // entries are in use.
    ByteStoreU32(block + 4, 0xE4E4E4E4);
    uint8_t* levels[1] = {block};
    float m[12];
    ImgAdjMatrixIdentity(m);
    ImgAdjMatrixBrightness(1, 1, m);
    ImgAdjust(levels, GR_FMT_DXT1, {4, 4}, 1, m);
    EXPECT_EQ(ByteLoadU32(block), 0xFFFFFFFFu);
    // Equal ends select DXT1's three-colour mode, in which index 3 is transparent; with the
    // indices left alone a quarter of the pixels would vanish.
    EXPECT_EQ(ByteLoadU32(block + 4), 0u);

    // Ends that change order swap back, and the pixels follow them.
    ImgAdjMatrixIdentity(m);
    ImgAdjMatrixChannels(1, 1, 0, m);  // red off: the blue end grows larger
    // The first block has red before blue and is four-colour, the second has them the other way
    // round and is three-colour. With red gone its end becomes 0, so both blocks reverse their
    // order and would change mode without a swap.
    const struct {
        uint32_t ends, indices;
    } cases[] = {{0x001FF800, 0xE4E4E4E4}, {0xF800001F, 0x1B1B1B1B}};
    for (const auto& c : cases) {
        ByteStoreU32(block, c.ends);
        ByteStoreU32(block + 4, c.indices);
        uint32_t before[16], after[16];
        ImgDxtDecodeBlock(GR_FMT_DXT1, block, before);
        ImgAdjust(levels, GR_FMT_DXT1, {4, 4}, 1, m);
        ImgDxtDecodeBlock(GR_FMT_DXT1, block, after);
        // The order of the ends selects the mode, so it must be the same as before.
        EXPECT_EQ(ByteLoadU16(block) > ByteLoadU16(block + 2), (c.ends & 0xFFFF) > (c.ends >> 16));
        for (int i = 0; i < 16; ++i) {
            // In the three-colour block this catches pixels that gain or lose transparency; the
            // blue check catches indices that were not remapped with the ends.
            EXPECT_EQ(after[i] >> 24, before[i] >> 24) << i;
            EXPECT_NEAR((int)(after[i] & 0xFF), (int)(before[i] & 0xFF), 1) << i;
            EXPECT_EQ((after[i] >> 16) & 0xFF, 0u) << i;
        }
    }
    // 16-byte blocks keep their alpha half and store the larger end first.
    uint8_t dxt5[16];
    ByteStoreU64(dxt5, 0x0123456789ABCDEFull);
    ByteStoreU32(dxt5 + 8, 0x001FF800);
    ByteStoreU32(dxt5 + 12, 0x00000000);
    uint8_t* dxt5Levels[1] = {dxt5};
    ImgAdjust(dxt5Levels, GR_FMT_DXT5, {4, 4}, 1, m);
    EXPECT_EQ(ByteLoadU64(dxt5), 0x0123456789ABCDEFull);
    // The red end becomes 0 and the blue end stays 0x001F, so blue moves to the front. Pixels that
    // used index 0 must now use index 1, which makes every index byte 0x55.
    EXPECT_EQ(ByteLoadU32(dxt5 + 8), 0x0000001Fu);
    EXPECT_EQ(ByteLoadU32(dxt5 + 12), 0x55555555u);
}

// Each call must abort with a message that matches the pattern. The patterns are regular
// expressions, so the bar in the flag names is escaped to be taken literally.
TEST(ImgAdjDeathTest, RefusesFormatsWithoutATransform) {
    uint32_t pixel = 0;
    uint8_t* levels[1] = {(uint8_t*)&pixel};
    float m[12];
    ImgAdjMatrixIdentity(m);
    EXPECT_DEATH(ImgAdjust(levels, GR_FMT_R_32F, {1, 1}, 1, m), "adj");
    EXPECT_DEATH(ImgAdjust(levels, GR_FMT_A_8, {1, 1}, 1, m), "IMG_FMT_COLOR \\| IMG_FMT_LUMINANCE");
    EXPECT_DEATH(ImgAdjust(levels, GR_FMT_DXTN, {4, 4}, 1, m), "IMG_FMT_COLOR \\| IMG_FMT_LUMINANCE");
    // The format is supported here; it is the level count of 0 that must be refused.
    EXPECT_DEATH(ImgAdjust(levels, GR_FMT_ARGB_8888, {1, 1}, 0, m), "levels");
}

}  // namespace
