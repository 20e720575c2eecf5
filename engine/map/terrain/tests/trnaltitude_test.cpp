#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"

namespace {

// A terrain whose sample (c, r) lies at world (96 c, 6144 - 96 r), heights
// from f(world x, world y).
template <class F>
TerrainInstance* Terrain(F f, uint32_t flags = 0) {
    TerrainInstance* t = TrnCreate({0, 0, 96 * 64, 96 * 64}, flags);
    for (uint32_t r = 0; r <= 64; ++r)
        for (uint32_t c = 0; c <= 64; ++c)
            t->mapMgr.heights.At(c, r) = f(96.0f * c, 6144.0f - 96.0f * r);
    return t;
}

TEST(TrnQueryAltitude, FlatGroundIsItsOwnHeightFacingUp) {
    TerrainInstance* t = Terrain([](float, float) { return -40.0f; });
    for (float radius : {0.0f, 1.0f, 30.0f, 200.0f}) {
        float altitude = 1;
        Coord3f normal = {};
        ASSERT_EQ(TrnQueryAltitude(t, {1000.5f, 2000.25f, radius}, &altitude, &normal), 1u);
        EXPECT_EQ(altitude, -40.0f);
        EXPECT_NEAR(normal.x, 0.0f, 1e-6);
        EXPECT_NEAR(normal.y, 0.0f, 1e-6);
        EXPECT_NEAR(normal.z, -1.0f, 1e-2);
    }
    // Both outs null still say whether the surface was touched.
    EXPECT_EQ(TrnQueryAltitude(t, {1000, 1000, 5}, nullptr, nullptr), 1u);
    TrnDestroy(t);
}

// Over a plane z = z0 + gx x + gy y the highest point of a disk is
// z(centre) - R |g|, whatever the triangles.
TEST(TrnQueryAltitude, PlanesAgainstTheirClosedForm) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> slope(-1.5f, 1.5f), spot(500.0f, 5600.0f), radius(1.0f, 150.0f);
    for (int i = 0; i < 200; ++i) {
        float gx = slope(rng), gy = slope(rng);
        TerrainInstance* t = Terrain([&](float x, float y) { return 100.0f + gx * x + gy * y; });
        float x = spot(rng), y = spot(rng), r = radius(rng);
        float altitude;
        Coord3f normal;
        ASSERT_EQ(TrnQueryAltitude(t, {x, y, r}, &altitude, &normal), 1u);
        float expected = 100.0f + gx * x + gy * y - r * std::sqrt(gx * gx + gy * gy);
        EXPECT_NEAR(altitude, expected, 2e-3f * (1.0f + std::fabs(expected))) << i;
        // The upward normal of z = ... + gx x + gy y is (gx, gy, -1) normalised.
        float len = std::sqrt(gx * gx + gy * gy + 1.0f);
        EXPECT_NEAR(normal.x, gx / len, 1e-2f);
        EXPECT_NEAR(normal.y, gy / len, 1e-2f);
        EXPECT_NEAR(normal.z, -1.0f / len, 1e-2f);
        TrnDestroy(t);
    }
}

TEST(TrnQueryAltitude, APeakInsideTheDiskIsItsTop) {
    TerrainInstance* t = Terrain([](float x, float y) { return x == 960.0f && y == 6144.0f - 960.0f ? -500.0f : 0.0f; });
    float altitude;
    EXPECT_EQ(TrnQueryAltitude(t, {960.0f, 6144.0f - 960.0f, 0.0f}, &altitude, nullptr), 1u);
    EXPECT_EQ(altitude, -500.0f);
    // One unit off the peak, the disk of radius 1 still just touches it...
    EXPECT_EQ(TrnQueryAltitude(t, {960.5f, 6144.0f - 960.0f, 1.0f}, &altitude, nullptr), 1u);
    EXPECT_EQ(altitude, -500.0f);
    // ...and from 10 units off the slope gives the rim point nearest to it.
    EXPECT_EQ(TrnQueryAltitude(t, {970.0f, 6144.0f - 960.0f, 1.0f}, &altitude, nullptr), 1u);
    EXPECT_NEAR(altitude, -500.0f * (1.0f - 9.0f / 96.0f), 0.05f);
    TrnDestroy(t);
}

TEST(TrnQueryAltitude, OutsideTheMapAndBelowTheFloor) {
    TerrainInstance* t = Terrain([](float, float) { return 250.0f; });
    float altitude = 7;
    Coord3f normal = {1, 1, 1};
    EXPECT_EQ(TrnQueryAltitude(t, {-500, 3000, 10}, &altitude, &normal), 0u);
    EXPECT_EQ(altitude, 0.0f);
    // A disk that is not a number touches nothing.
    EXPECT_EQ(TrnQueryAltitude(t, {NAN, 3000, 10}, &altitude, nullptr), 0u);
    EXPECT_EQ(TrnQueryAltitude(t, {3000, 3000, INFINITY}, &altitude, nullptr), 0u);
    TrnDestroy(t);

    TerrainInstance* floor = Terrain([](float, float) { return 250.0f; }, TRN_LOAD_FLOOR);
    EXPECT_EQ(TrnQueryAltitude(floor, {3000, 3000, 10}, &altitude, &normal), 1u);
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    // With the floor even a disk off the map stands on it.
    EXPECT_EQ(TrnQueryAltitude(floor, {-500, 3000, 10}, &altitude, &normal), 0u);
    TrnDestroy(floor);
    TerrainInstance* high = Terrain([](float, float) { return -250.0f; }, TRN_LOAD_FLOOR);
    EXPECT_EQ(TrnQueryAltitude(high, {3000, 3000, 10}, &altitude, nullptr), 1u);
    EXPECT_EQ(altitude, -250.0f);
    TrnDestroy(high);
}

TEST(TrnQueryAltitude, DiskRectangles) {
    TerrainInstance* t = Terrain([](float, float) { return 0.0f; });
    TrnGridRect samples, chunks;
    ASSERT_TRUE(TrnDiskRects(t, {3072.0f + 48.0f, 6144.0f - 100.0f, 50.0f}, &samples, &chunks));
    EXPECT_EQ(samples.x0, 31u);
    EXPECT_EQ(samples.x1, 34u);
    EXPECT_EQ(samples.y0, 0u);
    EXPECT_EQ(samples.y1, 2u);
    EXPECT_EQ(chunks.x0, 0u);
    EXPECT_EQ(chunks.x1, 2u);
    EXPECT_EQ(chunks.y1, 1u);
    EXPECT_FALSE(TrnDiskRects(t, {-60.0f, 100.0f, 50.0f}, &samples, &chunks));
    EXPECT_DEATH(TrnDiskRects(t, {0, 0, 0}, &samples, &chunks), "circle.radius");
    EXPECT_DEATH(TrnQueryAltitude(t, {0, 0, -1}, nullptr, nullptr), "circle.radius >= 0");
    TrnDestroy(t);
}

}  // namespace
