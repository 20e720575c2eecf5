// Making 1,000 instances of a model whose geometry and skeleton are cached
// (the world writers' disk model, tools/worldlib) beside copying the
// model file's bytes 1,000 times, the least a fresh copy of it would cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr int INSTANCES = 1000;

// Writes the model files with the fixture script on the first call and keeps the path. An empty
// path stands for a failed script, which both benchmarks turn into a skip.
const std::string& DiskModel() {
    static std::string path = [] {
        std::string folder = std::string(TQ_BENCH_TMP) + "/model_bench_instances";
        std::string command = "python3 '" + std::string(TQ_SOURCE_DIR) + "/tools/mkmodelfixtures.py' '" + folder + "'";
        return std::system(command.c_str()) ? std::string() : folder + "/disk.mdl";
    }();
    return path;
}

// Each round creates and then closes all the instances, so both costs are timed. The keeper must
// outlive the loop: without it the last close of a round could release the cached objects, and the
// next round would measure a load.
void BM_ModelInstances(benchmark::State& state) {
    const std::string& path = DiskModel();
    std::u16string name(path.begin(), path.end());
    GrTransformStacksInit();
    const float at[3] = {0, 0, 0};
    // One instance holds the cached objects between the rounds.
    HModel keeper = ModelCreateDefault(name.c_str(), at);
    if (path.empty() || !ModelIsLoaded(keeper))
        state.SkipWithError("the disk model does not load");
    // Sized once outside the loop, so the handle array is not part of the measured time.
    std::vector<HModel> models(INSTANCES);
    for (auto _ : state) {
        for (HModel& m : models)
            m = ModelCreateDefault(name.c_str(), at);
        for (HModel m : models)
            HandleClose(m);
    }
    // Closed only after the loop, and before the module is shut down.
    HandleClose(keeper);
    ModelShutdown();
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_ModelInstances)->Unit(benchmark::kMillisecond);

void BM_ModelInstanceBytesCopy(benchmark::State& state) {
    std::ifstream in(DiskModel(), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A path that cannot be opened reads as no bytes, so this one test covers a failed script and
    // a missing file.
    if (file.empty())
        state.SkipWithError("no disk model");
    std::vector<std::vector<uint8_t>> copies(INSTANCES);
    for (auto _ : state) {
        for (std::vector<uint8_t>& c : copies) {
            // The vector is empty here, so this allocates afresh for each copy, as a new instance
            // would need.
            c.resize(file.size());
            memcpy(c.data(), file.data(), file.size());
            benchmark::DoNotOptimize(c.data());
        }
        // Swapping with a temporary frees the storage; clear() would keep the capacity, and later
        // rounds would then copy without allocating.
        for (std::vector<uint8_t>& c : copies)
            std::vector<uint8_t>().swap(c);
    }
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_ModelInstanceBytesCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_PAIR("1,000 instances of a cached model", "BM_ModelInstances", "BM_ModelInstanceBytesCopy");
