// A screenshot's file: the 1280 x 1024 picture written as the screenshot
// key writes it (JPEG at the image library's quality, through the file
// layer) beside the libjpeg tool cjpeg compressing the same pixels at the
// same quality from a PPM file to a JPEG file (its process start counted).
// A picture like a game's: smooth colour with detail over it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "tests/bench/benchpair.h"
#include "ui/uiscreenshot.h"

namespace {

constexpr uint32_t W = 1280, H = 1024;
constexpr int QUALITY = 95;

const std::vector<uint8_t>& Pixels() {
    static const std::vector<uint8_t> s_pixels = [] {
        std::vector<uint8_t> p((size_t)W * H * 4);
        uint32_t noise = 12345;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                noise = noise * 1664525u + 1013904223u;
                uint8_t* at = &p[((size_t)y * W + x) * 4];
                at[0] = (uint8_t)(x * 200 / W + (noise >> 28));
                at[1] = (uint8_t)(y * 180 / H + ((noise >> 20) & 15));
                at[2] = (uint8_t)((x + y) * 120 / (W + H) + ((noise >> 12) & 31));
                at[3] = 0xFF;
            }
        return p;
    }();
    return s_pixels;
}

std::string Folder() {
    static const std::string s_folder = [] {
        char pattern[] = "/tmp/tqshotbenchXXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return s_folder;
}

void BM_ScreenshotWrite(benchmark::State& state) {
    ExeInitialize();
    const std::string file = Folder() + "/tq001.jpg";
    const std::u16string wide(file.begin(), file.end());
    for (auto _ : state) {
        char16_t path[260];
        std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, path);
        if (!UiScreenshotWrite(260, path, Pixels().data(), W, H, false))
            state.SkipWithError("not written");
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ScreenshotWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cjpeg(benchmark::State& state) {
    const std::string ppm = Folder() + "/shot.ppm", jpeg = Folder() + "/cjpeg.jpg";
    if (FILE* f = fopen(ppm.c_str(), "wb")) {
        fprintf(f, "P6\n%u %u\n255\n", W, H);
        for (size_t i = 0; i < (size_t)W * H; ++i) {
            const uint8_t* p = &Pixels()[i * 4];
            const uint8_t rgb[3] = {p[2], p[1], p[0]};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }
    const std::string command = "cjpeg -quality " + std::to_string(QUALITY) + " -outfile " + jpeg + " " + ppm;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cjpeg failed");
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCH_PAIR("Screenshot JPEG, 1280 x 1024", "BM_ScreenshotWrite/real_time", "BM_Cjpeg/real_time");

}  // namespace
