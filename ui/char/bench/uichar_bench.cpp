// The character select opened on an account of eight characters, to its
// first presented frame: creation with the list's rebuild (summaries
// decoded for the order by kind), the layout, the frame system's drawing and
// the present, on the graphics core's OpenGL device; beside a bare clear and
// present on the same device.
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "engine/text/textapi.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"
#include "ui/char/uichselect.h"
#include "ui/char/uichsummary.h"

namespace {

// Measures the select screen's whole life in one frame, from creation to destruction, against the
// cost of the device alone. Both benchmarks build a Screen, which owns the device and brackets the
// loop with the frame system's set-up and tear-down. The select gets its data through s_services,
// which answers from s_chars, so the records are encoded and the table installed before the timed
// loop starts.
constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr uint32_t CHARACTERS = 8;
constexpr float FRAME_SECONDS = 1.0f / 60.0f;
const uint32_t CLEAR = 0xFF111523;

GcCharacterSummary s_chars[CHARACTERS];

// Entries are matched to the table's members by position, so a member added in the middle of
// UiCharSelectServices shifts all that follow it here.
const UiCharSelectServices s_services = {
    [](uint32_t i, GcCharacterSummary* out) {
        // Indices 0 to 7 have a record; from 8 on the answer is false and the output is left as it
        // was.
        if (i >= CHARACTERS)
            return false;
        *out = s_chars[i];
        return true;
    },
    [](const char16_t* name, GcCharacterSummary* out) {
        *out = name ? GcCharacterSummary() : s_chars[2];
        // A null name yields the third record; a given name yields an empty summary, still
        // reported as found.
        return true;
    },
    [](uint32_t) { return 2u; },
    nullptr,
    nullptr,
    nullptr,
    [] { return (int32_t)2; },
    nullptr,
    [] { return u""; },
    nullptr,
    [](uint32_t profession) { return 1000 + profession; },
    [](uint32_t chapter) { return 2000 + chapter; },
    [](uint32_t map, uint32_t* nameText, uint32_t* region) {
        *nameText = 3000 + map;
        *region = map % 27;
        // Map 30, for example, gets name text 3030 and region 3; regions stay within 0 to 26.
        return true;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // no carousel
    nullptr, nullptr, nullptr, nullptr,                    // no paid renames, no carousel parameter
    nullptr, nullptr, nullptr,                             // no card pictures, no model view
};

// One archive for the program's whole run, set while no context is.
void ArchiveOnce() {
    // The static's initialiser runs on the first call only, however often the benchmark library
    // enters the benchmark. The API table is static too, because its address is handed over.
    static const bool s_once = [] {
        static const FileArchiveApi s_api = TestArchiveApi();
        FileSetArchiveApi(&s_api);
        ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
        return true;
    }();
    (void)s_once;
}

// The device is a member, so it is made before the constructor's body and destroyed after the
// destructor's: the frames are gone while it still exists. Without a device both bodies do
// nothing, and the user must test core.device.
struct Screen {
    GlCoreDevice core{WIDTH, HEIGHT, 0, 0};
    Screen() {
        if (!core.device)
            return;
        // The benchmark library may run a function several times, so state left by an earlier
        // Screen is reset before the new size and root are set.
        FrameIdsReset();
        FrameFontReset();
        FrameFormReset();
        FrameUpdateReset(true);
        FrameApplyScreenSize(WIDTH, HEIGHT);
        FrameCreateRoot();
    }
    ~Screen() {
        if (!core.device)
            return;
        if (Frame* root = FrameRootOrNull())
            FrameObjectDestroy(root);
        // Comes after the root's destruction, so that the ids released by it are freed as well.
        FrameFreeReleasedIds();
        FrameUpdateReset(false);
        FrameFontReset();
        FrameFormReset();
    }
    // Drains the pending window events, so they don't pile up over the iterations; a quit request
    // is ignored.
    void Pump() {
        int quit;
        while (OsInputPump(&quit)) {
        }
    }
};

void BM_CharSelectFirstFrame(benchmark::State& state) {
    ArchiveOnce();
    if (!DisplayUp(state))
        return;
    Screen screen;
    HGrDevice device = screen.core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    for (uint32_t i = 0; i < CHARACTERS; ++i) {
        GcCharacterSummary& c = s_chars[i];
        c = {};
        // Names run from "hx" down to "ax", so the records arrive in reverse alphabetical order.
        c.name[0] = (char16_t)(u'h' - i);
        c.name[1] = u'x';
        UiCharSummary s;
        // Gives the eight records eight different values, 1 << 20 to 8 << 20; pvp is set for
        // records 0, 3 and 6.
        s.appearance = (1 + i % 10) << 20;
        s.pvp = i % 3 == 0;
        s.items.Add({100 + i, 0, 0});
        TArray<uint8_t> bytes;
        s.Encode(&bytes);
        // The encoded summary must fit c.data; keep that in mind when adding items above.
        std::memcpy(c.data, bytes.Ptr(), bytes.Count());
        c.dataBytes = bytes.Count();
    }
    UiCharSelectSetServices(&s_services);
    for (auto _ : state) {
        FrameId select = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, UiCharSelectProc, nullptr, u"UiCharSelect");
        FrameLayoutRun();
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        FrameRender(FRAME_SECONDS);
        GrDeviceEndFrame(device);
        // The clean-up is timed too. It lets each iteration create the same frame again without
        // ids and text buffers adding up.
        FrameDestroy(select);
        FrameFreeReleasedIds();
        TextBuffersRelease();
        screen.Pump();
    }
    UiCharSelectSetServices(nullptr);
}
BENCHMARK(BM_CharSelectFirstFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ClearAndPresent(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    Screen screen;
    HGrDevice device = screen.core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceEndFrame(device);
        // Pumped here as in the other benchmark, so its cost falls on both sides of the pair.
        screen.Pump();
    }
}
BENCHMARK(BM_ClearAndPresent)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCH_PAIR("Character select with eight characters to its first frame, beside a bare clear and present",
           "BM_CharSelectFirstFrame/real_time", "BM_ClearAndPresent/real_time");

}  // namespace
