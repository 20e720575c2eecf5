// The pregame opened with eight characters on the stage, to its first
// presented frame: creation, the select screen's eight notifications, the
// layout, one tick, the frame system's drawing (the scene's drawing turn)
// and the present, on the graphics core's OpenGL device; beside a bare
// clear and present on the same device. The stage's models are recorded,
// not drawn, until the models land.
#include <benchmark/benchmark.h>

#include "base/os/osinput.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "tests/bench/benchpair.h"
#include "ui/pregame/fake/uipregamefake.h"
#include "ui/pregame/uipregame.h"
#include "ui/pregame/uipregamescene.h"

namespace {

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr uint32_t SLOTS = 8;
// A fixed step, so each iteration simulates the same time however long it really took.
constexpr float FRAME_SECONDS = 1.0f / 60.0f;
const uint32_t CLEAR = 0xFF111523;

// Shared by both benchmarks, so they run on the same device and frame setup. Without a device the
// constructor leaves the frame system untouched and the destructor does the same.
struct Screen {
    GlCoreDevice core{WIDTH, HEIGHT, 0, 0};
    Screen() {
        if (!core.device)
            return;
        FrameIdsReset();
        FrameFontReset();
        FrameFormReset();
        FrameUpdateReset(true);
        FrameApplyScreenSize(WIDTH, HEIGHT);
        FrameCreateRoot();
    }
    // The frames go here, while the device still exists: the core member is destroyed only after
    // this body ends.
    ~Screen() {
        if (!core.device)
            return;
        if (Frame* root = FrameRootOrNull())
            FrameObjectDestroy(root);
        FrameFreeReleasedIds();
        FrameUpdateReset(false);
        FrameFontReset();
        FrameFormReset();
    }
    // Drains the pending input so it does not pile up over the iterations; a quit request is
    // ignored.
    void Pump() {
        int quit;
        while (OsInputPump(&quit)) {
        }
    }
};

void BM_PregameFirstFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    Screen screen;
    HGrDevice device = screen.core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    UiPregameFake& fake = UiPregameFakeInstall();
    uint32_t slots = 0;
    // Cleanup inside the loop is timed too, so the figure covers taking the pregame down as well
    // as bringing it up.
    for (auto _ : state) {
        FrameId pregame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, nullptr, nullptr);
        FrameId select = FrameGetChild(pregame, PREGAME_CHILD_SELECT);
        for (uint32_t i = 0; i < SLOTS; ++i) {
            // Both structs live for one turn only, so the notification must be done with them when
            // it returns. Names run from "a" to "h", and the pick below takes the third.
            UiPregameCharRecord record = {};
            record.name[0] = (char16_t)(u'a' + i);
            UiPregameCharAdd add = {&record, fake.MakeModel(70, 60, 70)};
            FrameNotify(select, PREGAME_SELECT_ADD, 0, (uintptr_t)&add);
        }
        FrameNotify(select, PREGAME_SELECT_PICK, 0, (uintptr_t)u"c");
        FrameLayoutRun();
        const float seconds = FRAME_SECONDS;
        FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&seconds, 0);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        FrameRender(seconds);
        GrDeviceEndFrame(device);
        // Read before the pregame is destroyed, and 0 if there is no scene. Only the last
        // iteration's count reaches the check after the loop.
        slots = UiPregameGetScene() ? UiPregameGetScene()->m_charSlots.Count() : 0;
        FrameDestroy(pregame);
        FrameFreeReleasedIds();
        // Emptied each time, or the fake's records would grow with the iteration count and skew
        // later turns.
        fake.calls.clear();
        fake.stage.clear();
        screen.Pump();
    }
    if (slots != SLOTS)
        state.SkipWithError("the characters did not all stand on the stage");
    UiPregameFakeRemove();
}
// UseRealTime adds "/real_time" to the benchmark's name, which the pair at the end has to spell
// out.
BENCHMARK(BM_PregameFirstFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ClearAndPresent(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    Screen screen;
    HGrDevice device = screen.core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    // The same clear, present and pump as above, so the difference between the two is the
    // pregame's own cost.
    for (auto _ : state) {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceEndFrame(device);
        screen.Pump();
    }
}
BENCHMARK(BM_ClearAndPresent)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCH_PAIR("Pregame with eight characters to its first frame, beside a bare clear and present",
           "BM_PregameFirstFrame/real_time", "BM_ClearAndPresent/real_time");

}  // namespace
