// Point location against an independent oracle: CGAL's trapezoidal RIC on an
// arrangement of the same walls. Our trapezoids are finer than the
// arrangement's faces, so trapezoids joined through their horizontal borders
// (never a wall) make up our faces; two points must share a face in one
// exactly when they share one in the other.
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "engine/map/path/pathbuild.h"

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using Locator = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;
using IPath::IBuild::Trapezoid;

PathBuildSegment Wall(double x0, double y0, double x1, double y1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, 0, 0xFFFF};
}

struct P {
    double x, y;
};

// Exact on the integer grid used below.
int Orient(P a, P b, P c) {
    const double v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

bool OnSegment(P a, P b, P c) {  // c on the closed segment a-b
    return Orient(a, b, c) == 0 && std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= c.y && c.y <= std::max(a.y, b.y);
}

// Walls between points of a random point set: they meet only at shared ends,
// and none passes through another point. Many walls on few points close
// many faces, nested and side by side.
struct Set {
    std::vector<P> points;
    std::vector<std::pair<int, int>> walls;
};

Set RandomSet(std::mt19937& rng, int pointCount, int wallCount, int span) {
    Set s;
    std::uniform_int_distribution<int> coord(-span, span);
    std::vector<int> ys;
    while ((int)s.points.size() < pointCount) {
        const P p{(double)coord(rng), (double)coord(rng)};
        // Distinct heights: no horizontal wall, and no two ends side by side.
        if (std::find(ys.begin(), ys.end(), (int)p.y) != ys.end())
            continue;
        ys.push_back((int)p.y);
        s.points.push_back(p);
    }
    std::uniform_int_distribution<int> pick(0, pointCount - 1);
    for (int tries = 0; (int)s.walls.size() < wallCount && tries < wallCount * 200; ++tries) {
        const int i = pick(rng), j = pick(rng);
        if (i == j)
            continue;
        const P a = s.points[i], b = s.points[j];
        bool ok = true;
        for (int k = 0; ok && k < pointCount; ++k)
            ok = k == i || k == j || !OnSegment(a, b, s.points[k]);
        for (const auto& [u, v] : s.walls) {
            if (!ok)
                break;
            if ((u == i && v == j) || (u == j && v == i)) {
                ok = false;
                break;
            }
            const P c = s.points[u], d = s.points[v];
            if (u == i || u == j || v == i || v == j)
                continue;  // a shared end; no point lies inside another wall
            ok = !(Orient(a, b, c) * Orient(a, b, d) <= 0 && Orient(c, d, a) * Orient(c, d, b) <= 0);
        }
        if (ok)
            s.walls.push_back({i, j});
    }
    return s;
}

int Find(std::vector<int>& parent, int i) {
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

double Distance(P a, P b, P c) {  // of c to the segment a-b
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double t = std::clamp(((c.x - a.x) * vx + (c.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(a.x + t * vx - c.x, a.y + t * vy - c.y);
}

struct Case {
    const char* name;
    int sets, points, walls, span;
};

TEST(PathCgal, RandomWallSetsLocateAsTheTrapezoidalRic) {
    const Case cases[] = {
        {"sparse walls, few closed faces", 6, 60, 55, 2000},
        {"dense walls, many closed faces", 6, 30, 70, 1000},
        {"a small grid, walls near each other", 6, 40, 90, 60},
    };
    for (const Case& c : cases) {
        for (int seed = 0; seed < c.sets; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            std::mt19937 rng(1000 * c.points + seed);
            const Set set = RandomSet(rng, c.points, c.walls, c.span);
            ASSERT_GE(set.walls.size(), (size_t)c.walls * 3 / 4);

            std::vector<PathBuildSegment> walls;
            std::vector<Traits::X_monotone_curve_2> curves;
            for (const auto& [i, j] : set.walls) {
                const P a = set.points[i], b = set.points[j];
                walls.push_back(Wall(a.x, a.y, b.x, b.y));
                curves.emplace_back(Kernel::Point_2(a.x, a.y), Kernel::Point_2(b.x, b.y));
            }
            std::unique_ptr<PathBuilder, void (*)(PathBuilder*)> b(PathBuilderCreate(0), PathBuilderDestroy);
            PathBuildDecompose(b.get(), (uint32_t)walls.size(), walls.data(), nullptr, nullptr);
            ASSERT_FALSE(b->failed);

            Arrangement arrangement;
            CGAL::insert_non_intersecting_curves(arrangement, curves.begin(), curves.end());
            Locator locator(arrangement);

            // Our faces: live trapezoids joined across their horizontal borders.
            std::map<const Trapezoid*, int> index;
            for (Trapezoid* t = b->head; t; t = t->next)
                index.emplace(t, (int)index.size());
            std::vector<int> parent(index.size());
            std::iota(parent.begin(), parent.end(), 0);
            for (const auto& [t, i] : index)
                for (const Trapezoid* n : t->above)
                    if (n)
                        parent[Find(parent, i)] = Find(parent, index.at(n));

            // Points off the walls and off every end's height.
            std::uniform_real_distribution<double> coord(-c.span * 1.1, c.span * 1.1);
            std::map<int, Arrangement::Face_const_handle> faceOf;  // ours -> theirs
            std::map<Arrangement::Face_const_handle, int> oursOf;  // theirs -> ours
            int located = 0, faces = 0;
            while (located < 500) {
                const P q{coord(rng), coord(rng)};
                bool clear = true;
                for (const auto& [i, j] : set.walls)
                    clear = clear && Distance(set.points[i], set.points[j], q) > 0.05;
                for (const P& p : set.points)
                    clear = clear && std::fabs(p.y - q.y) > 0.05;
                if (!clear)
                    continue;
                ++located;
                const auto found = locator.locate(Kernel::Point_2(q.x, q.y));
                const auto* face = boost::get<Arrangement::Face_const_handle>(&found);
                ASSERT_TRUE(face) << "the oracle puts (" << q.x << ", " << q.y << ") on a wall";
                const Trapezoid* t = PathBuildLocate(b.get(), q.x, q.y);
                ASSERT_TRUE(t);
                const int ours = Find(parent, index.at(t));
                const auto [f, newFace] = faceOf.emplace(ours, *face);
                const auto [o, newOurs] = oursOf.emplace(*face, ours);
                faces += newFace;
                EXPECT_TRUE(f->second == *face && o->second == ours)
                    << "(" << q.x << ", " << q.y << ") lies in a face that differs from CGAL's";
            }
            // Enough closed faces were hit for the comparison to mean something.
            EXPECT_GE(faces, 2);
        }
    }
}

}  // namespace
