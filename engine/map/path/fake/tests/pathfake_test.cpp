#include "engine/map/path/fake/pathfake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const uint32_t GUID[4] = {1, 2, 3, 4};

class PathFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        PathFakeReset();
        path = PathCreate(GUID, 0, nullptr);
    }
    void TearDown() override {
        PathDestroy(path);
        PathFakeReset();
    }
    PathMaps* path = nullptr;
};

TEST_F(PathFakeTest, PlanesOfPropLayers) {
    EXPECT_EQ(PathGetMapCount(path), 1u);
    const uint32_t plane = PathFakeAddPlane(12, 3);
    EXPECT_EQ(plane, 1u);
    EXPECT_EQ(PathGetPlane(path, 12, 3), 1u);
    EXPECT_EQ(PathGetPlane(path, 12, 4), 0u);
    uint32_t prop = 0, layer = 0;
    PathGetProp(path, plane, &prop, &layer);
    EXPECT_EQ(prop, 12u);
    EXPECT_EQ(layer, 3u);
    PathDisablePlane(path, plane);
    EXPECT_EQ(PathGetPlaneFlags(path, plane), PATH_PLANE_DISABLED);
    PathEnablePlane(path, plane);
    EXPECT_EQ(PathGetPlaneFlags(path, plane), 0u);
    EXPECT_EQ(PathIsPositionValid(path, {0, 0, 1, 0}), 1u);
    EXPECT_EQ(PathIsPositionValid(path, {0, 0, 2, 0}), 0u);
}

TEST_F(PathFakeTest, AreaPlacesWithinFiftyUnitsButClearsOnlyInside) {
    PathFakeSetArea({0, 0, 1000, 1000});
    const MathRect rect = {0, 0, 1000, 1000};
    EXPECT_EQ(PathIsPositionValid(path, {1050, 500, 0, 0}), 1u);
    EXPECT_EQ(PathIsPositionValid(path, {1051, 500, 0, 0}), 0u);
    EXPECT_EQ(PathIsPositionClear(path, rect, {1001, 500, 0, 0}), 0u);
    EXPECT_EQ(PathIsPositionClear(path, rect, {1000, 500, 0, 0}), 1u);
    MapPos points[2];
    uint32_t count = 0;
    // The walk stops a unit short of the area's edge.
    PathMoveDir(path, {900, 500, 0, 0}, {1, 0}, 300, 0, 2, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 999, 1e-3);
}

TEST_F(PathFakeTest, SearchGoesAroundWallsOnlyWhenRouting) {
    PathFakeAddWall(500, 100, 500, 900);
    MapPos points[9];
    uint32_t count = 7;
    PathSearch(path, {300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 9, &count, points);
    EXPECT_EQ(count, 0u);
    PathFakeSetRouting(1);
    PathSearch(path, {300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 9, &count, points);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(points[2].x, 700.0f);
    // Too long for the limit: nothing.
    PathSearch(path, {300, 500, 0, 0}, {700, 500, 0, 0}, 500, 9, &count, points);
    EXPECT_EQ(count, 0u);
    // At most the maximum count.
    PathSearch(path, {300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 2, &count, points);
    EXPECT_EQ(count, 2u);
}

TEST_F(PathFakeTest, ObstacleTime) {
    PathFakeAddObstacle(100, 0, 10);
    const MathRect bounds = {-1000, -1000, 1000, 1000};
    Coord2f centre;
    float radius;
    EXPECT_FLOAT_EQ(PathQueryObstacle(path, bounds, {0, 0, 0, 0}, {1, 0}, 5, bounds, &centre, &radius), 85.0f);
    // Overlapping and moving towards it: 0; moving away: none.
    EXPECT_EQ(PathQueryObstacle(path, bounds, {92, 0, 0, 0}, {1, 0}, 5, bounds, &centre, &radius), 0.0f);
    EXPECT_EQ(PathQueryObstacle(path, bounds, {92, 0, 0, 0}, {-1, 0}, 5, bounds, &centre, &radius), HUGE_VALF);
    EXPECT_EQ(centre.x, HUGE_VALF);
    EXPECT_EQ(radius, 0.0f);
}

TEST_F(PathFakeTest, TheBridgeHasNoMeshWithoutTheOutsideLibrary) {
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
    PathEngineDestroy(holder);
    PathEngineDestroy(nullptr);
}

TEST_F(PathFakeTest, OutOfSyncMarkAndBloat) {
    EXPECT_EQ(PathIsInSync(path), 1u);
    PathFakeSetOutOfSync(1);
    PathMaps* stale = PathImport(GUID, 0, nullptr, nullptr);
    EXPECT_EQ(PathIsInSync(stale), 0u);
    PathDestroy(stale);
    TArray<uint8_t> out;
    EXPECT_EQ(PathBloat(3, nullptr, 0, 3, "abc", nullptr, nullptr, nullptr, nullptr, nullptr, &out), 1u);
    EXPECT_EQ(out.Count(), 3u);
}

using PathFakeDeathTest = PathFakeTest;

TEST_F(PathFakeDeathTest, UnknownPlanesAreFatalInThePathCode) {
    uint32_t prop, layer;
    EXPECT_DEATH(PathGetProp(path, 1, &prop, &layer), "map < path.staticData->map.Count\\(\\)");
    EXPECT_DEATH(PathDisablePlane(path, 3), "index < m_count");
    EXPECT_DEATH(PathDestroy(nullptr), "path");
}

}  // namespace
