// Building path maps beside CGAL building the trapezoidal decomposition of
// the same walls (Arrangement_2 of the segments, then
// Arr_trapezoid_ric_point_location over it):
// - the world map's path chunk: our whole bloat (the terrain's flood,
//   splitting, decomposition, finishing, output) from the world's Stripped
//   chunk, its terrain and the walls of its collision outline and props, as
//   the map's conversion gathers them; and the same bloat handed the flooded
//   walls (no flood), beside CGAL's arrangements of those walls;
// - random sets of walls that meet only at shared ends: our decomposition
//   alone, beside CGAL's.
#include <benchmark/benchmark.h>

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/map/path/pathbuild.h"
#include "tests/bench/benchpair.h"

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using Locator = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

// Aborts the whole run, so that no timing is reported for input that could not be made or built.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "path_cgal_bench: %s\n", what);
    std::abort();
}

// Orders the ends so that the wall starts at the higher y, or at the higher x when it is level;
// the deltas run from start to end. Wall(0, 0, 3, 5) starts at (3, 5), ends at (0, 0) and has
// deltas -3 and -5.
PathBuildSegment Wall(double x0, double y0, double x1, double y1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, 0, 0xFFFF};
}

// ---- The world map
struct World {
    MathRect rect{};
    std::vector<uint8_t> stripped;
    std::vector<float> heights;
    std::vector<Coord2f> portalPoints, starts;
    // Holds bare pointers into heights and portalPoints, so neither may be resized once TheWorld
    // has set them.
    PathFloodInputs flood;
    PathBloatInputs inputs;
    // Every wall the build decomposes, by path map: the terrain's outline
    // flooded from the start points, the collision outline and the props'.
    std::vector<std::vector<PathBuildSegment>> walls;
};

// Made once, on first use. The benchmarks call it ahead of their timed loops, which keeps the
// writer script, the parsing and the flood done here out of the timings.
const World& TheWorld() {
    static const World world = [] {
        World w;
        // The process id keeps two runs at the same time from writing over each other's files.
        const std::string file = "/tmp/path_cgal_bench-" + std::to_string(getpid()) + ".bin";
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/engine/map/path/bench/cgal/pathcgalworld.py' '" + TQ_SOURCE_DIR + "' '" + file +
                                    "'";
        if (std::system(command.c_str()) != 0)
            Fail("the world's writer failed");
        std::ifstream in(file, std::ios::binary);
        w.stripped.assign(std::istreambuf_iterator<char>(in), {});
        std::ifstream text(file + ".txt");
        uint32_t style = 0, flag = 0, count = 0;
        // The text is read purely by position: rectangle, style, flag, grid size, heights, then
        // four lists with a count before each (vertex records, portal points, start points, prop
        // table). A change in the order must be made in the script too.
        text >> w.rect.x0 >> w.rect.y0 >> w.rect.x1 >> w.rect.y1 >> style >> flag;
        text >> w.flood.dims.x >> w.flood.dims.y;
        w.heights.resize((size_t)w.flood.dims.x * w.flood.dims.y);
        for (float& h : w.heights)
            text >> h;
        std::vector<PathVertexRecord> records;
        text >> count;
        // Testing the stream as well ends the loop at the first failed read, so a wrong count
        // cannot run on; the check after the last list then reports it.
        for (uint32_t k = 0; k < count && text; ++k) {
            PathVertexRecord r{};
            text >> r.x >> r.y >> r.z >> r.map >> r.flags >> r.pairKey >> r.pairMap;
            records.push_back(r);
        }
        for (std::vector<Coord2f>* points : {&w.portalPoints, &w.starts}) {
            text >> count;
            for (uint32_t k = 0; k < count && text; ++k) {
                Coord2f p{};
                text >> p.x >> p.y;
                points->push_back(p);
            }
        }
        text >> count;
        for (uint32_t k = 0; k < count && text; ++k) {
            uint32_t v = 0;
            text >> v;
            w.inputs.propTable.push_back((uint16_t)v);
        }
        // Removed before the check below, because Fail aborts and would leave both files behind.
        std::filesystem::remove(file);
        std::filesystem::remove(file + ".txt");
        if (w.stripped.empty() || !text || w.inputs.propTable.empty())
            Fail("no world chunk");
        // As the map's conversion gathers them (mappathbloat.cpp).
        PathDataAddSegments(records, &w.inputs.segments, &w.inputs.portals, &w.inputs.seeds);
        // Stable, so the walls of one path map keep the order in which PathDataAddSegments gave
        // them.
        std::stable_sort(w.inputs.segments.begin(), w.inputs.segments.end(),
                         [](const PathBuildSegment& a, const PathBuildSegment& b) { return a.map < b.map; });
        std::stable_sort(w.inputs.portals.begin(), w.inputs.portals.end(),
                         [](const PathBuildPortalDef& a, const PathBuildPortalDef& b) { return a.map < b.map; });
        w.flood.style = style;
        w.flood.flag = flag != 0;
        w.flood.heights = w.heights.data();
        w.flood.heightCount = w.heights.size();
        w.flood.x0 = w.rect.x0;
        w.flood.y1 = w.rect.y1;
        w.flood.portalPoints = w.portalPoints.data();
        w.flood.portalPointCount = (uint32_t)w.portalPoints.size();
        w.inputs.terrain = &w.flood;
        // The terrain's walls as the bloat floods them from the chunk's
        // start points (the world's lie well within its limit), then the
        // others, by map.
        PathFloodInputs flood = w.flood;
        // The start points are set only in this copy; w.flood, which the timed bloat is given, has
        // none set here.
        flood.starts = w.starts.data();
        flood.startCount = (uint32_t)w.starts.size();
        std::vector<PathBuildSegment> terrain;
        if (!PathFloodBuild(flood, &terrain) || terrain.empty())
            Fail("the world's terrain floods to no walls");
        // One list for each prop table entry. The terrain's walls open the list of map 0, and
        // other walls of that map follow them.
        w.walls.assign(w.inputs.propTable.size(), {});
        w.walls[0] = terrain;
        for (const PathBuildSegment& s : w.inputs.segments) {
            if (s.map >= w.walls.size())
                Fail("a wall of no path map");
            w.walls[s.map].push_back(s);
        }
        return w;
    }();
    return world;
}

