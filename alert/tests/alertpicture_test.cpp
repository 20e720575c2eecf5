// Embedded pictures: decoded as libsquish decodes DXT1, refused when their
// data does not hold them, and placed inside the window.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <random>

#include "alert/alertpicture.h"
#include "alert/tests/alerttest.h"

namespace {

// Random blocks, half of them in three-colour order.
std::vector<uint8_t> RandomBlocks(uint32_t count, std::mt19937* rng) {
    std::vector<uint8_t> blocks;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t a = (uint16_t)(*rng)(), b = (uint16_t)(*rng)();
        // Even blocks end with a >= b and odd ones with a <= b. For i = 0 the swap happens when a
        // > b is false, for i = 1 when it is true. Since c0 > c1 selects the four-colour order,
        // both orders get tested; equal colours count as three-colour.
        if ((i & 1) == (a > b))
            std::swap(a, b);
        std::vector<uint8_t> block = Dxt1Block(a, b, (uint32_t)(*rng)());
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    return blocks;
}

TEST(AlertPicture, DecodesAsLibsquishDoes) {
    // The fixed seed gives the same blocks on every run, so a failing texel can be found again. 64
    // x 48 texels make 16 x 12 = 192 blocks.
    std::mt19937 rng(25);
    const uint32_t width = 64, height = 48;
    std::vector<uint8_t> blocks = RandomBlocks(width / 4 * height / 4, &rng);
    TestPicture picture(blocks, width, height);
    // Random blocks hardly compress, and TestPicture then stores them as they are, with both sizes
    // equal. The + 1 lets that case through.
    ASSERT_LT(picture.picture.compressedBytes, picture.picture.decompressedBytes + 1);
    TArray<uint32_t> texels;
    ASSERT_TRUE(AlertPictureDecode(&picture.picture, &texels));
    ASSERT_EQ(texels.Count(), width * height);
    std::vector<uint8_t> rgba(width * height * 4);
    squish::DecompressImage(rgba.data(), (int)width, (int)height, blocks.data(), squish::kDxt1);
    int exact = 0;
    for (uint32_t i = 0; i < width * height; ++i) {
        const uint32_t ours = texels[i];
        const uint8_t* theirs = &rgba[i * 4];
        ASSERT_EQ(ours >> 24, theirs[3]) << "texel " << i;  // transparency exactly
        if (!theirs[3])
            continue;  // a transparent texel's colour is nobody's business
        bool same = true;
        for (int ch = 0; ch < 3; ++ch) {
            // Our texel is 0xAARRGGBB while libsquish writes the bytes R, G, B, A, so channel 0 is
            // taken from bits 16 to 23.
            int mine = (int)((ours >> (16 - 8 * ch)) & 0xFF);
            // Interpolated colours round where libsquish truncates.
            ASSERT_LE(std::abs(mine - theirs[ch]), 1) << "texel " << i << " channel " << ch;
            same = same && mine == theirs[ch];
        }
        exact += same;
    }
    // A tolerance of one alone would accept a decoder that is off by one everywhere, so more than
    // half of the 3072 texels must match exactly.
    EXPECT_GT(exact, (int)(width * height / 2));
}

TEST(AlertPicture, InterpolatesAtThirdsAndHalvesWithRounding) {
    // Four colours: (2a + b + 1) / 3 between white and black; three: the
    // midpoint rounded up.
    struct Case {
        uint16_t c0, c1;
        // Used as the block's whole index word: texel 0 gets this index and the other fifteen get
        // 0. White to black at index 2 gives (2 x 255 + 0 + 1) / 3 = 170 = 0xAA, and the midpoint
        // (255 + 0 + 1) / 2 = 128 = 0x80. Index 3 of the three-colour order keeps the midpoint's
        // colour with alpha 0.
        uint32_t index;
        uint32_t texel;
    } cases[] = {
        {0xFFFF, 0x0000, 2, 0xFFAAAAAA}, {0xFFFF, 0x0000, 3, 0xFF555555}, {0x0000, 0xFFFF, 2, 0xFF808080},
        {0x0000, 0xFFFF, 3, 0x00808080}, {0xF800, 0x001F, 2, 0xFFAA0055}, {0x07E0, 0x07E0, 1, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        TestPicture picture(Dxt1Block(c.c0, c.c1, c.index), 4, 4);
        TArray<uint32_t> texels;
        ASSERT_TRUE(AlertPictureDecode(&picture.picture, &texels));
        EXPECT_EQ(texels[0], c.texel) << std::hex << c.c0 << " " << c.c1 << " " << c.index;
    }
}

TEST(AlertPicture, DataThatDoesNotHoldThePictureIsRefused) {
    std::vector<uint8_t> block = Dxt1Block(0xFFFF, 0, 0x1B);
    TestPicture good(block, 4, 4);
    // Each case borrows the data of one good 8-byte block and changes the sizes around it. The
    // last number is the decompressed size: 4 x 4 needs 8, not 16, and 100000 x 4 would need
    // 200000. In "cut short" the sizes agree, 8 x 8 being 32 bytes, but the data holds only 8.
    struct Case {
        const char* name;
        AlertPicture picture;
    } cases[] = {
        {"size not of the blocks", {4, 4, good.picture.compressedBytes, good.picture.data, 16}},
        {"no width", {0, 4, good.picture.compressedBytes, good.picture.data, 8}},
        {"huge", {100000, 4, good.picture.compressedBytes, good.picture.data, 8}},
        {"cut short", {8, 8, good.picture.compressedBytes, good.picture.data, 32}},
    };
    for (const Case& c : cases) {
        TArray<uint32_t> texels;
        EXPECT_FALSE(AlertPictureDecode(&c.picture, &texels)) << c.name;
        EXPECT_EQ(texels.Count(), 0u) << c.name;
    }
    // Broken compressed bytes.
    std::vector<uint8_t> big(512 * 8);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t)(i % 7);
    TestPicture packed(big, 64, 128);
    // The picture must really be compressed here. In blocks stored as they are, a changed byte
    // would only be another colour, and decoding would succeed.
    ASSERT_LT(packed.picture.compressedBytes, packed.picture.decompressedBytes);
    std::vector<uint8_t> broken = packed.packed;
    broken[0] ^= 0xFF;
    AlertPicture bad = packed.picture;
    bad.data = broken.data();
    TArray<uint32_t> texels;
    EXPECT_FALSE(AlertPictureDecode(&bad, &texels));
}

// The picture is centred on the area first and moved into the window after. For the area 450..530,
// a width of 100 centres to 440..540 and is pushed back to 412..512. A width of 600 cannot fit, so
// it starts at 0 and is cut at 512.
TEST(AlertPicture, FitCentresThenKeepsInsideTheWindow) {
    const OsRect window = {0, 0, 512, 360};
    const OsRect area = {28, 50, 488, 186};
    struct Case {
        const char* name;
        uint32_t width, height;
        OsRect area;
        OsRect expected;
    } cases[] = {
        {"start-up picture fills its area", 460, 136, area, {28, 50, 488, 186}},
        {"the large picture fills the window", 512, 360, area, {0, 0, 512, 360}},
        {"larger than the window: from its top-left corner", 600, 400, area, {0, 0, 512, 360}},
        {"small, centred", 80, 64, {0, 0, 100, 100}, {10, 18, 90, 82}},
        {"pushed back from the right and bottom", 100, 100, {450, 300, 530, 380}, {412, 260, 512, 360}},
        {"pushed back from the left and top", 100, 100, {-60, -40, 20, 20}, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        // Only the size is filled in: placing a picture must not need its data.
        AlertPicture picture = {c.width, c.height, 0, nullptr, 0};
        OsRect r = DnPictureFit(c.area, &picture, window);
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    }
}

}  // namespace
