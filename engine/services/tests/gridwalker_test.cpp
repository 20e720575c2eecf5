#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/services/partition.h"

namespace {

using Cell = std::pair<int, int>;

// Non-square cells: 7 columns of 13, 5 rows of 11.
const MathRect GRID{10.0f, -5.0f, 10.0f + 7 * 13.0f, -5.0f + 5 * 11.0f};
constexpr int NX = 7, NY = 5;

struct Box {
    double x0, y0, x1, y1;
};

Box CellBox(int cx, int cy) {
    double w = (GRID.x1 - GRID.x0) / NX, h = (GRID.y1 - GRID.y0) / NY;
    return Box{GRID.x0 + cx * w, GRID.y1 - (cy + 1) * h, GRID.x0 + (cx + 1) * w, GRID.y1 - cy * h};
}

// Liang-Barsky: the length of the part of segment a -> b inside the box,
// grown by `margin` on every side (negative: shrunk); -1 when none.
double ClipLength(double ax, double ay, double bx, double by, Box box, double margin) {
    box = Box{box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
    double dx = bx - ax, dy = by - ay, t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - box.x0, box.x1 - ax, ay - box.y0, box.y1 - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return -1.0;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1 ? (t1 - t0) * std::hypot(dx, dy) : -1.0;
}

std::vector<Cell> Walk(GridWalker* walker, bool started) {
    std::vector<Cell> cells;
    if (!started)
        return cells;
    cells.push_back({walker->m_cx, walker->m_cy});
    while (GridWalkerStep(walker) && cells.size() < 100)
        cells.push_back({walker->m_cx, walker->m_cy});
    return cells;
}

// The walk must visit, in order along the segment, every cell the segment
// clearly crosses, and no cell it clearly misses; cells it only grazes
// (within `EPS`) may go either way.
void CheckWalk(const std::vector<Cell>& cells, Coord2f a, Coord2f b, Box allowed) {
    constexpr double EPS = 1e-3;
    std::set<Cell> seen;
    for (size_t i = 0; i < cells.size(); ++i) {
        auto [cx, cy] = cells[i];
        ASSERT_TRUE(cx >= 0 && cx < NX && cy >= 0 && cy < NY);
        ASSERT_TRUE(seen.insert(cells[i]).second) << "cell visited twice";
        ASSERT_GE(ClipLength(a.x, a.y, b.x, b.y, CellBox(cx, cy), EPS), 0.0) << cx << "," << cy << " missed";
        if (i) {
            int step = std::abs(cx - cells[i - 1].first) + std::abs(cy - cells[i - 1].second);
            ASSERT_EQ(step, 1) << "cells not adjacent";
        }
    }
    for (int cy = 0; cy < NY; ++cy) {
        for (int cx = 0; cx < NX; ++cx) {
            Box box = CellBox(cx, cy);
            bool inAllowed = box.x0 >= allowed.x0 - EPS && box.x1 <= allowed.x1 + EPS && box.y0 >= allowed.y0 - EPS &&
                             box.y1 <= allowed.y1 + EPS;
            if (inAllowed && ClipLength(a.x, a.y, b.x, b.y, box, -EPS) > EPS) {
                ASSERT_TRUE(seen.count({cx, cy})) << cx << "," << cy << " crossed but not visited";
            }
        }
    }
}

TEST(GridWalker, SegmentsVisitTheCellsABruteForceWalkFinds) {
    GridWalker walker;
    GridWalkerInit(&walker, GRID, NX, NY);
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> x(GRID.x0 - 30, GRID.x1 + 30), y(GRID.y0 - 30, GRID.y1 + 30);
    Box whole{GRID.x0, GRID.y0, GRID.x1, GRID.y1};
    int walked = 0;
    for (int i = 0; i < 5000; ++i) {
        Coord2f a{x(rng), y(rng)}, b{x(rng), y(rng)};
        if (i % 5 == 0)
            b.y = a.y;  // axis-parallel walks
        if (i % 7 == 0)
            b.x = a.x;
        bool started = GridWalkerStart(&walker, a, b);
        double inside = ClipLength(a.x, a.y, b.x, b.y, whole, -1e-3);
        if (inside > 1e-3) {
            ASSERT_TRUE(started) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
        }
        if (ClipLength(a.x, a.y, b.x, b.y, whole, 1e-3) < 0) {
            ASSERT_FALSE(started);
        }
        std::vector<Cell> cells = Walk(&walker, started);
        walked += !cells.empty();
        CheckWalk(cells, a, b, whole);
        if (HasFatalFailure()) {
            ADD_FAILURE() << a.x << "," << a.y << " -> " << b.x << "," << b.y;
            return;
        }
    }
    EXPECT_GT(walked, 2000);
}

TEST(GridWalker, RaysStayInTheRestrictionRectangle) {
    GridWalker walker;
    GridWalkerInit(&walker, GRID, NX, NY);
    std::mt19937 rng(4);
    for (int i = 0; i < 3000; ++i) {
        // A restriction of whole cells, given by a rectangle inside them.
        int cx0 = (int)(rng() % NX), cy0 = (int)(rng() % NY);
        int cx1 = cx0 + 1 + (int)(rng() % (NX - cx0)), cy1 = cy0 + 1 + (int)(rng() % (NY - cy0));
        Box lo = CellBox(cx0, cy1 - 1), hi = CellBox(cx1 - 1, cy0);
        MathRect rect{(float)lo.x0 + 0.5f, (float)lo.y0 + 0.5f, (float)hi.x1 - 0.5f, (float)hi.y1 - 0.5f};
        Box allowed{lo.x0, lo.y0, hi.x1, hi.y1};
        std::uniform_real_distribution<float> px((float)allowed.x0, (float)allowed.x1),
            py((float)allowed.y0, (float)allowed.y1), angle(0.0f, 6.2831853f);
        Coord2f p{px(rng), py(rng)};
        float a = angle(rng);
        Coord2f dir{std::cos(a), std::sin(a)};
        ASSERT_TRUE(GridWalkerStartInRect(&walker, p, dir, rect));
        std::vector<Cell> cells = Walk(&walker, true);
        for (auto [cx, cy] : cells)
            ASSERT_TRUE(cx >= cx0 && cx < cx1 && cy >= cy0 && cy < cy1);
        Coord2f far{p.x + dir.x * 1000.0f, p.y + dir.y * 1000.0f};
        // Up to where the ray leaves the restriction.
        Box clip = allowed;
        double len = ClipLength(p.x, p.y, far.x, far.y, clip, 0.0);
        Coord2f end{p.x + dir.x * (float)len, p.y + dir.y * (float)len};
        CheckWalk(cells, p, end, allowed);
        if (HasFatalFailure())
            return;
    }
}

TEST(GridWalker, StartsAndEnds) {
    GridWalker walker;
    GridWalkerInit(&walker, GRID, NX, NY);
    // From outside, pointing away: fails at once.
    EXPECT_FALSE(GridWalkerStart(&walker, {0.0f, 0.0f}, {-50.0f, 0.0f}));
    // From outside, stopping short of the grid.
    EXPECT_FALSE(GridWalkerStart(&walker, {0.0f, 0.0f}, {5.0f, 0.0f}));
    // A point walk: its cell, then nothing.
    ASSERT_TRUE(GridWalkerStart(&walker, {24.0f, 49.0f}, {24.0f, 49.0f}));
    EXPECT_EQ(walker.m_cx, 1);
    EXPECT_EQ(walker.m_cy, 0);
    EXPECT_FALSE(GridWalkerStep(&walker));
    // Entering from the left along a row visits the whole row in order.
    ASSERT_TRUE(GridWalkerStart(&walker, {0.0f, 1.0f}, {200.0f, 1.0f}));
    std::vector<Cell> cells = Walk(&walker, true);
    std::vector<Cell> row;
    for (int cx = 0; cx < NX; ++cx)
        row.push_back({cx, 4});
    EXPECT_EQ(cells, row);
    // Downward along a column, and the cell rectangle follows.
    ASSERT_TRUE(GridWalkerStart(&walker, {30.0f, 60.0f}, {30.0f, -100.0f}));
    MathRect r = GridWalkerCellRect(&walker);
    EXPECT_FLOAT_EQ(r.x0, 23.0f);
    EXPECT_FLOAT_EQ(r.x1, 36.0f);
    EXPECT_FLOAT_EQ(r.y0, 39.0f);
    EXPECT_FLOAT_EQ(r.y1, 50.0f);
    EXPECT_EQ(Walk(&walker, true).size(), (size_t)NY);
    // A restriction that misses the grid finds nothing.
    EXPECT_FALSE(GridWalkerStartInRect(&walker, {20.0f, 0.0f}, {1.0f, 0.0f}, {500, 500, 600, 600}));
    EXPECT_FALSE(GridWalkerStartInRect(&walker, {0.0f, 0.0f}, {0.0f, 0.0f}, GRID));
    // A segment walk after a restricted one is not restricted.
    ASSERT_TRUE(GridWalkerStartInRect(&walker, {24.0f, 49.0f}, {1.0f, 0.0f}, {24, 40, 30, 45}));
    EXPECT_EQ(Walk(&walker, true).size(), 1u);
    ASSERT_TRUE(GridWalkerStart(&walker, {0.0f, 1.0f}, {200.0f, 1.0f}));
    EXPECT_EQ(Walk(&walker, true), row);
}

}  // namespace
