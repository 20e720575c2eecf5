// The exploration's cost on the world map: the satellite alpha blocks an
// exploration change rewrites around the player, the whole image of the
// largest world as a view builds it at creation, and one chunk's geometry
// as a change near it rebuilds it; beside the 16.7 ms of a frame.
#include <benchmark/benchmark.h>

#include "ui/game/map/gmmapquery.h"
#include "ui/game/map/gmmapservice.h"
#include "ui/game/map/gmmapvis.h"

namespace {

// World 0's grid: 16 x 32 chunks, 256 x 512 cells, a third of them explored.
constexpr uint32_t GRID_W = 256, GRID_H = 512;

void InstallGrid() {
    static const GmMapServices s_services = [] {
        GmMapServices s = GmMapGetServices();
        s.exploredDims = [](uint32_t* x, uint32_t* y) {
            *x = GRID_W;
            *y = GRID_H;
        };
        s.exploredCell = [](uint32_t x, uint32_t y) { return x < GRID_W && y < GRID_H && (x * 7 + y * 3) % 3 == 0; };
        return s;
    }();
    GmMapSetServices(&s_services);
}

// Around the player: 52 pixels and 16 texels of margin, 64 x 64 texels.
void SatelliteChange(benchmark::State& state) {
    InstallGrid();
    size_t bytes = 0;
    for (auto _ : state) {
        CGmMapExploredWindow explored(100, 200, 116, 216, GRID_W, GRID_H);
        bytes = GmMapBuildSatelliteAlpha(explored, 400, 800, 64, 64).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = (double)bytes;
    GmMapSetServices(nullptr);
}
BENCHMARK(SatelliteChange);

// The whole image: 1024 x 2048 texels in eight tiles of 512.
void SatelliteWhole(benchmark::State& state) {
    InstallGrid();
    for (auto _ : state) {
        size_t bytes = 0;
        for (uint32_t ty = 0; ty < 4; ++ty)
            for (uint32_t tx = 0; tx < 2; ++tx) {
                CGmMapExploredWindow explored(tx * 128, ty * 128, tx * 128 + 128, ty * 128 + 128, GRID_W, GRID_H);
                bytes += GmMapBuildSatelliteAlpha(explored, tx * 512, ty * 512, 512, 512).size();
            }
        benchmark::DoNotOptimize(bytes);
    }
    GmMapSetServices(nullptr);
}
BENCHMARK(SatelliteWhole)->Unit(benchmark::kMillisecond);

void ChunkGeometry(benchmark::State& state) {
    InstallGrid();
    GmMapChunkGeometry geometry;
    for (auto _ : state) {
        GmMapBuildChunkGeometry(5, 9, GRID_W, GRID_H, &geometry);
        benchmark::DoNotOptimize(geometry.vertices.data());
    }
    GmMapSetServices(nullptr);
}
BENCHMARK(ChunkGeometry);

}  // namespace