// Converts the walls to the exact kernel's curves. Callers do this before timing, so CGAL's side
// is not charged for it.
std::vector<Traits::X_monotone_curve_2> Curves(const std::vector<PathBuildSegment>& walls) {
    std::vector<Traits::X_monotone_curve_2> curves;
    for (const auto& s : walls)
        curves.emplace_back(Kernel::Point_2(s.startX, s.startY), Kernel::Point_2(s.endX, s.endY));
    return curves;
}

void CgalDecompose(benchmark::State& state, const std::vector<PathBuildSegment>& walls) {
    const auto curves = Curves(walls);
    size_t faces = 0;
    for (auto _ : state) {
        Arrangement arrangement;
        // This insertion requires curves that meet at most at their ends, which RandomWalls
        // ensures. The world's walls may cross, so BM_WorldCgal cannot use it.
        CGAL::insert_non_intersecting_curves(arrangement, curves.begin(), curves.end());
        // Constructing the locator over the filled arrangement builds the trapezoidal
        // decomposition, so this belongs in the timed part. Declared second, it is destroyed
        // first, while the arrangement it observes still exists.
        Locator locator(arrangement);
        faces = arrangement.number_of_faces();
        benchmark::DoNotOptimize(locator);
    }
    state.counters["faces"] = (double)faces;
}

void BM_WorldPathBloat(benchmark::State& state) {
    const World& w = TheWorld();
    size_t bytes = 0;
    for (auto _ : state) {
        // A new vector each round, so growing the output counts towards the time.
        std::vector<uint8_t> out;
        if (!PathBloat(w.stripped.data(), w.stripped.size(), w.inputs, w.rect, nullptr, &out))
            Fail("the world's bloat failed");
        bytes = out.size();
    }
    // Counts the flooded terrain's walls too, so the figure matches that of
    // BM_WorldPathBloatWalls, though this bloat gets them as terrain and not as segments.
    size_t walls = 0;
    for (const auto& m : w.walls)
        walls += m.size();
    state.counters["walls"] = (double)walls;
    state.counters["bytes"] = (double)bytes;
}
BENCHMARK(BM_WorldPathBloat)->Unit(benchmark::kMicrosecond);

