// The trapezoidal decomposition: structure after single insertions, and on
// random segment sets the invariants that make it a point location (links
// both ways, every point located in the trapezoid that holds it, and the
// trapezoids tiling a box exactly).
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/tests/pathbuildfixture.h"

using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;
namespace PB = IPath::IBuild;

namespace {

struct BuilderDeleter {
    void operator()(PathBuilder* b) const { PathBuilderDestroy(b); }
};
using BuilderPtr = std::unique_ptr<PathBuilder, BuilderDeleter>;

BuilderPtr Build(const std::vector<PathBuildSegment>& segs) {
    BuilderPtr b(PathBuilderCreate(0));
    PathBuildDecompose(b.get(), (uint32_t)segs.size(), segs.data(), nullptr, nullptr);
    return b;
}

std::vector<Trapezoid*> Live(const PathBuilder* b) {
    std::vector<Trapezoid*> out;
    for (Trapezoid* t = b->head; t; t = t->next)
        out.push_back(t);
    return out;
}

void CountNodes(const QueryNodeContainer* n, std::set<const QueryNodeContainer*>* seen, int counts[3]) {
    if (!n || !seen->insert(n).second)
        return;
    ++counts[n->type];
    if (n->type != PB::SINK_NODE) {
        CountNodes(n->first, seen, counts);
        CountNodes(n->second, seen, counts);
    }
}

double XAt(const PathBuildSegment* s, double y, double none) {
    if (!s)
        return none;
    if (s->startY == s->endY)
        return none < 0 ? std::min(s->startX, s->endX) : std::max(s->startX, s->endX);
    return s->startX + (y - s->startY) / s->vectorY * s->vectorX;
}

// Area of the part of t inside the box [-B, B]^2.
double ClippedArea(const Trapezoid* t, double B) {
    const double y0 = std::max(t->bottom.y, -B), y1 = std::min(t->top.y, B);
    if (y1 <= y0)
        return 0;
    auto width = [&](double y) {
        const double l = std::clamp(XAt(t->left, y, -1e300), -B, B);
        const double r = std::clamp(XAt(t->right, y, 1e300), -B, B);
        return std::max(0.0, r - l);
    };
    std::vector<double> ys = {y0, y1};
    for (const PathBuildSegment* s : {t->left, t->right})
        if (s && s->vectorY != 0)
            for (double x : {-B, B}) {
                const double y = s->startY + (x - s->startX) / s->vectorX * s->vectorY;
                if (s->vectorX != 0 && y > y0 && y < y1)
                    ys.push_back(y);
            }
    std::sort(ys.begin(), ys.end());
    double area = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i)
        area += (ys[i + 1] - ys[i]) * (width(ys[i]) + width(ys[i + 1])) / 2;
    return area;
}

// Distance of p outside t (0 inside or on the border).
double Outside(const Trapezoid* t, double x, double y) {
    double d = std::max({0.0, y - t->top.y, t->bottom.y - y});
    for (int side = 0; side < 2; ++side) {
        const PathBuildSegment* s = side ? t->right : t->left;
        if (!s)
            continue;
        const double len = std::hypot(s->vectorX, s->vectorY);
        const double v = ((y - s->startY) * s->vectorX - (x - s->startX) * s->vectorY) / len;
        d = std::max(d, side ? v : -v);  // right of the left side is positive
    }
    return d;
}

void CheckStructure(const PathBuilder* b) {
    const auto live = Live(b);
    EXPECT_EQ(live.size(), b->trapezoidCount);
    for (const Trapezoid* t : live) {
        EXPECT_TRUE(t->live);
        // Crossings computed from two pairs may differ in the last bits.
        EXPECT_GE(t->top.y, t->bottom.y - 1e-9);
        ASSERT_TRUE(t->sink && t->sink->live && t->sink->type == PB::SINK_NODE && t->sink->trapezoid == t);
        for (int i = 0; i < 2; ++i) {
            if (const Trapezoid* n = t->above[i]) {
                EXPECT_TRUE(n->live);
                EXPECT_TRUE(n->below[0] == t || n->below[1] == t) << t->id << " above " << n->id;
            }
            if (const Trapezoid* n = t->below[i]) {
                EXPECT_TRUE(n->live);
                EXPECT_TRUE(n->above[0] == t || n->above[1] == t) << t->id << " below " << n->id;
            }
        }
        EXPECT_FALSE(!t->above[0] && t->above[1]);
        EXPECT_FALSE(!t->below[0] && t->below[1]);
    }
    std::set<const QueryNodeContainer*> seen;
    int counts[3] = {};
    CountNodes(b->root, &seen, counts);
    EXPECT_EQ((size_t)counts[PB::SINK_NODE], live.size());
    EXPECT_EQ(seen.size(), b->nodeCount);
}

