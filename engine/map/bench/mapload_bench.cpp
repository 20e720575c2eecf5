// Loading the world's map from its Bloated bytes (the map core's chunks
// read, every other chunk object created empty by the tests' stand-ins) and
// converting its stored form, beside reading its file and copying its
// bytes, the least any load must do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/map/mapdata.h"
#include "engine/map/tests/mapobjfake.h"
#include "tests/bench/benchpair.h"

namespace {

// Keeps both forms of the map as paths and as bytes, so that the file benchmark can go back to
// disk while the others work from memory alone.
struct WorldMap {
    std::string strippedPath, bloatedPath;
    std::vector<uint8_t> stripped, bloated;
};

// Reads the raw bytes up to the end of the stream. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The static is filled once, on the first call, by running the Python map writer and reading back
// its two files. Each benchmark calls this before its timed loop, which keeps that cost out of the
// measured time.
const WorldMap& TheMap() {
    static WorldMap m = [] {
        WorldMap out;
        std::string folder = std::string(TQ_BENCH_TMP);
        out.strippedPath = folder + "/world-stripped.map";
        out.bloatedPath = folder + "/world-bloated.map";
        std::string command = "python3 '" + std::string(TQ_SOURCE_DIR) + "/tools/worldlib/mapwriter.py' '" +
                              out.strippedPath + "' '" + out.bloatedPath + "'";
        if (std::system(command.c_str()))
            std::abort();
        out.stripped = Slurp(out.strippedPath);
        out.bloated = Slurp(out.bloatedPath);
        MapObjFakeGet().quiet = true;
        return out;
    }();
    return m;
}

// The name lives in a static buffer, so the pointer stays valid after the return; each call writes
// the same id into it again.
char16_t* WorldName() {
    static char16_t name[3];
    FileIdToName(1010004, name);
    return name;
}

void BM_MapDataLoad(benchmark::State& state) {
    const WorldMap& m = TheMap();
    for (auto _ : state) {
        MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, WorldName(), (uint32_t)m.bloated.size(), m.bloated.data(),
                                       nullptr);
        if (!map)
            state.SkipWithError("the world map does not load");
        benchmark::DoNotOptimize(map);
        // Freeing inside the loop keeps memory from growing with the iteration count, and makes
        // the measured time that of a load and its teardown together.
        MapDataFree(map);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.bloated.size());
}
BENCHMARK(BM_MapDataLoad)->Unit(benchmark::kMicrosecond);

void BM_MapDataConvert(benchmark::State& state) {
    const WorldMap& m = TheMap();
    for (auto _ : state) {
        TArray<uint8_t> out;
        if (!MapDataConvert(WorldName(), (uint32_t)m.stripped.size(), m.stripped.data(), MAP_TYPE_CLIENT,
                            MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr))
            state.SkipWithError("the world map does not convert");
        benchmark::DoNotOptimize(out.Ptr());
    }
    // The rate counts the stripped bytes that go in, not the bloated bytes that come out.
    state.SetBytesProcessed(state.iterations() * (int64_t)m.stripped.size());
}
BENCHMARK(BM_MapDataConvert)->Unit(benchmark::kMicrosecond);

void BM_MapReadFile(benchmark::State& state) {
    const WorldMap& m = TheMap();
    for (auto _ : state) {
        // A stream iterator cannot tell the length in advance, so the vector grows as it reads and
        // its reallocations are part of the time.
        std::vector<uint8_t> bytes = Slurp(m.bloatedPath);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.bloated.size());
}
BENCHMARK(BM_MapReadFile)->Unit(benchmark::kMicrosecond);

void BM_MapCopyBytes(benchmark::State& state) {
    const WorldMap& m = TheMap();
    for (auto _ : state) {
        // The vector is allocated and zeroed before the copy, so the time holds more than the
        // memcpy.
        std::vector<uint8_t> copy(m.bloated.size());
        std::memcpy(copy.data(), m.bloated.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.bloated.size());
}
BENCHMARK(BM_MapCopyBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_PAIR("load the world map", "BM_MapDataLoad", "BM_MapReadFile");
BENCH_PAIR("load the world map, in memory", "BM_MapDataLoad", "BM_MapCopyBytes");
BENCH_PAIR("convert the world map", "BM_MapDataConvert", "BM_MapCopyBytes");
