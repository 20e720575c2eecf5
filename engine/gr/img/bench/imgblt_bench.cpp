// Conversions, block decoding and mip chains of 1024 x 1024 images beside the
// libraries a user would compare them with.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <random>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

namespace {

// Times conversions to 32-bit ARGB and the building of mip chains, pairing the engine's routine
// with a library or a plain loop on the same input. A benchmark allocates and fills its images
// before the timed loop, repeats one operation inside it and reports pixels per second through
// SetPixels. DoNotOptimize on an output byte keeps the compiler from dropping the work. Only speed
// is compared; nothing checks that the outputs agree.
constexpr uint32_t SIDE = 1024;

// Owns its pixel memory and frees it on destruction, so it is built in place and not copied.
struct Image {
    uint8_t** bits;
    uint32_t format;
    Image(uint32_t f, uint32_t levels) : format(f) {
        bits = ImgMemAlloc(format, {SIDE, SIDE}, levels, nullptr);
        // The fixed seed gives images of equal format and level count the same bytes, so paired
        // benchmarks read identical input.
        std::mt19937 rng(9);
        for (uint32_t level = 0; level < ImgMemGetLevelCount(bits); ++level) {
            // The size is asked per level and format because block-compressed levels hold fewer
            // bytes than pixels times four.
            size_t size = (size_t)ImgCalcLevelSize(format, {SIDE, SIDE}, level);
            for (size_t i = 0; i < size; ++i)
                bits[level][i] = (uint8_t)rng();
        }
    }
    ~Image() { MemFree(bits); }
};

// Called after the timed loop, when the iteration count is final. The cast comes first so that the
// product is 64-bit: at 1,048,576 pixels a pass, 4096 passes would already overflow 32 bits.
void SetPixels(benchmark::State& state) {
    state.SetItemsProcessed((int64_t)state.iterations() * SIDE * SIDE);
}

void OursToArgb(benchmark::State& state, uint32_t format) {
    Image source(format, 1), dest(GR_FMT_ARGB_8888, 1);
    for (auto _ : state) {
        ImgBltImage(dest.bits, nullptr, GR_FMT_ARGB_8888, nullptr, source.bits, nullptr, format, nullptr,
                    {SIDE, SIDE}, 1, 0, nullptr);
        benchmark::DoNotOptimize(dest.bits[0][0]);
    }
    SetPixels(state);
}

// Pixman wraps the given memory without copying it, so both wrappers are released before the
// images free their bits. Strides are in bytes: SIDE * 2 fits only 16-bit source formats.
void PixmanToArgb(benchmark::State& state, uint32_t format, pixman_format_code_t code) {
    Image source(format, 1), dest(GR_FMT_ARGB_8888, 1);
    pixman_image_t* src = pixman_image_create_bits(code, SIDE, SIDE, (uint32_t*)source.bits[0], SIDE * 2);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, (uint32_t*)dest.bits[0], SIDE * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::DoNotOptimize(dest.bits[0][0]);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetPixels(state);
}

void SdlToArgb(benchmark::State& state, uint32_t format, Uint32 code) {
    Image source(format, 1), dest(GR_FMT_ARGB_8888, 1);
    for (auto _ : state) {
        SDL_ConvertPixels(SIDE, SIDE, code, source.bits[0], SIDE * 2, SDL_PIXELFORMAT_ARGB8888, dest.bits[0],
                          SIDE * 4);
        benchmark::DoNotOptimize(dest.bits[0][0]);
    }
    SetPixels(state);
}

// The second argument only labels the case; the rest are passed on after the state. Equal labels
// mark the results to compare.
BENCHMARK_CAPTURE(OursToArgb, Rgb565, GR_FMT_RGB_565);
BENCHMARK_CAPTURE(PixmanToArgb, Rgb565, GR_FMT_RGB_565, PIXMAN_r5g6b5);
BENCHMARK_CAPTURE(SdlToArgb, Rgb565, GR_FMT_RGB_565, SDL_PIXELFORMAT_RGB565);
BENCHMARK_CAPTURE(OursToArgb, Argb4444, GR_FMT_ARGB_4444);
BENCHMARK_CAPTURE(PixmanToArgb, Argb4444, GR_FMT_ARGB_4444, PIXMAN_a4r4g4b4);
BENCHMARK_CAPTURE(SdlToArgb, Argb4444, GR_FMT_ARGB_4444, SDL_PIXELFORMAT_ARGB4444);

// Squish writes its pixels as R, G, B, A bytes, so dest serves only as a buffer of four bytes per
// pixel. Random source bytes will do, since any bit pattern is a decodable DXT1 or DXT5 block.
void SquishDecode(benchmark::State& state, uint32_t format, int flags) {
    Image source(format, 1), dest(GR_FMT_ARGB_8888, 1);
    for (auto _ : state) {
        squish::DecompressImage(dest.bits[0], SIDE, SIDE, source.bits[0], flags);
        benchmark::DoNotOptimize(dest.bits[0][0]);
    }
    SetPixels(state);
}

BENCHMARK_CAPTURE(OursToArgb, Dxt1, GR_FMT_DXT1);
BENCHMARK_CAPTURE(SquishDecode, Dxt1, GR_FMT_DXT1, squish::kDxt1);
BENCHMARK_CAPTURE(OursToArgb, Dxt5, GR_FMT_DXT5);
BENCHMARK_CAPTURE(SquishDecode, Dxt5, GR_FMT_DXT5, squish::kDxt5);

// Opaque images: the common texture, averaged four pixels at a time.
void OpaqueLevel0(Image& image) {
    for (size_t i = 3; i < (size_t)SIDE * SIDE * 4; i += 4)
        image.bits[0][i] = 0xFF;
}

void OursMipChain(benchmark::State& state) {
    Image image(GR_FMT_ARGB_8888, 0);
    OpaqueLevel0(image);
    uint32_t levels = ImgMemGetLevelCount(image.bits);
    for (auto _ : state) {
        ImgMipGenerate(image.bits, GR_FMT_ARGB_8888, {SIDE, SIDE}, nullptr, 1, levels);
        benchmark::DoNotOptimize(image.bits[levels - 1][0]);
    }
    SetPixels(state);
}

// A plain C box filter: each channel the rounded mean of four.
void BoxMipChain(benchmark::State& state) {
    Image image(GR_FMT_ARGB_8888, 0);
    OpaqueLevel0(image);
    uint32_t levels = ImgMemGetLevelCount(image.bits);
    for (auto _ : state) {
        for (uint32_t level = 1; level < levels; ++level) {
            // The sides halve with the level: 512 at level 1, down to 1 at level 10.
            uint32_t w = SIDE >> level;
            const uint8_t* src = image.bits[level - 1];
            uint8_t* dst = image.bits[level];
            for (uint32_t y = 0; y < w; ++y) {
                // The level above is 2 * w pixels wide, and row y averages its rows 2y and 2y + 1.
                // At level 1, y = 3 starts r0 at byte 6 * 1024 * 4 = 24576 and r1 4096 bytes
                // later.
                const uint8_t* r0 = src + (size_t)2 * y * (2 * w) * 4;
                const uint8_t* r1 = r0 + (size_t)2 * w * 4;
                for (uint32_t x = 0; x < w; ++x) {
                    // Pixel x takes the pixels at byte offsets 8x and 8x + 4 of both rows. Adding
                    // 2 before the shift rounds: 1, 2, 2, 2 sum to 7 and give 9 >> 2 = 2, not 1.
                    for (int c = 0; c < 4; ++c)
                        dst[((size_t)y * w + x) * 4 + c] =
                            (uint8_t)((r0[8 * x + c] + r0[8 * x + 4 + c] + r1[8 * x + c] + r1[8 * x + 4 + c] + 2) >> 2);
                }
            }
        }
        benchmark::DoNotOptimize(image.bits[levels - 1][0]);
    }
    // Only the pixels of level 0 are counted, though the smaller levels add about a third more.
    SetPixels(state);
}

BENCHMARK(OursMipChain);
BENCHMARK(BoxMipChain);

}  // namespace
