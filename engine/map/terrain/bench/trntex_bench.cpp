// The terrain's texture kernels beside libsquish, the encoder a user would
// otherwise reach for: a chunk's 256 x 256 light map packed as DXT5 (ours
// with every mip level, libsquish's range fit on level 0 alone), and the
// 65,536 blocks of a level-0 colour texture blended from three DXT3 tile
// layers (ours in 565 precision; the peer decodes, blends in 8 bits and
// range-fits each block).
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/grimage.h"
#include "engine/map/terrain/trndxt.h"
#include "engine/map/terrain/trnlightmap.h"
#include "tests/bench/benchpair.h"

namespace {

// Blocks of 16 x 24 texels alternate between two brightness levels, with a fine pattern on top.
// The values run from 160 to 239, so nothing wraps in the byte. Whatever the buffer holds beyond
// the first 65,536 bytes stays zero.
std::vector<uint8_t> LightBuffer() {
    std::vector<uint8_t> light(TRN_LIGHT_BUFFER_BYTES);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            light[y * 256 + x] = (uint8_t)(160 + 60 * ((x / 16 + y / 24) % 2) + (x ^ y) % 20);
    return light;
}

void BM_TrnLightPack(benchmark::State& state) {
    std::vector<uint8_t> source = LightBuffer(), work(TRN_LIGHT_BUFFER_BYTES);
    for (auto _ : state) {
        // The packer gets a writable buffer, so every iteration starts from a fresh copy. The
        // copying is part of the measured time.
        std::memcpy(work.data(), source.data(), source.size());
        uint8_t** bits = TrnLightPackBuffer(0, 0x84108410u, work.data());
        benchmark::DoNotOptimize(bits[0][0]);
        // Each call hands back a new image, which is released within the loop.
        GrImageFree(bits);
    }
}
BENCHMARK(BM_TrnLightPack);

void BM_SquishLightPack(benchmark::State& state) {
    std::vector<uint8_t> source = LightBuffer(), rgba(256 * 256 * 4);
    for (uint32_t i = 0; i < 256 * 256; ++i) {
        // Red and blue 0x84 with green 0x82 is what the 565 colour 0x8410 expands to: 16 of 31
        // gives 132, 32 of 63 gives 130. Both halves of the constant given to TrnLightPackBuffer
        // are that value.
        rgba[4 * i + 0] = rgba[4 * i + 2] = 0x84;
        rgba[4 * i + 1] = 0x82;
        // Alpha is the light turned round: 160 becomes 95, 239 becomes 16.
        rgba[4 * i + 3] = (uint8_t)(255 - source[i]);
    }
    std::vector<uint8_t> out(squish::GetStorageRequirements(256, 256, squish::kDxt5));
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), 256, 256, out.data(), squish::kDxt5 | squish::kColourRangeFit);
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_SquishLightPack);

// 256 x 256 blocks, which is a texture of 1024 x 1024 texels.
constexpr uint32_t BLOCKS = 65536;

std::vector<uint8_t> Layers() {
    // The fixed seed gives both blend benchmarks the same layers.
    std::mt19937 rng(4);
    std::vector<uint8_t> layers(BLOCKS * 3 * 16);
    for (uint32_t b = 0; b < BLOCKS * 3; ++b) {
        uint8_t* block = layers.data() + 16 * b;
        // Base layers opaque; overlays mostly partial, some clear.
        uint32_t kind = b % 3 ? rng() % 4 : 3;
        // Kind 0 is clear and kind 3 opaque; the other two get random alphas. The first of every
        // three blocks is always kind 3, so each blend starts from an opaque base.
        ByteStoreU64(block, kind == 0 ? 0 : kind == 3 ? ~0ull : (uint64_t)rng() << 32 | rng());
        uint16_t c = (uint16_t)rng();
        ByteStoreU16(block + 8, c);
        // Flips one low bit in each channel, so the two end colours of a block are nearly equal.
        ByteStoreU16(block + 10, (uint16_t)(c ^ 0x0841));
        ByteStoreU32(block + 12, (uint32_t)rng());
    }
    return layers;
}

void BM_TrnBlendLayers(benchmark::State& state) {
    std::vector<uint8_t> layers = Layers(), out(BLOCKS * 8);
    for (auto _ : state) {
        for (uint32_t b = 0; b < BLOCKS; ++b) {
            // Each output block has 48 bytes of input: the base, then the two overlays in the
            // order they are laid on.
            const uint8_t* three[3] = {&layers[48 * b], &layers[48 * b + 16], &layers[48 * b + 32]};
            TrnDxtBlendLayers(three, &out[8 * b]);
        }
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_TrnBlendLayers);

void BM_SquishBlendLayers(benchmark::State& state) {
    std::vector<uint8_t> layers = Layers(), out(BLOCKS * 8);
    for (auto _ : state) {
        for (uint32_t b = 0; b < BLOCKS; ++b) {
            uint8_t base[64], over[64];
            squish::Decompress(base, &layers[48 * b], squish::kDxt3);
            for (uint32_t k = 1; k < 3; ++k) {
                squish::Decompress(over, &layers[48 * b + 16 * k], squish::kDxt3);
                for (uint32_t t = 0; t < 16; ++t) {
                    uint32_t a = over[4 * t + 3];
                    // The overlay is weighed by its alpha in whole numbers: alpha 128, overlay 200
                    // and base 100 give 38,300 / 255 = 150. The result is the base for the next
                    // overlay, so the order matters.
                    for (uint32_t c = 0; c < 3; ++c)
                        base[4 * t + c] = (uint8_t)((a * over[4 * t + c] + (255 - a) * base[4 * t + c]) / 255);
                }
            }
            // Only the colours were blended, so the base's full alpha remains and no texel is
            // packed as transparent.
            squish::Compress(base, &out[8 * b], squish::kDxt1 | squish::kColourRangeFit);
        }
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_SquishBlendLayers);

}  // namespace

BENCH_PAIR("Light map 256 x 256 to DXT5", "BM_TrnLightPack", "BM_SquishLightPack");
BENCH_PAIR("Three tile layers to DXT1, 65536 blocks", "BM_TrnBlendLayers", "BM_SquishBlendLayers");