void CheckTiling(const PathBuilder* b, std::mt19937& rng, double B, int points) {
    const auto live = Live(b);
    double area = 0;
    for (const Trapezoid* t : live)
        area += ClippedArea(t, B);
    EXPECT_NEAR(area, 4 * B * B, 1e-9 * 4 * B * B);
    std::uniform_real_distribution<double> u(-B, B);
    for (int i = 0; i < points; ++i) {
        const double x = u(rng), y = u(rng);
        const Trapezoid* t = PathBuildLocate(b, x, y);
        ASSERT_TRUE(t);
        EXPECT_LT(Outside(t, x, y), 1e-7) << x << "," << y;
        int inside = 0;
        for (const Trapezoid* o : live)
            inside += Outside(o, x, y) == 0 && x > -1e300;
        EXPECT_LE(inside, 2) << x << "," << y;  // two only on a shared border
    }
}

}  // namespace

TEST(PathDecompose, SingleSegment) {
    auto b = Build({Seg(0, 10, 5, 0)});
    CheckStructure(b.get());
    EXPECT_EQ(b->trapezoidCount, 4u);
    std::set<const QueryNodeContainer*> seen;
    int counts[3] = {};
    CountNodes(b->root, &seen, counts);
    EXPECT_EQ(counts[PB::Y_NODE], 2);
    EXPECT_EQ(counts[PB::X_NODE], 1);
    EXPECT_EQ(b->vertices.size(), 2u);
    const Trapezoid* left = PathBuildLocate(b.get(), 0, 5);
    const Trapezoid* right = PathBuildLocate(b.get(), 5, 5);
    EXPECT_NE(left, right);
    EXPECT_EQ(left->right, right->left);
    EXPECT_FALSE(left->left);
    EXPECT_FALSE(right->right);
    EXPECT_EQ(PathBuildLocate(b.get(), 0, 11)->bottom.y, 10);
    EXPECT_EQ(PathBuildLocate(b.get(), 0, -1)->top.y, 0);
}

TEST(PathDecompose, Table) {
    struct Case {
        const char* name;
        std::vector<PathBuildSegment> segs;
        uint32_t vertices;
        uint32_t trapezoids;
    };
    const Case cases[] = {
        {"start at an existing vertex", {Seg(0, 10, 5, 0), Seg(0, 10, -5, 0)}, 3, 6},
        {"ends truncate to one vertex", {Seg(0, 10, 5, 0), Seg(0.004, 10.001, -5, 20)}, 3, 0},
        {"cut into three", {Seg(-5, 5, 5, 5), Seg(-5, 2, 5, 2), Seg(0, 10, 0, 0)}, 8, 0},
        {"horizontal", {Seg(0, 0, 10, 0)}, 2, 4},
        {"triangle", {Seg(0, 0, 10, 0), Seg(10, 0, 5, 8), Seg(5, 8, 0, 0)}, 3, 0},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Build(c.segs);
        CheckStructure(b.get());
        CheckTiling(b.get(), rng, 20, 200);
        EXPECT_EQ(b->vertices.size(), c.vertices);
        if (c.trapezoids) {
            EXPECT_EQ(b->trapezoidCount, c.trapezoids);
        }
    }
}

TEST(PathDecompose, RandomSetsKeepTheInvariants) {
    for (int seed = 0; seed < 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<PathBuildSegment> segs;
        if (seed >= 12) {
            // Float walls crossing at random, so crossings come closer than
            // 0.01 in y to other vertices; every other set has flat walls
            // (some within 0.01 of horizontal) in a narrow band.
            std::uniform_real_distribution<double> u(-900, 900), d(-300, 300), flat(-0.02, 0.02);
            std::uniform_int_distribution<int> pick(0, 3);
            while (segs.size() < 60) {
                const bool band = seed % 2;
                const double x = u(rng), y = band ? u(rng) / 100 : u(rng);
                const double dx = d(rng), dy = band && pick(rng) == 0 ? flat(rng) : d(rng);
                segs.push_back(Seg(x, y, x + dx, y + dy));
            }
        } else if (seed % 2 == 0) {
            // Walls that never cross, ends on a quarter grid (so two ends
            // share a y or lie 0.25 apart), a third of them chained.
            std::uniform_int_distribution<int> u(-3600, 3600), d(-1200, 1200), chain(0, 2);
            auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
                const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
                return (v > 0) - (v < 0);
            };
            auto meets = [&](const PathBuildSegment& a, const PathBuildSegment& b) {
                const int o1 = orient(a.startX, a.startY, a.endX, a.endY, b.startX, b.startY);
                const int o2 = orient(a.startX, a.startY, a.endX, a.endY, b.endX, b.endY);
                const int o3 = orient(b.startX, b.startY, b.endX, b.endY, a.startX, a.startY);
                const int o4 = orient(b.startX, b.startY, b.endX, b.endY, a.endX, a.endY);
                if (o1 == 0 && o2 == 0)  // collinear: apart only when their boxes are
                    return std::max(a.endY, b.endY) <= std::min(a.startY, b.startY) &&
                           std::max(std::min(a.startX, a.endX), std::min(b.startX, b.endX)) <=
                               std::min(std::max(a.startX, a.endX), std::max(b.startX, b.endX));
                const bool shared = (a.startX == b.startX && a.startY == b.startY) ||
                                    (a.startX == b.endX && a.startY == b.endY) ||
                                    (a.endX == b.startX && a.endY == b.startY) || (a.endX == b.endX && a.endY == b.endY);
                if (shared)
                    return false;
                return o1 * o2 <= 0 && o3 * o4 <= 0;
            };
            int tries = 0;
            while (segs.size() < 80 && ++tries < 20000) {
                double x = u(rng) / 4.0, y = u(rng) / 4.0;
                if (!segs.empty() && chain(rng) == 0) {
                    x = segs.back().endX;
                    y = segs.back().endY;
                }
                const PathBuildSegment s = Seg(x, y, x + d(rng) / 4.0, y + d(rng) / 4.0);
                if (s.vectorX == 0 && s.vectorY == 0)
                    continue;
                bool ok = true;
                for (const auto& o : segs)
                    ok = ok && !meets(s, o);
                if (ok)
                    segs.push_back(s);
            }
            ASSERT_EQ(segs.size(), 80u);
        } else {
            // A grid: shared ends, T-junctions, collinear and horizontal runs.
            std::uniform_int_distribution<int> g(-10, 10), k(1, 4), dir(0, 5);
            const int dirs[6][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {2, 1}, {1, 2}};
            while (segs.size() < 80) {
                const int x = g(rng), y = g(rng), n = k(rng), di = dir(rng);
                segs.push_back(Seg(x * 50.0, y * 50.0, (x + n * dirs[di][0]) * 50.0, (y + n * dirs[di][1]) * 50.0));
            }
        }
        auto b = Build(segs);
        ASSERT_FALSE(b->failed);
        CheckStructure(b.get());
        CheckTiling(b.get(), rng, 1500, 400);
    }
}

