#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/map/sight/sightint.h"
#include "engine/map/sight/tests/sightfixture.h"

namespace {

// edges.bin (sightcases.py): boxes 100 wide, z -200..0 unless said:
// x 1000..1100 and y 1000..1100 (flag 8), y 2000..2100 (flag 4), y 3000..3100
// (8 | 1, key 77), y 3200..3300 (8 | 2, key 78); one model of two solids at
// x 300..350 and 700..750, y 450..550; a turned box x 2460..2540, y 2300..2700,
// z -50..0; x 1950..2040 and y 500..600; x 500..600 and y 1950..2040; a
// mirrored box x 2800..2900, y 3500..3600.
struct EdgeCase {
    const char* what;
    Coord3f a, b;
    uint32_t mask;
    float thickness;
    uint32_t state77, state78;
    bool hit;
    float fraction;
};

const EdgeCase EDGE_CASES[] = {
    {"mask 0 tests flag 8", {900, 1050, -100}, {1200, 1050, -100}, 0, 0, 0, 0, true, 1.0f / 3},
    {"mask 4 skips a flag 8 solid", {900, 1050, -100}, {1200, 1050, -100}, 4, 0, 0, 0, false, 1},
    {"mask 0 skips a flag 4 solid", {900, 2050, -100}, {1200, 2050, -100}, 0, 0, 0, 0, false, 1},
    {"mask 4 tests flag 4", {900, 2050, -100}, {1200, 2050, -100}, 4, 0, 0, 0, true, 1.0f / 3},
    {"mask 12 tests both", {900, 2050, -100}, {1200, 2050, -100}, 12, 0, 0, 0, true, 1.0f / 3},
    {"ending inside", {900, 1050, -100}, {1050, 1050, -100}, 0, 0, 0, 0, true, 100.0f / 150},
    {"passing above", {900, 1050, -300}, {1200, 1050, -300}, 0, 0, 0, 0, false, 1},
    {"starting inside, thin", {1050, 1050, -100}, {1200, 1050, -100}, 0, 0, 0, 0, false, 1},
    {"starting inside, thick", {1050, 1050, -100}, {1200, 1050, -100}, 0, 5, 0, 0, true, 0},
    {"a point inside", {1050, 1050, -100}, {1050, 1050, -100}, 0, 0, 0, 0, false, 1},
    {"state-1 solid without a state", {900, 3050, -100}, {1200, 3050, -100}, 0, 0, 0, 0, false, 1},
    {"state-1 solid in state 1", {900, 3050, -100}, {1200, 3050, -100}, 0, 0, 1, 0, true, 1.0f / 3},
    {"state-1 solid in state 2", {900, 3050, -100}, {1200, 3050, -100}, 0, 0, 2, 0, false, 1},
    {"state-2 solid in state 2", {900, 3250, -100}, {1200, 3250, -100}, 0, 0, 0, 2, true, 1.0f / 3},
    {"state-2 solid in state 1", {900, 3250, -100}, {1200, 3250, -100}, 0, 0, 0, 1, false, 1},
    {"two solids, the nearer counts", {0, 500, -100}, {1000, 500, -100}, 0, 0, 0, 0, true, 0.3f},
    {"two solids, the other way", {1000, 500, -100}, {0, 500, -100}, 0, 0, 0, 0, true, 0.25f},
    {"turned and scaled, across", {2300, 2650, -25}, {2700, 2650, -25}, 0, 0, 0, 0, true, 0.4f},
    {"turned and scaled, beside", {2300, 2750, -25}, {2700, 2750, -25}, 0, 0, 0, 0, false, 1},
    {"turned and scaled, along", {2500, 2000, -25}, {2500, 3000, -25}, 0, 0, 0, 0, true, 0.3f},
    {"mirrored, across", {2700, 3550, -100}, {3000, 3550, -100}, 0, 0, 0, 0, true, 1.0f / 3},
    {"mirrored, the other way", {3000, 3550, -100}, {2700, 3550, -100}, 0, 0, 0, 0, true, 1.0f / 3},
    {"mirrored, beside", {2700, 3650, -100}, {3000, 3650, -100}, 0, 0, 0, 0, false, 1},
    {"passing beside, thin", {900, 1110, -100}, {1200, 1110, -100}, 0, 0, 0, 0, false, 1},
    {"passing beside, thick", {900, 1110, -100}, {1200, 1110, -100}, 0, 20, 0, 0, true, 80.0f / 300},
    // The tree holds these beyond a split the line stays 12 units from.
    {"beside the root's split, thin", {2060, 0, -100}, {2060, 1000, -100}, 0, 0, 0, 0, false, 1},
    {"beside the root's split, thick", {2060, 0, -100}, {2060, 1000, -100}, 0, 30, 0, 0, true, 0.47f},
    {"beside a child's split, thick", {0, 2060, -100}, {1000, 2060, -100}, 0, 30, 0, 0, true, 0.47f},
    // Enters the grown y range only after leaving the grown x range.
    {"passing a grown corner", {1110, 1200, -100}, {1200, 1110, -100}, 0, 20, 0, 0, false, 1},
};

TEST(SightQuery, EdgeCases) {
    SightPtr sight = SightImportCase("edges.bin");
    ASSERT_TRUE(sight);
    for (const EdgeCase& c : EDGE_CASES) {
        SCOPED_TRACE(c.what);
        SightSetPlacementState(sight.get(), 77, c.state77);
        SightSetPlacementState(sight.get(), 78, c.state78);
        float fraction = -5;
        EXPECT_EQ(SightQueryLine(sight.get(), c.a, c.b, c.mask, &fraction, c.thickness) != 0, c.hit);
        EXPECT_NEAR(fraction, c.fraction, 1e-5);
    }
}

TEST(SightQuery, StatesGoByKeyAndUnknownKeysChangeNothing) {
    SightPtr sight = SightImportCase("edges.bin");
    ASSERT_TRUE(sight);
    const uint32_t count = SightGetPlacementCount(sight.get());
    SightSetPlacementState(sight.get(), 12345, 1);
    SightSetPlacementState(sight.get(), SIGHT_NO_KEY, 1);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(SightGetPlacementState(sight.get(), i), 0u);
    SightSetPlacementState(sight.get(), 78, 2);
    uint32_t set = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (SightGetPlacementState(sight.get(), i)) {
            EXPECT_EQ(sight->data->m_placements[i].key, 78u);
            ++set;
        }
    }
    EXPECT_EQ(set, 1u);
}

