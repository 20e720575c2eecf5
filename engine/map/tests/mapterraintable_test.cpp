// The map's terrain table as the program has it: the terrain's own calls
// under the map's names, on an empty terrain (every height -100).
#include "engine/map/mapterrain.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/terrain/trn.h"

namespace {

class MapTerrainTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapSetTerrainServices(nullptr);
        m_terrain = MapTerrain().create({0, 0, 3072, 3072}, 0);
        ASSERT_TRUE(m_terrain);
    }
    void TearDown() override {
        MapTerrain().destroy(m_terrain);
        TrnFakeInstall();
    }
    TerrainInstance* m_terrain = nullptr;
};

TEST_F(MapTerrainTableTest, WithoutAnotherTableTheMapReachesTheTerrainItself) {
    EXPECT_EQ(&MapTerrain(), MapTerrainOwnServices());
    float z = 0;
    Coord3f normal = {};
    EXPECT_EQ(TerrainQueryAltitude(m_terrain, {1536, 1536, 10}, &z, &normal), 1u);
    EXPECT_EQ(z, -100.0f);
    EXPECT_NEAR(normal.z, -1.0f, 0.01f);
    // Down onto the ground from 100 above it; the fraction is written on a
    // hit only.
    float fraction = 7;
    EXPECT_EQ(TerrainQuerySegment(m_terrain, {1536, 1536, -200}, {1536, 1536, 0}, &fraction), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    fraction = 7;
    EXPECT_EQ(TerrainQuerySegment(m_terrain, {1536, 1536, -300}, {1536, 1536, -200}, &fraction), 0u);
    EXPECT_EQ(fraction, 7.0f);
    float distance = 1000;
    EXPECT_EQ(TerrainQueryRay(m_terrain, {1536, 1536, -150}, {0, 0, 1}, &distance), 1u);
    EXPECT_FLOAT_EQ(distance, 50.0f);
    // The line's points follow what the caller holds already.
    std::vector<Coord3f> points = {{1, 2, 3}};
    EXPECT_EQ(TerrainQueryLine(m_terrain, {100, 1536, 0}, {2000, 1536, 0}, &points), 1u);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points[0].z, 3.0f);
    EXPECT_EQ(points[1].x, 100.0f);
    EXPECT_EQ(points.back().x, 2000.0f);
}

TEST_F(MapTerrainTableTest, SettingsAndSamplesReachTheTerrain) {
    EXPECT_EQ(TerrainEnableUpdates(m_terrain, 0) & TRN_UPDATE_PAUSED, TRN_UPDATE_PAUSED);
    EXPECT_EQ(m_terrain->update.flags & TRN_UPDATE_PAUSED, TRN_UPDATE_PAUSED);
    EXPECT_EQ(TerrainEnableUpdates(m_terrain, 1) & TRN_UPDATE_PAUSED, 0u);
    const uint32_t debug = m_terrain->borderDebug;
    TerrainToggleDebug(m_terrain);
    EXPECT_EQ(m_terrain->borderDebug, debug ^ 1);
    TerrainToggleDebug(m_terrain);
    EXPECT_EQ(m_terrain->borderDebug, debug);
    TrnRect rect = {};
    TerrainGetVertexRect(&rect, m_terrain);
    EXPECT_EQ(rect.x1, 33);
    EXPECT_EQ(rect.y1, 33);
    // Every sample of an empty terrain holds tile 0; a sample on the far
    // edge of the grid (where a point half a cell out rounds to) holds none.
    uint32_t count = 0;
    const uint32_t* flags = TerrainGetTextureFlags(m_terrain, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(TerrainGetTileFlags(m_terrain, {0, 0}), flags[0]);
    EXPECT_EQ(TerrainGetTileFlags(m_terrain, {31, 5}), flags[0]);
    Coord2u edge = {};
    ASSERT_TRUE(TerrainPointToSample(m_terrain, {3072 + 47, 0}, &edge));
    EXPECT_EQ(edge.x, 32u);
    EXPECT_EQ(TerrainGetTileFlags(m_terrain, edge), 0u);
}

}  // namespace
