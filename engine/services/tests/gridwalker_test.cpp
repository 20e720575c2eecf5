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

// A grid and how close a segment may pass a cell and still count as merely
// grazing it.
struct Grid {
    MathRect rect;
    int nx, ny;
    double eps;
};
const Grid SMALL{GRID, NX, NY, 1e-3};

struct Box {
    double x0, y0, x1, y1;
};

Box CellBox(const Grid& g, int cx, int cy) {
    double w = (g.rect.x1 - g.rect.x0) / g.nx, h = (g.rect.y1 - g.rect.y0) / g.ny;
    return Box{g.rect.x0 + cx * w, g.rect.y1 - (cy + 1) * h, g.rect.x0 + (cx + 1) * w, g.rect.y1 - cy * h};
}

Box CellBox(int cx, int cy) {
    return CellBox(SMALL, cx, cy);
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
void CheckWalk(const Grid& g, const std::vector<Cell>& cells, Coord2f a, Coord2f b, Box allowed) {
    const double EPS = g.eps;
    std::set<Cell> seen;
    for (size_t i = 0; i < cells.size(); ++i) {
        auto [cx, cy] = cells[i];
        ASSERT_TRUE(cx >= 0 && cx < g.nx && cy >= 0 && cy < g.ny);
        ASSERT_TRUE(seen.insert(cells[i]).second) << "cell visited twice";
        ASSERT_GE(ClipLength(a.x, a.y, b.x, b.y, CellBox(g, cx, cy), EPS), 0.0) << cx << "," << cy << " missed";
        if (i) {
            int step = std::abs(cx - cells[i - 1].first) + std::abs(cy - cells[i - 1].second);
            ASSERT_EQ(step, 1) << "cells not adjacent";
        }
    }
    for (int cy = 0; cy < g.ny; ++cy) {
        for (int cx = 0; cx < g.nx; ++cx) {
            Box box = CellBox(g, cx, cy);
            bool inAllowed = box.x0 >= allowed.x0 - EPS && box.x1 <= allowed.x1 + EPS && box.y0 >= allowed.y0 - EPS &&
                             box.y1 <= allowed.y1 + EPS;
            if (inAllowed && ClipLength(a.x, a.y, b.x, b.y, box, -EPS) > EPS) {
                ASSERT_TRUE(seen.count({cx, cy})) << cx << "," << cy << " crossed but not visited";
            }
        }
    }
}

void CheckWalk(const std::vector<Cell>& cells, Coord2f a, Coord2f b, Box allowed) {
    CheckWalk(SMALL, cells, a, b, allowed);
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

Coord2f Centre(const Grid& g, int cx, int cy) {
    Box b = CellBox(g, cx, cy);
    return Coord2f{(float)((b.x0 + b.x1) / 2), (float)((b.y0 + b.y1) / 2)};
}

// A segment between cell centres passes exactly through cell corners
// whenever its run and rise in cells are both odd (after dividing by their
// common factor); random floats practically never do.
TEST(GridWalker, SegmentsThroughCellCornersWalkToTheEnd) {
    // The diagonal of an 8 x 8 grid crosses seven corners: two steps each.
    const Grid diag{{-500.0f, 300.0f, -500.0f + 8 * 192.0f, 300.0f + 8 * 192.0f}, 8, 8, 192e-4};
    GridWalker walker;
    GridWalkerInit(&walker, diag.rect, 8, 8);
    Coord2f a = Centre(diag, 0, 0), b = Centre(diag, 7, 7);
    std::vector<Cell> cells = Walk(&walker, GridWalkerStart(&walker, a, b));
    ASSERT_EQ(cells.size(), 15u);
    EXPECT_EQ(cells.back(), Cell(7, 7));
    CheckWalk(diag, cells, a, b, {diag.rect.x0, diag.rect.y0, diag.rect.x1, diag.rect.y1});

    const Grid grids[] = {
        {{-500.0f, 300.0f, -500.0f + 30 * 192.0f, 300.0f + 30 * 192.0f}, 30, 30, 192e-4},
        {{1000.5f, -2000.25f, 1000.5f + 30 * 96.0f, -2000.25f + 30 * 96.0f}, 30, 30, 96e-4},
        {{-7.0f, 3.0f, -7.0f + 30 * 13.0f, 3.0f + 30 * 11.0f}, 30, 30, 13e-4},
    };
    std::mt19937 rng(37);
    for (const Grid& g : grids) {
        GridWalkerInit(&walker, g.rect, (uint32_t)g.nx, (uint32_t)g.ny);
        Box whole{g.rect.x0, g.rect.y0, g.rect.x1, g.rect.y1};
        for (int i = 0; i < 7500; ++i) {
            int x0 = (int)(rng() % 30), y0 = (int)(rng() % 30), x1 = (int)(rng() % 30), y1 = (int)(rng() % 30);
            a = Centre(g, x0, y0);
            b = Centre(g, x1, y1);
            cells = Walk(&walker, GridWalkerStart(&walker, a, b));
            ASSERT_FALSE(cells.empty());
            ASSERT_EQ(cells.back(), Cell(x1, y1)) << x0 << "," << y0 << " -> " << x1 << "," << y1;
            CheckWalk(g, cells, a, b, whole);
            if (HasFatalFailure()) {
                ADD_FAILURE() << x0 << "," << y0 << " -> " << x1 << "," << y1;
                return;
            }
        }
    }
}

// From outside the grid, a segment between cell centres enters through a
// cell corner as often as not (the case of a ray along a terrain cell's
// diagonal): the entry point, rounded to floats, must not land past the
// first cell's edge and end the walk there.
TEST(GridWalker, SegmentsEnteringThroughCellCornersWalkToTheEnd) {
    const Grid grids[] = {
        {{4072.0f, -2072.0f, 4072.0f + 32 * 96.0f, -2072.0f + 32 * 96.0f}, 32, 32, 96e-4},
        {{-92928.0f, -90000.0f, -92928.0f + 32 * 96.0f, -90000.0f + 32 * 96.0f}, 32, 32, 96e-4},
        {{-7.0f, 3.0f, -7.0f + 30 * 13.0f, 3.0f + 30 * 11.0f}, 30, 30, 13e-4},
    };
    std::mt19937 rng(11);
    GridWalker walker;
    for (const Grid& g : grids) {
        GridWalkerInit(&walker, g.rect, (uint32_t)g.nx, (uint32_t)g.ny);
        Box whole{g.rect.x0, g.rect.y0, g.rect.x1, g.rect.y1};
        int walked = 0;
        for (int i = 0; i < 2000; ++i) {
            // Along the diagonals, from one to twenty cells outside.
            const int x1 = (int)(rng() % (uint32_t)g.nx), y1 = (int)(rng() % (uint32_t)g.ny);
            const int k = 1 + (int)(rng() % 20), sx = rng() % 2 ? 1 : -1, sy = rng() % 2 ? 1 : -1;
            const int n = std::min(sx > 0 ? x1 + 1 : g.nx - x1, sy > 0 ? y1 + 1 : g.ny - y1) + k - 1;
            const int x0 = x1 - sx * n, y0 = y1 - sy * n;
            const Coord2f a = Centre(g, x0, y0), b = Centre(g, x1, y1);
            std::vector<Cell> cells = Walk(&walker, GridWalkerStart(&walker, a, b));
            if (cells.empty())
                continue;  // it passes the grid by
            ++walked;
            ASSERT_EQ(cells.back(), Cell(x1, y1)) << x0 << "," << y0 << " -> " << x1 << "," << y1;
            CheckWalk(g, cells, a, b, whole);
            if (HasFatalFailure()) {
                ADD_FAILURE() << x0 << "," << y0 << " -> " << x1 << "," << y1;
                return;
            }
        }
        EXPECT_GT(walked, 500);
    }
}

// Along each of the grid's four edges, both ways (and a point on the top
// edge): the walk visits the cells beside the edge in order, on the top and
// right edges as on the others.
TEST(GridWalker, SegmentsAlongTheGridsEdgesWalkItsBoundaryCells) {
    struct Case {
        const char* name;
        Coord2f from, to;
        Cell first;
        int dx, dy, count;
    };
    const Case cases[] = {
        {"top, rightward", {16.5f, 50.0f}, {94.5f, 50.0f}, {0, 0}, 1, 0, NX},
        {"top, leftward", {94.5f, 50.0f}, {16.5f, 50.0f}, {NX - 1, 0}, -1, 0, NX},
        {"top, from off the grid", {0.0f, 50.0f}, {94.5f, 50.0f}, {0, 0}, 1, 0, NX},
        {"right, downward", {101.0f, 44.5f}, {101.0f, 0.5f}, {NX - 1, 0}, 0, 1, NY},
        {"right, upward", {101.0f, 0.5f}, {101.0f, 44.5f}, {NX - 1, NY - 1}, 0, -1, NY},
        {"bottom, rightward", {16.5f, -5.0f}, {94.5f, -5.0f}, {0, NY - 1}, 1, 0, NX},
        {"left, upward", {10.0f, 0.5f}, {10.0f, 44.5f}, {0, NY - 1}, 0, -1, NY},
        {"a point on the top edge", {16.5f, 50.0f}, {16.5f, 50.0f}, {0, 0}, 0, 0, 1},
    };
    GridWalker walker;
    GridWalkerInit(&walker, GRID, NX, NY);
    for (const Case& c : cases) {
        std::vector<Cell> expected;
        for (int i = 0; i < c.count; ++i)
            expected.push_back({c.first.first + i * c.dx, c.first.second + i * c.dy});
        EXPECT_EQ(Walk(&walker, GridWalkerStart(&walker, c.from, c.to)), expected) << c.name;
    }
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
