// The block encoder: its fixed cases, agreement with libsquish's decoder, and
// its quality beside libsquish's own encoders.
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// One encoder result. With count 2 only the first two words are part of the block; with count 4
// the alpha half comes first and the colour half second.
struct Encoded {
    uint32_t words[4];
    uint32_t count;
};

// In these tests alphaEnc 1 is one-bit alpha, 2 explicit and 3 interpolated. colorTreat 0 keeps
// the colour, 1 scales it by alpha as DXT2 and DXT4 do, 2 is used for DXTL and 3 for DXTA.
Encoded EncodeFill(uint32_t pixel, uint32_t alphaEnc, uint32_t colorTreat) {
    uint32_t pixels[16];
    for (uint32_t& p : pixels)
        p = pixel;
    Encoded e;
    ImgDxtEncodeBlock(e.words, &e.count, pixels, alphaEnc, colorTreat);
    return e;
}

TEST(ImgDxt, FixedBlocks) {
    // Opaque white: both ends quantise to 0xFFFF, end A steps down.
    Encoded white = EncodeFill(0xFFFFFFFF, 1, 0);
    EXPECT_EQ(white.count, 2u);
    // The low half is the first end, 0xFFFF, and the high half the second, 0xFFFE. The first must
    // be strictly larger, as equal ends would select three-colour mode.
    EXPECT_EQ(white.words[0], 0xFFFEFFFFu);
    EXPECT_EQ(white.words[1], 0u);
    // Wholly transparent blocks take pixel 0's colour around the midpoint.
    Encoded black = EncodeFill(0x00000000, 1, 0);
    // Ends 0 and 1 in rising order select three-colour mode, where index 3, set for all pixels, is
    // transparent.
    EXPECT_EQ(black.words[0], 0x00010000u);
    EXPECT_EQ(black.words[1], 0xFFFFFFFFu);
    Encoded clearWhite = EncodeFill(0x7FFFFFFF, 1, 0);
    // Alpha 0x7F is 127, just under the threshold of 128, so the block counts as transparent
    // despite its white colour.
    EXPECT_EQ(clearWhite.words[0], 0xFFFFFFFEu);
    EXPECT_EQ(clearWhite.words[1], 0xFFFFFFFFu);
    // "DXTA" writes the alpha part alone.
    EXPECT_EQ(EncodeFill(0x80000000, 3, 3).count, 2u);
    EXPECT_EQ(EncodeFill(0x80000000, 3, 0).count, 4u);
}

TEST(ImgDxt, ExplicitAlphaRounds) {
    // Alpha goes to the nearest of 16 steps: 128 * 15 / 255 is 7.5 and a little more, giving 8,
    // while 9 gives 0.53 and 8 gives 0.47, on either side of the rounding point.
    const struct {
        uint32_t alpha, nibble;
    } cases[] = {{255, 15}, {128, 8}, {9, 1}, {8, 0}};
    for (const auto& c : cases) {
        Encoded e = EncodeFill(c.alpha << 24, 2, 0);
        // The lowest nibble of word 0 is pixel 0 and the highest of word 1 is pixel 15, so both
        // ends of the block are checked.
        EXPECT_EQ(e.words[0] & 0xF, c.nibble) << c.alpha;
        EXPECT_EQ(e.words[1] >> 28, c.nibble) << c.alpha;
    }
}

uint32_t AlphaIndex(const uint32_t part[2], int pixel) {
    // The two end bytes are dropped and the 48 index bits joined first, because pixel 5 has its
    // three bits split between the words.
    uint64_t indices = ((uint64_t)part[0] >> 16) | ((uint64_t)part[1] << 16);
    return (uint32_t)(indices >> (3 * pixel)) & 7;
}

