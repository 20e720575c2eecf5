/*
 * Checks how ImgMipGenerate shrinks images: by hand-computed pixels, by whole chains held against
 * a numpy reference, and by the calls it must abort on. A call gets an array of level pointers
 * with the top filled, then the number of levels provided and the number requested, and writes the
 * levels between the two. ShrinkArgb and Shrink16 wrap one such step for literal pixels, while
 * TestImage holds the longer chains. The reference test collects its top levels in one RefInput,
 * runs RunRef once and walks the reply in the order the images were added.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// Level 1 is the single word `out`, so `dims` must halve to 1 x 1: 2 x 2, 2 x 1 or 1 x 2. The
// start value shows up in the result if nothing is written.
uint32_t ShrinkArgb(std::vector<uint32_t> pixels, Coord2u dims) {
    uint32_t out = 0xDEADBEEF;
    uint8_t* levels[] = {(uint8_t*)pixels.data(), (uint8_t*)&out, nullptr};
    ImgMipGenerate(levels, GR_FMT_ARGB_8888, dims, nullptr, 1, 2);
    return out;
}

uint32_t Shrink16(uint32_t format, std::vector<uint16_t> pixels, Coord2u dims) {
    uint16_t out = 0xBEEF;
    uint8_t* levels[] = {(uint8_t*)pixels.data(), (uint8_t*)&out, nullptr};
    ImgMipGenerate(levels, format, dims, nullptr, 1, 2);
    return out;
}

TEST(ImgMip, FilterCases) {
    // Equal alphas take the plain rounded mean: red gives (0 + 1 + 1 + 1 + 2) >> 2 = 1.
    EXPECT_EQ(ShrinkArgb({0xFF000000, 0xFF010000, 0xFF010000, 0xFF010000}, {2, 2}), 0xFF010000u);
    // Differing alphas weight the colour, so the three samples of alpha 0 add nothing and 0x123456
    // comes through whole. Alpha itself is truncated: 255 / 4 = 0x3F, where rounding would give
    // 0x40.
    EXPECT_EQ(ShrinkArgb({0xFF123456, 0x00010000, 0x00010000, 0x00010000}, {2, 2}), 0x3F123456u);
    // Four zero alphas count as equal, so no colour is divided by a zero weight: (16 + 17 + 17 +
    // 18 + 2) >> 2 = 17.
    EXPECT_EQ(ShrinkArgb({0x00000010, 0x00000011, 0x00000011, 0x00000012}, {2, 2}), 0x00000011u);
    EXPECT_EQ(ShrinkArgb({0x80FF0000, 0x40000000}, {2, 1}), 0x60AA0000u);  // (255 x 128) / 192
    EXPECT_EQ(ShrinkArgb({0xFF000001, 0xFF000002}, {1, 2}), 0xFF000002u);  // (3 + 1) >> 1

    // "XRGB 8888": the fourth byte weighs like alpha.
    std::vector<uint32_t> xrgb = {0x80FF0000, 0x40000000};
    uint32_t out = 0;
    uint8_t* levels[] = {(uint8_t*)xrgb.data(), (uint8_t*)&out, nullptr};
    ImgMipGenerate(levels, GR_FMT_XRGB_8888, {2, 1}, nullptr, 1, 2);
    EXPECT_EQ(out, 0x60AA0000u);

    // "ARGB 1555": transparent samples are left out.
    EXPECT_EQ(Shrink16(GR_FMT_ARGB_1555, {0x801F, 0x0000, 0x03E0, 0x7C00}, {2, 2}), 0x001Fu);
    // Two opaque samples of four are enough to set bit 15, where one, above, was not. Their blues
    // give (31 + 3) / 2 = 17.
    EXPECT_EQ(Shrink16(GR_FMT_ARGB_1555, {0x801F, 0x8003, 0x03E0, 0x7C00}, {2, 2}), 0x8011u);
    // In a pair, one opaque sample is already half, so the result is opaque and takes that
    // sample's colour.
    EXPECT_EQ(Shrink16(GR_FMT_ARGB_1555, {0x0005, 0x8123}, {2, 1}), 0x8123u);
    EXPECT_EQ(Shrink16(GR_FMT_ARGB_1555, {0x8001, 0x8002}, {2, 1}), 0x8002u);
    // "RGB 555" results never keep bit 15.
    EXPECT_EQ(Shrink16(GR_FMT_RGB_555, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {2, 2}), 0x7FFFu);
}

TEST(ImgMip, WalksTheLevelsAndKeepsWhatIsProvided) {
    // 1 x 4 shrinks in y, 4 x 1 in x; provided levels stay as they are.
    TestImage tall(GR_FMT_L_8, {1, 4}), wide(GR_FMT_L_8, {4, 1});
    // Level 1 is (10 + 20 + 1) >> 1 = 15 and (30 + 41 + 1) >> 1 = 36, level 2 is (15 + 36 + 1) >>
    // 1 = 26. Averaging the four originals at once would round to 25, so 26 shows that a level is
    // made from the one before it.
    const uint8_t column[] = {10, 20, 30, 41};
    memcpy(tall.bits[0], column, 4);
    memcpy(wide.bits[0], column, 4);
    ImgMipGenerate(tall.bits, GR_FMT_L_8, tall.dims, nullptr, 1, 3);
    ImgMipGenerate(wide.bits, GR_FMT_L_8, wide.dims, nullptr, 1, 3);
    for (const TestImage* image : {&tall, &wide}) {
        EXPECT_EQ(image->bits[1][0], 15);
        EXPECT_EQ(image->bits[1][1], 36);
        EXPECT_EQ(image->bits[2][0], 26);
    }
    // With as many levels provided as requested there is nothing to make. A walk going one level
    // too far in the second call would put 26 over this marker.
    tall.bits[2][0] = 99;
    ImgMipGenerate(tall.bits, GR_FMT_L_8, tall.dims, nullptr, 3, 3);
    ImgMipGenerate(tall.bits, GR_FMT_L_8, tall.dims, nullptr, 2, 2);
    EXPECT_EQ(tall.bits[2][0], 99);
}

TEST(ImgMip, WiderPitchesLeaveTheGapsAlone) {
    // Rows hold 4 and 2 pixels but start 7 and 5 bytes apart; the fill values mark the gaps.
    std::vector<uint8_t> top(4 * 7, 0xAA), next(2 * 5, 0xBB);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            top[y * 7 + x] = (uint8_t)(16 * y + 4 * x);
    }
    uint8_t* levels[] = {top.data(), next.data(), nullptr};
    const uint32_t pitches[] = {7, 5};
    ImgMipGenerate(levels, GR_FMT_A_8, {4, 4}, pitches, 1, 2);
    EXPECT_EQ(next[0], 10);  // (0 + 4 + 16 + 20 + 2) >> 2
    // (8 + 12 + 24 + 28 + 2) >> 2 = 18. The second row starts at byte 5 with (32 + 36 + 48 + 52 +
    // 2) >> 2 = 42.
    EXPECT_EQ(next[1], 18);
    EXPECT_EQ(next[5], 42);
    for (int i : {2, 3, 4, 7, 8, 9})
        EXPECT_EQ(next[i], 0xBB) << i;
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(top[y * 7 + 5], 0xAA);
}

TEST(ImgMip, EveryFilterEqualsTheNumpyReference) {
    const uint32_t formats[] = {GR_FMT_ARGB_8888, GR_FMT_XRGB_8888, GR_FMT_ARGB_4444, GR_FMT_ARGB_1555,
                                GR_FMT_RGB_888,   GR_FMT_RGB_565,   GR_FMT_RGB_555,   GR_FMT_AL_88,
                                GR_FMT_AL_44,     GR_FMT_AL_8,      GR_FMT_L_8,       GR_FMT_A_8};
    // Beside the square, one size runs out of rows first and one out of columns, so steps that
    // halve a single side occur too.
    const Coord2u sizes[] = {{32, 32}, {64, 4}, {2, 16}};
    std::mt19937 rng(17);
    // All chains go to the reference in one run.
    std::vector<std::unique_ptr<TestImage>> images;
    RefInput input;
    // The reference is told the number of images first, then for each its format, width, height,
    // level count and top level.
    input.U32((uint32_t)(std::size(formats) * std::size(sizes)));
    for (uint32_t format : formats) {
        for (Coord2u dims : sizes) {
            auto image = std::make_unique<TestImage>(format, dims);
            image->Fill(rng);
            // Few alpha values, so that equal and mixed alphas both occur.
            if (format == GR_FMT_ARGB_8888 || format == GR_FMT_XRGB_8888) {
                // Byte 3 of each pixel becomes 0, 0x7F or 0xFE.
                for (size_t i = 3; i < image->Size(0); i += 4)
                    image->bits[0][i] = (uint8_t)(rng() % 3 * 0x7F);
            }
            if (format == GR_FMT_ARGB_4444 || format == GR_FMT_AL_88 || format == GR_FMT_ARGB_1555) {
                // The high byte of each 16-bit pixel gets a top nibble of 0 or 15: the whole alpha
                // of a 4444 pixel, the alpha bit and three red bits of a 1555 one.
                for (size_t i = 1; i < image->Size(0); i += 2)
                    image->bits[0][i] = (uint8_t)((image->bits[0][i] & 0x0F) | (rng() % 2 * 0xF0));
            }
            for (uint32_t v : {format, dims.x, dims.y, image->levels})
                input.U32(v);
            input.Raw(image->bits[0], image->Size(0));
            ImgMipGenerate(image->bits, format, dims, nullptr, 1, image->levels);
            images.push_back(std::move(image));
        }
    }
    std::vector<uint8_t> ref = RunRef("mip", input);
    // The reply holds the generated levels end to end, without headers.
    size_t offset = 0;
    for (const auto& image : images) {
        SCOPED_TRACE(image->format);
        for (uint32_t level = 1; level < image->levels; ++level) {
            // Stops the test before memcmp could read past a short reply; the check after the
            // loops catches one that is too long.
            ASSERT_LE(offset + image->Size(level), ref.size());
            ASSERT_EQ(memcmp(image->bits[level], ref.data() + offset, image->Size(level)), 0)
                << image->dims.x << " x " << image->dims.y << " level " << level;
            offset += image->Size(level);
        }
    }
    EXPECT_EQ(offset, ref.size());
}

TEST(ImgMipDeathTest, Preconditions) {
    TestImage image(GR_FMT_ARGB_8888, {4, 4});
    // The expected texts are regular expressions matched against the abort output, so the brackets
    // of an asserted condition are escaped.
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FMT_P_8, image.dims, nullptr, 1, 3),
                 "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FMT_ARGB_8888, image.dims, nullptr, 0, 3), "levelsProvided");
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FMT_ARGB_8888, image.dims, nullptr, 3, 2),
                 "levelsProvided <= levelsRequested");
    for (uint32_t format : {GR_FMT_R_32F, GR_FMT_VU_88, GR_FMT_DXTN})
        EXPECT_DEATH(ImgMipGenerate(image.bits, format, image.dims, nullptr, 1, 3), "shrink");
    // 6 x 4 halves once to 3 x 2; the second step then meets an odd width that is not 1.
    TestImage odd(GR_FMT_ARGB_8888, {6, 4}, 3);
    EXPECT_DEATH(ImgMipGenerate(odd.bits, GR_FMT_ARGB_8888, odd.dims, nullptr, 1, 3),
                 "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    // 4 x 4 reaches 1 x 1 with its third level, so a fourth could not be smaller.
    EXPECT_DEATH(ImgMipGenerate(image.bits, GR_FMT_ARGB_8888, image.dims, nullptr, 1, 4),
                 "prevDims.y > nextDims.y");
}

}  // namespace
