#include "engine/map/terrain/fake/trnfake.h"

#include <gtest/gtest.h>

namespace {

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
        Terrain* t = TrnFakeAttach(TrnCreate(c.rect, 0), false);
        const Coord2u dims = TrnGetDims(t);
        EXPECT_EQ(dims.x, c.w);
        EXPECT_EQ(dims.y, c.h);
        const MathRect r = TrnGetRect(t);
        EXPECT_EQ(r.x0, c.rect.x0);
        EXPECT_EQ(r.y1, c.rect.y1);
        EXPECT_EQ(r.x1, c.rect.x0 + 96.0f * (float)c.w);
        EXPECT_EQ(r.y0, c.rect.y1 - 96.0f * (float)c.h);
        TrnDestroy(t);
    }
}

TEST_F(TrnFakeTest, AltitudeIsTheGroundOrTheFloorInsideTheRectangle) {
    TrnFakeSetHeight(25.0f);
    Terrain* plain = TrnFakeAttach(TrnCreate({0, 0, 3072, 3072}, 0), false);
    Terrain* floored = TrnFakeAttach(TrnCreate({0, 0, 3072, 3072}, TRN_FLAG_FLOOR), false);
    float z = 1;
    Coord3f normal = {};
    EXPECT_EQ(TrnQueryAltitude(plain, {100, 100, 0}, &z, &normal), 1u);
    EXPECT_EQ(z, 25.0f);
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(TrnQueryAltitude(floored, {100, 100, 0}, &z, nullptr), 1u);
    EXPECT_EQ(z, 0.0f);
    // A circle that only touches the rectangle still finds ground; one
    // beyond it does not (radius below 1 taken as 1).
    EXPECT_EQ(TrnQueryAltitude(plain, {-1, 100, 0}, &z, nullptr), 1u);
    EXPECT_EQ(TrnQueryAltitude(plain, {-1.5f, 100, 0.25f}, &z, nullptr), 0u);
    EXPECT_EQ(z, 0.0f);
    float distance = 100;
    EXPECT_EQ(TrnQueryRay(plain, {10, 10, -5}, {0, 0, 1}, &distance), 1u);
    EXPECT_EQ(distance, 30.0f);
    float fraction = 2;
    EXPECT_EQ(TrnQuerySegment(floored, {10, 10, -10}, {10, 10, 10}, &fraction), 1u);
    EXPECT_EQ(fraction, 0.5f);
    TrnDestroy(plain);
    TrnDestroy(floored);
}

TEST_F(TrnFakeTest, PointToSampleRoundsAndStopsHalfASampleOut) {
    Terrain* t = TrnFakeAttach(TrnCreate({0, 0, 3072, 3072}, 0), false);
    Coord2u s = {99, 99};
    EXPECT_TRUE(TrnPointToSample(t, {-48, 3072 + 48}, &s));
    EXPECT_EQ(s.x, 0u);
    EXPECT_EQ(s.y, 0u);
    EXPECT_TRUE(TrnPointToSample(t, {3072 + 47, 0}, &s));
    EXPECT_EQ(s.x, 32u);
    EXPECT_EQ(s.y, 32u);
    EXPECT_FALSE(TrnPointToSample(t, {-48.5f, 0}, &s));
    EXPECT_FALSE(TrnPointToSample(t, {0, -48}, &s));
    EXPECT_FALSE(TrnPointToSample(t, {__builtin_nanf(""), 0}, &s));
    TrnDestroy(t);
}

TEST_F(TrnFakeTest, PreferencesAndScales) {
    TrnSetLodScale(nullptr, 0.01f);
    EXPECT_FLOAT_EQ(TrnFakeLodScale(), 0.1f);
    TrnSetDetailLevel(0);
    EXPECT_EQ(TrnFakeDetailLevel(), 1u);
    const uint32_t quality = TrnPrefGet(2);
    TrnPrefSet(2, 4);
    Terrain* t = TrnFakeAttach(TrnCreate({0, 0, 3072, 3072}, 0), false);
    EXPECT_EQ(TrnFakeGet(t).appliedQuality, 4u);
    TrnPrefSet(7, 99);
    TrnPrefSet(2, quality);
    EXPECT_EQ(TrnEnableUpdates(t, 0) & TRN_STATE_PAUSED, TRN_STATE_PAUSED);
    EXPECT_EQ(TrnEnableUpdates(t, 1) & TRN_STATE_PAUSED, 0u);
    TrnDestroy(t);
}

using TrnFakeDeathTest = TrnFakeTest;

TEST_F(TrnFakeDeathTest, ProgramErrorsAreFatal) {
    // The terrain refuses these rectangles; the stand-in keeps the refusal.
    EXPECT_FALSE(TrnFakeAttach(TrnCreate({10, 0, 0, 10}, 0), false));
    EXPECT_FALSE(TrnFakeAttach(TrnCreate({0, 0, 393312, 96}, 0), false));
    Terrain* t = TrnFakeAttach(TrnCreate({0, 0, 3072, 3072}, 0), false);
    float z;
    EXPECT_DEATH(TrnQueryAltitude(t, {0, 0, -1}, &z, nullptr), "circle.radius >= 0");
    EXPECT_DEATH(TrnSetBudget(t, 3), "budget < MAP_TERRAIN_BUDGETS");
    EXPECT_DEATH(TrnPrefSet(1, 4), "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    EXPECT_DEATH(TrnPrefGet(3), "Invalid pref");
    Coord2f size;
    EXPECT_DEATH(TrnGetElementSize(&size, 2), "No valid case for switch variable 'element'");
    TrnDestroy(t);
}

}  // namespace