TEST(ImgDxt, InterpolatedAlphaModes) {
    const struct {
        uint8_t alphas[4];
        uint32_t a0, a1;
        uint32_t index[4];
    } cases[] = {
        {{128, 128, 128, 128}, 128, 129, {0, 0, 0, 0}},
        {{0, 255, 0, 255}, 254, 255, {6, 7, 6, 7}},
        {{0, 100, 200, 255}, 100, 200, {6, 0, 1, 7}},
        {{10, 250, 10, 250}, 250, 10, {1, 0, 1, 0}},
    };
    // A first end not above the second selects the mode where index 6 is exactly 0 and 7 exactly
    // 255. That lets {0, 100, 200, 255} spend its ends on 100 and 200. {10, 250} needs neither
    // constant, so its ends fall and select the eight-value mode.
    for (const auto& c : cases) {
        uint32_t pixels[16], part[2];
        for (int i = 0; i < 16; ++i)
            pixels[i] = (uint32_t)c.alphas[i % 4] << 24;
        ImgDxtEncodeAlphaPart(part, pixels);
        EXPECT_EQ(part[0] & 0xFF, c.a0);
        EXPECT_EQ((part[0] >> 8) & 0xFF, c.a1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(AlphaIndex(part, i), c.index[i]) << i;
    }
}

TEST(ImgDxt, TreatmentsUseTheDecodedAlpha) {
    // DXT4 keeps 128, DXT2 decodes nibble 8 to 136: red follows.
    uint32_t pixels[16];
    // Both blocks have the same pixel and treatment and differ only in how alpha is stored. Nibble
    // 8 expands to 8 * 17 = 136.
    Encoded dxt4 = EncodeFill(0x80FF0000, 3, 1);
    Encoded dxt2 = EncodeFill(0x80FF0000, 2, 1);
    auto red = [](const Encoded& e) {
        uint8_t part[8];
        // Words 2 and 3 are the colour half; words 0 and 1 hold alpha and are skipped.
        ByteStoreU32(part, e.words[2]);
        ByteStoreU32(part + 4, e.words[3]);
        uint32_t colors[4];
        ImgDxtDecodeColors(part, false, colors);
        return (colors[ByteLoadU32(part + 4) & 3] >> 16) & 0xFF;
    };
    EXPECT_NEAR(red(dxt4), 128, 4);
    EXPECT_NEAR(red(dxt2), 136, 4);
    EXPECT_NE(red(dxt4), red(dxt2));
    // DXTL: level 200, colour scaled up to (255, 128, 64).
    Encoded dxtl = EncodeFill(0xFFC86432, 3, 2);
    // The pixel is (200, 100, 50) and its largest channel becomes the level. The second end is one
    // higher, as for the constant alpha 128 and 129 above.
    EXPECT_EQ(dxtl.words[0] & 0xFFFF, 200u | (201u << 8));
    uint8_t block[16];
    for (int i = 0; i < 4; ++i)
        ByteStoreU32(block + 4 * i, dxtl.words[i]);
    // Expanding multiplies the level back in: 128 * 200 / 255 is about 100. The tolerance of 4 is
    // half a step of a 5-bit channel.
    ImgDxtExpandBlock(pixels, block, 3, 2);
    EXPECT_NEAR((int)((pixels[0] >> 16) & 0xFF), 200, 4);
    EXPECT_NEAR((int)((pixels[0] >> 8) & 0xFF), 100, 4);
    EXPECT_NEAR((int)(pixels[0] & 0xFF), 50, 4);
}

TEST(ImgDxt, SolidParts) {
    uint32_t part[2];
    ImgDxtSolidColor(part, 0xFFFFFF, true);
    // Equal ends select three-colour mode, and 0xAAAAAAAA is index 2, the midpoint of the ends,
    // for all 16 pixels.
    EXPECT_EQ(part[0], 0xFFFFFFFFu);
    EXPECT_EQ(part[1], 0xAAAAAAAAu);
    ImgDxtSolidColor(part, 0xFFFFFF, false);
    EXPECT_EQ(part[0], 0xFFFEFFFFu);
    EXPECT_EQ(part[1], 0u);
    ImgDxtSolidAlpha(part, 128);
    // Both ends are 128, so index 0 is right for every pixel.
    EXPECT_EQ(part[0], 0x8080u);
    EXPECT_EQ(part[1], 0u);
    // Every colour decodes near itself with one index for all pixels.
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        uint32_t color = rng() & 0xFFFFFF;
        for (bool three : {false, true}) {
            ImgDxtSolidColor(part, color, three);
            uint8_t bytes[8];
            ByteStoreU32(bytes, part[0]);
            ByteStoreU32(bytes + 4, part[1]);
            uint32_t colors[4];
            ImgDxtDecodeColors(bytes, true, colors);
            uint32_t index = part[1] & 3;
            // Multiplying by 0x55555555 copies a two-bit index into all 16 places: index 2 gives
            // 0xAAAAAAAA.
            EXPECT_EQ(part[1], index * 0x55555555u);
            // Four-colour blocks need the strict order of the ends, or a decoder would read them
            // in the other mode.
            if (!three) {
                EXPECT_GT(part[0] & 0xFFFF, part[0] >> 16);
            }
            uint32_t got = colors[index];
            // In three-colour mode index 3 would decode as transparent, so full alpha also shows
            // that index was not used.
            EXPECT_EQ(got >> 24, 255u);
            for (int s = 0; s < 24; s += 8)
                EXPECT_LE(std::abs((int)((got >> s) & 0xFF) - (int)((color >> s) & 0xFF)), 4) << std::hex << color;
        }
    }
}

