// The game view created with its full HUD (a player in an outpost, every
// HUD frame a stand-in) until the next frame is shown, beside as many
// empty frames created until the next frame is shown. Both on the OpenGL
// back end at 1024 x 768 after the interface's own start, in the same run;
// only the creation and the frame that follows are timed. Each iteration
// starts the interface anew, so the runs are capped at 30 iterations.
#include <benchmark/benchmark.h>

#include <chrono>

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
#include "ui/game/gmview.h"
#include "ui/game/uigameservices.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr int MAX_STEPS = 50;

bool s_started;
int s_framesShown;
// Frames the frame system drew to their end; the device presents right
// after. A render event that skipped the frame (no size yet, no time) is
// no frame shown.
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

using Create = void (*)();
// Run inside the game's context on its next update.
Create s_pending;

void OnUpdate(const EventInfo*, const void*) {
    if (Create create = s_pending) {
        s_pending = nullptr;
        create();
    }
}

void OnQuit(const EventInfo*, const void*) {
    UiShutdown();
}

void OnCreate(const EventInfo*, const void*) {
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    static bool s_prefs;
    if (!s_prefs) {
        static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "", "",
                                                           "",           "", "", "", "", ""};
        InstallInit(texts, nullptr);
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        s_prefs = true;
    }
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
    EvtRegisterHandler(EVENT_RENDER, OnRendered, -1);
    // The window's size as the program's input pump hands it on; without
    // it the frame system skips every frame.
    const EventInfo sizeInfo = {0, EVENT_WINDOW_SIZE, sizeof(EvtWindowSize), nullptr, nullptr};
    const EvtWindowSize size = {WIDTH, HEIGHT};
    FrameOnWindowSize(&sizeInfo, &size);
    FrameId listener = FrameCreate(0, 0, 99, RenderEndProc, nullptr, nullptr);
    FrameRegisterMsg(listener, FRAME_MSG_RENDER_END);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
}

struct Start {
    Start() {
        static const FileArchiveApi s_memoryApi = TestArchiveApi();
        FileSetArchiveApi(&s_memoryApi);
        HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        D3d9SetImplementation("gl");
        PlatDevWindowSetImplementation("sdl");
        OsInputReset();
        OsInputApiSet(PlatInputGetApi());
        static UiGameServices s_services = {};
        UiGameSetServices(&s_services);
        GmViewSetServices(nullptr);
    }
    ~Start() {
        UiGameSetServices(nullptr);
        OsInputApiSet(nullptr);
        OsInputReset();
    }
};

FrameId s_view;
FrameId s_holder;
uint32_t s_hudFrames;

void CreateView() {
    s_view = FrameCreate(0, 0x80, 6, GmViewProc, nullptr, u"GmView");
}

void CreateEmpty() {
    s_holder = FrameCreate(0, 0x80, 6, GmPlaceholderProc, nullptr, nullptr);
    for (uint32_t i = 0; i < s_hudFrames; ++i)
        FrameCreate(s_holder, 0, (int32_t)i, GmPlaceholderProc, nullptr, nullptr);
}

uint32_t CountChildren(FrameId frame) {
    uint32_t n = 0;
    for (int32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
        n += FrameGetChild(frame, code) ? 1 : 0;
    return n;
}

// Starts the interface untimed, then times the creation and the steps to
// the next frame shown; false when no frame showed.
bool RunOnce(Create create, double* seconds) {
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
    bool shown = s_framesShown > 0;
    if (shown) {
        int before = s_framesShown;
        auto begin = std::chrono::steady_clock::now();
        s_pending = create;
        for (int i = 0; s_framesShown == before && i < MAX_STEPS; ++i)
            EventDriver::Step(16);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        shown = s_framesShown > before;
    }
    EvtQuit();
    for (int i = 0; i < MAX_STEPS && EventDriver::Step(16); ++i) {
    }
    EvtQuitResetForTests();
    return shown;
}

bool DisplayUp(benchmark::State& state) {
    if (EnsureDisplay() && PlatWindowAvailable())
        return true;
    state.SkipWithError("no display");
    return false;
}

void Run(benchmark::State& state, Create create) {
    if (!DisplayUp(state))
        return;
    Start start;
    for (auto _ : state) {
        double seconds = 0;
        if (!RunOnce(create, &seconds)) {
            state.SkipWithError("no frame shown");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_GmViewToFirstFrame(benchmark::State& state) {
    Run(state, [] {
        CreateView();
        s_hudFrames = CountChildren(s_view);
    });
    state.counters["frames"] = s_hudFrames;
}
BENCHMARK(BM_GmViewToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_EmptyFramesToFirstFrame(benchmark::State& state) {
    if (!s_hudFrames)
        s_hudFrames = 27;
    Run(state, CreateEmpty);
    state.counters["frames"] = s_hudFrames;
}
BENCHMARK(BM_EmptyFramesToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace

BENCH_PAIR("Game view with its HUD to the next frame shown, beside as many empty frames",
           "BM_GmViewToFirstFrame/iterations:30/manual_time",
           "BM_EmptyFramesToFirstFrame/iterations:30/manual_time");
