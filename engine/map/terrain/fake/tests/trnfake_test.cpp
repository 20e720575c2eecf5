#include "engine/map/terrain/fake/trnfake.h"

#include <gtest/gtest.h>

#include "engine/map/terrain/trn.h"

namespace {

// Binding the reference only takes the table's address, so it holds whichever file's globals are
// initialised first.
const MapTerrainServices& F = *TrnFakeServices();

class TrnFakeTest : public ::testing::Test {
protected:
    void SetUp() override { TrnFakeReset(); }
    void TearDown() override { TrnFakeReset(); }
};

TEST_F(TrnFakeTest, SizeIsWholeChunksOfSamplesFromTheTopLeftCorner) {
    struct Case {
        MathRect rect;
        uint32_t w, h;
    } cases[] = {
        {{0, 0, 6144, 3072}, 64, 32},
        {{0, 0, 0, 0}, 64, 64},             // empty: 64 samples
        {{0, 0, 47, 48}, 64, 64},           // 47 and 48 (half a sample, to even) round to 0 (64)
        {{0, 0, 47, 49}, 64, 32},           // 49 rounds to 1 (32)
        {{-100, -100, 3100, 3300}, 64, 64}, // 33.3 -> 64, 35.4 -> 64
        {{0, 0, 393216, 96}, 4096, 32},
    };
    for (const Case& c : cases) {
        TerrainInstance* t = F.create(c.rect, 0);
        const Coord2u dims = TrnGetDims(t);
        EXPECT_EQ(dims.x, c.w);
        EXPECT_EQ(dims.y, c.h);
        const MathRect r = TrnGetRect(t);
        // The top-left corner (x0, y1) stays as asked, while the other two sides move out to whole
        // chunks. {-100, -100, 3100, 3300} becomes 64 by 64 samples, so x1 is -100 + 6144 = 6044
        // and y0 is 3300 - 6144 = -2844.
        EXPECT_EQ(r.x0, c.rect.x0);
        EXPECT_EQ(r.y1, c.rect.y1);
        EXPECT_EQ(r.x1, c.rect.x0 + 96.0f * (float)c.w);
        EXPECT_EQ(r.y0, c.rect.y1 - 96.0f * (float)c.h);
        F.destroy(t);
    }
}

TEST_F(TrnFakeTest, AltitudeIsTheGroundOrTheFloorInsideTheRectangle) {
    TrnFakeSetHeight(25.0f);
    TerrainInstance* plain = F.create({0, 0, 3072, 3072}, 0);
    TerrainInstance* floored = F.create({0, 0, 3072, 3072}, TRN_LOAD_FLOOR);
    float z = 1;
    Coord3f normal = {};
    EXPECT_EQ(F.queryAltitude(plain, {100, 100, 0}, &z, &normal), 1u);
    EXPECT_EQ(z, 25.0f);
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(F.queryAltitude(floored, {100, 100, 0}, &z, nullptr), 1u);
    EXPECT_EQ(z, 0.0f);
    // A circle that only touches the rectangle still finds ground; one
    // beyond it does not (radius below 1 taken as 1).
    EXPECT_EQ(F.queryAltitude(plain, {-1, 100, 0}, &z, nullptr), 1u);
    EXPECT_EQ(F.queryAltitude(plain, {-1.5f, 100, 0.25f}, &z, nullptr), 0u);
    EXPECT_EQ(z, 0.0f);
    // The distance goes in as the limit and comes back as the hit: from z = -5 down to the ground
    // at 25 is 30, within the 100 allowed.
    float distance = 100;
    EXPECT_EQ(F.queryRay(plain, {10, 10, -5}, {0, 0, 1}, &distance), 1u);
    EXPECT_EQ(distance, 30.0f);
    float fraction = 2;
    // The segment spans 20 in z. The ground at 25 would be met at 35 / 20 = 1.75, past its end, so
    // the floor at 10 / 20 = 0.5 is the answer.
    EXPECT_EQ(F.querySegment(floored, {10, 10, -10}, {10, 10, 10}, &fraction), 1u);
    EXPECT_EQ(fraction, 0.5f);
    F.destroy(plain);
    F.destroy(floored);
}

TEST_F(TrnFakeTest, PointToSampleRoundsAndStopsHalfASampleOut) {
    TerrainInstance* t = F.create({0, 0, 3072, 3072}, 0);
    Coord2u s = {99, 99};
    // Rows count down from y1, so y = 3072 + 48 is row -0.5, which is still accepted and gives 0.
    EXPECT_TRUE(TerrainPointToSample(t, {-48, 3072 + 48}, &s));
    EXPECT_EQ(s.x, 0u);
    EXPECT_EQ(s.y, 0u);
    EXPECT_TRUE(TerrainPointToSample(t, {3072 + 47, 0}, &s));
    EXPECT_EQ(s.x, 32u);
    EXPECT_EQ(s.y, 32u);
    EXPECT_FALSE(TerrainPointToSample(t, {-48.5f, 0}, &s));
    // Row (3072 + 48) / 96 = 32.5 is refused: half a sample out is allowed on the near side but
    // not on the far one.
    EXPECT_FALSE(TerrainPointToSample(t, {0, -48}, &s));
    EXPECT_FALSE(TerrainPointToSample(t, {__builtin_nanf(""), 0}, &s));
    F.destroy(t);
}

TEST_F(TrnFakeTest, PreferencesAndScales) {
    F.setLodScale(nullptr, 0.01f);
    EXPECT_FLOAT_EQ(TrnFakeLodScale(), 0.1f);
    F.setDetailLevel(0);
    EXPECT_EQ(TrnFakeDetailLevel(), 1u);
    const uint32_t quality = TerrainPrefGet(2);
    TerrainPrefSet(2, 4);
    TerrainInstance* t = F.create({0, 0, 3072, 3072}, 0);
    EXPECT_EQ(TrnFakeGet(t).appliedQuality, 4u);
    // Setting index 7 must pass without a fatal error, unlike reading index 3 in the death test.
    TerrainPrefSet(7, 99);
    // Put back here, or later tests would make their terrains with quality 4.
    TerrainPrefSet(2, quality);
    EXPECT_EQ(F.enableUpdates(t, 0) & TRN_STATE_PAUSED, TRN_STATE_PAUSED);
    EXPECT_EQ(F.enableUpdates(t, 1) & TRN_STATE_PAUSED, 0u);
    F.destroy(t);
}

// Linking the stand-in made it the map's terrain; a test that installed
// another table (or the terrain's own) installs it again.
TEST_F(TrnFakeTest, LinkingInstallsTheStandIn) {
    EXPECT_EQ(&MapTerrain(), TrnFakeServices());
    MapSetTerrainServices(nullptr);
    EXPECT_EQ(&MapTerrain(), MapTerrainOwnServices());
    // Without this, later users of MapTerrain() in the process would get the terrain's own table.
    TrnFakeInstall();
    EXPECT_EQ(&MapTerrain(), TrnFakeServices());
}

using TrnFakeDeathTest = TrnFakeTest;

TEST_F(TrnFakeDeathTest, ProgramErrorsAreFatal) {
    // The terrain refuses these rectangles; the stand-in keeps the refusal.
    EXPECT_FALSE(F.create({10, 0, 0, 10}, 0));
    // 393312 / 96 is 4097 samples, one more than the widest rectangle accepted above.
    EXPECT_FALSE(F.create({0, 0, 393312, 96}, 0));
    TerrainInstance* t = F.create({0, 0, 3072, 3072}, 0);
    float z;
    // EXPECT_DEATH runs its statement in a child process, so the terrain is still usable here
    // afterwards.
    EXPECT_DEATH(F.queryAltitude(t, {0, 0, -1}, &z, nullptr), "circle.radius >= 0");
    EXPECT_DEATH(F.setBudget(t, 3), "budget < MAP_TERRAIN_BUDGETS");
    EXPECT_DEATH(TerrainPrefSet(1, 4), "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    EXPECT_DEATH(TerrainPrefGet(3), "Invalid pref");
    Coord2f size;
    EXPECT_DEATH(TerrainGetElementSize(&size, 2), "No valid case for switch variable 'element'");
    F.destroy(t);
}

}  // namespace
