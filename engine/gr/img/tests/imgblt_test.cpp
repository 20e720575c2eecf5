/*
 * Tests the blitter from route selection up to whole mip chains. Whole-image calls check how many
 * conversion passes a format pair takes and that row padding survives, while death tests pin the
 * preconditions. Rectangle calls then check which mip levels are copied directly and which are
 * rebuilt from the level above. The last test prepares all its random blits first, sends them to
 * the numpy model in one run, and replays them in the same order against the answer, so the order
 * of writing and reading must stay the same.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// Blits one 8 x 8 level and returns the number of passes the blitter reports. The pixel contents
// do not matter to the counts; the fixed seed only keeps runs repeatable.
uint32_t Passes(uint32_t dest, uint32_t source, uint32_t flags, const uint32_t* destPalette = nullptr,
                const uint32_t* sourcePalette = nullptr) {
    TestImage d(dest, {8, 8}, 1), s(source, {8, 8}, 1);
    std::mt19937 rng(1);
    s.Fill(rng);
    d.Fill(rng);
    uint32_t passes = 0;
    ImgBltImage(d.bits, destPalette, dest, nullptr, s.bits, sourcePalette, source, nullptr, {8, 8}, 1, flags,
                &passes);
    return passes;
}

TEST(ImgBlt, PassCounts) {
    // Only entry 0 of each palette is set and the rest are zero, so the two differ in a single
    // entry, and that is enough to require a second pass.
    uint32_t paletteA[256] = {0xFF000000}, paletteB[256] = {0xFFFFFFFF};
    EXPECT_EQ(Passes(GR_FMT_DXT5, GR_FMT_DXT5, 0), 1u);
    // DXT5 reaches ARGB 8888 in one pass but RGB 565 in two, because the second route goes through
    // ARGB 8888.
    EXPECT_EQ(Passes(GR_FMT_RGB_565, GR_FMT_DXT5, 0), 2u);
    EXPECT_EQ(Passes(GR_FMT_ARGB_8888, GR_FMT_DXT5, 0), 1u);
    EXPECT_EQ(Passes(GR_FMT_P_8, GR_FMT_P_8, 0, paletteA, paletteB), 2u);
    EXPECT_EQ(Passes(GR_FMT_P_8, GR_FMT_P_8, 0, paletteA, paletteA), 1u);
    EXPECT_EQ(Passes(GR_FMT_RGB_565, GR_FMT_RGB_565, GR_BLT_BLEND), 1u);
    EXPECT_EQ(Passes(GR_FMT_L_8, GR_FMT_AL_44, 0), 2u);
    // Palettes of other formats are ignored: one copy pass.
    EXPECT_EQ(Passes(GR_FMT_RGB_565, GR_FMT_RGB_565, 0, paletteA, paletteB), 1u);
}

TEST(ImgBlt, TwoPassesConvertThroughArgb8888) {
    // "P 8" with different palettes: each index finds its colour again.
    uint32_t sourcePalette[256], destPalette[256];
    for (uint32_t i = 0; i < 256; ++i) {
        // Colours that "RGB 565" holds exactly, so that each is its own nearest.
        uint32_t colour = 0xFF000000u | (EQ_UP(8, 5, i & 31) << 16) | (EQ_UP(8, 6, (i >> 5) << 3) << 8);
        sourcePalette[i] = colour;
        // Reversing the order means index i has to come out as 255 - i. A plain copy of the
        // indices would fail at every pixel, since no i equals 255 - i.
        destPalette[255 - i] = colour;
    }
    TestImage d(GR_FMT_P_8, {16, 16}, 1), s(GR_FMT_P_8, {16, 16}, 1);
    for (uint32_t i = 0; i < 256; ++i)
        s.bits[0][i] = (uint8_t)i;
    uint32_t passes;
    ImgBltImage(d.bits, destPalette, GR_FMT_P_8, nullptr, s.bits, sourcePalette, GR_FMT_P_8, nullptr, {16, 16}, 1,
                0, &passes);
    EXPECT_EQ(passes, 2u);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(d.bits[0][i], 255 - i);

    // "AL 44" into "RGB 565" with pitches wider than the rows; the bytes
    // between rows stay as they were.
    std::vector<uint8_t> source(4 * 6, 0), dest(4 * 20, 0xEE);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            source[y * 6 + x] = (uint8_t)(0xF0 | (x + 4 * y));
    }
    uint8_t* sourceLevels[] = {source.data(), nullptr};
    uint8_t* destLevels[] = {dest.data(), nullptr};
    const uint32_t sourcePitches[] = {6}, destPitches[] = {20};
    ImgBltImage(destLevels, nullptr, GR_FMT_RGB_565, destPitches, sourceLevels, nullptr, GR_FMT_AL_44, sourcePitches,
                {4, 4}, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Multiplying by 17 widens the 4-bit luminance to 8 bits, so 15 becomes 255. The same
            // grey then goes into all three colour fields.
            uint32_t l = (x + 4 * y) * 17;
            uint32_t expected = (EQ_DN(5, 8, l) << 11) | (EQ_DN(6, 8, l) << 5) | EQ_DN(5, 8, l);
            EXPECT_EQ(dest[y * 20 + 2 * x] | dest[y * 20 + 2 * x + 1] << 8, expected);
        }
        for (int b = 8; b < 20; ++b)
            EXPECT_EQ(dest[y * 20 + b], 0xEE);
    }
}

// Runs one ImgBlt with default pitches for the death tests. The images are left unfilled because
// the call is expected to stop at a precondition.
void BltRect(uint32_t destFormat, Coord2u destDims, uint32_t sourceFormat, Coord2u sourceDims, Coord2u pos,
             ImgRect rect, uint32_t levels, uint32_t flags) {
    TestImage d(destFormat, destDims), s(sourceFormat, sourceDims);
    ImgBlt(d.bits, nullptr, destFormat, pos, destDims, nullptr, s.bits, nullptr, sourceFormat, rect, sourceDims,
           nullptr, levels, flags, nullptr);
}

// gtest runs each statement in a child process and matches the pattern against its error output.
// The patterns quote the text of failed assertions, so renaming a variable in one of those
// assertions breaks this test.
TEST(ImgBltDeathTest, MissingRoutesAndBrokenPreconditions) {
    // A format pair with no direct kernel and no route in two passes has to stop at the lookup of
    // the second pass.
    EXPECT_DEATH(Passes(GR_FMT_R_32F, GR_FMT_ARGB_8888, 0), "\\*passTwo");
    EXPECT_DEATH(Passes(GR_FMT_DXTN, GR_FMT_ARGB_8888, GR_BLT_BLEND), "\\*passTwo");
    EXPECT_DEATH(Passes(GR_FMT_VU_88, GR_FMT_RGB_565, GR_BLT_BLEND), "\\*passTwo");
    EXPECT_DEATH(Passes(GR_FMT_P_8, GR_FMT_ARGB_8888, 0), "destPalette");
    EXPECT_DEATH(BltRect(GR_FMT_RGB_888, {8, 8}, GR_FMT_ARGB_4444, {8, 8}, {0, 0}, {0, 0, 8, 8}, 1,
                         GR_BLT_PRESERVE_DEST_ALPHA),
                 "ImgFmtClassify\\(destFormat\\) & IMG_FMT_ALPHA");
    // The rectangle has x0 equal to x1, so it is empty and leaves no level to write.
    EXPECT_DEATH(BltRect(GR_FMT_ARGB_8888, {8, 8}, GR_FMT_ARGB_8888, {8, 8}, {0, 0}, {4, 4, 4, 8}, 1, 0), "level");
    EXPECT_DEATH(BltRect(GR_FMT_ARGB_8888, {8, 6}, GR_FMT_ARGB_8888, {8, 8}, {0, 0}, {0, 0, 4, 4}, 1, 0),
                 "MathIsPow2\\(destDims.y\\)");
    // Position x = 2 lies inside a 4 x 4 DXT1 block, and a block copy can only start on a block
    // edge.
    EXPECT_DEATH(BltRect(GR_FMT_DXT1, {8, 8}, GR_FMT_DXT1, {8, 8}, {2, 0}, {0, 0, 4, 4}, 1, 0),
                 "destRect.x0 & destBlockMaskX");
    EXPECT_DEATH(BltRect(GR_FMT_ARGB_8888, {8, 8}, GR_FMT_ARGB_8888, {8, 8}, {0, 0}, {0, 0, 4, 4}, 13, 0),
                 "levels < MAX_LEVEL_COUNT");
}

// Which levels an 8 x 8 blit writes directly: level 0 of the source is 1, of
// level 1 is 2, of level 2 is 3; the destination starts at 0 everywhere.
struct LevelProbe {
    TestImage dest{GR_FMT_ARGB_8888, {8, 8}, 3};
    TestImage source{GR_FMT_ARGB_8888, {8, 8}, 3};
    LevelProbe() {
        for (uint32_t level = 0; level < 3; ++level) {
            memset(dest.bits[level], 0, dest.Size(level));
            for (size_t i = 0; i < source.Size(level) / 4; ++i)
                ((uint32_t*)source.bits[level])[i] = 0xFF000000u | (level + 1);
        }
    }
    // Returns the low byte, which the constructor used for the level marker. Levels are 8, 4 and 2
    // pixels wide with no padding, so the row step is 8 >> level.
    uint32_t At(uint32_t level, uint32_t x, uint32_t y) const {
        return ((uint32_t*)dest.bits[level])[y * (8 >> level) + x] & 0xFF;
    }
};

TEST(ImgBlt, HalvedRectanglesFollowTheLevels) {
    {
        LevelProbe p;
        // Position and rectangle halve evenly all the way down: 4 x 4 at (4, 4), 2 x 2 at (2, 2),
        // then 1 x 1 at (1, 1). Each level can therefore be copied from the source level with the
        // same number.
        ImgBlt(p.dest.bits, nullptr, GR_FMT_ARGB_8888, {4, 4}, {8, 8}, nullptr, p.source.bits, nullptr,
               GR_FMT_ARGB_8888, {0, 0, 4, 4}, {8, 8}, nullptr, 3, 0, nullptr);
        EXPECT_EQ(p.At(0, 4, 4), 1u);
        EXPECT_EQ(p.At(0, 3, 3), 0u);
        EXPECT_EQ(p.At(1, 2, 2), 2u);
        EXPECT_EQ(p.At(1, 3, 3), 2u);
        EXPECT_EQ(p.At(1, 1, 1), 0u);
        EXPECT_EQ(p.At(2, 1, 1), 3u);
        EXPECT_EQ(p.At(2, 0, 0), 0u);
    }
    {
        LevelProbe p;
        // Position 2 halves to 1 at level 1 but to one half at level 2, so the last level cannot
        // be copied directly. A direct copy would have shown the marker 3.
        ImgBlt(p.dest.bits, nullptr, GR_FMT_ARGB_8888, {2, 2}, {8, 8}, nullptr, p.source.bits, nullptr,
               GR_FMT_ARGB_8888, {2, 2, 4, 4}, {8, 8}, nullptr, 3, 0, nullptr);
        EXPECT_EQ(p.At(1, 1, 1), 2u);
        EXPECT_EQ(p.At(1, 0, 0), 0u);
        // Level 2 starts half a pixel in: rebuilt from level 1, whose 2 x 2
        // block holds one opaque 2 among transparent 0s: weighted, 2.
        EXPECT_EQ(p.At(2, 0, 0), 2u);
        // One opaque pixel among four gives 255 / 4, cut down to 63. Colour is weighted by alpha,
        // which is why it stays 2 while the alpha drops.
        EXPECT_EQ(((uint32_t*)p.dest.bits[2])[0] >> 24, 63u);
    }
}

// Random rectangles between power-of-two images, every level compared with
// the numpy model of the engine and the mip filters.
struct RandomBlit {
    // Holds a blit until the model has answered. The images are held by pointer so the struct can
    // be moved into the vector, and the destination keeps its starting pixels until the replay.
    std::unique_ptr<TestImage> dest, source;
    Coord2u pos;
    ImgRect rect;
    uint32_t levels;
};

TEST(ImgBlt, RandomRectanglesEqualTheNumpyModel) {
    const uint32_t pairs[][2] = {{GR_FMT_ARGB_8888, GR_FMT_ARGB_8888}, {GR_FMT_RGB_565, GR_FMT_ARGB_8888},
                                 {GR_FMT_ARGB_8888, GR_FMT_RGB_565},   {GR_FMT_ARGB_8888, GR_FMT_DXT1},
                                 {GR_FMT_RGB_565, GR_FMT_DXT5}};
    std::mt19937 rng(21);
    std::vector<RandomBlit> blits;
    RefInput input;
    const uint32_t perPair = 12;
    // The model reads the number of blits first: 12 for each of the 5 format pairs, 60 in all.
    input.U32(perPair * (uint32_t)std::size(pairs));
    for (const auto& pair : pairs) {
        const uint32_t destFormat = pair[0], sourceFormat = pair[1];
        Coord2u block;
        ImgFmtGetBlockSize(sourceFormat, &block);
        for (uint32_t n = 0; n < perPair; ++n) {
            RandomBlit b;
            Coord2u dd = {4u << (rng() % 4), 4u << (rng() % 4)};
            Coord2u sd = {4u << (rng() % 4), 4u << (rng() % 4)};
            // The count stays within the shorter of the two mip chains, so both images have each
            // level that is blitted.
            b.levels = 1 + rng() % std::min(ImgCalcLevelCount(dd), ImgCalcLevelCount(sd));
            b.dest = std::make_unique<TestImage>(destFormat, dd, b.levels);
            b.source = std::make_unique<TestImage>(sourceFormat, sd, b.levels);
            b.dest->Fill(rng);
            b.source->Fill(rng);
            // Returns a multiple of unit from 0 to limit - unit. The limit must be at least one
            // unit, or the modulus would be zero.
            auto pick = [&](uint32_t limit, uint32_t unit) { return (uint32_t)(rng() % (limit / unit)) * unit; };
            b.rect.x0 = pick(sd.x, block.x);
            b.rect.y0 = pick(sd.y, block.y);
            // The width is at least one block, so the rectangle is never empty, but it may end one
            // block beyond the source. With a 16-pixel source, x0 = 12 and 4-pixel blocks, x1 is
            // 16 or 20. Nothing fits the size to the destination either, so clipping is tested on
            // both sides.
            b.rect.x1 = b.rect.x0 + block.x + pick(sd.x - b.rect.x0 + block.x, block.x);
            b.rect.y1 = b.rect.y0 + block.y + pick(sd.y - b.rect.y0 + block.y, block.y);
            // Any pixel: the destinations here have no blocks; aligned to the
            // source's blocks every other time, so that more levels go direct.
            uint32_t unit = n % 2 ? block.x : 1;
            b.pos = {pick(dd.x, unit), pick(dd.y, unit)};
            // Each record is these 13 words, then the destination levels, then the source levels.
            // The destination's old pixels are included because those outside the rectangle must
            // survive.
            for (uint32_t v : {destFormat, dd.x, dd.y, sourceFormat, sd.x, sd.y, b.pos.x, b.pos.y, b.rect.x0,
                               b.rect.y0, b.rect.x1, b.rect.y1, b.levels})
                input.U32(v);
            for (uint32_t level = 0; level < b.levels; ++level)
                input.Raw(b.dest->bits[level], b.dest->Size(level));
            for (uint32_t level = 0; level < b.levels; ++level)
                input.Raw(b.source->bits[level], b.source->Size(level));
            blits.push_back(std::move(b));
        }
    }
    std::vector<uint8_t> ref = RunRef("blt", input);
    size_t offset = 0;
    for (size_t n = 0; n < blits.size(); ++n) {
        const RandomBlit& b = blits[n];
        const TestImage& d = *b.dest;
        // The destinations change only now, after their starting contents have gone into the
        // model's input.
        ImgBlt(d.bits, nullptr, d.format, b.pos, d.dims, nullptr, b.source->bits, nullptr, b.source->format, b.rect,
               b.source->dims, nullptr, b.levels, 0, nullptr);
        for (uint32_t level = 0; level < b.levels; ++level) {
            // Stops before reading beyond a short answer. The answer holds destination levels
            // only, packed in blit order and then level order.
            ASSERT_LE(offset + d.Size(level), ref.size());
            ASSERT_EQ(memcmp(d.bits[level], ref.data() + offset, d.Size(level)), 0)
                << "blit " << n << " level " << level << " of " << b.levels << ": " << d.dims.x << "x" << d.dims.y
                << " at " << b.pos.x << "," << b.pos.y << " from " << b.source->dims.x << "x" << b.source->dims.y
                << " {" << b.rect.x0 << "," << b.rect.y0 << "," << b.rect.x1 << "," << b.rect.y1 << "}";
            offset += d.Size(level);
        }
    }
    // Catches an answer longer than expected, which the comparisons above would not notice.
    EXPECT_EQ(offset, ref.size());
}

}  // namespace
