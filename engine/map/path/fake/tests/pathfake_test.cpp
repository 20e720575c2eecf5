// The stand-ins of the PathEngine bridge and the path tile map.
#include "engine/map/path/fake/pathfake.h"

#include <gtest/gtest.h>

TEST(PathFakeTest, TheBridgeHasNoMeshWithoutTheOutsideLibrary) {
    PathEngine* holder = PathEngineImport(4, "mesh");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(PathEngineHasMesh(holder), 0u);
    float z = 5;
    EXPECT_EQ(PathEngineQueryAltitude(holder, {0, 0}, &z), 0u);
    EXPECT_EQ(z, 0.0f);
    MapPos points[2];
    uint32_t count = 9;
    PathEngineMove(holder, {0, 0, 0, 0}, {10, 0}, 0, 2, &count, points);
    EXPECT_EQ(count, 0u);
    count = 9;
    PathEngineFindPath(holder, {0, 0, 0, 0}, {10, 0, 0, 0}, 0, 100, 2, &count, points);
    EXPECT_EQ(count, 0u);
    PathEngineDestroy(holder);
    PathEngineDestroy(nullptr);
}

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
