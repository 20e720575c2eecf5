// Vertex conversion: a million vertices through fast paths, beside a plain
// copy of the same source bytes and beside the general conversion of the
// same formats, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/grfvfint.h"

namespace {

// Times conversion of a million vertices between packed formats by the fast path, by the general
// converter and by a bare memcpy. All three draw their input from one cache of generated sources,
// keyed by format, so rows with the same arguments read identical bytes. Output buffers are
// allocated before timing, and every run reports its rate through one function.
constexpr uint32_t VERTICES = 1000000;
constexpr uint32_t TRANSFORMS = 8;

struct Source {
    std::vector<uint8_t> bytes;
    std::vector<GrMatrix> transforms;
};

// Builds a source on first request and returns the cached one afterwards. The entries are pointers
// to heap objects that are never freed, so a returned reference stays valid when the vector grows.
// Seeding with the format gives the same data on every run.
const Source& SourceOf(uint32_t fvf) {
    static std::vector<std::pair<uint32_t, Source*>> s_sources;
    for (auto& entry : s_sources) {
        if (entry.first == fvf)
            return *entry.second;
    }
    auto* source = new Source;
    const GrFvfLayout layout(fvf);
    std::mt19937 rng(fvf);
    std::uniform_real_distribution<float> d(-1, 1);
    source->bytes.resize((size_t)VERTICES * layout.stride);
    // The buffer is filled with floats in -1 to 1 instead of random bits, so no NaN or infinity
    // can skew the arithmetic. Writing four bytes at a time needs a stride that is a multiple of
    // four.
    for (size_t i = 0; i < source->bytes.size(); i += 4) {
        float f = d(rng);
        memcpy(&source->bytes[i], &f, 4);
    }
    // Where the layout has this field, the random float is replaced by an integer from 0 to 7,
    // which stays within the eight transforms. The write goes to byte 12 of the vertex, just past
    // three floats.
    if (layout.offset[1] >= 0) {
        for (uint32_t v = 0; v < VERTICES; ++v) {
            uint32_t group = rng() % TRANSFORMS;
            memcpy(&source->bytes[(size_t)v * layout.stride + 12], &group, 4);
        }
    }
    source->transforms.resize(TRANSFORMS);
    for (GrMatrix& m : source->transforms) {
        for (auto& row : m.m)
            for (float& x : row)
                x = d(rng);
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    s_sources.emplace_back(fvf, source);
    return *source;
}

// Bytes are counted at the source stride for converters and copy alike, so their byte rates
// compare directly even when the destination vertex has another size.
void Report(benchmark::State& state, uint32_t sourceFvf) {
    char label[48];
    snprintf(label, sizeof(label), "0x%04X from 0x%04X%s", (unsigned)state.range(0), (unsigned)state.range(1),
             state.range(2) ? " moved" : "");
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations() * VERTICES);
    state.SetBytesProcessed(state.iterations() * (int64_t)VERTICES * GrFvfGetStride(sourceFvf));
}

// args: destination format, source format, transform.
void BM_FvfFastPath(benchmark::State& state) {
    uint32_t dest = (uint32_t)state.range(0), source = (uint32_t)state.range(1), transform = (uint32_t)state.range(2);
    const Source& s = SourceOf(source);
    std::vector<uint8_t> out((size_t)VERTICES * GrFvfGetStride(dest));
    // After SkipWithError the timed loop runs no iterations, so ConvertFvf is never timed for a
    // triple without a fast path.
    if (!IGrFvfFindConverter(dest, source, transform))
        state.SkipWithError("no fast path");
    for (auto _ : state) {
        ConvertFvf(out.data(), 0, dest, s.bytes.data(), source, VERTICES, s.transforms.data(), transform);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, source);
}

void BM_FvfGeneral(benchmark::State& state) {
    uint32_t dest = (uint32_t)state.range(0), source = (uint32_t)state.range(1), transform = (uint32_t)state.range(2);
    const Source& s = SourceOf(source);
    std::vector<uint8_t> out((size_t)VERTICES * GrFvfGetStride(dest));
    for (auto _ : state) {
        IGrFvfConvertGeneral(out.data(), dest, s.bytes.data(), source, VERTICES, s.transforms.data(), transform);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, source);
}

// The same source bytes copied.
void BM_FvfMemcpy(benchmark::State& state) {
    // Only the source format matters to the copy; the destination and transform arguments just
    // label the row.
    uint32_t source = (uint32_t)state.range(1);
    const Source& s = SourceOf(source);
    std::vector<uint8_t> out(s.bytes.size());
    for (auto _ : state) {
        memcpy(out.data(), s.bytes.data(), s.bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, source);
}

// Models' formats: plain, moved, grouped, coordinate sets dropped, frames
// packed.
void Triples(benchmark::internal::Benchmark* b) {
    // The names follow the order in which the benchmarks read state.range(0), (1) and (2).
    b->ArgNames({"dest", "source", "transform"});
    b->Args({0x0105, 0x0101, 0});
    b->Args({0x0105, 0x0105, 1});
    b->Args({0x0105, 0x0107, 1});
    b->Args({0x0005, 0x0F05, 0});
    b->Args({0x0341, 0x0335, 0});
    b->Args({0x0741, 0x0737, 1});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FvfMemcpy)->Apply(Triples);
BENCHMARK(BM_FvfFastPath)->Apply(Triples);
BENCHMARK(BM_FvfGeneral)->Apply(Triples);

}  // namespace
