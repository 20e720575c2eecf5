// A frame of the map (update, render, reflection pass) on the stand-in map,
// beside the bare frame a caller makes without a map: the view transform set
// up and the sound listener moved and updated. The screen post-processing
// and the GL draw are not part of either yet (their code is elsewhere).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/tests/maptest.h"
#include "engine/sound/sndapi.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr Coord3f UP = {0, 0, -1};

Coord3f Eye(uint32_t frame) {
    return {(float)(frame % 4000) - 2000.0f, -1500.0f, -400.0f};
}

void BM_MapFrame(benchmark::State& state) {
    ResetStandIns();
    TestMap t;
    t.map.renderFlags |= MAP_RENDER_WATER_VISIBLE;
    std::vector<HGrModel> models;
    uint32_t frame = 0, clear = 0, colour = 0;
    for (auto _ : state) {
        const Coord3f eye = Eye(frame++);
        const Coord3f target = {eye.x, eye.y + 1500.0f, 0.0f};
        Coord3f dir;
        MapUpdate(0.016f, eye, target, UP, &dir);
        models.clear();
        MapRenderReflection(0.016f, 0, nullptr);
        benchmark::DoNotOptimize(MapRender(0.016f, &models, nullptr, &clear, &colour));
    }
}
BENCHMARK(BM_MapFrame);

void BM_BareFrame(benchmark::State& state) {
    GrTransformStacksInit();
    uint32_t frame = 0;
    for (auto _ : state) {
        const Coord3f eye = Eye(frame++);
        const Coord3f target = {eye.x, eye.y + 1500.0f, 0.0f};
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &UP);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        const float at[3] = {eye.x, eye.y, eye.z}, dir[3] = {0, 0.9f, 0.3f};
        SndSetListener(at, dir);
        benchmark::DoNotOptimize(SndUpdate());
    }
}
BENCHMARK(BM_BareFrame);

BENCH_PAIR("Map frame on the stand-in map", "BM_MapFrame", "BM_BareFrame");

}  // namespace
