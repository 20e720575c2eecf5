// The ground-cover atlas packer: every texture inside the atlas, at a
// multiple of its size, none overlapping, the atlas no larger than needed.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "engine/map/zones/zonesint.h"
#include "tests/support/testlog.h"

namespace {

// The size a texture takes: its own, or 8 x 8 for one the atlas does not keep.
Coord2u Taken(Coord2u size) {
    // Odd classes are twice as wide as high, even ones square: class 7 gives 8 << 4 by 8 << 3, or
    // 128 x 64, and class 6 gives 64 x 64. Class 0 gives 8 x 8, which covers the sizes not kept.
    uint32_t c = ZoneAtlasClass(size);
    return {8u << ((c + 1) >> 1), 8u << (c >> 1)};
}

// Checks one packing by comparing each texture with those before it, so each pair is tested once.
// The sizes are those from Taken, not the ones requested, since the packer reserves only the
// former.
void ExpectPacked(const std::vector<Coord2u>& sizes, const std::vector<Coord2u>& offsets, Coord2u atlas,
                  const char* what) {
    uint64_t area = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Coord2u a = Taken(sizes[i]), p = offsets[i];
        area += (uint64_t)a.x * a.y;
        EXPECT_TRUE(p.x + a.x <= atlas.x && p.y + a.y <= atlas.y) << what << " texture " << i << " outside";
        EXPECT_TRUE(p.x % a.x == 0 && p.y % a.y == 0) << what << " texture " << i << " off its grid";
        for (size_t j = 0; j < i; ++j) {
            Coord2u b = Taken(sizes[j]), q = offsets[j];
            // Two rectangles are apart if one ends at or before the other's start on either axis;
            // touching edges are allowed.
            bool apart = p.x + a.x <= q.x || q.x + b.x <= p.x || p.y + a.y <= q.y || q.y + b.y <= p.y;
            EXPECT_TRUE(apart) << what << " textures " << j << " and " << i << " overlap";
        }
    }
    // Power-of-two sides, at most twice as wide as high, and not twice the
    // area the textures need.
    EXPECT_TRUE(std::has_single_bit(atlas.x) && std::has_single_bit(atlas.y)) << what;
    EXPECT_TRUE(atlas.y <= atlas.x && atlas.x <= 2 * atlas.y) << what;
    // An atlas of half this area would be too small or leave no room to spare, so the next smaller
    // power of two is ruled out.
    EXPECT_LT((uint64_t)atlas.x * atlas.y, 2 * area) << what;
}

TEST(ZonesAtlas, SizeClassesKeepOnlyFlatPowerOfTwoSizes) {
    struct Case {
        Coord2u size;
        uint32_t c;
    };
    // Class 0 is both the true class of 8 x 8 and the answer for sizes not kept: tall, four times
    // as wide as high, under 8, over 512 or not a power of two.
    const Case cases[] = {{{8, 8}, 0},     {{16, 8}, 1},  {{16, 16}, 2}, {{512, 256}, 11}, {{512, 512}, 12},
                          {{8, 16}, 0},    {{32, 8}, 0},  {{4, 4}, 0},   {{1024, 512}, 0}, {{12, 8}, 0},
                          {{0, 0}, 0},     {{64, 64}, 6}, {{128, 64}, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(ZoneAtlasClass(c.size), c.c) << c.size.x << "x" << c.size.y;
}

TEST(ZonesAtlas, TexturesLieInsideApartAndOnTheirGrid) {
    Coord2u atlas{1, 1};
    // With no textures the null arrays are accepted. The atlas starts at 1 x 1 so that the zeros
    // must come from the call.
    ZoneAtlasPack(0, nullptr, nullptr, &atlas);
    EXPECT_EQ(atlas.x, 0u);
    EXPECT_EQ(atlas.y, 0u);

    struct Fixed {
        const char* what;
        std::vector<Coord2u> sizes;
        Coord2u atlas;
    };
    // For example, five 512 x 512 textures need 1310720 texels: 1024 x 1024 holds only 1048576, so
    // the atlas doubles in width to 2048 x 1024.
    const Fixed fixed[] = {
        {"one 512 x 512", {{512, 512}}, {512, 512}},
        {"8 x 8 and 16 x 8", {{8, 8}, {16, 8}}, {16, 16}},
        {"three 512 x 512", std::vector<Coord2u>(3, {512, 512}), {1024, 1024}},
        {"five 512 x 512", std::vector<Coord2u>(5, {512, 512}), {2048, 1024}},
        {"64 x 16 taken as 8 x 8", {{64, 16}, {8, 8}}, {16, 8}},
        {"sixteen 512 x 512", std::vector<Coord2u>(16, {512, 512}), {2048, 2048}},
        {"odd sizes take 8 x 8", {{12, 8}, {8, 16}, {1024, 1024}}, {16, 16}},
        {"three 64 x 32", {{64, 32}, {64, 32}, {64, 32}}, {128, 64}},
    };
    for (const Fixed& f : fixed) {
        std::vector<Coord2u> offsets(f.sizes.size());
        ZoneAtlasPack((uint32_t)f.sizes.size(), f.sizes.data(), offsets.data(), &atlas);
        EXPECT_EQ(atlas.x, f.atlas.x) << f.what;
        EXPECT_EQ(atlas.y, f.atlas.y) << f.what;
        ExpectPacked(f.sizes, offsets, atlas, f.what);
    }

    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(74);
    for (int round = 0; round < 300; ++round) {
        std::vector<Coord2u> sizes(1 + rng() % 40);
        for (Coord2u& s : sizes) {
            uint32_t c = rng() % 13;
            s = {8u << ((c + 1) >> 1), 8u << (c >> 1)};
            // Swapping the sides changes only the odd classes; square sizes stay as they are and
            // keep their class.
            if (rng() % 10 == 0)
                s = {s.y, s.x};  // tall: taken as 8 x 8
        }
        std::vector<Coord2u> offsets(sizes.size());
        ZoneAtlasPack((uint32_t)sizes.size(), sizes.data(), offsets.data(), &atlas);
        uint64_t area = 0;
        for (Coord2u s : sizes)
            area += (uint64_t)Taken(s).x * Taken(s).y;
        // The limit equals sixteen 512 x 512 textures, and up to 40 are drawn here, so some rounds
        // exceed it.
        if (area > 2048u * 2048u)
            continue;  // the budget case below
        ExpectPacked(sizes, offsets, atlas, "random");
    }
}

TEST(ZonesAtlas, OverTheBudgetEveryTextureSitsAtTheOrigin) {
    LogCapture log;
    std::vector<Coord2u> sizes(17, {512, 512});
    // Sixteen 512 x 512 textures fill the 2048 x 2048 atlas exactly, so this single 8 x 8 one is
    // enough to go over.
    sizes[3] = {8, 8};
    // Starting at (5, 5) shows that the packer writes the origin itself and does not leave the
    // offsets untouched.
    std::vector<Coord2u> offsets(sizes.size(), {5, 5});
    Coord2u atlas{};
    ZoneAtlasPack((uint32_t)sizes.size(), sizes.data(), offsets.data(), &atlas);
    EXPECT_EQ(atlas.x, 2048u);
    EXPECT_EQ(atlas.y, 2048u);
    for (Coord2u o : offsets)
        EXPECT_TRUE(o.x == 0 && o.y == 0);
    // The message comes once per packing, not once per texture that fails to fit.
    EXPECT_EQ(LogCapture::Count("2:Maximum groundcover texture budget exceeded"), 1);
}

}  // namespace
