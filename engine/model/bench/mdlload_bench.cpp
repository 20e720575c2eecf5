// Reading a model's full form (geometry and skeleton chunks, a mesh of
// 8,192 triangles and a skeleton of 40 animated bones) beside copying its
// bytes, the least any load must do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/model/mdldecompgeom.h"
#include "engine/model/mdldecompskel.h"
#include "engine/model/mdlfile.h"
#include "engine/model/tests/mdltestpacked.h"
#include "tests/bench/benchpair.h"

namespace {

struct FullModel {
    std::vector<uint8_t> geometry, skeleton;
};

const FullModel& TheModel() {
    static FullModel m = [] {
        FullModel out;
        PackedGeom g;
        g.meshes.push_back(GridMesh(65));
        std::vector<uint8_t> packed = g.Build();
        uint32_t flags = 0;
        MdlDecompGeometry(packed.data(), packed.size(), &out.geometry, &flags);
        PackedSkel s;
        s.tracks = 40;
        for (uint32_t i = 0; i < 60; ++i) {
            s.translationTimes.push_back(300 + i * 100);
            s.rotations.push_back({{(uint16_t)(i * 500), (uint16_t)(30000 + i * 20), (uint16_t)(i * 900)}});
        }
        packed = s.Build();
        MdlSkelResult r;
        MdlDecompSkeleton(packed.data(), packed.size(), u"model", nullptr, &out.skeleton, &r);
        return out;
    }();
    return m;
}

void BM_ModelRead(benchmark::State& state) {
    const FullModel& m = TheModel();
    for (auto _ : state) {
        ModelGeom g;
        g.textureNames = {u"a.dds"};
        ModelSkel s;
        uint32_t a = ModelGeomRead(&g, m.geometry.data(), m.geometry.size());
        uint32_t b = ModelSkelRead(&s, m.skeleton.data(), m.skeleton.size());
        if (a || b)
            state.SkipWithError("model does not read");
        benchmark::DoNotOptimize(g.meshes.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(m.geometry.size() + m.skeleton.size()));
}
BENCHMARK(BM_ModelRead)->Unit(benchmark::kMicrosecond);

void BM_ModelCopyBytes(benchmark::State& state) {
    const FullModel& m = TheModel();
    for (auto _ : state) {
        std::vector<uint8_t> g(m.geometry.size()), s(m.skeleton.size());
        memcpy(g.data(), m.geometry.data(), g.size());
        memcpy(s.data(), m.skeleton.data(), s.size());
        benchmark::DoNotOptimize(g.data());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(m.geometry.size() + m.skeleton.size()));
}
BENCHMARK(BM_ModelCopyBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_PAIR("read a model's full form", "BM_ModelRead", "BM_ModelCopyBytes");
