// The merchant's buy page in the vendor frame with 1,000 items on offer, on
// the OpenGL back end at 1024 x 768: the frame after the player picks
// another item (the detail filled, the page laid out and drawn) beside the
// 16.7 ms of a frame at 60 per second. And, on the frame system alone, the
// page made with its 1,000 entries and laid out.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "engine/text/textapi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "pref/prapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testevent.h"
#include "ui/game/uigameservices.h"
#include "ui/game/vendor/vnbuy.h"
#include "ui/game/vendor/vnframe.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr uint32_t ITEMS = 1000;
// Ids run from 100 to 1099, so none is 0, an id the buy page makes no entry for.
constexpr uint32_t FIRST_ITEM = 100;
// Bounds every wait for a frame, so a run where nothing is drawn ends with an error instead of
// hanging.
constexpr int MAX_STEPS = 50;

const VnServices SERVICES = [] {
    VnServices s = {};
    // With value 97 at factor 1.5 a unit costs 291, and 250 of them 72,750, so the gold held
    // doesn't limit the quantity of any item.
    s.gold = [] { return 100000u; };
    s.itemData = [](uint32_t item, uint32_t* value, uint32_t* flags) {
        *value = item % 97 + 1;
        *flags = (item & 1) ? 0x80000u : 0u;
        return true;
    };
    s.itemText = [](uint32_t, uint32_t, uint32_t, const char16_t** name, const char16_t** description) {
        *name = TextMakeCodedV(8, TEXT_PARAM_STR1, u"Lamp oil", TEXT_PARAM_END);
        *description = TextMakeCodedV(8, TEXT_PARAM_STR1, u"Burns clean through the night.", TEXT_PARAM_END);
    };
    return s;
}();

FrameId s_frame;
uint32_t s_picked;

void MakePage(FrameId parent) {
    // Static, so the descriptor's pointer stays valid after the call and later calls reuse the
    // storage instead of allocating inside the timed loop.
    static std::vector<uint32_t> ids;
    ids.clear();
    for (uint32_t i = 0; i < ITEMS; ++i)
        ids.push_back(FIRST_ITEM + i);
    // Word 4 carries the factor as its bit pattern (1.5f is 0x3FC00000), not as a converted
    // integer; word 5 must match the length of the list in word 6.
    const uintptr_t desc[7] = {CHAR_TRANSACTION_BUY, 2, 0, 1, std::bit_cast<uint32_t>(1.5f), ITEMS,
                               (uintptr_t)ids.data()};
    s_frame = FrameCreate(parent, 0, 72, VnFrameProc, nullptr, u"Vendor");
    Coord2f point = {252, 164}, size = {520, 440};
    FrameSetPosition(s_frame, &point, &size);
    FrameSendMsg(s_frame, VN_MSG_ADD_SERVICE, (uintptr_t)desc, 0);
    // The page starts with its first entry selected, so index 0 matches it and the first pick
    // moves on to item 101.
    s_picked = 0;
}

// The player picks the next item of the list.
void PickNext() {
    FrameId page = CtlPageGetPageFrame(FrameGetChild(s_frame, VN_CTL_PAGE), 0);
    FrameId list = FrameGetChild(page, VN_BUY_LIST);
    // Wraps from index 999 to 0, so each pick differs from the one before and the detail has to be
    // filled again.
    s_picked = (s_picked + 1) % ITEMS;
    FrameNotify(FrameGetChild(list, (int32_t)(FIRST_ITEM + s_picked)), VN_ITEM_NOTIFY_CLICK, 0, 0);
}

bool s_started;
// Drawn counts the listener's render-end messages, counted is the drawn total at the last frame
// accepted, and shown is what the waiting loops watch.
int s_framesShown, s_framesDrawn, s_framesCounted;
void (*s_pending)();

int32_t RenderEndProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_RENDER_END)
        ++s_framesDrawn;
    return FrameDefProc(hdr, first, second);
}

// A render event counts as a shown frame only if something was drawn since the last one. With
// drawn 3 and counted 2 it adds one; a second event with drawn still 3 adds nothing.
void OnRendered(const EventInfo*, const void*) {
    if (s_framesDrawn == s_framesCounted)
        return;
    s_framesCounted = s_framesDrawn;
    ++s_framesShown;
}

