// The visibility map's debug picture over a small made-up ground: texels
// against colours worked out by hand from the darkening rule.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/mapvisdebug.h"

namespace {

// Samples 0..299 in both directions; tile (c / 2 + r / 2) % 3, except
// columns 50 and 51, which hold a tile the colour table lacks; the ground
// stands above the reference height (z 0) west of column 100.
bool Sample(void*, int32_t column, int32_t row, uint32_t* tile, float* z) {
    // False leaves tile and z unset; the tests expect 0x5555 at texels whose sample falls out
    // here.
    if (column < 0 || row < 0 || column >= 300 || row >= 300)
        return false;
    *tile = column / 2 == 25 ? 7u : (uint32_t)(column / 2 + row / 2) % 3;
    *z = column < 100 ? -50.0f : 20.0f;
    return true;
}

// Red, green and white in 5-6-5 bits, indexed by tile. The tests pass a count of 3, so tile 7 has
// no entry.
const uint16_t COLORS[3] = {0xF800, 0x07E0, 0xFFFF};

// Both planes start with every bit set, so a test hides just the cells it clears. Level 4 has 400
// >> 4 = 25 rows, one bit for 16 x 16 cells of level 0.
struct Planes {
    std::vector<uint32_t> level0 = std::vector<uint32_t>(400 * MapVisLevelWords(0), ~0u);
    std::vector<uint32_t> level4 = std::vector<uint32_t>(25 * MapVisLevelWords(4), ~0u);
    void Hide0(uint32_t x, uint32_t y) { level0[y * MapVisLevelWords(0) + x / 32] &= ~(1u << (x & 31)); }
    void Hide4(uint32_t x, uint32_t y) { level4[y * MapVisLevelWords(4) + x / 32] &= ~(1u << (x & 31)); }
};

// With integer division, red becomes (4r + g + 2b) / 16, green (r + g + b) / 4 and blue (2r + g +
// 4b) / 16.
TEST(MapVisDebug, HiddenColoursFollowTheRule) {
    // (r, g, b) = (31, 63, 31): (63 + 124 + 62) / 16, (63 + 31 + 31) / 4,
    // (63 + 62 + 124) / 16 = (15, 31, 15).
    EXPECT_EQ(MapVisDebugHide(0xFFFF), 0x7BEF);
    EXPECT_EQ(MapVisDebugHide(0x0000), 0x0000);
    // (31, 0, 0): (124 / 16, 31 / 4, 62 / 16) = (7, 7, 3).
    EXPECT_EQ(MapVisDebugHide(0xF800), 0x38E3);
    // (0, 63, 0) gives (3, 15, 3), which gives (33 / 16, 21 / 4, 33 / 16).
    EXPECT_EQ(MapVisDebugHide(0x07E0), 0x19E3);
    // Darkening twice is what a texel hidden at both levels gets, so the texel test below expects
    // this same value.
    EXPECT_EQ(MapVisDebugHide(0x19E3), 0x10A2);
}

TEST(MapVisDebug, TexelsShowTilesHeightsAndWhatIsHidden) {
    Planes planes;
    planes.Hide0(3, 5);
    // 20 / 16 = 1, so this cell also lies under the level 4 bit cleared next.
    planes.Hide0(20, 20);
    planes.Hide4(1, 1);  // cells 16..31 in both directions
    const MapVisDebugSource source = {Sample, nullptr, COLORS, 3};
    struct Case {
        const char* name;
        int32_t originX, originY;
        uint32_t i, j;
        uint16_t color;
    };
    // Texel (i, j) shows the sample at origin + 2 * (i, j), so its tile is (i + j) % 3 when the
    // origin is 0: (17, 18) gives 35 % 3 = 2, white. Texel 60 reads column 120, where z is 20, and
    // texel 200 reads column 400, past the ground.
    const Case cases[] = {
        {"tile 0, seen", 0, 0, 0, 0, 0xF800},
        {"tile 2, hidden at level 0", 0, 0, 3, 5, 0x7BEF},
        {"tile 1, hidden at both levels", 0, 0, 20, 20, 0x10A2},
        {"tile 2, hidden at level 4", 0, 0, 17, 18, 0x7BEF},
        {"below the reference height", 0, 0, 60, 10, 0x3391},
        {"off the ground", 0, 0, 200, 10, 0x5555},
        {"a tile without a colour", 0, 0, 25, 0, 0x5555},
        {"the last texel, off the ground", 0, 0, 255, 255, 0x5555},
        {"a window origin off the map", -64, -64, 0, 0, 0x5555},
        {"sample (0, 0) from that origin", -64, -64, 32, 32, 0xF800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapVisWindow window = {};
        window.originX = c.originX;
        window.originY = c.originY;
        // No case expects 0, so a texel left unwritten fails.
        std::vector<uint16_t> image(MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE, 0);
        MapVisDebugImage(source, window, 0.0f, planes.level0.data(), planes.level4.data(), image.data());
        EXPECT_EQ(image[c.j * MAP_VIS_DEBUG_SIDE + c.i], c.color);
    }
}

TEST(MapVisDebug, WithoutPlanesNothingIsDarkened) {
    const MapVisDebugSource source = {Sample, nullptr, COLORS, 3};
    const MapVisWindow window = {};
    std::vector<uint16_t> image(MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE, 0);
    MapVisDebugImage(source, window, 0.0f, nullptr, nullptr, image.data());
    // Texel (3, 5) has tile 2, white; darkened it would be 0x7BEF.
    EXPECT_EQ(image[5 * MAP_VIS_DEBUG_SIDE + 3], 0xFFFF);
}

}  // namespace