TEST(SightQuery, WithoutATreeNothingBlocksAndTheFractionStays) {
    SightPtr sight(SightCreate(SIGHT_TEST_RECT, SIGHT_TEST_RECT));
    float fraction = 0.5f;
    EXPECT_EQ(SightQueryLine(sight.get(), {0, 0, 0}, {100, 100, 0}, 0, &fraction, 3), 0u);
    EXPECT_EQ(fraction, 0.5f);
    SightSetPlacementState(sight.get(), 1, 1);
}

TEST(SightQuery, PlacementsAreTestedAgainAfterTheCounterWraps) {
    SightPtr sight = SightImportCase("edges.bin");
    ASSERT_TRUE(sight);
    sight->queryCounter = 0xFFFFFFFF;
    for (uint32_t& stamp : sight->stamps)
        stamp = 0;
    float fraction = 1;
    EXPECT_TRUE(SightQueryLine(sight.get(), {900, 1050, -100}, {1200, 1050, -100}, 0, &fraction, 0));
    EXPECT_NEAR(fraction, 1.0f / 3, 1e-5);
    EXPECT_TRUE(SightQueryLine(sight.get(), {900, 1050, -100}, {1200, 1050, -100}, 0, &fraction, 0));
}

// A placement whose transform is not a number, or a query point that is
// none, puts the segment nowhere: no solid can be entered, and a thick line
// must not count as starting inside every solid it reaches.
TEST(SightQuery, NotANumberBlocksNothing) {
    SightPtr sight = SightImportCase("edges.bin");
    ASSERT_TRUE(sight);
    const float nan = std::nanf("");
    const struct {
        const char* what;
        Coord3f a, b;
    } cases[] = {
        {"start", {nan, 1050, -100}, {1200, 1050, -100}},
        {"end", {900, 1050, -100}, {1200, nan, -100}},
        {"both", {nan, nan, nan}, {nan, nan, nan}},
    };
    for (const auto& c : cases) {
        for (float thickness : {0.0f, 5.0f}) {
            SCOPED_TRACE(testing::Message() << c.what << " thickness " << thickness);
            float fraction = -5;
            EXPECT_EQ(SightQueryLine(sight.get(), c.a, c.b, 12, &fraction, thickness), 0u);
            EXPECT_EQ(fraction, 1.0f);
        }
    }
    // Every placement's transform broken: a line passing above the boxes
    // stays clear, thin or thick, and so does one that crosses them.
    for (StPlacement& p : sight->data->m_placements)
        p.m[5] = nan;
    for (float thickness : {0.0f, 5.0f, 50.0f}) {
        for (const Coord3f& from : {Coord3f{900, 1050, -300}, Coord3f{900, 1050, -100}}) {
            SCOPED_TRACE(testing::Message() << "broken transforms, thickness " << thickness << " z " << from.z);
            float fraction = -5;
            EXPECT_EQ(SightQueryLine(sight.get(), from, {1200, 1050, from.z}, 12, &fraction, thickness), 0u);
            EXPECT_EQ(fraction, 1.0f);
        }
    }
}

// The random scenes against the brute-force oracle (every placement, solids
// from scipy's HalfspaceIntersection, double precision). Answers the oracle
// marks as grazing (within 0.002 of changing) are not compared; the
// fraction of a hit must agree within 0.002 of the segment.
TEST(SightQuery, RandomScenesAgreeWithTheBruteForceOracle) {
    for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const std::string name = "random" + std::to_string(seed);
        SightPtr sight = SightImportCase(name + ".bin");
        ASSERT_TRUE(sight);
        SightExpectOracleAnswers(sight.get(), SightCaseFolder() + "/" + name + ".txt");
    }
}

}  // namespace
