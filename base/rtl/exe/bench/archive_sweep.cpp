// The longer sweep of the archive over the model disk: many seeds and longer
// workloads than the tests run, each kind once, counting runs, completed
// saves and faults; a fault stops it with the first messages.
#include <benchmark/benchmark.h>

#include "base/rtl/exe/tests/archivemodel.h"
#include "tests/bench/benchshort.h"

namespace {

constexpr uint32_t FIRST_SEED = 100;

// The seeds of a kind: one under a short run (TQ_BENCH_SHORT, CI's check
// that the sweep still runs), else the benchmark's argument.
int64_t Seeds(const benchmark::State& state) {
    return benchshort::Short() ? 1 : state.range(0);
}

void Report(benchmark::State& state, const ArchiveModelSweep& sweep) {
    state.counters["runs"] = sweep.runs;
    state.counters["saves"] = sweep.saves;
    state.counters["faults"] = sweep.faults;
    if (sweep.faults)
        state.SkipWithError(sweep.first.c_str());
}

void PowerCuts(benchmark::State& state) {
    ArchiveModelSweep sweep;
    for (auto _ : state)
        for (uint32_t seed = FIRST_SEED; seed < FIRST_SEED + Seeds(state); ++seed)
            sweep.PowerCuts(seed, 40);
    Report(state, sweep);
}

void KillsThenCuts(benchmark::State& state) {
    ArchiveModelSweep sweep;
    for (auto _ : state)
        for (uint32_t seed = FIRST_SEED; seed < FIRST_SEED + Seeds(state); ++seed)
            sweep.KillsThenCuts(seed, 24, {1, 2, 3, 4, 6, 10, 20});
    Report(state, sweep);
}

void Failures(benchmark::State& state) {
    ArchiveModelSweep sweep;
    for (auto _ : state)
        for (uint32_t seed = FIRST_SEED; seed < FIRST_SEED + Seeds(state); ++seed)
            sweep.Failures(seed, 40);
    Report(state, sweep);
}

BENCHMARK(PowerCuts)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(KillsThenCuts)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Failures)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
