// The tiled grid cursor beside the grid's plain row-major bytes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/tiledgrid.h"

namespace {

TEST(TiledGrid, RunsMatchTheGridRowsAndWrapPastTheLastTile) {
    // A 70 x 40 grid in 3 x 2 tiles; byte (x, y) holds (x * 7 + y * 13) & 255.
    const uint32_t width = 70, height = 40, across = 3, down = 2;
    std::vector<std::vector<uint8_t>> tiles(across * down, std::vector<uint8_t>(32 * 32, 0));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            tiles[x / 32 + (y / 32) * across][(y % 32) * 32 + x % 32] = (uint8_t)(x * 7 + y * 13);
    }
    std::vector<const uint8_t*> pointers;
    for (const auto& t : tiles)
        pointers.push_back(t.data());
    TiledGridCursor cursor = {pointers.data(), across, across * down, width};
    struct Case {
        uint32_t x, y, run;
    };
    const Case cases[] = {{0, 0, 32}, {5, 3, 27}, {31, 10, 1}, {64, 39, 6}, {69, 0, 1}, {40, 33, 24}};
    for (const Case& c : cases) {
        TiledGridSeek(&cursor, c.x, c.y);
        ASSERT_EQ((uint32_t)(cursor.end - cursor.at), c.run) << c.x << " " << c.y;
        for (uint32_t i = 0; i < c.run; ++i)
            EXPECT_EQ(cursor.at[i], (uint8_t)((c.x + i) * 7 + c.y * 13)) << c.x << " " << c.y << " " << i;
    }
    // Past the last tile: back to (0, 0).
    for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 64}, {96, 0}, {1000, 1000}}) {
        TiledGridSeek(&cursor, x, y);
        EXPECT_EQ(cursor.at, pointers[0]) << x << " " << y;
        EXPECT_EQ(cursor.end - cursor.at, 32);
    }
}

}  // namespace
