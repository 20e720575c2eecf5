// The displayed-mesh altitude under small disks over a 4 x 4 chunk terrain
// built by the update (near forms by the eye, decimated chunks further off),
// beside testing every displayed triangle against the same disks: what the
// box pruning saves a caller placing things on the drawn ground.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnquery.h"
#include "tests/bench/benchpair.h"

namespace {

struct Scene {
    TerrainInstance* t;
    std::vector<TrnTri> tris;
    std::vector<TerrainCircle> disks;
    Scene() {
        t = TrnHillTerrain(4, 4, 3);
        TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
        tris = TrnDisplayedTriangles(t);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> px(t->mapRect.x0, t->mapRect.x1), py(t->mapRect.y0, t->mapRect.y1),
            r(10.0f, 120.0f);
        for (int i = 0; i < 256; ++i)
            disks.push_back({px(rng), py(rng), r(rng)});
    }
};

Scene& Get() {
    static Scene* scene = new Scene();
    return *scene;
}

void BM_TrnQueryMeshAltitude(benchmark::State& state) {
    Scene& s = Get();
    size_t i = 0;
    for (auto _ : state) {
        float altitude;
        const TerrainCircle& c = s.disks[i++ & 255];
        benchmark::DoNotOptimize(TrnQueryMeshAltitude(s.t, c, &altitude));
        benchmark::DoNotOptimize(altitude);
    }
}
BENCHMARK(BM_TrnQueryMeshAltitude);

void BM_EveryDisplayedTriangle(benchmark::State& state) {
    Scene& s = Get();
    size_t i = 0;
    for (auto _ : state) {
        const TerrainCircle& c = s.disks[i++ & 255];
        TrnAltitudeState st = {INFINITY, {0, 0, 0}, TRN_MODE_ALTITUDE};
        uint32_t found = 0;
        for (const TrnTri& tri : s.tris) {
            Coord3f u[3];
            for (int k = 0; k < 3; ++k)
                u[k] = {tri.v[k].x - c.x, tri.v[k].y - c.y, tri.v[k].z};
            found |= TrnTriangleDiskTest(u[0], u[1], u[2], c.radius, &st);
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(st.altitude);
    }
}
BENCHMARK(BM_EveryDisplayedTriangle);

}  // namespace

BENCH_PAIR("Displayed-mesh altitude, 4 x 4 chunks, small disks", "BM_TrnQueryMeshAltitude",
           "BM_EveryDisplayedTriangle");
