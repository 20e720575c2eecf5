// The chat log full (512 lines, each with a decoded text) on the OpenGL back
// end at 1024 x 768: the frame after a new line arrives (the oldest line's
// frame reused, the log laid out and drawn) beside the 16.7 ms of a frame at
// 60 per second. And, on the frame system alone, a new line in a full log
// that reuses the oldest line's frame beside one that destroys it and
// creates a new one (the log's layout, the same for both, left out: the
// frame above has it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/os/install/ininstall.h"
#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "chat/ctapi.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "engine/text/textapi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "pref/prapi.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testevent.h"
#include "ui/game/gmchat.h"
#include "ui/game/uigameservices.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr int MAX_STEPS = 50;

const ChatPrefs PREFS = {[](uint32_t) { return 0u; }, [] { return 1u; }};

FrameId s_log;
uint32_t s_lines;

const char16_t* LineText(uint32_t n) {
    static std::u16string text;
    text = u"Aldis Fen: <quote>line " + std::u16string(1, (char16_t)(u'0' + n % 10)) +
           u" of the harbour's chat, long enough to wrap once in a narrow log";
    return text.c_str();
}

void Decoded(FrameId item, const char16_t* text) {
    const FrameTextTagMsg msg = {0, text};
    FrameMsgDispatch(FrameFromId(FrameGetChild(item, 0)), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
}

// A line as the chat module hands it over, decoded at once.
void AddLine() {
    const char16_t* coded = TextMakeCodedV(8, TEXT_PARAM_STR1, u"line", TEXT_PARAM_END);
    GmChatLogAddLine(s_log, 3, coded, 0, false);
    const uint32_t slot = s_lines++ % GM_CHAT_LOG_SIZE;
    Decoded(GmChatLogItem(s_log, slot), LineText(s_lines));
}

void MakeLog(FrameId parent) {
    s_lines = 0;
    s_log = FrameCreate(parent, 0, GM_CHAT_LOG, GmChatLogProc, nullptr, u"Log");
    Coord2f point = {8, 60}, size = {400, 236};
    FrameSetPosition(s_log, &point, &size);
    FrameSendMsg(s_log, 70, 1, 0);
    for (uint32_t n = 0; n < GM_CHAT_LOG_SIZE; ++n)
        AddLine();
}

// The OpenGL run, after gmview_bench's: the interface started untimed, the
// full log made untimed, then a line added and the steps to the next frame
// shown timed.
bool s_started;
int s_framesShown, s_framesDrawn, s_framesCounted;
void (*s_pending)();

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

void OnUpdate(const EventInfo*, const void*) {
    if (auto run = s_pending) {
        s_pending = nullptr;
        run();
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
    ChatSetPrefs(&PREFS);
    EvtRegisterHandler(EVENT_RENDER, OnRendered, -1);
    const EventInfo sizeInfo = {0, EVENT_WINDOW_SIZE, sizeof(EvtWindowSize), nullptr, nullptr};
    const EvtWindowSize size = {WIDTH, HEIGHT};
    FrameOnWindowSize(&sizeInfo, &size);
    FrameId listener = FrameCreate(0, 0, 99, RenderEndProc, nullptr, nullptr);
    FrameRegisterMsg(listener, FRAME_MSG_RENDER_END);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
}

// Steps until one more frame shows; false when none did.
bool NextFrame() {
    const int before = s_framesShown;
    for (int i = 0; s_framesShown == before && i < MAX_STEPS; ++i)
        EventDriver::Step(16);
    return s_framesShown > before;
}

void BM_ChatLogFullNewLineFrame(benchmark::State& state) {
    if (!EnsureDisplay() || !PlatWindowAvailable()) {
        state.SkipWithError("no display");
        return;
    }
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

    s_started = false;
    s_framesShown = s_framesDrawn = s_framesCounted = 0;
    EventDriver::ByHand();
    GrTransformStacksInit();
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EventDriver::Step(0);
    for (int i = 0; s_started && !s_framesShown && i < MAX_STEPS; ++i)
        EventDriver::Step(16);
    bool ok = s_framesShown > 0;
    if (ok) {
        s_pending = [] { MakeLog(0); };
        ok = NextFrame() && NextFrame();
    }
    for (auto _ : state) {
        if (!ok)
            break;
        const auto begin = std::chrono::steady_clock::now();
        s_pending = AddLine;
        ok = NextFrame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    if (!ok)
        state.SkipWithError("no frame shown");
    state.counters["lines"] = GmChatLogItemCount(s_log);
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
    EvtQuit();
    for (int i = 0; i < MAX_STEPS && EventDriver::Step(16); ++i) {
    }
    EvtQuitResetForTests();
    UiGameSetServices(nullptr);
    OsInputApiSet(nullptr);
    OsInputReset();
}
BENCHMARK(BM_ChatLogFullNewLineFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// The frame system alone, with the stand-in of the graphics core; the
// scroll bar's art comes from an archive in memory, which stays the default
// (a default archive is never taken back).
struct Headless {
    PropContext* property;
    Headless() {
        static const FileArchiveApi s_memoryApi = TestArchiveApi();
        static const HArchive s_archive = [] {
            FileSetArchiveApi(&s_memoryApi);
            return ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        }();
        FileSetArchiveApi(&s_memoryApi);
        ArchiveSetDefault(s_archive);
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 0);
        FrameApplyScreenSize(WIDTH, HEIGHT);
        FrameCreateRoot();
        ChatSetPrefs(&PREFS);
        MakeLog(0);
        FrameLayoutRun();
    }
    ~Headless() {
        FrameDestroy(s_log);
        FrameFreeReleasedIds();
        ChatSetPrefs(nullptr);
        FrameObjectDestroy(FrameGetRoot());
        FrameFreeReleasedIds();
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(property);
    }
};

void BM_ChatLineReused(benchmark::State& state) {
    Headless headless;
    for (auto _ : state)
        AddLine();
}
BENCHMARK(BM_ChatLineReused)->Unit(benchmark::kMicrosecond);

// What reuse saves: the oldest line's frame destroyed and a new one made in
// its place, its text set and decoded.
void BM_ChatLineDestroyedAndCreated(benchmark::State& state) {
    Headless headless;
    uint32_t slot = 0;
    for (auto _ : state) {
        FrameDestroy(GmChatLogItem(s_log, slot));
        FrameFreeReleasedIds();
        FrameId item = CtlFrameListAddItem(CtlViewGetPage(GmChatLogView(s_log)), 0, (int32_t)slot, GmChatLineProc,
                                           nullptr);
        const char16_t* coded = TextMakeCodedV(8, TEXT_PARAM_STR1, u"line", TEXT_PARAM_END);
        struct {
            const char16_t* coded;
            uint32_t channel;
            uint64_t fileTime;
        } set = {coded, 3, 0};
        FrameSendMsg(item, 73, (uintptr_t)&set, 0);
        Decoded(item, LineText(slot));
        slot = (slot + 1) % GM_CHAT_LOG_SIZE;
    }
}
BENCHMARK(BM_ChatLineDestroyedAndCreated)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_PAIR("A new line in a full chat log: the oldest line's frame reused, beside destroyed and created",
           "BM_ChatLineReused", "BM_ChatLineDestroyedAndCreated");
