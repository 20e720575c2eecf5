// The entry's walk over small records beside a plain loop over the same
// bytes, and the triangle sort beside std::sort on the same keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/dx9/ddientry.h"
#include "engine/gr/dx9/dx9int.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"

namespace {

// Weighs two parts of the D3D9 back end against plain baselines. One byte stream of haze records,
// built once, goes through DdiExecute on a device that Context creates, and through a bare loop
// that only steps over the records and sums fields. One shared set of random triangles goes
// through DxSortTriangles and through std::sort, each iteration starting from a fresh copy of the
// unsorted indices. Items are records in the first pair and triangles in the second, so rates
// compare only within a pair.
constexpr uint32_t RECORDS = 100000;

void Put(std::vector<uint8_t>* bytes, uint32_t value) {
    uint8_t word[4];
    memcpy(word, &value, 4);
    bytes->insert(bytes->end(), word, word + 4);
}

// Copies the float's bits unchanged, so 1.0f is stored as 0x3F800000 rather than converted to an
// integer.
void PutFloat(std::vector<uint8_t>* bytes, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    Put(bytes, bits);
}

// 100,000 haze records, the kind of small state record a frame is full of.
const std::vector<uint8_t>& HazeRecords() {
    // Built on the first call and kept. Both callers fetch it before their timed loop, so building
    // the 2,400,000 bytes is not measured.
    static std::vector<uint8_t> s_bytes = [] {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < RECORDS; ++i) {
            // The six words must follow the DDI_HAZE_ offsets: size at 0, type at 4, colour at 8,
            // start at 12, end at 16, in-frame at 20, which adds up to the 24 bytes announced.
            Put(&bytes, DDI_HAZE_BYTES);
            Put(&bytes, DDI_CMD_HAZE);
            // i stays below 0x1000000, so the alpha byte remains 0xFF while the colour differs in
            // each record.
            Put(&bytes, 0xFF000000 | i);
            PutFloat(&bytes, (float)(i % 50));
            PutFloat(&bytes, 100.0f + (float)(i % 7));
            Put(&bytes, 1);
        }
        return bytes;
    }();
    return s_bytes;
}

// The device up-calls a context's creation makes: a title, and metrics
// that are kept nowhere.
const char* Title(uint32_t) {
    return "Untitled";
}
void SetMetric(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

// A context on the recording device and window for device index 0, for the
// length of one benchmark.
struct Context {
    Context() {
        D3d9SetImplementation("recording");
        PlatDevWindowSetImplementation("recording");
        // Static because the record carries only the table's address, which must stay valid while
        // the device lives. The entries not set here are null, so records run through this context
        // must need no other up-call.
        static const DdiUpcalls s_upcalls = [] {
            DdiUpcalls upcalls = {};
            upcalls.deviceGetTitle = Title;
            upcalls.deviceSetMetric = SetMetric;
            return upcalls;
        }();
        std::vector<uint8_t> create;
        Put(&create, DDI_CREATE_DEVICE_BYTES);
        Put(&create, DDI_CMD_CREATE_DEVICE);
        Put(&create, 0);
        // Widened to eight bytes, then cut to the pointer size: 8 bytes make a 20-byte record, 4
        // bytes a 16-byte one. The low bytes come first, as the contract's byte order asks.
        uint64_t address = (uint64_t)(uintptr_t)&s_upcalls;
        uint8_t word[8];
        memcpy(word, &address, 8);
        create.insert(create.end(), word, word + DDI_ADDRESS_BYTES);
        DdiExecute(0, (uint32_t)create.size(), create.data());
    }
    ~Context() {
        std::vector<uint8_t> destroy;
        Put(&destroy, DDI_DESTROY_DEVICE_BYTES);
        Put(&destroy, DDI_CMD_DESTROY_DEVICE);
        DdiExecute(0, (uint32_t)destroy.size(), destroy.data());
    }
};

void BM_DdiExecute(benchmark::State& state) {
    Context context;
    const std::vector<uint8_t>& bytes = HazeRecords();
    for (auto _ : state)
        benchmark::DoNotOptimize(DdiExecute(0, (uint32_t)bytes.size(), bytes.data()));
    state.SetItemsProcessed(state.iterations() * RECORDS);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DdiExecute);

void BM_PlainLoop(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = HazeRecords();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t at = 0; at < bytes.size();) {
            uint32_t size = ByteLoadU32(&bytes[at]);
            sum += ByteLoadU32(&bytes[at + 4]) + ByteLoadU32(&bytes[at + 8]) + ByteLoadU32(&bytes[at + 12]) +
                   ByteLoadU32(&bytes[at + 16]);
            // The size field is the loop's only step, so a record of size 0 would never let it
            // end.
            at += size;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PlainLoop);

constexpr uint32_t TRIANGLES = 20000;
// Must not exceed 65536, since indices are 16 bits wide.
constexpr uint32_t VERTICES = 12000;

struct SortData {
    std::vector<uint16_t> indices;
    std::vector<float> keys;
    SortData() : indices(TRIANGLES * 3), keys(VERTICES) {
        // The fixed seed gives both sorts the same input and repeats it from run to run.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> distance(0.0f, 500.0f);
        for (float& key : keys)
            key = distance(random);
        for (uint16_t& index : indices)
            index = (uint16_t)(random() % VERTICES);
    }
};

const SortData& Sorting() {
    static SortData s_data;
    return s_data;
}

void BM_DxSortTriangles(benchmark::State& state) {
    const SortData& data = Sorting();
    std::vector<uint16_t> indices;
    for (auto _ : state) {
        // Sorting works in place, so without this copy later iterations would sort sorted data.
        // Both sorts pay for it inside the timing.
        indices = data.indices;
        DxSortTriangles(indices.data(), TRIANGLES, data.keys.data(), DX_SORT_MAX);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * TRIANGLES);
}
BENCHMARK(BM_DxSortTriangles);

// The same work with the standard sort: keys per triangle, the same order,
// the indices written back.
void BM_StdSort(benchmark::State& state) {
    const SortData& data = Sorting();
    struct Tri {
        float key;
        std::array<uint16_t, 3> index;
    };
    std::vector<uint16_t> indices;
    std::vector<Tri> tris(TRIANGLES);
    for (auto _ : state) {
        indices = data.indices;
        for (uint32_t t = 0; t < TRIANGLES; ++t) {
            const uint16_t* i = &indices[3 * t];
            // The greatest of the three vertex keys stands for the triangle: keys 10, 300 and 45
            // give 300.
            tris[t] = {std::max({data.keys[i[0]], data.keys[i[1]], data.keys[i[2]]}), {i[0], i[1], i[2]}};
        }
        // Greatest key first. Triangles that share their greatest vertex tie, and std::sort is not
        // stable, so comparing the indices fixes their order.
        std::sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) {
            if (a.key != b.key)
                return a.key > b.key;
            return a.index < b.index;
        });
        for (uint32_t t = 0; t < TRIANGLES; ++t)
            memcpy(&indices[3 * t], tris[t].index.data(), 6);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * TRIANGLES);
}
BENCHMARK(BM_StdSort);

}  // namespace
