// 1,000 routes across the writer's random room with a hole: the trapezoid
// search with its funnel beside a plain 8-connected A* over a grid of 16-unit
// cells of the same room (what a simple client would do instead).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <queue>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/map/path/pathint.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"

namespace {

// A cell is judged by its centre alone, so floor narrower than 16 units can be missing from the
// grid although the trapezoids have it.
constexpr float CELL = 16.0f;
constexpr uint32_t ROUTES = 1000;
constexpr uint32_t SHORT_ROUTES = 50;

// Cell (c, r) is open[r * cols + c] and covers 16 units a side from (x0 + 16 c, y0 + 16 r). Route
// ends are centres of open cells, so both searches start and stop at the same places.
struct World {
    PathState* path = nullptr;
    float x0 = 0, y0 = 0;
    uint32_t cols = 0, rows = 0;
    std::vector<uint8_t> open;
    std::vector<std::pair<PathPoint, PathPoint>> routes;
};

// Built once, on the first call, and shared by both benchmarks. They call it ahead of their timing
// loops, so the set-up isn't measured.
const World& TheWorld() {
    static World w = [] {
        World out;
        // The process id keeps two runs at the same time out of each other's folder.
        const std::string folder = "/tmp/path_bench-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/engine/map/path/tests/pathcases.py' '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::ifstream in(folder + "/rooms.bin", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // The bytes are in memory by now, so the folder can go before the import.
        std::filesystem::remove_all(folder);
        out.path = PathDataImport(nullptr, bytes.data(), bytes.size(), nullptr);
        if (!out.path)
            std::abort();
        const PathMap& map = out.path->staticData->map[0];
        // The bounds start inside out, so the first trapezoid sets all four sides.
        float x1 = -HUGE_VALF, y1 = -HUGE_VALF;
        out.x0 = out.y0 = HUGE_VALF;
        for (uint32_t i = 0; i < map.trapezoidCount; i++) {
            const PathTrapezoid& t = map.trapezoids[i];
            out.x0 = std::fmin(out.x0, std::fmin(t.topLeftX, t.bottomLeftX));
            x1 = std::fmax(x1, std::fmax(t.topRightX, t.bottomRightX));
            out.y0 = std::fmin(out.y0, t.yBottom);
            y1 = std::fmax(y1, t.yTop);
        }
        // Rounded up so a part cell at the far edge still gets a column: a room 100 units wide is
        // 6.25 cells and gets 7.
        out.cols = (uint32_t)std::ceil((x1 - out.x0) / CELL);
        out.rows = (uint32_t)std::ceil((y1 - out.y0) / CELL);
        out.open.resize((size_t)out.cols * out.rows);
        std::vector<std::pair<uint32_t, uint32_t>> free;
        for (uint32_t r = 0; r < out.rows; r++)
            for (uint32_t c = 0; c < out.cols; c++) {
                const PathPoint p = {out.x0 + (c + 0.5f) * CELL, out.y0 + (r + 0.5f) * CELL, 0, nullptr};
                out.open[(size_t)r * out.cols + c] = FindTrapezoid(out.path, p) ? 1 : 0;
                if (out.open[(size_t)r * out.cols + c])
                    free.push_back({c, r});
            }
        // A fixed seed gives the same routes on each run, so timings can be compared.
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of a generator that wraps at 2^32 repeat quickly (the lowest just
            // alternates), so eight are dropped before the modulo.
            return seed >> 8;
        };
        const uint32_t routes = benchshort::Short() ? SHORT_ROUTES : ROUTES;
        for (uint32_t i = 0; i < routes; i++) {
            // Drawn from open cells, so both ends lie on the floor. The same cell can come up
            // twice, which makes a route of no length.
            const auto a = free[next() % free.size()], b = free[next() % free.size()];
            out.routes.push_back({{out.x0 + (a.first + 0.5f) * CELL, out.y0 + (a.second + 0.5f) * CELL, 0, nullptr},
                                  {out.x0 + (b.first + 0.5f) * CELL, out.y0 + (b.second + 0.5f) * CELL, 0, nullptr}});
        }
        // Every route arrives: the room is one piece.
        for (const auto& r : out.routes) {
            PathPoint points[32];
            uint32_t count = 0;
            PathSearch(out.path, r.first, r.second, 1e6f, 32, &count, points);
            // Compared exactly, with no tolerance: the last point must carry the goal's own
            // coordinates.
            if (!count || points[count - 1].x != r.second.x || points[count - 1].y != r.second.y)
                std::abort();
        }
        return out;
    }();
    return w;
}

void BM_PathSearch(benchmark::State& state) {
    const World& w = TheWorld();
    PathPoint out[32];
    for (auto _ : state) {
        // The counts are summed and handed to DoNotOptimize so the compiler can't drop the
        // searches as unused.
        uint32_t total = 0;
        for (const auto& r : w.routes) {
            uint32_t count = 0;
            PathSearch(w.path, r.first, r.second, 1e6f, 32, &count, out);
            total += count;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PathSearch)->Unit(benchmark::kMillisecond);

// Returns the cost in units from cell to cell, or -1 when the goal can't be reached. The caller
// owns cost and closed, sized to the grid, so the timed loop refills them instead of allocating
// them for each route.
float GridAStar(const World& w, uint32_t from, uint32_t to, std::vector<float>& cost, std::vector<uint8_t>& closed) {
    std::fill(cost.begin(), cost.end(), HUGE_VALF);
    std::fill(closed.begin(), closed.end(), 0);
    using Entry = std::pair<float, uint32_t>;
    // std::greater turns the queue into a min-heap: the lowest estimate is on top, and ties go to
    // the lower cell index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const int tc = (int)(to % w.cols), tr = (int)(to / w.cols);
    auto h = [&](uint32_t i) {
        const float dx = std::fabs((float)((int)(i % w.cols) - tc)), dy = std::fabs((float)((int)(i / w.cols) - tr));
        // The cost on an empty grid: 3 columns and 1 row away is 16 * (3 + 0.414), about 54.6.
        // Walls can only add to it, so it never overestimates.
        return CELL * (std::fmax(dx, dy) + 0.41421356f * std::fmin(dx, dy));
    };
    cost[from] = 0;
    open.push({h(from), from});
    while (!open.empty()) {
        const uint32_t i = open.top().second;
        open.pop();
        // The queue can't lower an entry in place, so a cell is pushed again when a cheaper way
        // turns up. The older copies surface later and are dropped here.
        if (closed[i])
            continue;
        // Tested on leaving the queue, not on entering it: a goal just pushed may still get a
        // cheaper way.
        if (i == to)
            return cost[i];
        closed[i] = 1;
        const int c = (int)(i % w.cols), r = (int)(i / w.cols);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const int nc = c + dx, nr = r + dy;
                // Tested while still signed; as unsigned, a column of -1 would turn into a huge
                // index.
                if ((!dx && !dy) || nc < 0 || nr < 0 || nc >= (int)w.cols || nr >= (int)w.rows)
                    continue;
                // In the test below, n - nc + c is the cell in the new row but the old column, one
                // of the two a diagonal passes between.
                const uint32_t n = (uint32_t)nr * w.cols + (uint32_t)nc;
                // Diagonals only where both side cells are open.
                if (!w.open[n] || (dx && dy && (!w.open[(uint32_t)r * w.cols + nc] || !w.open[n - nc + c])))
                    continue;
                const float g = cost[i] + (dx && dy ? CELL * 1.41421356f : CELL);
                if (g < cost[n]) {
                    cost[n] = g;
                    open.push({g + h(n), n});
                }
            }
    }
    return -1;
}

void BM_GridAStar(benchmark::State& state) {
    const World& w = TheWorld();
    std::vector<float> cost(w.open.size());
    std::vector<uint8_t> closed(w.open.size());
    for (auto _ : state) {
        float total = 0;
        for (const auto& r : w.routes) {
            // The ends are cell centres, so truncation gives back the cell they came from: column
            // 3 has its centre at 56 units, and 56 / 16 = 3.5 becomes 3.
            const uint32_t a = (uint32_t)((r.first.y - w.y0) / CELL) * w.cols + (uint32_t)((r.first.x - w.x0) / CELL);
            const uint32_t b =
                (uint32_t)((r.second.y - w.y0) / CELL) * w.cols + (uint32_t)((r.second.x - w.x0) / CELL);
            total += GridAStar(w, a, b, cost, closed);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GridAStar)->Unit(benchmark::kMillisecond);

BENCH_PAIR("1,000 routes in a random room with a hole, beside grid A* (16-unit cells)", "BM_PathSearch",
           "BM_GridAStar", 1.0);

}  // namespace
