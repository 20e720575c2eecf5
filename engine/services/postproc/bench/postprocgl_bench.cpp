// One frame of a scene of 64 solid blocks: through post-processing with
// bloom, saturation and tint (downsample, four blurs at a quarter size, the
// final pass), beside the same models drawn straight to the back buffer.
// Both clear, draw and end the frame on the OpenGL device.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/services/postproc/postproc.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr uint32_t CLEAR = 0xFF101820;

struct Scene {
    std::vector<HGrMaterial> materials;
    std::vector<HGrModel> models;

    Scene() {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float screen[4] = {0, 0, (float)WIDTH, (float)HEIGHT};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, screen, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        for (uint32_t k = 0; k < 64; ++k) {
            const float x = (float)(k % 8) * 80.0f, y = (float)(k / 8) * 60.0f;
            const float rect[4] = {x + 4, y + 4, x + 76, y + 56};
            const uint32_t color = 0xFF000000u | (k * 37 % 256) << 16 | (k * 91 % 256) << 8 | (k * 53 % 256);
            materials.push_back(GrMaterialCreateSolidBasic(color));
            models.push_back(GrBuildRect(rect, 0.5f, 1, materials.back()));
            GrModelSetFrustum(models.back());
        }
    }
    ~Scene() {
        for (HGrModel m : models)
            HandleClose(m);
        for (HGrMaterial m : materials)
            HandleClose(m);
    }
};

void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

void BM_PostProcFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    GrDeviceSetModeMetric(core.device, GR_MODE_WINDOWED, 19, 0x84000);
    GrDeviceSetModeMetric(core.device, GR_MODE_WINDOWED, 25, 256u << 20);
    PostProcInitialize();
    Scene scene;
    PostProcSetBase(0.5f, false);
    PostProcSetBaseTint(0.3f, 0xFF8040, 0.7f);
    // The first frames compile the passes' programs and make the targets.
    for (int i = 0; i < 3; ++i) {
        PostProcUpdate(0.016f);
        PostProcRender((uint32_t)scene.models.size(), scene.models.data(), 0, nullptr, true, CLEAR);
        GrDeviceEndFrame(core.device);
    }
    for (auto _ : state) {
        PostProcUpdate(0.016f);
        PostProcRender((uint32_t)scene.models.size(), scene.models.data(), 0, nullptr, true, CLEAR);
        GrDeviceEndFrame(core.device);
        Pump();
    }
    PostProcShutdown();
}
BENCHMARK(BM_PostProcFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GrFrameWithoutPasses(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    Scene scene;
    for (auto _ : state) {
        GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(core.device, (uint32_t)scene.models.size(), scene.models.data(), 0);
        GrDeviceEndFrame(core.device);
        Pump();
    }
}
BENCHMARK(BM_GrFrameWithoutPasses)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCH_PAIR("Frame of 64 blocks, post-processing beside none", "BM_PostProcFrame/real_time",
           "BM_GrFrameWithoutPasses/real_time");

}  // namespace
