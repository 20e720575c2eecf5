// Decoding an embedded picture beside libsquish, in the same run: a 512 x 360
// picture of random DXT1 blocks (half of them in three-colour order), the
// size of the largest start-up picture.
// - ours: AlertPictureDecode of the picture stored as plain blocks (the
//   compressor's copy path), into 0xAARRGGBB texels;
// - libsquish: DecompressImage of the same blocks into RGBA bytes;
// - ours with the blocks compressed by the program's compressor, for
//   comparison only (what the program does with its embedded pictures).
#include <benchmark/benchmark.h>
#include <squish.h>

#include <random>
#include <vector>

#include "alert/alertpicture.h"
#include "base/compress/cmpapi.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 512;
constexpr uint32_t HEIGHT = 360;

const std::vector<uint8_t>& Blocks() {
    static const std::vector<uint8_t> blocks = [] {
        std::mt19937 rng(25);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < WIDTH / 4 * HEIGHT / 4; ++i) {
            uint16_t a = (uint16_t)rng(), b = (uint16_t)rng();
            if ((i & 1) == (a > b))
                std::swap(a, b);
            const uint32_t indices = rng();
            const uint8_t block[8] = {(uint8_t)a, (uint8_t)(a >> 8), (uint8_t)b, (uint8_t)(b >> 8),
                                      (uint8_t)indices, (uint8_t)(indices >> 8), (uint8_t)(indices >> 16),
                                      (uint8_t)(indices >> 24)};
            out.insert(out.end(), block, block + 8);
        }
        return out;
    }();
    return blocks;
}

void DecodeLoop(benchmark::State& state, const AlertPicture& picture) {
    TArray<uint32_t> texels;
    for (auto _ : state) {
        if (!AlertPictureDecode(&picture, &texels))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(texels.Ptr());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * WIDTH * HEIGHT * 4);
}

void BM_AlertPictureDecode(benchmark::State& state) {
    const std::vector<uint8_t>& blocks = Blocks();
    DecodeLoop(state, {WIDTH, HEIGHT, (uint32_t)blocks.size(), blocks.data(), (uint32_t)blocks.size()});
}

void BM_SquishDecompressImage(benchmark::State& state) {
    const std::vector<uint8_t>& blocks = Blocks();
    std::vector<uint8_t> rgba(WIDTH * HEIGHT * 4);
    for (auto _ : state) {
        squish::DecompressImage(rgba.data(), (int)WIDTH, (int)HEIGHT, blocks.data(), squish::kDxt1);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * WIDTH * HEIGHT * 4);
}

void BM_AlertPictureDecodeCompressed(benchmark::State& state) {
    const std::vector<uint8_t>& blocks = Blocks();
    std::vector<uint8_t> packed(blocks.size());
    uint32_t bytes = 0;
    CmpCompress(packed.data(), &bytes, blocks.data(), (uint32_t)blocks.size(), nullptr, 0, 0);
    if (!bytes || bytes >= blocks.size()) {
        packed = blocks;
        bytes = (uint32_t)blocks.size();
    }
    DecodeLoop(state, {WIDTH, HEIGHT, bytes, packed.data(), (uint32_t)blocks.size()});
}

}  // namespace

BENCHMARK(BM_AlertPictureDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquishDecompressImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlertPictureDecodeCompressed)->Unit(benchmark::kMicrosecond);
BENCH_PAIR("DXT1 picture decode, 512 x 360", "BM_AlertPictureDecode", "BM_SquishDecompressImage");