TEST(ImgDxtDeathTest, RefusesWrongArguments) {
    uint32_t part[2], pixels[16] = {};
    // The expected text is matched against the assertion's output, so renaming the parameter or
    // rewording the check breaks this test.
    EXPECT_DEATH(ImgDxtSolidAlpha(part, 256), "alpha <= 0xff");
    uint8_t block[16] = {};
    EXPECT_DEATH(ImgDxtExpandBlock(pixels, block, 0, 0), "No valid case for switch variable 'alphaEnc'");
}

TEST(ImgDxt, OneBitAlphaOrdersTheEnds) {
    std::mt19937 rng(11);
    for (int n = 0; n < 3000; ++n) {
        uint32_t pixels[16];
        int clear = 0;
        for (uint32_t& p : pixels) {
            p = rng();
            // Counts pixels on the transparent side, with the same threshold of 128 as the
            // encoder's one-bit alpha.
            clear += (p >> 24) < 128;
        }
        Encoded e;
        ImgDxtEncodeBlock(e.words, &e.count, pixels, 1, 0);
        uint32_t c0 = e.words[0] & 0xFFFF, c1 = e.words[0] >> 16;
        // An opaque block needs falling ends for four colours, a mixed one rising ends so that
        // index 3 is free for its clear pixels. Blocks with all 16 clear are left to FixedBlocks.
        if (clear == 0) {
            EXPECT_GT(c0, c1);
        } else if (clear < 16) {
            EXPECT_LT(c0, c1);
        }
    }
}

TEST(ImgDxt, KernelRepeatsPixelsOutsideTheRectangle) {
    // A 2 x 2 rectangle encodes as the 4 x 4 block of its repeated pixels.
    const uint32_t p[4] = {0xFF102030, 0xFFF0E0D0, 0xFF0080FF, 0xFF808080};
    uint32_t source[4] = {p[0], p[1], p[2], p[3]};
    uint8_t dest[8] = {};
    uint8_t* destLevels[1] = {dest};
    uint8_t* sourceLevels[1] = {(uint8_t*)source};
    ImgBltImage(destLevels, nullptr, GR_FMT_DXT1, nullptr, sourceLevels, nullptr, GR_FMT_ARGB_8888, nullptr, {2, 2},
                1, 0, nullptr);
    // The first two rows repeat their last pixel to the right. The lower two rows are p[3]
    // throughout, even in column 0, where clamping each coordinate would give p[2]. The encoder
    // must see this exact filling for the words to match.
    uint32_t full[16] = {p[0], p[1], p[1], p[1], p[2], p[3], p[3], p[3], p[3], p[3], p[3], p[3], p[3], p[3], p[3], p[3]};
    Encoded e;
    ImgDxtEncodeBlock(e.words, &e.count, full, 1, 0);
    EXPECT_EQ(ByteLoadU32(dest), e.words[0]);
    EXPECT_EQ(ByteLoadU32(dest + 4), e.words[1]);
}

// Blocks of smooth and noisy content, as textures show them.
void MakeBlock(std::mt19937& rng, uint8_t rgba[64], bool withAlpha) {
    uint32_t base[3], slope[3];
    for (int c = 0; c < 3; ++c) {
        base[c] = (uint32_t)(rng() & 0xFF);
        slope[c] = (uint32_t)(rng() % 16);
    }
    // One block in three is noisy, with a spread of 40 instead of 6.
    uint32_t noise = rng() % 3 == 0 ? 40 : 6;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            // A diagonal ramp: i % 4 + i / 4 runs from 0 to 6, so a slope of 15 adds up to 90. The
            // sum can leave the byte range at both ends, hence the clamp.
            int v = (int)base[c] + (int)(slope[c] * (i % 4 + i / 4)) - 24 + (int)(rng() % noise);
            rgba[4 * i + c] = (uint8_t)std::clamp(v, 0, 255);
        }
        // About two thirds of the pixels stay opaque and the rest get a random alpha.
        rgba[4 * i + 3] = withAlpha ? (uint8_t)(rng() % 3 ? 255 : rng() & 0xFF) : 255;
    }
}

