// Frames of a clear and a present through the graphics core and this back
// end on the OpenGL device, beside a plain SDL2 window whose OpenGL context
// clears and swaps, both 640 x 480 without waiting for the retrace, on the
// display in DISPLAY or a private Xvfb.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include "base/os/osinput.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

constexpr uint32_t WIDTH = 640;
constexpr uint32_t HEIGHT = 480;

bool DisplayUp(benchmark::State& state) {
    if (EnsureDisplay() && PlatWindowAvailable())
        return true;
    state.SkipWithError("no display");
    return false;
}

void BM_GrDeviceClearAndEndFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    D3d9SetImplementation("gl");
    PlatDevWindowSetImplementation("sdl");
    OsInputApiSet(PlatInputGetApi());
    PropContext* prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(prop);
    GrTransformStacksInit();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    const struct {
        uint32_t metric, value;
    } metrics[] = {{6, 0}, {7, 0}, {10, WIDTH}, {11, HEIGHT}, {15, 0}};
    for (const auto& m : metrics)
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, m.metric, m.value);
    GrDeviceValidate(device);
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
    HandleClose(device);
    OsInputApiSet(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
}
BENCHMARK(BM_GrDeviceClearAndEndFrame)->Unit(benchmark::kMicrosecond);

void BM_SdlGlClearAndSwap(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        state.SkipWithError("no context");
        return;
    }
    SDL_GL_SetSwapInterval(0);
    auto clearColor = reinterpret_cast<PFNGLCLEARCOLORPROC>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<PFNGLCLEARPROC>(SDL_GL_GetProcAddress("glClear"));
    uint32_t frame = 0;
    for (auto _ : state) {
        clearColor(0.0f, (float)(frame++ & 0xFF) / 255.0f, 0.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }
    state.SetItemsProcessed(state.iterations());
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_SdlGlClearAndSwap)->Unit(benchmark::kMicrosecond);

}  // namespace