// Wall ends and crossings less than 0.01 apart in y are still ordered by
// their exact y, as the point location orders them: no trapezoid is inverted
// and none overlaps another.
TEST(PathDecompose, VerticesCloserThanTheToleranceInY) {
    const struct {
        const char* name;
        std::vector<PathBuildSegment> segs;
    } cases[] = {
        {"end above another's end", {Seg(728.4, 266.206, 467.7, 173.4), Seg(616.8, 466.7, 769.3, 266.203)}},
        {"end below another's end", {Seg(-576.1, -13.2, -741.6, -181.618), Seg(-332.9, -181.621, -557.7, -282.5)}},
        {"crossing between two ends",
         {Seg(0, 100, 200, 0), Seg(0, 0, 200, 100.004), Seg(130, 50, 400, 300), Seg(-50, 50.006, -300, -100)}},
        {"walls within 0.01 of horizontal", {Seg(-300, 10, 300, 10.006), Seg(-200, 10.004, 200, 9.998),
                                            Seg(0, 30, 10, -30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Build(c.segs);
        ASSERT_FALSE(b->failed);
        CheckStructure(b.get());
        std::mt19937 rng(1);
        CheckTiling(b.get(), rng, 1500, 400);
    }
}

// Walls close enough for the 0.01 tolerances to disagree with the exact
// point location (found by fuzzing): the map fails instead of asserting.
TEST(PathDecompose, InconsistentWallsFailTheMap) {
    const std::vector<PathBuildSegment> segs = {
        Seg(194, -1, -400, 3310), Seg(152, -1, -1, -1),   Seg(0, 0, 0, -28528), Seg(0, -28672, 1, 0),
        Seg(256, 4099, -256, 7089), Seg(-400, 3310, 7, 0), Seg(0, 0, 2000, 0)};
    auto b = Build(segs);
    EXPECT_TRUE(b->failed);
    PathPairingTable pairing;
    std::vector<uint8_t> out;
    const PathBuildSeed seed = {5, 5, 0};
    EXPECT_FALSE(PathBuildMap(0, (uint32_t)segs.size(), segs.data(), 0, nullptr, 1, &seed, nullptr, &pairing, &out));
}

// Progress after every segment: the running float sum of 1/n.
TEST(PathDecompose, ReportsProgress) {
    std::vector<PathBuildSegment> segs;
    for (int i = 0; i < 7; ++i)
        segs.push_back(Seg(i * 10, 5, i * 10 + 3, 0));
    std::vector<float> seen;
    BuilderPtr b(PathBuilderCreate(0));
    PathBuildDecompose(
        b.get(), (uint32_t)segs.size(), segs.data(),
        [](void* ctx, float f) { static_cast<std::vector<float>*>(ctx)->push_back(f); }, &seen);
    ASSERT_EQ(seen.size(), 7u);
    float sum = 0;
    for (float f : seen) {
        sum += 1.0f / 7;
        EXPECT_EQ(f, sum);
    }
    EXPECT_NEAR(seen.back(), 1.0f, 1e-6);
}
