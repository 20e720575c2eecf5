// From UiInitialize to the first frame shown: the device and its window on
// the OpenGL back end, the frame system, languages, fonts, the root with the
// game frame and the pregame, one frame drawn and presented, then the
// shut-down. Beside it a bare SDL2 window with an OpenGL context that clears
// once, presents and goes. Both windowed at 1024 x 768 on llvmpipe (or
// whatever the display has), in the same run. The archive is an empty one
// in memory: forms, art and fonts the world would give are missing alike
// in every iteration, so the figure is the start's own work.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include "base/os/install/ininstall.h"
#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "pref/prapi.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testevent.h"
#include "ui/game/uigameservices.h"
#include "ui/pregame/uipregame.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
// Enough frames of the test clock for the frame system's first real frame.
constexpr int MAX_STEPS = 50;

bool DisplayUp(benchmark::State& state) {
    if (EnsureDisplay() && PlatWindowAvailable())
        return true;
    state.SkipWithError("no display");
    return false;
}

bool s_started;
int s_framesShown;
// Frames the frame system drew to their end; the device presents right
// after. A render event that skipped the frame is no frame shown.
int s_framesDrawn;
int s_framesCounted;

int32_t RenderEndProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_RENDER_END)
        ++s_framesDrawn;
    return FrameDefProc(hdr, first, second);
}

void OnRendered(const EventInfo*, const void*) {
    if (s_framesDrawn == s_framesCounted)
        return;
    s_framesCounted = s_framesDrawn;
    ++s_framesShown;
}

void OnQuit(const EventInfo*, const void*) {
    UiShutdown();
}

void OnCreate(const EventInfo*, const void*) {
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    static bool s_prefs;
    if (!s_prefs) {
        // The installation's territory, which the language rules read.
        static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "", "",
                                                           "",           "", "", "", "", ""};
        InstallInit(texts, nullptr);
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        s_prefs = true;
    }
    // A framed window of a fixed size, whatever the preferences held.
    PrefSetValue(UI_PREF_VALUE_BORDERLESS, 0);
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, 1);
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_X, 0);
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_Y, 0);
    PrefSetValue(UI_PREF_VALUE_WINDOW_X, WIDTH);
    PrefSetValue(UI_PREF_VALUE_WINDOW_Y, HEIGHT);
    PrefSetFlag(UI_PREF_FLAG_VSYNC, 0);
    LoginRecord record = {};
    s_started = UiInitialize(nullptr, &record) != 0;
    if (!s_started)
        return;
    // After the frame system's own render handler, which presents.
    EvtRegisterHandler(EVENT_RENDER, OnRendered, -1);
    // The window's size as the program's input pump hands it on; without
    // it the frame system skips every frame.
    const EventInfo sizeInfo = {0, EVENT_WINDOW_SIZE, sizeof(EvtWindowSize), nullptr, nullptr};
    const EvtWindowSize size = {WIDTH, HEIGHT};
    FrameOnWindowSize(&sizeInfo, &size);
    FrameId listener = FrameCreate(0, 0, 99, RenderEndProc, nullptr, nullptr);
    FrameRegisterMsg(listener, FRAME_MSG_RENDER_END);
    UiCreateRootFrame();
}

struct Start {
    HArchive archive = nullptr;
    Start() {
        static const FileArchiveApi s_memoryApi = TestArchiveApi();
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        D3d9SetImplementation("gl");
        PlatDevWindowSetImplementation("sdl");
        OsInputReset();
        OsInputApiSet(PlatInputGetApi());
        static UiGameServices s_services = [] {
            UiGameServices s = {};
            s.screens[5] = UiPregameProc;
            return s;
        }();
        UiGameSetServices(&s_services);
    }
    ~Start() {
        UiGameSetServices(nullptr);
        OsInputApiSet(nullptr);
        OsInputReset();
        // The archive stays the process's default, as the program's does.
    }
};

// One start in a context of its own on the test clock: true when a frame
// was shown.
bool StartOnce() {
    s_started = false;
    s_framesShown = 0;
    s_framesDrawn = 0;
    s_framesCounted = 0;
    EventDriver::ByHand();
    GrTransformStacksInit();
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EventDriver::Step(0);
    for (int i = 0; s_started && !s_framesShown && i < MAX_STEPS; ++i)
        EventDriver::Step(16);
    const bool shown = s_framesShown > 0;
    EvtQuit();
    for (int i = 0; i < MAX_STEPS && EventDriver::Step(16); ++i) {
    }
    EvtQuitResetForTests();
    return shown;
}

void BM_UiInitializeToFirstFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    Start start;
    for (auto _ : state) {
        if (!StartOnce()) {
            state.SkipWithError("no frame shown");
            return;
        }
    }
}
BENCHMARK(BM_UiInitializeToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

void BM_SdlGlWindowClearAndPresent(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    for (auto _ : state) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window* window =
            SDL_CreateWindow("bench", 0, 0, (int)WIDTH, (int)HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context) {
            if (window)
                SDL_DestroyWindow(window);
            state.SkipWithError("no context");
            return;
        }
        SDL_GL_SetSwapInterval(0);
        Gl<PFNGLCLEARCOLORPROC>("glClearColor")(0.0f, 0.0f, 0.0f, 1.0f);
        Gl<PFNGLCLEARPROC>("glClear")(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
    }
}
BENCHMARK(BM_SdlGlWindowClearAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_PAIR("Start to the first frame shown, 1024 x 768", "BM_UiInitializeToFirstFrame/real_time",
           "BM_SdlGlWindowClearAndPresent/real_time");