void OnUpdate(const EventInfo*, const void*) {
    if (auto run = s_pending) {
        // Cleared before the call, so the work runs once and may itself queue the next piece.
        s_pending = nullptr;
        run();
    }
}

void OnQuit(const EventInfo*, const void*) {
    UiShutdown();
}

void OnCreate(const EventInfo*, const void*) {
    // Registered ahead of the early return below, so quitting reaches UiShutdown even when the
    // interface failed to start.
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    static bool s_prefs;
    // The benchmark function can be entered more than once in a process; install strings and
    // preferences are set up only the first time.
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
    // With vertical sync on, the measured time would include waiting for the display.
    PrefSetFlag(UI_PREF_FLAG_VSYNC, 0);
    LoginRecord record = {};
    s_started = UiInitialize(nullptr, &record) != 0;
    // Leaving s_started false keeps the caller from stepping for a first frame, and it then
    // reports the error.
    if (!s_started)
        return;
    VnSetServices(&SERVICES);
    EvtRegisterHandler(EVENT_RENDER, OnRendered, -1);
    const EventInfo sizeInfo = {0, EVENT_WINDOW_SIZE, sizeof(EvtWindowSize), nullptr, nullptr};
    const EvtWindowSize size = {WIDTH, HEIGHT};
    FrameOnWindowSize(&sizeInfo, &size);
    // The listener is a frame of its own, so it can only be made once UiInitialize has succeeded.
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

void BM_BuyPageThousandItemsPickFrame(benchmark::State& state) {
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

    // These outlive a run, so stale values from an earlier one would pass for a started interface
    // or a shown frame.
    s_started = false;
    s_framesShown = s_framesDrawn = s_framesCounted = 0;
    EventDriver::ByHand();
    GrTransformStacksInit();
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    // OnCreate has to run in this step, because the loop below reads s_started at once.
    EventDriver::Step(0);
    for (int i = 0; s_started && !s_framesShown && i < MAX_STEPS; ++i)
        EventDriver::Step(16);
    bool ok = s_framesShown > 0;
    if (ok) {
        // The page is made inside an update event, like the picks later, and two frames pass so
        // that its creation stays out of the timings.
        s_pending = [] { MakePage(0); };
        ok = NextFrame() && NextFrame();
    }
    for (auto _ : state) {
        if (!ok)
            break;
        const auto begin = std::chrono::steady_clock::now();
        // The clock covers the whole path: the update event runs the pick, then layout and drawing
        // follow until a render event counts the frame.
        s_pending = PickNext;
        ok = NextFrame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    if (!ok)
        state.SkipWithError("no frame shown");
    state.counters["items"] = ITEMS;
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
    // Stepping goes on until the loop reports its end, so OnQuit runs while the services are still
    // set; they are withdrawn only afterwards.
    EvtQuit();
    for (int i = 0; i < MAX_STEPS && EventDriver::Step(16); ++i) {
    }
    EvtQuitResetForTests();
    VnSetServices(nullptr);
    UiGameSetServices(nullptr);
    OsInputApiSet(nullptr);
    OsInputReset();
}
// Manual time makes the library use the seconds set per iteration. The 60 iterations pick items
// 101 to 160, each for the first time.
BENCHMARK(BM_BuyPageThousandItemsPickFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// The frame system alone, with the stand-in of the graphics core: the page
// made with its entries and laid out, then destroyed.
void BM_BuyPageThousandItemsMade(benchmark::State& state) {
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    TimeModeContext();
    const uint64_t start = TimeSecondsToFile(0);
    // The 64-bit start time is passed as its low and high halves.
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 0);
    FrameApplyScreenSize(WIDTH, HEIGHT);
    FrameCreateRoot();
    VnSetServices(&SERVICES);
    for (auto _ : state) {
        MakePage(0);
        // No event loop runs here, so layout is called directly.
        FrameLayoutRun();
        FrameDestroy(s_frame);
        // Released ids are freed each round, or they would pile up over the iterations.
        FrameFreeReleasedIds();
    }
    state.counters["items"] = ITEMS;
    VnSetServices(nullptr);
    // The root goes while the property context is still current; the context is unset before it is
    // destroyed.
    FrameObjectDestroy(FrameGetRoot());
    FrameFreeReleasedIds();
    TimeModeReal();
    PropContextSet(nullptr);
    PropContextDestroy(property);
}
BENCHMARK(BM_BuyPageThousandItemsMade)->Unit(benchmark::kMillisecond);

}  // namespace
