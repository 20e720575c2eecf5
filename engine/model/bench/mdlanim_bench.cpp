// A frame of 500 animated models of 30 bones (each bone with 8 translation
// and 8 rotation keys, half the models cross-fading), beside a plain loop
// that only interpolates the same keys into 3x4 matrices: no hierarchy,
// sequences, fades or queue, the least any animation must do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/model/mdlanim.h"
#include "tests/bench/benchpair.h"

namespace {

// Both benchmarks size their work by these. KEYS must be at least 2: key times are divided by KEYS
// - 1, and the plain loop reads key k + 1.
constexpr int MODELS = 500;
constexpr int BONES = 30;
constexpr int KEYS = 8;

// Built on the first call and kept for the whole run, so the models can go on pointing at it. The
// fixed seed gives both benchmarks the same keys in every run.
const ModelSkelData& TheSkeleton() {
    static ModelSkelData d = [] {
        ModelSkelData out;
        ModelSkelClear(&out.m_skel);
        ModelSkel& s = out.m_skel;
        s.skeletonFlags = MODEL_SKELETON_FLAG_ANIMATED;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1, 1);
        for (int b = 0; b < BONES; ++b) {
            ModelTrack t{};
            t.pivot[2] = 4.0f * (float)b;
            t.boneFlags = (b % 5 == 4) ? 2 : 0;
            for (int k = 0; k < KEYS; ++k) {
                // Integer division spreads the keys over 0 to 100000 with both ends included: k =
                // 1 gives 14285, k = 7 exactly 100000.
                int32_t time = k * 100000 / (KEYS - 1);
                t.translationTimes.push_back(time);
                t.rotationTimes.push_back(time);
                for (int c = 0; c < 3; ++c)
                    t.translations.push_back(u(rng));
                float q[4] = {u(rng), u(rng), u(rng), u(rng)};
                // Four random components are not of unit length, so each rotation key is divided
                // by its norm.
                float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                for (float c : q)
                    t.rotations.push_back(c / n);
            }
            s.tracks.push_back(t);
        }
        ModelSequence a{}, b{};
        a.animId = 1;
        a.end = 100000;
        b.animId = 2;
        b.start = 20000;
        b.end = 90000;
        s.sequences = {a, b};
        return out;
    }();
    return d;
}

void BM_AnimateModels(benchmark::State& state) {
    const ModelSkelData& skel = TheSkeleton();
    std::vector<ModelAnim> models(MODELS);
    for (int i = 0; i < MODELS; ++i) {
        MdlAnimInit(&models[(size_t)i], &skel, nullptr);
        const float p[3] = {(float)i, 0, 0};
        MdlAnimSetTranslation(&models[(size_t)i], p);
        // Staggers the models over the keys: model 1 starts at 197, model 499 at 98303.
        models[(size_t)i].current.time = i * 197 % 100000;
    }
    std::vector<HGrModel> queue;
    int frame = 0;
    // Traced: frame 20 passes 0 to the odd models, frame 40 passes 1 to the even ones, frame 60
    // passes 1 to the odd, frame 80 passes 0 to the even. Each half therefore switches every 40
    // frames.
    for (auto _ : state) {
        // Every 20th frame half the models change sequence, so that
        // cross-fades keep running.
        if (++frame % 20 == 0)
            for (int i = frame / 20 % 2; i < MODELS; i += 2)
                MdlAnimPlaySequence(&models[(size_t)i], (uint32_t)(frame / 40 % 2), 0);
        // Clearing keeps the vector's capacity, so each frame starts empty without giving its
        // memory back.
        queue.clear();
        for (ModelAnim& m : models)
            MdlAnimAnimate(&m, 1.0f / 60, &queue, 0);
        benchmark::DoNotOptimize(models[0].transforms.data());
    }
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_AnimateModels)->Unit(benchmark::kMicrosecond);

void BM_InterpolateKeys(benchmark::State& state) {
    const ModelSkel& s = TheSkeleton().m_skel;
    // Allocated before timing starts: 500 x 30 x 12 = 180000 floats, overwritten in every
    // iteration.
    std::vector<float> out((size_t)MODELS * BONES * 12);
    std::vector<int32_t> times(MODELS);
    for (int i = 0; i < MODELS; ++i)
        times[(size_t)i] = i * 197 % 100000;
    for (auto _ : state) {
        float* o = out.data();
        for (int i = 0; i < MODELS; ++i) {
            // The step is a sixtieth of the 100000 range, rounded down. The remainder keeps t at
            // 99999 or less, so 99000 goes on to 666.
            int32_t t = times[(size_t)i] = (times[(size_t)i] + 1666) % 100000;
            for (const ModelTrack& track : s.tracks) {
                size_t k = 0;
                // Stops at k = 6 at the latest, so key k + 1 exists. For t = 50000 it stops at k =
                // 3 (42857), and f is 7143 / 14285, about 0.5.
                while (k + 2 < track.translationTimes.size() && track.translationTimes[k + 1] <= t)
                    ++k;
                float f = (float)(t - track.translationTimes[k]) /
                          (float)(track.translationTimes[k + 1] - track.translationTimes[k]);
                const float* p = &track.translations[3 * k];
                // The translation's k and f serve the rotation too, which holds only because
                // TheSkeleton gives both tracks the same times.
                const float* q0 = &track.rotations[4 * k];
                float q[4], n = 0;
                for (int c = 0; c < 4; ++c) {
                    q[c] = q0[c] + f * (q0[4 + c] - q0[c]);
                    n += q[c] * q[c];
                }
                // A component-wise blend shortens the quaternion, and the matrix terms below hold
                // only for unit length.
                n = 1.0f / std::sqrt(n);
                float x = q[0] * n, y = q[1] * n, z = q[2] * n, w = q[3] * n;
                // Three rows of four, translation last; p[3] to p[5] are the next key's
                // translation.
                const float m[12] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), p[0] + f * (p[3] - p[0]),
                                     2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), p[1] + f * (p[4] - p[1]),
                                     2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), p[2] + f * (p[5] - p[2])};
                memcpy(o, m, sizeof m);
                o += 12;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_InterpolateKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_PAIR("animate 500 models of 30 bones", "BM_AnimateModels", "BM_InterpolateKeys");