// The bloat handed the walls the flood gives, as they come out of it.
void BM_WorldPathBloatWalls(benchmark::State& state) {
    const World& w = TheWorld();
    PathBloatInputs in = w.inputs;
    // With no terrain there is nothing to flood; the walls that the flood gave come in through the
    // segments instead.
    in.terrain = nullptr;
    in.segments.clear();
    // Joining the lists by index keeps the walls grouped by path map, as the sort in TheWorld left
    // the other segments.
    for (const auto& m : w.walls)
        in.segments.insert(in.segments.end(), m.begin(), m.end());
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        if (!PathBloat(w.stripped.data(), w.stripped.size(), in, w.rect, nullptr, &out))
            Fail("the world's bloat of its walls failed");
        bytes = out.size();
    }
    state.counters["walls"] = (double)in.segments.size();
    state.counters["bytes"] = (double)bytes;
}
BENCHMARK(BM_WorldPathBloatWalls)->Unit(benchmark::kMicrosecond);

// The same walls, each path map's in an arrangement of its own; walls may
// cross (the collision outline, the props' walls over the terrain's), as
// our splitting takes them, so the general insertion.
void BM_WorldCgal(benchmark::State& state) {
    const World& w = TheWorld();
    std::vector<std::vector<Traits::X_monotone_curve_2>> maps;
    for (const auto& m : w.walls)
        maps.push_back(Curves(m));
    size_t faces = 0;
    for (auto _ : state) {
        // Reset each round, or the sum would grow with the number of iterations. Each arrangement
        // adds its unbounded face, so even a map without walls counts one.
        faces = 0;
        for (const auto& curves : maps) {
            Arrangement arrangement;
            CGAL::insert(arrangement, curves.begin(), curves.end());
            Locator locator(arrangement);
            faces += arrangement.number_of_faces();
            benchmark::DoNotOptimize(locator);
        }
    }
    state.counters["faces"] = (double)faces;
}
BENCHMARK(BM_WorldCgal)->Unit(benchmark::kMicrosecond);

// ---- Random walls between random integer points, meeting only at shared
// ends; no two points at one height.
int Orient(double ax, double ay, double bx, double by, double cx, double cy) {
    // The sign of the cross product: 1 when c lies left of the line from a to b, -1 when right, 0
    // when on it. For (0,0), (4,0) and (1,2) it is 4 * 2 - 0 * 1 = 8, so 1. Integer coordinates up
    // to 30000 keep the products exact in a double.
    const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
}

