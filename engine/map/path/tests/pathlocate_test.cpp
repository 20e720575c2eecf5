// Point location against shapely's answers on the writer's rooms.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "engine/map/path/tests/pathfixture.h"

namespace {

// Checks point location on imported path chunks against precomputed answers, then against cases
// worked out by hand. The fixture imports the rooms chunk into path before each of its tests, and
// the first test replaces it with each room set in turn. Exact search, buffered search and goal
// placement are compared with one another, and the exact search also with a plain scan over the
// map's trapezoids. The last test needs no chunk: it builds a single trapezoid and calls the two
// geometric helpers directly.
class PathLocate : public testing::Test {
protected:
    void SetUp() override {
        path.reset(PathImportCase("rooms.bin"));
        ASSERT_TRUE(path);
    }
    PathStatePtr path;
};

// Half the sum of the two level sides times the height: a top of 10, a bottom of 30 and a height
// of 10 give 200.
float TrapezoidArea(const PathTrapezoid& t) {
    return 0.5f * ((t.topRightX - t.topLeftX) + (t.bottomRightX - t.bottomLeftX)) * (t.yTop - t.yBottom);
}

TEST_F(PathLocate, AgreesWithShapely) {
    for (const std::string set : PATH_ROOM_SETS) {
        SCOPED_TRACE(set);
        path.reset(PathImportCase(set + ".bin"));
        ASSERT_TRUE(path);
        const std::vector<uint8_t> text = PathCase(set + ".txt");
        std::istringstream lines(std::string((const char*)text.data(), text.size()));
        std::string line;
        uint32_t points = 0, inside = 0;
        while (std::getline(lines, line)) {
            char kind;
            uint32_t m;
            double x, y, value;
            // Three fields are the least a line may have: an 'A' line carries only its map and an
            // area, which lands in x. An 'L' line fills all five, with the expected answer in
            // value.
            ASSERT_EQ(std::sscanf(line.c_str(), "%c %u %lf %lf %lf", &kind, &m, &x, &y, &value) >= 3, true);
            if (kind != 'A' && kind != 'L')
                continue;
            const PathMap& map = path->staticData->map[m];
            if (kind == 'A') {
                // The trapezoids tile the polygon: their areas sum to its area.
                double sum = 0;
                for (uint32_t i = 0; i < map.trapezoidCount; i++)
                    sum += TrapezoidArea(map.trapezoids[i]);
                // The tolerance is relative because the corners are floats: an area of 1000000 may
                // be off by 10.
                EXPECT_NEAR(sum, x, x * 1e-5) << m;
                continue;
            }
            const PathPoint p = PathAt((float)x, (float)y, m);
            const bool expect = value != 0;
            PathTrapezoid* t = FindTrapezoid(path.get(), p);
            EXPECT_EQ(t != nullptr, expect) << line;
            // Exactly one trapezoid holds an inside point, none an outside one.
            uint32_t holders = 0;
            for (uint32_t i = 0; i < map.trapezoidCount; i++)
                holders += PathPointInTrapezoid(p, &map.trapezoids[i]);
            EXPECT_EQ(holders, expect ? 1u : 0u) << line;
            if (t) {
                EXPECT_TRUE(PathPointInTrapezoid(p, t)) << line;
            }
            if (expect) {
                // The buffer may only help points that the exact search misses. For a point
                // inside, both searches must name the same trapezoid, not a close neighbour.
                EXPECT_EQ(FindBufferTrapezoid(path.get(), p), t) << line;
            }
            points++;
            inside += expect;
        }
        // Without these floors an empty or unmatched text file would run no checks and still pass.
        EXPECT_GT(points, 1000u);
        EXPECT_GT(inside, 200u);
    }
}

// Map 2 is the quad (20000, 0) (21000, 3) (21003, 1000) (20002, 997).
TEST_F(PathLocate, BufferAndGoal) {
    struct Case {
        float x, y;
        bool exact, buffered;
        float gx, gy;  // where PathLocateGoal puts it
    };
    // The sides slant, so the expected goals are interpolated: the bottom edge rises from 0 to 3
    // over 1000 units and is at 1.5 for x 20500. The top edge is at about 998.5 there, and the
    // left side is at about 20001 for y 500.
    const Case cases[] = {
        {20500, 500, true, true, 20500, 500},
        {20500, -30, false, true, 20500, 1.5f},    // below the slanted bottom edge
        {20500, -60, false, false, 20500, -60},    // beyond the buffer
        {20500, 1028, false, true, 20500, 998.5f}, // above the top side
        {19970, 500, false, true, 20001, 500},     // left of the left side
    };
    for (const Case& c : cases) {
        const PathPoint p = PathAt(c.x, c.y, 2);
        EXPECT_EQ(FindTrapezoid(path.get(), p) != nullptr, c.exact) << c.x << "," << c.y;
        PathTrapezoid* b = FindBufferTrapezoid(path.get(), p);
        EXPECT_EQ(b != nullptr, c.buffered) << c.x << "," << c.y;
        PathPoint out;
        PathTrapezoid* g = PathLocateGoal(path.get(), p, &out);
        // Where the buffered search finds nothing, the goal search also answers null, and out
        // keeps the given position and map with a null trapezoid.
        EXPECT_EQ(g, b) << c.x << "," << c.y;
        EXPECT_EQ(out.trapezoid, g);
        EXPECT_EQ(out.map, 2u);
        EXPECT_NEAR(out.x, c.gx, 1.0f) << c.x << "," << c.y;
        EXPECT_NEAR(out.y, c.gy, 1.0f) << c.x << "," << c.y;
        if (g) {
            // The distance is squared, so a moved goal may lie at most 0.1 units off its
            // trapezoid.
            EXPECT_LE(PathTrapezoidDistanceSq(out, g), 0.01f);
        }
    }
    // A map index beyond the count finds nothing.
    EXPECT_FALSE(FindTrapezoid(path.get(), PathAt(20500, 500, 4)));
    // The chunk has four maps, so 4 is the first index past the end and 99 lies far beyond it.
    EXPECT_FALSE(FindBufferTrapezoid(path.get(), PathAt(20500, 500, 99)));
    // Positions from the network may be NaN or infinite: no comparison
    // steers them, so the walk would answer the first trapezoid it meets.
    const float nan = std::nanf(""), inf = HUGE_VALF;
    const PathPoint odd[] = {PathAt(nan, 500, 2),  PathAt(20500, nan, 2), PathAt(nan, nan, 0),
                             PathAt(inf, 500, 2),  PathAt(-inf, 500, 0),  PathAt(20500, inf, 2),
                             PathAt(inf, -inf, 1)};
    for (const PathPoint& p : odd) {
        EXPECT_FALSE(FindTrapezoid(path.get(), p)) << p.x << "," << p.y;
        EXPECT_FALSE(FindBufferTrapezoid(path.get(), p)) << p.x << "," << p.y;
        PathPoint out;
        EXPECT_FALSE(PathLocateGoal(path.get(), p, &out)) << p.x << "," << p.y;
        EXPECT_EQ(PathIsPositionOnMap(path.get(), p), 0u) << p.x << "," << p.y;
    }
}

// At y 5, halfway up, the left side is at x -5 and the right side at x 15, which puts the second
// case exactly on the slanted edge.
TEST(PathLocateTrapezoid, InsideAndDistance) {
    PathTrapezoid t = {};
    t.topLeftX = 0;
    t.topRightX = 10;
    t.yTop = 10;
    t.bottomLeftX = -10;
    t.bottomRightX = 20;
    t.yBottom = 0;
    struct Case {
        float x, y;
        bool inside;
        float distSq;
    };
    const Case cases[] = {
        {5, 5, true, 0},     {-5, 5, true, 0},    // on the slanted left side: inside
        {5, 10, false, 0},   {5, 0, false, 0},    // on the top or bottom: outside
        {5, 13, false, 9},   {5, -4, false, 16},  {25, 0, false, 25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathPointInTrapezoid(PathAt(c.x, c.y), &t), c.inside) << c.x << "," << c.y;
        // The constant part carries the cases with distance 0, where a purely relative tolerance
        // would demand an exact match. For 9 the allowance is 0.091.
        EXPECT_NEAR(PathTrapezoidDistanceSq(PathAt(c.x, c.y), &t), c.distSq, c.distSq * 0.01f + 1e-3f);
    }
}

}  // namespace
