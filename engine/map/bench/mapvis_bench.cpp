// A full rebuild of the visibility map (heights read, cells built, rays
// swept, planes halved) over 25 x 25 chunks of rolling hills, beside the
// brute-force march that tests each cell along its own line from the camera.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/map/mapvis.h"
#include "tests/bench/benchpair.h"

namespace {

// 800 steps a side, which takes 801 samples since both borders count; hence the SAMPLES + 1 in the
// row strides.
constexpr int32_t SAMPLES = 25 * 32;
// Half the map's side: 25 * 3072 / 2 = 38400, which centres the map on the origin and puts its
// samples 3072 / 32 = 96 apart.
constexpr float HALF = 25 * 3072.0f / 2;
const Coord3f EYE = {300, -500, -1300};

const std::vector<float>& Heights() {
    static const std::vector<float> z = [] {
        std::vector<float> out((size_t)(SAMPLES + 1) * (SAMPLES + 1));
        for (int32_t y = 0; y <= SAMPLES; ++y) {
            for (int32_t x = 0; x <= SAMPLES; ++x)
                out[(size_t)y * (SAMPLES + 1) + x] =
                    -600 - 500 * std::sin(x * 0.021f) * std::cos(y * 0.017f) - 300 * std::sin((x + y) * 0.05f);
        }
        return out;
    }();
    return z;
}

// Copies a block of w by h samples, packed without gaps, from the row-major grid. Nothing is
// clamped: x + w and y + h must stay within 801. Sample (32, 1) is read from index 1 * 801 + 32 =
// 833.
void Read(void*, int32_t x, int32_t y, int32_t w, int32_t h, float* out) {
    const std::vector<float>& z = Heights();
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col)
            out[row * w + col] = z[(size_t)(y + row) * (SAMPLES + 1) + x + col];
    }
}

const MapVisSource SOURCE = {-HALF, -HALF, HALF, HALF, Read, nullptr, nullptr};

void BM_VisRebuild(benchmark::State& state) {
    for (auto _ : state) {
        // Resetting in each iteration makes every compute start afresh, not from the result of the
        // one before.
        MapVisReset();
        uint32_t changed = 0, water = 0;
        MapVisCompute(SOURCE, EYE, 0, nullptr, &changed, &water);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_VisRebuild)->Unit(benchmark::kMillisecond);

// Every cell: the least (lowest point - start) / steps over the cells the
// straight line from the camera crosses first.
void BM_VisBruteForce(benchmark::State& state) {
    // One rebuild outside the timed loop supplies the cells and the camera's place in the window,
    // so only the march itself is timed.
    MapVisReset();
    uint32_t changed = 0, water = 0;
    MapVisCompute(SOURCE, EYE, 0, nullptr, &changed, &water);
    const MapVisWindow w = MapVisGetWindow();
    std::vector<float> a(MAP_CX * MAP_CY), b(MAP_CX * MAP_CY);
    for (int32_t y = 0; y < MAP_CY; ++y) {
        for (int32_t x = 0; x < MAP_CX; ++x)
            MapVisGetCell(x, y, &a[y * MAP_CX + x], &b[y * MAP_CX + x]);
    }
    const float start = EYE.z - 50;
    std::vector<uint8_t> visible(MAP_CX * MAP_CY);
    for (auto _ : state) {
        for (int32_t ty = 0; ty < MAP_CY; ++ty) {
            for (int32_t tx = 0; tx < MAP_CX; ++tx) {
                // Steps follow the longer axis, so none skips a cell on it. For a target 6 cells
                // across and 3 down, n is 6 and step 3 lands on (3, 2), as 1.5 rounds away from
                // zero.
                const int32_t n = std::max(std::abs(tx - w.cameraX), std::abs(ty - w.cameraY));
                float slope = INFINITY;
                // Stops short of the target, which therefore cannot hide itself. A direct
                // neighbour has nothing between, keeps the infinite slope and passes.
                for (int32_t i = 1; i < n; ++i) {
                    const int32_t cx = w.cameraX + (int32_t)std::lround((float)i * (tx - w.cameraX) / n);
                    const int32_t cy = w.cameraY + (int32_t)std::lround((float)i * (ty - w.cameraY) / n);
                    // Smaller z is higher, so the least slope belongs to the tallest obstacle.
                    // With start at -1350, a cell at -1500 three steps out gives -50; six steps
                    // out the line is at -1650, which hides a cell whose top is -1400 and shows
                    // one at -1700.
                    slope = std::min(slope, (b[cy * MAP_CX + cx] - start) / (float)i);
                }
                visible[ty * MAP_CX + tx] = start + slope * (float)n > a[ty * MAP_CX + tx];
            }
        }
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_VisBruteForce)->Unit(benchmark::kMillisecond);

BENCH_PAIR("Visibility rebuild, 400 x 400 cells", "BM_VisRebuild", "BM_VisBruteForce");

}  // namespace
