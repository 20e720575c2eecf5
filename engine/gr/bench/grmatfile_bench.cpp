// First use of 1,000 material files (load by name, read, check) beside only
// reading the same files' bytes through the file layer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtex.h"

namespace {

// Times loading and checking 1,000 small material files against opening them and locking their
// bytes through the file layer. Both benchmarks share one set of files, written to a temporary
// directory on first use and removed at program exit. Each iteration opens everything, then
// inspects it, then closes every handle, so none is still held when the next iteration begins.
constexpr uint32_t FILES = 1000;

// Builds a file of 112 bytes. The sizes are written by hand and must follow any change of content:
// the GRMT body is four bytes plus five words, 24 in all, and the GRSN body is a count, five
// offsets and five pairs, 4 + 20 + 40 = 64.
std::vector<uint8_t> MaterialBytes(uint32_t index) {
    // A header and two layers, as the world's ground file has them; the
    // masks make each file distinct.
    std::vector<uint8_t> b = {'A', 'M', 'A', 'T', 4, 0, 0, 0, 'G', 'R', 'M', 'T', 24, 0, 0, 0,
                              1,   2,   0,   1};
    // Appends a word with its low byte first, whatever the host's byte order.
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
    };
    put(0);
    put(index);
    put(3);
    put(3);
    put(3);
    const char grsn[] = "GRSN";
    b.insert(b.end(), grsn, grsn + 4);
    put(24 + 5 * 8);
    put(2);
    // Each offset is relative to its own position in the body. Entry a sits at 4 + 4a and its pair
    // at 24 + 8a, so the first offset is 24 - 4 = 20 and the last 56 - 20 = 36.
    for (uint32_t a = 0; a < 5; ++a)
        put(24 + 8 * a - (4 + 4 * a));
    const uint32_t arrays[5][2] = {{0, 12}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {0, 0}, {0, 1}};
    for (const auto& a : arrays) {
        put(a[0]);
        put(a[1]);
    }
    return b;
}

struct Files {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tqmatfile-bench";
    std::vector<std::u16string> paths;
    HGrTexture textures[2];

    Files() {
        std::filesystem::create_directories(dir);
        for (uint32_t i = 0; i < FILES; ++i) {
            std::string p = (dir / ("m" + std::to_string(i) + ".amat")).string();
            std::vector<uint8_t> bytes = MaterialBytes(i);
            // The temporary stream closes at the end of this statement, so the file is flushed
            // before anything reads it.
            std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), bytes.size());
            paths.emplace_back(p.begin(), p.end());
        }
        const Coord2u dims = {4, 4};
        for (HGrTexture& t : textures)
            t = GrTextureCreateRenderTarget(&dims, 1);
    }
    ~Files() {
        for (HGrTexture t : textures)
            HandleClose(t);
        std::filesystem::remove_all(dir);
    }
};

// The static is built by whichever benchmark calls first. Both call before their timed loop, so
// writing the files is never measured.
Files& TheFiles() {
    static Files files;
    return files;
}

void BM_MaterialFilesFirstUse(benchmark::State& state) {
    Files& files = TheFiles();
    std::vector<HGrMaterial> materials(FILES);
    for (auto _ : state) {
        for (uint32_t i = 0; i < FILES; ++i)
            materials[i] = GrMaterialLoad(files.paths[i].c_str(), 2, files.textures, 0, nullptr, 0);
        uint32_t valid = 0;
        for (HGrMaterial m : materials)
            valid += IGrMaterialIsValid(IGrMaterialFromHandle(m));
        if (valid != FILES)
            state.SkipWithError("a material file failed its check");
        for (HGrMaterial m : materials)
            HandleClose(m);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_MaterialFilesFirstUse)->Unit(benchmark::kMillisecond);

// The peer: the same files' bytes, read whole.
void BM_MaterialFilesReadBytes(benchmark::State& state) {
    Files& files = TheFiles();
    std::vector<HFile> handles(FILES);
    for (auto _ : state) {
        int error = 0;
        for (uint32_t i = 0; i < FILES; ++i)
            handles[i] = FileOpen(files.paths[i].c_str(), FILE_OPEN_READ, &error);
        uint32_t sum = 0;
        for (HFile f : handles) {
            uint32_t bytes = 0;
            const void* data = FileLock(f, &bytes);
            // An empty file adds zero and its data pointer is not read. The sum gives the compiler
            // a result it cannot discard.
            sum += bytes ? ByteLoadU32(data) : 0;
            FileUnlock(f, data);
            HandleClose(f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_MaterialFilesReadBytes)->Unit(benchmark::kMillisecond);

}  // namespace
