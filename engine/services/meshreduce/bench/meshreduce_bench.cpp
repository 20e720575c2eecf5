// Reducing a height field of about 100,000 triangles to half of them, beside
// libmeshoptimizer's simplifier asked for the same count. Ours includes its
// adjacency build. And welding 65,535 vertices that all lie on one plane of
// x + y + z (the layout that files them under one weld key), beside
// libmeshoptimizer's exact welding of the same vertices.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cmath>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/services/meshreduce/meshreduce.h"
#include "tests/bench/benchpair.h"

namespace {

struct Vert {
    float x, y, z, u, v;
};

struct Field {
    std::vector<Vert> verts;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> indices32;
};

const Field& TheField() {
    static Field f = [] {
        Field out;
        const uint32_t n = 225;  // 2 x 224 x 224 = 100,352 triangles
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                out.verts.push_back({(float)i, (float)j, 4.0f * std::sin(i * 0.05f) * std::cos(j * 0.07f),
                                     i / (float)(n - 1), j / (float)(n - 1)});
        for (uint32_t j = 0; j + 1 < n; ++j)
            for (uint32_t i = 0; i + 1 < n; ++i) {
                uint16_t a = (uint16_t)(j * n + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n), d = (uint16_t)(c + 1);
                out.indices.insert(out.indices.end(), {a, b, d, a, d, c});
            }
        out.indices32.assign(out.indices.begin(), out.indices.end());
        return out;
    }();
    return f;
}

void BM_MeshReduce(benchmark::State& state) {
    const Field& f = TheField();
    uint32_t triangles = (uint32_t)f.indices.size() / 3;
    for (auto _ : state) {
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(sizeof(Vert), (uint32_t)f.verts.size(), f.verts.data(), (uint32_t)f.indices.size(),
                                 f.indices.data(), 0.1f, &adjacency);
        std::vector<uint16_t> out;
        // Each collapse takes two triangles: a quarter of them collapses.
        MeshReduceByCollapses(GR_FVF_POSITION | GR_FVF_TEXCOORD0, (uint32_t)f.verts.size(), f.verts.data(),
                              (uint32_t)f.indices.size(), f.indices.data(), 0, nullptr, &adjacency, triangles / 2,
                              100, 100, &out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MeshReduce)->Unit(benchmark::kMillisecond);

void BM_Meshoptimizer(benchmark::State& state) {
    const Field& f = TheField();
    for (auto _ : state) {
        std::vector<uint32_t> out(f.indices32.size());
        size_t n = meshopt_simplify(out.data(), f.indices32.data(), f.indices32.size(), &f.verts[0].x,
                                    f.verts.size(), sizeof(Vert), f.indices32.size() / 2, 1.0f, 0, nullptr);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Meshoptimizer)->Unit(benchmark::kMillisecond);

// 255 x 257 vertices 0.25 apart on the plane x + y + z = 1.
const std::vector<Vert>& ThePlane() {
    static std::vector<Vert> v = [] {
        std::vector<Vert> out;
        for (uint32_t j = 0; j < 255; ++j)
            for (uint32_t i = 0; i < 257; ++i) {
                float a = 0.25f * (float)i, b = 0.25f * (float)j;
                out.push_back({a, b, 1.0f - a - b, 0, 0});
            }
        return out;
    }();
    return v;
}

void BM_WeldPlane(benchmark::State& state) {
    const std::vector<Vert>& v = ThePlane();
    for (auto _ : state) {
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(sizeof(Vert), (uint32_t)v.size(), v.data(), 0, nullptr, 0.1f, &adjacency);
        benchmark::DoNotOptimize(adjacency.sharedGroups.data());
    }
}
BENCHMARK(BM_WeldPlane)->Unit(benchmark::kMillisecond);

void BM_MeshoptWeldPlane(benchmark::State& state) {
    const std::vector<Vert>& v = ThePlane();
    for (auto _ : state) {
        std::vector<unsigned int> remap(v.size());
        size_t n = meshopt_generateVertexRemap(remap.data(), nullptr, v.size(), v.data(), v.size(), 3 * sizeof(float));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_MeshoptWeldPlane)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_PAIR("reduce 100k triangles to half", "BM_MeshReduce", "BM_Meshoptimizer");
BENCH_PAIR("weld 65,535 vertices on one plane", "BM_WeldPlane", "BM_MeshoptWeldPlane");
