// The stand-in of the path tile map.
#include "engine/map/path/fake/pathfake.h"

#include <gtest/gtest.h>

// Checks that the tile map answers empty after a reset and then exactly as set; the dims start at
// 7 so that values left untouched would show.
TEST(PathFakeTest, TileMapIsWhatATestSets) {
    PathFakeReset();
    Coord2u dims = {7, 7};
    TArray<uint8_t> tiles;
    PathGetTileMap(nullptr, &dims, &tiles);
    EXPECT_EQ(dims.x, 0u);
    EXPECT_EQ(tiles.Count(), 0u);
    PathFakeSetTileMap({3, 1}, {1, 0, 1});
    PathGetTileMap(nullptr, &dims, &tiles);
    EXPECT_EQ(dims.x, 3u);
    EXPECT_EQ(dims.y, 1u);
    ASSERT_EQ(tiles.Count(), 3u);
    EXPECT_EQ(tiles.Ptr()[1], 0u);
    PathFakeReset();
}
