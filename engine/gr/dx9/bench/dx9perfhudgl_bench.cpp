// A frame (clear and present, 640 x 480) through the core on the OpenGL
// device with the performance overlay showing the core's frame-time graph,
// beside the same frame without it.
#include <benchmark/benchmark.h>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"

namespace {

void Frames(benchmark::State& state, uint32_t debugMode) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(640, 480, 0, 0);
    HGrDevice device = core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    GrDeviceSetDebugMode(device, debugMode);
    uint32_t frame = 0;
    for (auto _ : state) {
        uint32_t color = 0xFF000000 | (frame++ & 0xFF) << 8;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
        GrDeviceEndFrame(device);
        int quit;
        while (OsInputPump(&quit)) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GrFrameWithOverlay(benchmark::State& state) {
    Frames(state, 1);
}
BENCHMARK(BM_GrFrameWithOverlay)->Unit(benchmark::kMicrosecond);

void BM_GrFrameWithoutOverlay(benchmark::State& state) {
    Frames(state, 0);
}
BENCHMARK(BM_GrFrameWithoutOverlay)->Unit(benchmark::kMicrosecond);

}  // namespace