uint32_t ToArgb(const uint8_t* rgba) {
    // libsquish works on bytes in R, G, B, A order, while the encoder here takes words with alpha
    // on top and blue lowest.
    return ((uint32_t)rgba[3] << 24) | ((uint32_t)rgba[0] << 16) | ((uint32_t)rgba[1] << 8) | rgba[2];
}

double Psnr(double squaredError, double samples) {
    return 10 * std::log10(255.0 * 255.0 / (squaredError / samples));
}

TEST(ImgDxt, LibsquishDecodesOurBlocksAsWeDoAndOursHoldsUpToItsRangeFit) {
    const struct {
        uint32_t format;
        int flags;
        bool alpha;
    } cases[] = {{GR_FMT_DXT1, squish::kDxt1, false}, {GR_FMT_DXT3, squish::kDxt3, true}, {GR_FMT_DXT5, squish::kDxt5, true}};
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        uint32_t alphaEnc, colorTreat;
        ASSERT_TRUE(ImgDxtFormatModes(c.format, &alphaEnc, &colorTreat));
        double ours = 0, range = 0, cluster = 0, samples = 0;
        for (int n = 0; n < 1500; ++n) {
            uint8_t rgba[64];
            MakeBlock(rng, rgba, c.alpha);
            uint32_t pixels[16];
            for (int i = 0; i < 16; ++i)
                pixels[i] = ToArgb(rgba + 4 * i);
            Encoded e;
            ImgDxtEncodeBlock(e.words, &e.count, pixels, alphaEnc, colorTreat);
            uint8_t block[16];
            // DXT1 fills just the first 8 bytes, which is all that its decoders read.
            for (uint32_t i = 0; i < e.count; ++i)
                ByteStoreU32(block + 4 * i, e.words[i]);
            uint32_t mine[16];
            ImgDxtDecodeBlock(c.format, block, mine);
            uint8_t theirs[64];
            squish::Decompress(theirs, block, c.flags);
            // Both decoders read the same block. A difference of 1 per channel is allowed, since
            // interpolated values may be rounded differently.
            for (int i = 0; i < 16; ++i) {
                uint32_t t = ToArgb(theirs + 4 * i);
                for (int s = 0; s < 32; s += 8)
                    ASSERT_LE(std::abs((int)((mine[i] >> s) & 0xFF) - (int)((t >> s) & 0xFF)), 1) << n;
            }
            uint8_t rangeBlock[16], clusterBlock[16], back[64];
            squish::Compress(rgba, rangeBlock, c.flags | squish::kColourRangeFit);
            squish::Compress(rgba, clusterBlock, c.flags | squish::kColourClusterFit);
            for (int i = 0; i < 64; ++i) {
                if (i % 4 == 3)
                    continue;
                // The shift picks the channel matching the RGBA byte: 16 for red, 8 for green, 0
                // for blue. Alpha is skipped, as in the two sums below.
                double d = (double)((mine[i / 4] >> (16 - 8 * (i % 4))) & 0xFF) - rgba[i];
                ours += d * d;
            }
            squish::Decompress(back, rangeBlock, c.flags);
            for (int i = 0; i < 64; ++i)
                range += i % 4 == 3 ? 0 : (double)(back[i] - rgba[i]) * (back[i] - rgba[i]);
            squish::Decompress(back, clusterBlock, c.flags);
            for (int i = 0; i < 64; ++i)
                cluster += i % 4 == 3 ? 0 : (double)(back[i] - rgba[i]) * (back[i] - rgba[i]);
            // 16 pixels with three colour channels each.
            samples += 48;
        }
        std::printf("%s colour PSNR: ours %.2f dB, libsquish range fit %.2f dB, cluster fit %.2f dB\n",
                    c.format == GR_FMT_DXT1 ? "DXT1" : (c.format == GR_FMT_DXT3 ? "DXT3" : "DXT5"),
                    Psnr(ours, samples), Psnr(range, samples), Psnr(cluster, samples));
        // Range fit is the bar to reach. Cluster fit is printed for comparison and never checked.
        EXPECT_GE(Psnr(ours, samples), Psnr(range, samples));
    }
}

}  // namespace
