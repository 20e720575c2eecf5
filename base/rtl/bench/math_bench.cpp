// The fast rounding and approximations beside the C library calls they stand
// in for.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "tests/bench/benchpair.h"

namespace {

// The fixed seed gives both sides of a pair identical inputs, drawn before timing starts.
std::vector<float> Inputs(float lo, float hi) {
    std::vector<float> values;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int i = 0; i < 4096; ++i)
        values.push_back(dist(rng));
    return values;
}

// The callable's type is a template parameter, so the compiler can inline each lambda. The loop
// and its overhead are then the same for both sides of a pair.
template <class F>
void Run(benchmark::State& state, float lo, float hi, F f) {
    std::vector<float> values = Inputs(lo, hi);
    for (auto _ : state) {
        for (float v : values)
            benchmark::DoNotOptimize(f(v));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)values.size());
}

void BM_MathRound(benchmark::State& s) { Run(s, -1e6f, 1e6f, [](float v) { return MathRound(v); }); }
// Inputs within a million of zero fit an int, so the cast cannot overflow. In the default rounding
// mode ties go to the even neighbour: 2.5 gives 2.
void BM_lrintf(benchmark::State& s) { Run(s, -1e6f, 1e6f, [](float v) { return (int)std::lrintf(v); }); }
void BM_MathFloor(benchmark::State& s) { Run(s, -1e6f, 1e6f, [](float v) { return MathFloor(v); }); }
// The floor call matters for negative inputs: -1.5 becomes -2, where the cast alone would give -1.
void BM_floorf(benchmark::State& s) { Run(s, -1e6f, 1e6f, [](float v) { return (int)std::floor(v); }); }
// From here on the lower bound of 0.001 keeps inputs positive, away from division by zero and
// roots of negative numbers.
void BM_MathFastRecip(benchmark::State& s) { Run(s, 0.001f, 1e6f, [](float v) { return MathFastRecip(v); }); }
void BM_Divide(benchmark::State& s) { Run(s, 0.001f, 1e6f, [](float v) { return 1.0f / v; }); }
void BM_MathFastRSqrt(benchmark::State& s) { Run(s, 0.001f, 1e6f, [](float v) { return MathFastRSqrt(v); }); }
void BM_InvSqrtf(benchmark::State& s) { Run(s, 0.001f, 1e6f, [](float v) { return 1.0f / std::sqrt(v); }); }
void BM_MathFastSqrt(benchmark::State& s) { Run(s, 0.001f, 1e6f, [](float v) { return MathFastSqrt(v); }); }
void BM_sqrtf(benchmark::State& s) { Run(s, 0.001f, 1e6f, [](float v) { return std::sqrt(v); }); }

}  // namespace

BENCHMARK(BM_MathRound);
BENCHMARK(BM_lrintf);
BENCHMARK(BM_MathFloor);
BENCHMARK(BM_floorf);
BENCHMARK(BM_MathFastRecip);
BENCHMARK(BM_Divide);
BENCHMARK(BM_MathFastRSqrt);
BENCHMARK(BM_InvSqrtf);
BENCHMARK(BM_MathFastSqrt);
BENCHMARK(BM_sqrtf);

// These benchmarks take no arguments, so the registered name is the bare function name.
BENCH_PAIR("MathRound beside lrintf", "BM_MathRound", "BM_lrintf");
BENCH_PAIR("MathFloor beside floorf", "BM_MathFloor", "BM_floorf");
BENCH_PAIR("MathFastRecip beside 1 / x", "BM_MathFastRecip", "BM_Divide");
BENCH_PAIR("MathFastRSqrt beside 1 / sqrtf", "BM_MathFastRSqrt", "BM_InvSqrtf");
BENCH_PAIR("MathFastSqrt beside sqrtf", "BM_MathFastSqrt", "BM_sqrtf");
