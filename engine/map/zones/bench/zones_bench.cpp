// Point-in-zone tests through a zone's BSP tree beside Boost.Geometry's
// `within` and the winding-number test (PolygonContainsPoint) over the same
// 40-vertex concave polygon and the same 10^6 points.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <random>

#include "engine/map/zones/zonesint.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t POINTS = 1000000;

// Forty vertices 9 degrees apart, with radius 1000 at odd i and 450 at even i, which makes the
// outline concave. Counting i down lists them clockwise when y points up.
std::vector<Coord2f> Star() {
    std::vector<Coord2f> v;
    for (int i = 39; i >= 0; --i) {
        float a = (float)i * 6.2831853f / 40.0f;
        float r = (i & 1) ? 1000.0f : 450.0f;
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// The fixed seed gives each benchmark the same points. The range reaches 1100, past the star's
// outermost radius of 1000, so both answers occur.
std::vector<Coord2f> Points() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-1100.0f, 1100.0f);
    std::vector<Coord2f> p(POINTS);
    for (Coord2f& q : p)
        q = {pos(rng), pos(rng)};
    return p;
}

void BM_ZoneBspContainsPoint(benchmark::State& state) {
    ZoneDefs defs;
    ZoneSet set;
    ZoneSetInit(&set, &defs, MathRect{-3072, -3072, 3072, 3072}, false);
    std::vector<Coord2f> star = Star();
    // Created before the timed loop, so the cost of building the zone stays out of the per-point
    // figure.
    Zone* zone = ZoneCreate(&set, 0, (uint32_t)star.size(), star.data(), 0, 0, ZONE_MASK_NONE, nullptr);
    std::vector<Coord2f> points = Points();
    for (auto _ : state) {
        uint32_t inside = 0;
        for (const Coord2f& q : points)
            inside += ZoneContainsPoint(&set, zone, q);
        // Keeps the count observable; without it the compiler could drop the tests whose result
        // nobody reads.
        benchmark::DoNotOptimize(inside);
    }
    // Each iteration tests all the points, so the reported rate is points per second and compares
    // directly between the benchmarks.
    state.SetItemsProcessed(state.iterations() * POINTS);
    ZoneSetClear(&set);
}
BENCHMARK(BM_ZoneBspContainsPoint)->Unit(benchmark::kMillisecond);

void BM_WindingContainsPoint(benchmark::State& state) {
    std::vector<Coord2f> star = Star();
    std::vector<Coord2f> points = Points();
    for (auto _ : state) {
        uint32_t inside = 0;
        for (const Coord2f& q : points)
            inside += PolygonContainsPoint(q, star.data(), (uint32_t)star.size());
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_WindingContainsPoint)->Unit(benchmark::kMillisecond);

void BM_BoostWithinPoint(benchmark::State& state) {
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<float>;
    bg::model::polygon<Point> star;  // clockwise and closed, as the star is
    for (const Coord2f& v : Star())
        bg::append(star.outer(), Point(v.x, v.y));
    // Star() does not repeat its first vertex at the end, while this polygon type expects a closed
    // ring; correct adds the closing point before the tests run.
    bg::correct(star);
    std::vector<Point> points;
    for (const Coord2f& q : Points())
        points.emplace_back(q.x, q.y);
    // The points were converted to Boost's type beforehand, so only the calls to within are timed.
    for (auto _ : state) {
        uint32_t inside = 0;
        for (const Point& q : points)
            inside += bg::within(q, star);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_BoostWithinPoint)->Unit(benchmark::kMillisecond);

BENCH_PAIR("Zone BSP point test beside Boost.Geometry within, 10^6 points", "BM_ZoneBspContainsPoint",
           "BM_BoostWithinPoint");

}  // namespace
