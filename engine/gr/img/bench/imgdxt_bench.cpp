// DXT encoding of a 256 x 256 picture beside libsquish's range and cluster
// fits, and the ATEX file of it.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "engine/gr/img/imgatex.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Times DXT compression of one computed picture, by the engine's blit and by squish, and the
// packing of compressed blocks into an ATEX file. Picture yields the same pixels on each call, so
// the encoders work on equal input. Whatever only prepares that input, such as reordering channels
// for squish or compressing blocks for AtexEncode, stays outside the timed loop.
constexpr uint32_t SIDE = 256;

// Smooth gradients with some texture, as pictures show them.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> argb(SIDE * SIDE);
    for (uint32_t y = 0; y < SIDE; ++y) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            uint32_t r = (x + (uint32_t)(20 * std::sin(y * 0.1))) & 0xFF, g = (y * 3 / 4 + x / 4) & 0xFF;
            // Blue stays between 100 and 131, while alpha wraps at 256 along the diagonal. At x =
            // 5, y = 3 they are 6 + 100 = 106 and 8.
            uint32_t b = ((x ^ y) & 0x1F) + 100, a = (x + y) & 0xFF;
            argb[y * SIDE + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return argb;
}

void Ours(benchmark::State& state, uint32_t format) {
    std::vector<uint32_t> argb = Picture();
    uint8_t** dest = ImgMemAlloc(format, {SIDE, SIDE}, 1, nullptr);
    // The blit takes an array of level pointers, here with a single level. It points into argb,
    // which must outlive the loop.
    uint8_t* const source[1] = {(uint8_t*)argb.data()};
    for (auto _ : state) {
        ImgBltImage(dest, nullptr, format, nullptr, source, nullptr, GR_FMT_ARGB_8888, nullptr, {SIDE, SIDE}, 1, 0,
                    nullptr);
        benchmark::DoNotOptimize(dest[0][0]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SIDE * SIDE);
    MemFree(dest);
}

void Squish(benchmark::State& state, int flags) {
    std::vector<uint32_t> argb = Picture();
    // One byte per pixel is exactly what DXT5 needs: 64 * 64 blocks of 16 bytes make 65536. DXT1
    // fills only half.
    std::vector<uint8_t> rgba(SIDE * SIDE * 4), blocks(SIDE * SIDE);
    // Squish reads bytes in the order R, G, B, A, so 0x080A036A becomes 0A, 03, 6A, 08.
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[4 * i] = (uint8_t)(argb[i] >> 16);
        rgba[4 * i + 1] = (uint8_t)(argb[i] >> 8);
        rgba[4 * i + 2] = (uint8_t)argb[i];
        rgba[4 * i + 3] = (uint8_t)(argb[i] >> 24);
    }
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), SIDE, SIDE, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks[0]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SIDE * SIDE);
}

void AtexEncode(benchmark::State& state) {
    std::vector<uint32_t> argb = Picture();
    uint8_t** dest = ImgMemAlloc(GR_FMT_DXT5, {SIDE, SIDE}, 1, nullptr);
    uint8_t* const source[1] = {(uint8_t*)argb.data()};
    // Done once, so that the loop measures the ATEX encoder alone and not the DXT compression.
    ImgBltImage(dest, nullptr, GR_FMT_DXT5, nullptr, source, nullptr, GR_FMT_ARGB_8888, nullptr, {SIDE, SIDE}, 1, 0,
                nullptr);
    TArray<uint8_t> file;
    for (auto _ : state) {
        ImgAtexEncode(dest, GR_FMT_DXT5, {SIDE, SIDE}, 1, ATEX_TAG, &file);
        benchmark::DoNotOptimize(file.Ptr());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SIDE * SIDE);
    MemFree(dest);
}

BENCHMARK_CAPTURE(Ours, Dxt1, GR_FMT_DXT1)->Unit(benchmark::kMillisecond);
// Range fit is squish's quick method and cluster fit its slower, more careful one; together they
// bracket the engine's encoder.
BENCHMARK_CAPTURE(Squish, Dxt1RangeFit, squish::kDxt1 | squish::kColourRangeFit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, Dxt1ClusterFit, squish::kDxt1 | squish::kColourClusterFit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Dxt5, GR_FMT_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, Dxt5RangeFit, squish::kDxt5 | squish::kColourRangeFit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, Dxt5ClusterFit, squish::kDxt5 | squish::kColourClusterFit)->Unit(benchmark::kMillisecond);
BENCHMARK(AtexEncode)->Unit(benchmark::kMillisecond);

}  // namespace
