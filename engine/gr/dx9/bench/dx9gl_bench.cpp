// Frames of a clear and a present through the graphics core and this back
// end on the OpenGL device, beside a plain SDL2 window whose OpenGL context
// clears and swaps, both 640 x 480 without waiting for the retrace, on the
// display in DISPLAY or a private Xvfb.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 640;
constexpr uint32_t HEIGHT = 480;

// The frame limiter is off (no frame interval is set).
void GrClearAndEndFrame(benchmark::State& state, uint32_t clearFlags) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    HGrDevice device = core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    uint32_t frame = 0;
    auto draw = [&]() {
        uint32_t color = 0xFF000000 | (frame++ & 0xFF) << 8;
        GrDeviceClear(device, clearFlags, &color);
        GrDeviceEndFrame(device);
        int quit;
        while (OsInputPump(&quit)) {
        }
    };
    // The first frame compiles the present's program and maps the window:
    // untimed, on both sides.
    draw();
    for (auto _ : state)
        draw();
    state.SetItemsProcessed(state.iterations());
}

void BM_GrDeviceClearAndEndFrame(benchmark::State& state) {
    GrClearAndEndFrame(state, GR_CLEAR_TARGET | GR_CLEAR_DEPTH);
}
BENCHMARK(BM_GrDeviceClearAndEndFrame)->Unit(benchmark::kMicrosecond);

void BM_GrDeviceClearColourAndEndFrame(benchmark::State& state) {
    GrClearAndEndFrame(state, GR_CLEAR_TARGET);
}
BENCHMARK(BM_GrDeviceClearColourAndEndFrame)->Unit(benchmark::kMicrosecond);

void BM_SdlGlClearAndSwap(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT);
    if (!gl.context)
        return;
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    uint32_t frame = 0;
    auto draw = [&]() {
        clearColor(0.0f, (float)(frame++ & 0xFF) / 255.0f, 0.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    draw();
    for (auto _ : state)
        draw();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdlGlClearAndSwap)->Unit(benchmark::kMicrosecond);

// The same frame with what the core's clear also clears: the 24-bit depth
// beside the colour, in a window with the device's 8 stencil bits beside
// the depth (which a depth clear leaves as they are).
void BM_SdlGlClearWithDepthAndSwap(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24, 8);
    if (!gl.context)
        return;
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    uint32_t frame = 0;
    auto draw = [&]() {
        clearColor(0.0f, (float)(frame++ & 0xFF) / 255.0f, 0.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    draw();
    for (auto _ : state)
        draw();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdlGlClearWithDepthAndSwap)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("640 x 480 frame: clear colour, present", "BM_GrDeviceClearColourAndEndFrame", "BM_SdlGlClearAndSwap");
BENCH_PAIR("640 x 480 frame: clear colour and depth, present", "BM_GrDeviceClearAndEndFrame",
           "BM_SdlGlClearWithDepthAndSwap");

}  // namespace
