// Effects: 10,000 particles of a cloud updated and filled a frame beside a
// plain loop integrating the same particles, a full cloud's frame beside
// that, and a 32 x 32 cloth step.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/gr/grclothint.h"
#include "engine/gr/grcloudint.h"
#include "engine/gr/grmatrix.h"
#include "tests/bench/benchpair.h"

namespace {

// Times the engine's particle cloud and cloth. One benchmark updates a prepared cloud and fills
// its vertex and index buffers, and is paired with a bare integration loop over as many particles;
// another updates a cloud whose emitter is far over capacity. The cloth benchmark steps a
// pinned-size grid, built once, over and over. Set-up and the first filling update stay outside
// the timed loops.
constexpr uint32_t PARTICLES = 10000;
constexpr float FRAME = 1.0f / 60;

struct CloudScene {
    HGrCloud cloud;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    GrMatrix identity;
    // Fills the cloud with a single update: one emission every 1/10,000 s over a step of 1 s makes
    // about 10,000 particles due. Their life of 1e6 outlasts 60 million frames of 1/60 s, so none
    // should expire while the benchmark runs.
    CloudScene() {
        const float life[2] = {1e6f, 1e6f}, none[2] = {0, 0}, one[2] = {1, 1}, scatter[2] = {0, 2};
        const Coord3f gravity = {0, -9.8f, 0}, zero = {0, 0, 0};
        cloud = GrCloudCreate(0, 0.5f, &zero, &gravity, 0.1f, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
        GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_SPHERE, 1.0f / PARTICLES, none, &zero, none, none, scatter, one);
        const uint32_t on = 1;
        GrCloudUpdate(cloud, 1.0f, nullptr, 1, &on);
        GrMatrixIdentity(&identity);
        CIGrCloud* c = IGrCloudFromHandle(cloud);
        // Each particle is a quad of four vertices and six indices. For 10,000 that is 40,000
        // vertices, which 16-bit indices can still address; raising PARTICLES past 16,384 would
        // break that.
        vertices.resize((size_t)4 * PARTICLES * GR_FX_VERTEX_BYTES);
        indices.resize((size_t)6 * PARTICLES);
        (void)c;
    }
    ~CloudScene() { HandleClose(cloud); }
};

void BM_GrCloudUpdateFill(benchmark::State& state) {
    CloudScene scene;
    CIGrCloud* c = IGrCloudFromHandle(scene.cloud);
    for (auto _ : state) {
        GrCloudUpdate(scene.cloud, FRAME, nullptr, 0, nullptr);
        uint32_t transformed = 0;
        c->FillBuffers(c->GetVertexCount(), scene.vertices.data(), GR_FX_VERTEX_FVF, c->GetIndexCount(),
                       scene.indices.data(), &scene.identity, &scene.identity, &transformed, 0);
        benchmark::DoNotOptimize(scene.vertices.data());
    }
    // The count is read from the cloud rather than assumed to be PARTICLES, so the reported rate
    // follows what was really held.
    state.counters["particles"] = (double)c->m_particleArray.Count();
    state.SetItemsProcessed(state.iterations() * c->m_particleArray.Count());
}
BENCHMARK(BM_GrCloudUpdateFill)->Unit(benchmark::kMicrosecond);

// The same particles integrated by a plain loop, nothing else.
void BM_PlainParticleLoop(benchmark::State& state) {
    struct P {
        float p[3], v[3], a[3];
    };
    std::vector<P> particles(PARTICLES, P{{0, 0, 0}, {1, 2, 0}, {0, -9.8f, 0}});
    const float drag = 0.1f;
    for (auto _ : state) {
        for (P& q : particles) {
            for (int k = 0; k < 3; ++k) {
                // Position moves by the old velocity plus half its change, so it has to be updated
                // before v. With v = 2, a = -9.8 and drag 0.1, dv is -10 / 60 = -0.1667, the
                // position gains 1.9167 / 60 = 0.0319 and v becomes 1.8333.
                float dv = FRAME * (q.a[k] - drag * q.v[k]);
                q.p[k] += FRAME * (q.v[k] + dv / 2);
                q.v[k] += dv;
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * PARTICLES);
}
BENCHMARK(BM_PlainParticleLoop)->Unit(benchmark::kMicrosecond);

// The strings repeat the benchmark functions' names, so a renamed function must be renamed here
// too.
BENCH_PAIR("10,000 particles a frame", "BM_GrCloudUpdateFill", "BM_PlainParticleLoop");

// A full cloud whose emitter is due far more particles than it can hold
// (a model file may ask for any rate): the surplus is dropped, not made
// one at a time, so its frame costs no more than the frame above.
void BM_GrCloudUpdateFull(benchmark::State& state) {
    const float life[2] = {1e6f, 1e6f}, none[2] = {0, 0}, one[2] = {1, 1}, scatter[2] = {0, 2};
    const Coord3f gravity = {0, -9.8f, 0}, zero = {0, 0, 0};
    HGrCloud cloud = GrCloudCreate(0, 0.5f, &zero, &gravity, 0.1f, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    // At one emission per 1e-7 s, the filling update of 1 s is due ten million particles and each
    // later frame of 1/60 s about 166,667.
    GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_SPHERE, 1e-7f, none, &zero, none, none, scatter, one);
    const uint32_t on = 1;
    GrCloudUpdate(cloud, 1.0f, nullptr, 1, &on);
    CIGrCloud* c = IGrCloudFromHandle(cloud);
    // The emitter stays switched on in every frame, which keeps the surplus coming. Only the
    // update is timed; no buffers are filled.
    for (auto _ : state)
        GrCloudUpdate(cloud, FRAME, nullptr, 1, &on);
    state.counters["particles"] = (double)c->m_particleArray.Count();
    HandleClose(cloud);
}
BENCHMARK(BM_GrCloudUpdateFull)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("a full cloud's frame beside a frame of 10,000 new particles", "BM_GrCloudUpdateFull",
           "BM_GrCloudUpdateFill", 1.0);

// One step of a 32 x 32 hanging cloth with structural and shear
// constraints, four relaxation passes.
void BM_GrClothStep32(benchmark::State& state) {
    constexpr uint32_t N = 32;
    std::vector<float> vertices;
    std::vector<uint16_t> indices, pairs;
    std::vector<float> lengths;
    // Five floats a vertex: a position one unit from its neighbours, with rows going down, then
    // two coordinates in 0 to 1.
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x)
            vertices.insert(vertices.end(), {(float)x, -(float)y, 0, (float)x / N, (float)y / N});
    for (uint32_t y = 0; y + 1 < N; ++y)
        for (uint32_t x = 0; x + 1 < N; ++x) {
            auto i = (uint16_t)(y * N + x);
            indices.insert(indices.end(), {i, (uint16_t)(i + 1), (uint16_t)(i + N), (uint16_t)(i + 1),
                                           (uint16_t)(i + N + 1), (uint16_t)(i + N)});
            // Every cell links its top left vertex to the right, down and diagonally, at rest
            // lengths 1, 1 and the square root of 2. Pairs and lengths must be appended in the
            // same order, two indices to one length. The 31 x 31 cells give 2,883 links; the
            // Bullet benchmark builds the same set, so change both together.
            pairs.insert(pairs.end(), {i, (uint16_t)(i + 1), i, (uint16_t)(i + N), i, (uint16_t)(i + N + 1)});
            lengths.insert(lengths.end(), {1, 1, 1.4142135f});
        }
    HGrCloth cloth = GrClothCreate(1, N * N, vertices.data(), (uint32_t)indices.size(), indices.data(), N, nullptr,
                                   1, nullptr, 0, nullptr, 0);
    GrClothSetConstraints(cloth, 0, (uint32_t)lengths.size(), pairs.data(), lengths.data());
    CIGrCloth* c = IGrClothFromHandle(cloth);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    // The cloth is not reset between iterations, so each step continues from the state the last
    // one left.
    for (auto _ : state)
        IGrClothStep(c, 4, 1, &identity, 1, &identity, Coord3f{1, -9.8f, 0}, 1);
    state.SetItemsProcessed(state.iterations() * N * N);
    HandleClose(cloth);
}
BENCHMARK(BM_GrClothStep32)->Unit(benchmark::kMicrosecond);

}  // namespace
