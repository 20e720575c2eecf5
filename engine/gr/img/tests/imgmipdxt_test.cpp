// Mips of the block formats against the numpy model of their decode, walk
// and filters; the model's filtered pixels go through the block encoder.
#include <gtest/gtest.h>

#include <random>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// The pair each format's generator encodes with ("DXTL" keeps its level and
// colour apart).
void MipModes(uint32_t format, uint32_t* alphaEnc, uint32_t* colorTreat) {
    // Fills in both modes, so the "DXTL" exception has to come after it.
    ImgDxtFormatModes(format, alphaEnc, colorTreat);
    if (format == GR_FMT_DXTL)
        *colorTreat = IMG_DXT_COLOR_PLAIN;
}

TEST(ImgMipDxt, NextLevelEqualsTheModel) {
    // Several sizes give a next level smaller than 4 x 4, which still takes a whole block: 8 x 2
    // becomes 4 x 1 in one block. 32 x 16 becomes 16 x 8, eight blocks.
    const Coord2u sizes[] = {{8, 8}, {4, 4}, {2, 2}, {1, 2}, {2, 1}, {4, 16}, {16, 4}, {8, 2}, {32, 16}};
    const uint32_t formats[] = {GR_FMT_DXT1, GR_FMT_DXT2, GR_FMT_DXT3, GR_FMT_DXT4,
                                GR_FMT_DXT5, GR_FMT_DXTA, GR_FMT_DXTL};
    std::mt19937 rng(5);
    std::vector<std::unique_ptr<TestImage>> images;
    RefInput input;
    input.U32((uint32_t)(std::size(sizes) * std::size(formats)));
    for (uint32_t format : formats) {
        for (Coord2u dims : sizes) {
            images.push_back(std::make_unique<TestImage>(format, dims, 2));
            TestImage& image = *images.back();
            image.Fill(rng);
            input.U32(format);
            input.U32(dims.x);
            input.U32(dims.y);
            input.Raw(image.bits[0], image.Size(0));
            ImgMipGenerate(image.bits, format, dims, nullptr, 1, 2);
        }
    }
    std::vector<uint8_t> ref = RunRef("dxtmip", input);
    // Counts 32-bit words through the whole reply, across images. The reply has sixteen filtered
    // pixels for each block of a next level, so one misread image would shift all that follow.
    size_t pixel = 0;
    for (const auto& image : images) {
        uint32_t alphaEnc, colorTreat;
        MipModes(image->format, &alphaEnc, &colorTreat);
        uint32_t blockBytes = ImgFmtGetBlockBytes(image->format);
        size_t blocks = image->Size(1) / blockBytes;
        for (size_t b = 0; b < blocks; ++b) {
            uint32_t pixels[16], words[4], count;
            for (int i = 0; i < 16; ++i)
                pixels[i] = LoadU32(ref, pixel++);
            // Encoding the model's pixels here and comparing words means the generator must have
            // given the encoder the same sixteen pixels, including those beyond the edge of a
            // level smaller than a block.
            ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, colorTreat);
            // Also keeps the loop below within the words the encoder filled in.
            ASSERT_EQ(count * 4, blockBytes);
            for (uint32_t w = 0; w < count; ++w)
                ASSERT_EQ(ByteLoadU32(image->bits[1] + b * blockBytes + 4 * w), words[w])
                    << "format " << image->format << " " << image->dims.x << "x" << image->dims.y << " block " << b;
        }
    }
    EXPECT_EQ(pixel * 4, ref.size());
}

TEST(ImgMipDxt, FullChainsAndThePitchOfTheSource) {
    // A 4 x 16 "DXT1" level of two different blocks shrinks to 2 x 8: the
    // lower quadrants come from the second source block row.
    TestImage image(GR_FMT_DXT1, {4, 16});
    // The level is one block wide at 8 bytes a block, so its four block rows lie 8 bytes apart.
    // The second alone becomes blue.
    uint8_t* b = image.bits[0];
    uint32_t part[2];
    ImgDxtSolidColor(part, 0xFF0000, false);
    for (int row = 0; row < 4; ++row) {
        ImgDxtSolidColor(part, row == 1 ? 0x0000FF : 0xFF0000, false);
        ByteStoreU32(b + 8 * row, part[0]);
        ByteStoreU32(b + 8 * row + 4, part[1]);
    }
    // Goes on through 2 x 8, 1 x 4, 1 x 2 and 1 x 1, and so past the sizes that fill a block.
    ImgMipGenerate(image.bits, GR_FMT_DXT1, image.dims, nullptr, 1, image.levels);
    uint32_t pixels[16];
    ImgDxtExpandBlock(pixels, image.bits[1], IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
    // Pixel 8 is row 2, column 0. Rows 0 and 1 are the first source block halved, rows 2 and 3 the
    // second; reading the first block twice would give red here.
    EXPECT_EQ(pixels[8] & 0xFFFFFF, 0x0000FFu);
    // The second block of the level comes from the two red blocks at the bottom of the source.
    ImgDxtExpandBlock(pixels, image.bits[1] + 8, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.levels, 5u);
}

}  // namespace
