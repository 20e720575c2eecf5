/*
 * Checks inverse palettes, tables from a 565 colour to a palette index, against a brute-force
 * search and on small palettes whose answer is plain. Inverse holds a built table for one scope,
 * and the tests index it directly by colour or by IMG_INVERSE_TRANSPARENT. Cell and InCell restate
 * which part of the colour range a lookup covers, so the brute-force test can leave out colours
 * whose nearest entry lies elsewhere. The alpha query and the abort on freeing null are tested
 * apart from this.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// A failing ASSERT returns from the test at once; the destructor still frees the table then.
struct Inverse {
    uint8_t* table;
    explicit Inverse(const uint32_t* palette) : table(ImgPalBuildInverse(palette)) {}
    ~Inverse() { ImgPalFreeInverse(table); }
};

uint32_t Dist(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    // An unsigned difference may wrap, but its square is right modulo 2^32: 0 - 255 squares to
    // 65025.
    auto d = [](uint32_t x, uint32_t y) { return (x - y) * (x - y); };
    return d((a >> 16) & 255, r) + d((a >> 8) & 255, g) + d(a & 255, b);
}

// The lookup cell of a channel value, and whether a value lies in a cell.
int Cell(uint32_t x) {
    // Cells are 32 wide and start every 16, so neighbours overlap by half and a value takes the
    // cell it is nearest the middle of. 24 gives (24 - 8) / 16 = 1, the cell from 16 to 47. Below
    // 8 the division truncates to 0, so 1 is taken off and the clamp brings it back to 0; 255
    // gives 15 and is clamped to 14.
    int k = ((int)x - 8) / 16 - ((int)x < 8);
    return std::clamp(k, 0, 14);
}
bool InCell(uint32_t value, int cell) {
    return (int)value >= 16 * cell && (int)value <= (cell == 14 ? 255 : 16 * cell + 31);
}

TEST(ImgPal, MatchesABruteForceNearestSearch) {
    std::mt19937 rng(29);
    for (int round = 0; round < 3; ++round) {
        uint32_t palette[256];
        for (uint32_t& entry : palette)
            entry = rng();
        // Repeated colours, so that ties occur.
        for (int i = 0; i < 40; ++i)
            palette[rng() % 256] = palette[rng() % 256] | 0x80000000u;
        Inverse inverse(palette);
        int checked = 0;
        for (uint32_t v = 0; v < 65536; ++v) {
            uint32_t r = EQ_UP(8, 5, v >> 11), g = EQ_UP(8, 6, (v >> 5) & 63), b = EQ_UP(8, 5, v & 31);
            uint32_t best = UINT32_MAX, index = 0;
            for (uint32_t i = 0; i < 256; ++i) {
                // Entries of alpha 128 and up are candidates. The strict comparison leaves a tie
                // with the lowest index, as the table must.
                if ((palette[i] >> 24) >= 128 && Dist(palette[i], r, g, b) < best) {
                    best = Dist(palette[i], r, g, b);
                    index = i;
                }
            }
            const uint32_t nearest = palette[index];
            // Where the nearest entry lies outside the colour's cell, the table may hold another
            // one, so the colour is skipped.
            if (!InCell((nearest >> 16) & 255, Cell(r)) || !InCell((nearest >> 8) & 255, Cell(g)) ||
                !InCell(nearest & 255, Cell(b)))
                continue;
            ++checked;
            ASSERT_EQ(inverse.table[v], index) << std::hex << v;
        }
        // Fails if the skipping above leaves too little to compare.
        EXPECT_GT(checked, 1000);
    }
}

TEST(ImgPal, PartCases) {
    uint32_t palette[256] = {0xFF000000, 0xFFFFFFFF};
    for (int i = 2; i < 256; ++i)
        palette[i] = 0x00123456;
    {
        Inverse inverse(palette);
        EXPECT_EQ(inverse.table[0x0000], 0);
        EXPECT_EQ(inverse.table[0xFFFF], 1);
        EXPECT_EQ(inverse.table[IMG_INVERSE_TRANSPARENT], 2);
    }
    // Equal colours: the lower index.
    palette[7] = palette[9] = 0xFF808080;
    {
        Inverse inverse(palette);
        EXPECT_EQ(inverse.table[(16 << 11) | (32 << 5) | 16], 7);
    }
    // One opaque entry takes every colour; the transparent byte is the first
    // entry of the lowest alpha.
    uint32_t red[256];
    // The alphas cycle through 0x10, 0x20 and 0x30, all below 128. That leaves entry 200 as the
    // one candidate, even for black, which the others match exactly.
    for (int i = 0; i < 256; ++i)
        red[i] = 0x10000000u * (i % 3 + 1);
    red[200] = 0xFFFF0000;
    Inverse inverse(red);
    for (uint32_t v = 0; v < 65536; v += 97)
        ASSERT_EQ(inverse.table[v], 200);
    EXPECT_EQ(inverse.table[IMG_INVERSE_TRANSPARENT], 0);
}

TEST(ImgPal, WithoutOpaqueEntriesEveryColourGetsTheNearest) {
    uint32_t palette[256];
    // 0x7F is 127, the highest alpha that does not count as opaque.
    for (int i = 0; i < 256; ++i)
        palette[i] = 0x7F000000u | (i < 128 ? 0x000000u : 0xFFFFFFu);
    Inverse inverse(palette);
    // Black's cell holds the black entries (the highest wins the cell's
    // search), white's the white ones.
    EXPECT_LT(inverse.table[0x0000], 128);
    EXPECT_GE(inverse.table[0xFFFF], 128);
    EXPECT_EQ(inverse.table[IMG_INVERSE_TRANSPARENT], 0);
}

TEST(ImgPal, HasAlpha) {
    uint32_t palette[256];
    for (uint32_t& entry : palette)
        entry = 0xFF102030;
    EXPECT_EQ(ImgPalHasAlpha(palette), 0);
    // One entry a step below full alpha is enough, and being the last it shows that the scan
    // covers the whole palette.
    palette[255] = 0xFE102030;
    EXPECT_EQ(ImgPalHasAlpha(palette), 1);
}

TEST(ImgPalDeathTest, FreeingNothing) {
    EXPECT_DEATH(ImgPalFreeInverse(nullptr), "inverse");
}

}  // namespace