std::vector<PathBuildSegment> RandomWalls(int points, int walls, int span) {
    // Seeded from the wall count alone, so our decomposition and CGAL's get the same set in
    // separate runs too.
    std::mt19937 rng(20261215 + walls);
    std::uniform_int_distribution<int> coord(-span, span);
    std::vector<std::pair<double, double>> p;
    std::vector<int> ys;
    // Ends only if the span offers enough different heights: 60 points out of 6001 and 600 out of
    // 60001 here.
    while ((int)p.size() < points) {
        const int x = coord(rng), y = coord(rng);
        if (std::find(ys.begin(), ys.end(), y) != ys.end())
            continue;
        ys.push_back(y);
        p.push_back({x, y});
    }
    // Whether point k lies on the wall from i to j: in line with it and inside its bounding box.
    auto on = [&](int i, int j, int k) {
        const auto [ax, ay] = p[i];
        const auto [bx, by] = p[j];
        const auto [cx, cy] = p[k];
        return Orient(ax, ay, bx, by, cx, cy) == 0 && std::min(ax, bx) <= cx && cx <= std::max(ax, bx) &&
               std::min(ay, by) <= cy && cy <= std::max(ay, by);
    };
    std::vector<std::pair<int, int>> edges;
    std::uniform_int_distribution<int> pick(0, points - 1);
    // The limit on tries ends the search when hardly any free pairs are left, so the set may come
    // out smaller than asked. The sizes used leave room: 60 points allow at most 3 * 60 - 6 = 174
    // walls that do not cross, and 100 are wanted.
    for (int tries = 0; (int)edges.size() < walls && tries < walls * 200; ++tries) {
        const int i = pick(rng), j = pick(rng);
        bool ok = i != j;
        // A wall through a third point is refused, whether or not a wall ends there yet, since one
        // added later would meet it away from its ends.
        for (int k = 0; ok && k < points; ++k)
            ok = k == i || k == j || !on(i, j, k);
        for (const auto& [u, v] : edges) {
            if (!ok)
                break;
            if ((u == i && v == j) || (u == j && v == i)) {
                ok = false;
            } else if (u != i && u != j && v != i && v != j) {
                // Only walls without a common end need the crossing test. Two that share one could
                // meet again only by overlapping, and then an end of one would lie on the other,
                // which the point test above has refused.
                const auto [ax, ay] = p[i];
                const auto [bx, by] = p[j];
                const auto [cx, cy] = p[u];
                const auto [dx, dy] = p[v];
                // Walls cross when each has the other's ends on opposite sides. For (0,0)-(4,4)
                // and (0,3)-(4,1) the signs are 1 and -1, then -1 and 1, so both products are -1
                // and the pair is refused. With <= 0 a touch counts as well, and so do separate
                // walls on one line.
                ok = !(Orient(ax, ay, bx, by, cx, cy) * Orient(ax, ay, bx, by, dx, dy) <= 0 &&
                       Orient(cx, cy, dx, dy, ax, ay) * Orient(cx, cy, dx, dy, bx, by) <= 0);
            }
        }
        if (ok)
            edges.push_back({i, j});
    }
    std::vector<PathBuildSegment> out;
    for (const auto& [i, j] : edges)
        out.push_back(Wall(p[i].first, p[i].second, p[j].first, p[j].second));
    return out;
}

const std::vector<PathBuildSegment>& Walls(int64_t count) {
    // Both sets are made on the first call, whichever is asked for, and before the caller's timed
    // loop.
    static const std::vector<PathBuildSegment> small = RandomWalls(60, 100, 3000);
    static const std::vector<PathBuildSegment> large = RandomWalls(600, 1000, 30000);
    return count <= 100 ? small : large;
}

void BM_RandomDecompose(benchmark::State& state) {
    const auto& walls = Walls(state.range(0));
    for (auto _ : state) {
        // The builder is created and destroyed inside the loop, as CGAL's arrangement and locator
        // are, so both sides pay for their memory.
        PathBuilder* b = PathBuilderCreate(0);
        PathBuildDecompose(b, (uint32_t)walls.size(), walls.data(), nullptr, nullptr);
        if (b->failed)
            Fail("a random set failed to build");
        benchmark::DoNotOptimize(b->trapezoidCount);
        PathBuilderDestroy(b);
    }
    // The walls actually made, which may be fewer than the argument.
    state.counters["walls"] = (double)walls.size();
}
BENCHMARK(BM_RandomDecompose)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RandomCgal(benchmark::State& state) {
    CgalDecompose(state, Walls(state.range(0)));
}
BENCHMARK(BM_RandomCgal)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The names must match the registered benchmarks, and Google Benchmark appends each Arg as in
// "/100". The two world pairs share one CGAL run.
BENCH_PAIR("World map: our whole bloat / CGAL's decomposition", "BM_WorldPathBloat", "BM_WorldCgal");
BENCH_PAIR("World map: our bloat of the flooded walls / CGAL's decomposition", "BM_WorldPathBloatWalls",
           "BM_WorldCgal");
BENCH_PAIR("100 random walls: decomposition", "BM_RandomDecompose/100", "BM_RandomCgal/100");
BENCH_PAIR("1,000 random walls: decomposition", "BM_RandomDecompose/1000", "BM_RandomCgal/1000");

}  // namespace
