// PropsUpdate over 5,000 props on a map of 8 x 8 cells, beside what a
// linear scan of every prop's circle against the same view would cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "engine/map/mapvis.h"
#include "engine/map/props/tests/propstestdata.h"

namespace {

constexpr float HALF = 6144.0f;
constexpr uint32_t COUNT = 5000;

std::vector<BloatedProp> Layout() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-HALF, HALF), radius(20.0f, 400.0f);
    std::vector<BloatedProp> list(COUNT);
    for (BloatedProp& p : list) {
        p.position[0] = pos(rng);
        p.position[1] = pos(rng);
        p.radius = radius(rng);
    }
    return list;
}

Props* MakeProps(const std::vector<BloatedProp>& list) {
    // The visibility map as on a map's first frame: every cell in view.
    // Without it no cell is seen and the gather lists nothing.
    MapVisFillLevels();
    static const std::u16string names = NameBlock({u"a.mdl"});
    std::vector<uint8_t> bytes = BloatedProps(list);
    return PropsImport(PropsTestParams(HALF), (uint32_t)bytes.size(), bytes.data(), names.c_str(), 0);
}

// The view distance decides how much of the map a frame gathers.
void BM_PropsUpdate(benchmark::State& state) {
    Props* props = MakeProps(Layout());
    const float far = (float)state.range(0);
    float x = -4000.0f;
    std::vector<uint32_t> visible;
    for (auto _ : state) {
        x = x > 4000.0f ? -4000.0f : x + 37.0f;
        PropsUpdate(props, {x, 100, -200}, {x + 10, 100, 0}, far);
        PropsGetVisible(props, 0, &visible);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["listed"] = (double)visible.size();
    PropsDestroy(props);
}
BENCHMARK(BM_PropsUpdate)->Arg(1536)->Arg(4608)->Arg(21504);

void BM_LinearScan(benchmark::State& state) {
    const std::vector<BloatedProp> list = Layout();
    const float far = (float)state.range(0);
    float x = -4000.0f;
    std::vector<uint32_t> visible;
    for (auto _ : state) {
        x = x > 4000.0f ? -4000.0f : x + 37.0f;
        visible.clear();
        for (uint32_t i = 0; i < list.size(); ++i) {
            const BloatedProp& p = list[i];
            const float dx = std::fabs(p.position[0] - x) - p.radius, dy = std::fabs(p.position[1] - 100) - p.radius;
            if (dx < far && dy < far)
                visible.push_back(i);
        }
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["listed"] = (double)visible.size();
}
BENCHMARK(BM_LinearScan)->Arg(1536)->Arg(4608)->Arg(21504);

}  // namespace
