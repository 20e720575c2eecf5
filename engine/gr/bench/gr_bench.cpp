// Matrix products and inverses beside glm's, and the command stream beside a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grmatrix.h"

namespace {

// Times batches of 3x4 matrix products and inverses against the same work in glm, then times a
// device command queue against memcpy of as many bytes. The matrix benchmarks read one shared,
// seeded set that holds each matrix in both layouts, and write to their own output vectors. The
// command benchmarks hand their bytes to a stub back end that reads little of them, so building
// and moving the records dominates. Rates are per matrix or per byte, which makes the paired
// results directly comparable.
constexpr int MATRICES = 1024;

struct Matrices {
    std::vector<GrMatrix> ours;
    std::vector<glm::mat4> theirs;
    Matrices() : ours(MATRICES), theirs(MATRICES, glm::mat4(1.0f)) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1, 1);
        for (int i = 0; i < MATRICES; ++i) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) {
                    // The added 3 puts diagonal entries between 2 and 4 while the rest stay
                    // between -1 and 1, which keeps the 3x3 part invertible for the inverse
                    // benchmarks.
                    float v = d(rng) + (r == c ? 3.0f : 0.0f);
                    ours[i].m[r][c] = v;
                    // glm indexes by column first, hence the swapped indices. The bottom row is
                    // never written and stays 0, 0, 0, 1 from the identity.
                    theirs[i][c][r] = v;
                }
            }
            ours[i].flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
        }
    }
};

const Matrices& Data() {
    // Built on the first call, which each benchmark makes before its timed loop, so the setup is
    // not measured.
    static Matrices s_data;
    return s_data;
}

void BM_GrMatrixMultiply(benchmark::State& state) {
    const Matrices& data = Data();
    std::vector<GrMatrix> out(MATRICES);
    for (auto _ : state) {
        // Each matrix is multiplied by its successor, and the remainder wraps index 1023 round to
        // 0.
        for (int i = 0; i < MATRICES; ++i)
            GrMatrixMultiply(&out[i], &data.ours[i], &data.ours[(i + 1) % MATRICES]);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the results as observed, so it must store them on every
        // iteration.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MATRICES);
}
BENCHMARK(BM_GrMatrixMultiply);

void BM_GlmMultiply(benchmark::State& state) {
    const Matrices& data = Data();
    std::vector<glm::mat4> out(MATRICES);
    for (auto _ : state) {
        for (int i = 0; i < MATRICES; ++i)
            out[i] = data.theirs[i] * data.theirs[(i + 1) % MATRICES];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MATRICES);
}
BENCHMARK(BM_GlmMultiply);

void BM_GrMatrixInverse(benchmark::State& state) {
    const Matrices& data = Data();
    std::vector<GrMatrix> out(data.ours);
    for (auto _ : state) {
        for (int i = 0; i < MATRICES; ++i) {
            // The inverse works in place, so a fresh copy is needed each time; otherwise every
            // second pass would invert an inverse. The copy is part of the measured time.
            out[i] = data.ours[i];
            GrMatrixInverse(&out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MATRICES);
}
BENCHMARK(BM_GrMatrixInverse);

void BM_GlmInverse(benchmark::State& state) {
    const Matrices& data = Data();
    std::vector<glm::mat4> out(MATRICES);
    for (auto _ : state) {
        for (int i = 0; i < MATRICES; ++i)
            out[i] = glm::inverse(data.theirs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MATRICES);
}
BENCHMARK(BM_GlmInverse);

// The affine inverse relies on the bottom row being 0, 0, 0, 1, which the shared data keeps.
void BM_GlmAffineInverse(benchmark::State& state) {
    const Matrices& data = Data();
    std::vector<glm::mat4> out(MATRICES);
    for (auto _ : state) {
        for (int i = 0; i < MATRICES; ++i)
            out[i] = glm::affineInverse(data.theirs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MATRICES);
}
BENCHMARK(BM_GlmAffineInverse);

constexpr uint32_t RECORDS = 10000;

// A back end that only looks at the bytes it is handed.
uint32_t s_sink;
uint32_t Discard(uint32_t, uint32_t bytes, const void* records) {
    // Reads the last byte, so bytes must be at least 1.
    s_sink += bytes + ((const uint8_t*)records)[bytes - 1];
    return DDI_RESULT_OK;
}

// Appends 10,000 clear records to a device queue and flushes them to the
// back end: through the handle, as callers outside the core do, and on the
// device object, as the core's own operations do.
template <bool THROUGH_HANDLE>
void BM_GrCommandsAppendAndFlush(benchmark::State& state) {
    DdiExecuteProc previous = GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, Discard);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    // Resolved once outside the loop, so the in-core variant does not pay for the handle lookup
    // per record.
    CIGrDevice* object = IGrDeviceFromHandle(device);
    for (auto _ : state) {
        for (uint32_t i = 0; i < RECORDS; ++i) {
            // The choice is a template constant, so it costs no run-time branch per record.
            uint8_t* record = THROUGH_HANDLE ? GrDeviceAllocCommand(device, GR_QUEUE_DEFAULT, DDI_CLEAR_BYTES)
                                             : IGrDeviceAlloc(object, GR_QUEUE_DEFAULT, DDI_CLEAR_BYTES);
            IGrCmdWriter(record, DDI_CLEAR_BYTES, DDI_CMD_CLEAR).U32(GR_CLEAR_TARGET).U32(i);
        }
        benchmark::DoNotOptimize(GrDeviceFlushCommands(device));
    }
    state.SetBytesProcessed(state.iterations() * RECORDS * DDI_CLEAR_BYTES);
    HandleClose(device);
    // The earlier entry goes back only after the device is closed, leaving later benchmarks the
    // table as it was.
    GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, previous);
}
BENCHMARK(BM_GrCommandsAppendAndFlush<true>)->Name("BM_GrCommandsAppendAndFlush");
BENCHMARK(BM_GrCommandsAppendAndFlush<false>)->Name("BM_GrCommandsAppendAndFlushInCore");

// The same bytes copied into a buffer of their size.
void BM_MemcpyRecords(benchmark::State& state) {
    std::vector<uint8_t> source(RECORDS * DDI_CLEAR_BYTES, 1), dest(source.size());
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), source.size());
        // Calls the same stub as the queue's flush, so both sides carry its cost.
        benchmark::DoNotOptimize(Discard(0, (uint32_t)dest.size(), dest.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_MemcpyRecords);

}  // namespace
