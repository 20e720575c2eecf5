// The model render queue: 10,000 submodels a frame culled, sorted, lit and
// written as draw batches through GrDeviceRenderModels, beside std::sort of
// records of the same sort keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"

namespace {

// Times the path from a list of models to finished command records, with the device's output going
// to a procedure that throws it away. A scene object installs that procedure, creates the device,
// camera, materials and models, and undoes it all when destroyed. The second benchmark gives a
// scale for the sorting part: it sorts as many plain records by comparable keys with std::sort.
constexpr uint32_t MODELS = 100;
constexpr uint32_t SUBMODELS = 100;  // per model: 10,000 a frame

uint32_t s_sink;
// Takes the place of the driver entry and accepts every batch. It adds the size and the last byte
// to a global so the records count as used; since it reads at bytes - 1, a batch must not be
// empty.
uint32_t Discard(uint32_t, uint32_t bytes, const void* records) {
    s_sink += bytes + ((const uint8_t*)records)[bytes - 1];
    return DDI_RESULT_OK;
}

struct Scene {
    DdiExecuteProc previous;
    HGrDevice device;
    HGrTexture texture;
    HGrGeoset geoset;
    std::vector<HGrMaterial> materials;
    std::vector<HGrModel> models;
    std::vector<HGrLight> lights;

    // Order matters here: the discarding entry is installed before the device is created, and the
    // old entry is kept for the destructor. Projection and view are loaded before the models,
    // whose frustum and transform calls are handed no matrix of their own.
    Scene() {
        previous = GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, Discard);
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 4000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {0, 0, -100}, target = {0, 0, 0}, up = {0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        const Coord2u dims = {4, 4};
        texture = GrTextureCreateRenderTarget(&dims, 1);
        const float v[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        const uint16_t indices[3] = {0, 1, 2};
        geoset = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0);
        // Opaque group-depth and state sorts, translucent back-to-front ones,
        // half of them lit.
        const uint32_t sorts[8] = {1, 2, 3, 12, 13, 5, 8, 11};
        for (uint32_t i = 0; i < 8; ++i) {
            // Sort values 1, 2, 3, 12 and 13 count as opaque and load the texture; 5, 8 and 11
            // blend. The list and this test must be changed together.
            bool opaque = sorts[i] <= 3 || sorts[i] >= 12;
            const uint32_t ops[1] = {opaque ? (uint32_t)GR_TEXOP_LOAD : (uint32_t)GR_TEXOP_BLEND};
            // Odd entries modulate the texture by the diffuse colour, so four of the eight
            // materials do.
            const uint32_t texFlags[1] = {i % 2 ? (uint32_t)(GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE)
                                                : 0u};
            materials.push_back(GrMaterialCreate(1, &texture, ops, texFlags, nullptr, nullptr, 0, sorts[i]));
        }
        const uint8_t white[3] = {255, 255, 255};
        for (int i = 0; i < 4; ++i)
            lights.push_back(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1.0f));
        // A fixed seed gives the same materials and positions in every run, as long as the order
        // of the draws is unchanged.
        std::mt19937 rng(103);
        std::uniform_real_distribution<float> spread(-40, 40), depth(0, 2000);
        // All submodels share one triangle, so they differ only in material and in their model's
        // transform.
        std::vector<HGrGeoset> geometry(SUBMODELS, geoset);
        std::vector<HGrMaterial> mats(SUBMODELS);
        for (uint32_t m = 0; m < MODELS; ++m) {
            for (uint32_t s = 0; s < SUBMODELS; ++s)
                mats[s] = materials[rng() % materials.size()];
            HGrModel model = GrModelCreate(SUBMODELS, geometry.data(), mats.data(), nullptr, nullptr);
            GrModelSetFrustum(model);
            // Models lie up to 40 units off the axis and 0 to 2000 deep. The eye is at z = -100,
            // so they are 100 to 2100 in front of it.
            GrMatrix t = {{{1, 0, 0, spread(rng)}, {0, 1, 0, spread(rng)}, {0, 0, 1, depth(rng)}}, 0};
            GrTransformLoad(GR_TRANSFORM_WORLD, &t);
            GrModelSetTransform(model, 0);
            models.push_back(model);
        }
    }
    // Ends the subframe first, since the benchmark's last render leaves one open. Models go before
    // the lights, materials, geoset and texture, then the device, and the old driver entry returns
    // only once the device is closed.
    ~Scene() {
        GrDeviceEndSubFrame(device);
        for (HGrModel m : models)
            HandleClose(m);
        for (HGrLight l : lights)
            HandleClose(l);
        for (HGrMaterial m : materials)
            HandleClose(m);
        HandleClose(geoset);
        HandleClose(texture);
        HandleClose(device);
        GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, previous);
    }
};

void BM_GrDeviceRenderModels(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        GrDeviceRenderModels(scene.device, MODELS, scene.models.data(), 0);
        benchmark::DoNotOptimize(GrDeviceEndSubFrame(scene.device));
    }
    state.SetItemsProcessed(state.iterations() * MODELS * SUBMODELS);
    // How many of them one frame drew: all, unless the view culls some.
    IGrPerfReset();
    // One more frame outside the timed loop, after a counter reset, so that counting does not
    // affect the measured time.
    GrDeviceRenderModels(scene.device, MODELS, scene.models.data(), 0);
    state.counters["drawn"] = GrPerfGetCounter(GR_COUNTER_SUBMODELS_QUEUED, 1);
}
BENCHMARK(BM_GrDeviceRenderModels)->Unit(benchmark::kMicrosecond);

// The same number of records with the same keys, sorted back to front (the
// widest comparison) from the same unsorted order each time.
void BM_StdSortRecords(benchmark::State& state) {
    // The frustum is 0 in every record, so the comparison's last key never decides the order; it
    // only completes the key.
    struct Record {
        uint32_t shader, collage;
        int32_t frustum;
        float depth;
    };
    std::mt19937 rng(103);
    std::uniform_real_distribution<float> depth(0, 2000);
    std::vector<Record> unsorted(MODELS * SUBMODELS);
    for (Record& r : unsorted)
        r = {(uint32_t)(rng() % 8), (uint32_t)(rng() % 2), 0, depth(rng)};
    std::vector<Record> records;
    std::vector<Record*> pointers(unsorted.size());
    for (auto _ : state) {
        // The copy and the reset of the pointers are part of the measured time. Sorting moves only
        // the pointers, so pointing them at the records in sequence again restores the unsorted
        // order.
        records = unsorted;
        for (size_t i = 0; i < records.size(); ++i)
            pointers[i] = &records[i];
        // Larger depth comes first; the other keys ascend and matter only when depths are equal.
        // Two equal records compare false both ways, as std::sort requires.
        std::sort(pointers.begin(), pointers.end(), [](const Record* a, const Record* b) {
            if (a->depth != b->depth)
                return a->depth > b->depth;
            if (a->shader != b->shader)
                return a->shader < b->shader;
            if (a->collage != b->collage)
                return a->collage < b->collage;
            return a->frustum < b->frustum;
        });
        benchmark::DoNotOptimize(pointers.data());
    }
    state.SetItemsProcessed(state.iterations() * MODELS * SUBMODELS);
}
BENCHMARK(BM_StdSortRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
