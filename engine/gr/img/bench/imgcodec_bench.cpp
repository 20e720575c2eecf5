// Decoding BMP, TGA and PSD files and writing JPEG files of 1024 x 1024,
// beside stb_image and stb_image_write; a blended blit beside pixman's OVER.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <random>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgjpeg.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgtga.h"

namespace {

// Times image file decoding, JPEG writing and alpha blending against stb and pixman. For decoding,
// Encoded first writes the test picture with the engine's own encoder, outside the timed loop, so
// that both decoders read the same bytes from memory. The decode loops include allocating and
// freeing the output, because stb_image allocates its result itself. The blend and JPEG benchmarks
// work directly on the generated picture.
constexpr uint32_t SIDE = 1024;

using EncodeFn = uint32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, Coord2u, uint32_t, TArray<uint8_t>*);
using DetectFn = uint32_t (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using DecodeFn = uint32_t (*)(const void*, uint32_t, uint32_t, Coord2u, uint32_t, uint8_t* const*, uint32_t*);

// A picture with smooth areas and noise, as screenshots and textures have.
struct Image {
    uint8_t** bits;
    uint32_t format;
    explicit Image(uint32_t f) : format(f) {
        bits = ImgMemAlloc(format, {SIDE, SIDE}, 1, nullptr);
        std::mt19937 rng(9);
        // Bytes per pixel, so only formats of whole bytes fit: 24 bits give 3.
        uint32_t pixel = ImgFmtGetBitCount(format) / 8;
        for (uint32_t y = 0; y < SIDE; ++y) {
            for (uint32_t x = 0; x < SIDE; ++x) {
                uint8_t* p = bits[0] + ((size_t)y * SIDE + x) * pixel;
                // The left half is a gradient and the right half noise. At x = 100, y = 40,
                // channel 2 gets (100 + 80) >> 2 = 45; sums beyond 255 after the shift wrap in the
                // cast.
                for (uint32_t c = 0; c < pixel; ++c)
                    p[c] = (uint8_t)(x < SIDE / 2 ? (x + y * c) >> 2 : rng());
            }
        }
    }
    ~Image() { MemFree(bits); }
};

// Returns the file as a vector of its own, since the picture and the encoder's array end with this
// call.
std::vector<uint8_t> Encoded(EncodeFn encode, uint32_t format) {
    Image image(format);
    TArray<uint8_t> out;
    encode(image.bits, nullptr, format, {SIDE, SIDE}, 1, &out);
    std::vector<uint8_t> file(out.Ptr(), out.Ptr() + out.Count());
    if (encode == ImgBmpEncode) {
        // stb_image takes no gap between a 54-byte header and the pixels:
        // both decoders read the file without it.
        uint32_t offset = ByteLoadU32(&file[10]);
        // The old pixel offset has to be read before this and must be at least 54. With 64, for
        // example, ten bytes go; with 54, none.
        file.erase(file.begin() + 54, file.begin() + offset);
        // The header must match the shortened file, so these follow the erase: file size at byte
        // 2, pixel offset at 10, image size at 34.
        ByteStoreU32(&file[2], (uint32_t)file.size());
        ByteStoreU32(&file[10], 54);
        ByteStoreU32(&file[34], (uint32_t)file.size() - 54);
    }
    return file;
}

void SetPixels(benchmark::State& state) {
    state.SetItemsProcessed((int64_t)state.iterations() * SIDE * SIDE);
}

// Detection comes first because its format and dimensions size the buffer that decode fills.
void OursDecode(benchmark::State& state, EncodeFn encode, DetectFn detect, DecodeFn decode, uint32_t format) {
    std::vector<uint8_t> file = Encoded(encode, format);
    for (auto _ : state) {
        uint32_t f, levels;
        Coord2u dims;
        detect(file.data(), (uint32_t)file.size(), &f, &dims, &levels);
        uint8_t** bits = ImgMemAlloc(f, dims, 1, nullptr);
        decode(file.data(), (uint32_t)file.size(), f, dims, 1, bits, nullptr);
        benchmark::DoNotOptimize(bits[0][0]);
        MemFree(bits);
    }
    SetPixels(state);
}

void StbDecode(benchmark::State& state, EncodeFn encode, uint32_t format) {
    std::vector<uint8_t> file = Encoded(encode, format);
    // Asks stb_image for as many channels as the format has bytes, so its output has the same size
    // as the engine's.
    int channels = (int)ImgFmtGetBitCount(format) / 8;
    for (auto _ : state) {
        int w, h, n;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &n, channels);
        if (!pixels) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(stbi_failure_reason());
            break;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    SetPixels(state);
}

BENCHMARK_CAPTURE(OursDecode, Bmp24, ImgBmpEncode, ImgBmpDetect, ImgBmpDecode, GR_FMT_RGB_888);
BENCHMARK_CAPTURE(StbDecode, Bmp24, ImgBmpEncode, GR_FMT_RGB_888);
BENCHMARK_CAPTURE(OursDecode, Tga32, ImgTgaEncode, ImgTgaDetect, ImgTgaDecode, GR_FMT_ARGB_8888);
BENCHMARK_CAPTURE(StbDecode, Tga32, ImgTgaEncode, GR_FMT_ARGB_8888);
BENCHMARK_CAPTURE(OursDecode, Psd32, ImgPsdEncode, ImgPsdDetect, ImgPsdDecode, GR_FMT_ARGB_8888);
BENCHMARK_CAPTURE(StbDecode, Psd32, ImgPsdEncode, GR_FMT_ARGB_8888);

// Dest is not restored between passes: each pass blends over the result of the one before.
// PixmanOver does the same from the same starting pixels.
void OursBlend(benchmark::State& state) {
    Image source(GR_FMT_ARGB_8888), dest(GR_FMT_ARGB_8888);
    for (auto _ : state) {
        ImgBltImage(dest.bits, nullptr, GR_FMT_ARGB_8888, nullptr, source.bits, nullptr, GR_FMT_ARGB_8888, nullptr,
                    {SIDE, SIDE}, 1, GR_BLT_BLEND, nullptr);
        benchmark::DoNotOptimize(dest.bits[0][0]);
    }
    SetPixels(state);
}

void PixmanOver(benchmark::State& state) {
    Image source(GR_FMT_ARGB_8888), dest(GR_FMT_ARGB_8888);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, (uint32_t*)source.bits[0], SIDE * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, (uint32_t*)dest.bits[0], SIDE * 4);
    for (auto _ : state) {
        // OVER reads the destination as well as writing it, and pixman takes the source colours as
        // already multiplied by alpha.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::DoNotOptimize(dest.bits[0][0]);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetPixels(state);
}

BENCHMARK(OursBlend);
BENCHMARK(PixmanOver);

void OursJpeg(benchmark::State& state) {
    Image image(GR_FMT_XRGB_8888);
    TArray<uint8_t> out;
    for (auto _ : state) {
        // Emptied before each pass, so the array starts without the previous file.
        out.SetCount(0);
        ImgJpegEncode(image.bits, nullptr, GR_FMT_XRGB_8888, {SIDE, SIDE}, 1, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    SetPixels(state);
}

// Callback for stb_image_write, which delivers the file in pieces. The context is the vector to
// extend; the bytes are copied because the buffer belongs to stb.
void Append(void* context, void* data, int size) {
    auto* out = (std::vector<uint8_t>*)context;
    out->insert(out->end(), (uint8_t*)data, (uint8_t*)data + size);
}

void StbJpeg(benchmark::State& state) {
    Image image(GR_FMT_XRGB_8888);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later passes do not pay for growing the vector again.
        out.clear();
        // The 4 is the bytes per pixel, of which JPEG output ignores the fourth; 95 is the
        // quality.
        stbi_write_jpg_to_func(Append, &out, SIDE, SIDE, 4, image.bits[0], 95);
        benchmark::DoNotOptimize(out.data());
    }
    SetPixels(state);
}

BENCHMARK(OursJpeg);
BENCHMARK(StbJpeg);

}  // namespace
