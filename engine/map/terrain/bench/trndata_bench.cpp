// Conversion and import of a terrain the size of the world map's (2 x 2
// chunks of hills, a cliff and three tiles) beside zlib inflating the same
// samples: what a map load would otherwise spend on its terrain's bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"
#include "tests/bench/benchpair.h"

namespace {

// Built once on the first call and kept for the whole run, so all three benchmarks work on the
// same samples and none pays for making them.
const TrnTestTerrain& World() {
    static const TrnTestTerrain t = [] {
        TrnTestTerrain w;
        w.dims = {64, 64};
        w.Fill([](uint32_t c, uint32_t r) {
            float hills = -120.0f * std::sin(c * 0.21f) * std::cos(r * 0.17f);
            // Columns 0 to 40 hold plain hills. From column 41 on, 600 is taken off, so the whole
            // drop falls between two neighbouring samples.
            return c > 40 ? hills - 600.0f : hills;  // the cliff
        });
        // Runs of seven samples share a tile: indices 0 to 6 get 0, 7 to 13 get 1, 14 starts at 0
        // again. 64 is not a multiple of 7, so the runs shift from row to row.
        for (uint32_t i = 0; i < w.tileIds.size(); ++i)
            w.tileIds[i] = (uint8_t)((i / 7) % 2);
        return w;
    }();
    return t;
}

// Everything the Bloated chunk holds per sample, deflated.
struct Deflated {
    std::vector<uint8_t> packed;
    size_t size;
};
const Deflated& Samples() {
    static const Deflated d = [] {
        std::vector<uint8_t> raw = TrnJoin(TrnBloatedRecords(World()));
        // The bound is the worst case for this input. compress2 takes it as the capacity and
        // overwrites it with the length really written, which the resize then trims to.
        uLongf bound = compressBound((uLong)raw.size());
        // The raw size is kept beside the packed bytes because uncompress needs a large enough
        // output buffer and the packed bytes alone do not give its size.
        Deflated out{std::vector<uint8_t>(bound), raw.size()};
        compress2(out.packed.data(), &bound, raw.data(), (uLong)raw.size(), 9);
        out.packed.resize(bound);
        return out;
    }();
    return d;
}

void BM_TrnBloat(benchmark::State& state) {
    const std::vector<uint8_t> stripped = TrnJoin(TrnStrippedRecords(World()));
    TArray<uint8_t> out;
    for (auto _ : state) {
        // Each conversion starts from an empty array, so the count read after the loop is that of
        // one conversion.
        out.Clear();
        if (!TrnBloat(World().Rect(), (uint32_t)stripped.size(), stripped.data(), TrnNoProgress(), &out)) {
            state.SkipWithError("the Stripped chunk does not convert");
            return;
        }
        benchmark::DoNotOptimize(out.Ptr());
    }
    // Counts converted bytes, not Stripped input, so the rate compares with zlib's, which counts
    // inflated bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * out.Count());
}

void BM_TrnImport(benchmark::State& state) {
    const std::vector<uint8_t> bloated = TrnJoin(TrnBloatedRecords(World()));
    for (auto _ : state) {
        TerrainInstance* t =
            TrnImport(World().Rect(), 0, (uint32_t)bloated.size(), bloated.data(), u"", TrnNoProgress());
        benchmark::DoNotOptimize(t);
        // The teardown is inside the timed loop: the figure is import plus destroy, and memory
        // does not grow with the iterations.
        TrnDestroy(t);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bloated.size());
}

void BM_ZlibInflateTerrain(benchmark::State& state) {
    const Deflated& d = Samples();
    std::vector<uint8_t> out(d.size);
    for (auto _ : state) {
        // uncompress reads this as the capacity and writes the real length back, so it is set anew
        // each time.
        uLongf size = (uLongf)out.size();
        uncompress(out.data(), &size, d.packed.data(), (uLong)d.packed.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size);
}

}  // namespace

BENCHMARK(BM_TrnBloat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrnImport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibInflateTerrain)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("terrain bloat, world size", "BM_TrnBloat", "BM_ZlibInflateTerrain");
BENCH_PAIR("terrain import, world size", "BM_TrnImport", "BM_ZlibInflateTerrain");
