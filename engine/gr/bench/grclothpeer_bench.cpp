// Bullet's soft body on the mesh of BM_GrClothStep32: a 32 x 32 sheet hung
// by its top row, structural and shear links at the same rest lengths, four
// position passes, the same acceleration and the cloth's 1/30 s step.
#include <benchmark/benchmark.h>

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>

#include <vector>

#include "tests/bench/benchpair.h"

namespace {

void BM_BulletSoftBodyStep32(benchmark::State& state) {
    constexpr int N = 32;
    constexpr btScalar STEP = 1.0f / 30;
    btSoftBodyWorldInfo world;
    world.m_gravity = btVector3(1, -9.8f, 0);
    world.m_sparsesdf.Initialize();
    std::vector<btVector3> positions;
    std::vector<btScalar> masses;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            positions.emplace_back((btScalar)x, -(btScalar)y, 0);
            masses.push_back(y == 0 ? 0 : 1);  // the top row is pinned
        }
    btSoftBody body(&world, N * N, positions.data(), masses.data());
    for (int y = 0; y + 1 < N; ++y)
        for (int x = 0; x + 1 < N; ++x) {
            int i = y * N + x;
            body.appendLink(i, i + 1);
            body.appendLink(i, i + N);
            body.appendLink(i, i + N + 1);
            body.appendFace(i, i + 1, i + N);
            body.appendFace(i + 1, i + N + 1, i + N);
        }
    body.m_cfg.piterations = 4;
    body.m_cfg.kDP = 0;
    body.m_cfg.kDG = 0;
    body.m_cfg.kLF = 0;
    for (auto _ : state) {
        body.predictMotion(STEP);
        body.solveConstraints();
        body.integrateMotion();
        benchmark::DoNotOptimize(body.m_nodes[N * N - 1].m_x);
    }
    state.SetItemsProcessed(state.iterations() * N * N);
}
BENCHMARK(BM_BulletSoftBodyStep32)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("32 x 32 cloth step", "BM_GrClothStep32", "BM_BulletSoftBodyStep32");

}  // namespace
