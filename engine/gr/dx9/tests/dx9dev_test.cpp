// The device window and the device's lifecycle on the recording device and
// window: creation with its fall-backs, resets, loss, the update of pending
// changes, placement, the window procedure and the commands that reach them.
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <tuple>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

using Dx9Dev = Dx9Test;

constexpr uint32_t STENCIL_CAPS = 0x200000;
constexpr int64_t ALT_ENTER = 1 | 0x1C << 16 | 1 << 29;  // Enter's scan code, Alt held

// A data folder of the test's own, which death tests' children inherit.
std::string FreshDataFolder() {
    const char* inherited = getenv("DX9DEV_TEST_DATA");
    if (inherited)
        return inherited;
    std::string pattern = std::string(TQ_TEST_TEMP) + "/dx9dev_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    EXPECT_TRUE(mkdtemp(buffer.data()));
    setenv("DX9DEV_TEST_DATA", buffer.data(), 1);
    setenv("XDG_DATA_HOME", buffer.data(), 1);
    return buffer.data();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
}

std::vector<std::string> Calls(const char* prefix) {
    return D3d9RecLogFiltered({prefix});
}

int64_t Pack(int32_t low, int32_t high) {
    return (int64_t)(((uint32_t)(uint16_t)high << 16) | (uint16_t)low);
}

TEST_F(Dx9Dev, CreationFallsBackThroughTheBehavioursThenTheDepthFormats) {
    struct Case {
        const char* name;
        std::vector<D3d9RecFailure> failures;
        uint32_t compat;
        bool hal;
        std::vector<std::string> creates;
        uint32_t software, stencil;
    };
    auto refuse = [](int64_t behavior, int64_t depth) {
        D3d9RecFailure f;
        f.op = "CreateDevice";
        f.result = D3DERR_INVALIDCALL;
        f.times = 0;
        f.behavior = behavior;
        f.depthFormat = depth;
        return f;
    };
    const Case cases[] = {
        {"a pure hardware device", {}, 0, true, {"CreateDevice(0, 1, 0x50, 75) -> dev1"}, 0, 1},
        {"pure refused", {refuse(0x50, -1)}, 0, true,
         {"CreateDevice(0, 1, 0x50, 75) -> 0x8876086c", "CreateDevice(0, 1, 0x40, 75) -> dev1"}, 0, 1},
        {"hardware vertex processing refused", {refuse(0x50, -1), refuse(0x40, -1)}, 0, true,
         {"CreateDevice(0, 1, 0x50, 75) -> 0x8876086c", "CreateDevice(0, 1, 0x40, 75) -> 0x8876086c",
          "CreateDevice(0, 1, 0x20, 75) -> dev1"},
         1, 1},
        {"no stencil buffer anywhere", {refuse(-1, D3DFMT_D24S8)}, 0, true,
         {"CreateDevice(0, 1, 0x50, 75) -> 0x8876086c", "CreateDevice(0, 1, 0x40, 75) -> 0x8876086c",
          "CreateDevice(0, 1, 0x20, 75) -> 0x8876086c", "CreateDevice(0, 1, 0x50, 80) -> dev1"},
         0, 0},
        {"the driver rules ask for software vertex processing", {}, COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING, true,
         {"CreateDevice(0, 1, 0x30, 75) -> dev1"}, 1, 1},
        {"not a hardware device", {refuse(0x20, D3DFMT_D24S8)}, 0, false,
         {"CreateDevice(0, 2, 0x20, 75) -> 0x8876086c", "CreateDevice(0, 2, 0x20, 80) -> dev1"}, 1, 0},
    };
    for (const Case& c : cases) {
        DxContext* context = CreateContext();
        context->adapter.compatFlags |= c.compat;
        if (!c.hal)
            context->adapter.deviceType = D3DDEVTYPE_REF;
        for (const D3d9RecFailure& f : c.failures)
            D3d9RecFail(f);
        D3d9RecClearLog();
        EXPECT_EQ(Run(0, {ValidateRec(ALL_CHANGES)}), DDI_RESULT_OK) << c.name;
        EXPECT_EQ(Calls("CreateDevice"), c.creates) << c.name;
        EXPECT_EQ(context->softwareVertexProcessing, c.software) << c.name;
        EXPECT_EQ(context->stencil, c.stencil) << c.name;
        EXPECT_EQ(context->depthFormat, c.stencil ? (uint32_t)D3DFMT_D24S8 : (uint32_t)D3DFMT_D16) << c.name;
        EXPECT_EQ((core.Metric(DX_METRIC_DEVICE_CAPS) & STENCIL_CAPS) != 0, c.stencil != 0) << c.name;
        // The facts of the adapter go to every mode.
        for (uint32_t mode = 0; mode < 3; ++mode)
            EXPECT_EQ(core.metrics[mode][DX_METRIC_VIDMEM], 512u << 20) << c.name;
        DestroyContext();
        D3d9RecReset();
        core.metrics[0].clear();
        core.metrics[1].clear();
        core.metrics[2].clear();
        core.mode = 3;
    }
}

TEST_F(Dx9Dev, ACreationThatFailsEverywhereLeavesTheDeviceLostAndAsksAgainLater) {
    DxContext* context = CreateContext();
    D3d9RecFailure f;
    f.op = "CreateDevice";
    f.times = 6;
    D3d9RecFail(f);
    EXPECT_EQ(Run(0, {ValidateRec(ALL_CHANGES)}), DDI_RESULT_FAILED);
    EXPECT_TRUE(context->devLost);
    EXPECT_FALSE(context->device);
    // Frame commands answer as for a lost device; the present still turns the
    // frame over; the clear tries again and makes the device.
    uint32_t size;
    std::vector<uint8_t> present = PresentRec().Bytes();
    EXPECT_EQ(DdiExecuteCommand(0, context, present.data(), &size), DDI_RESULT_OK);
    EXPECT_EQ(context->frameIndex, 2u);
    std::vector<uint8_t> viewport = ViewportRec(0, 0, 1, 1).Bytes();
    EXPECT_EQ(DdiExecuteCommand(0, context, viewport.data(), &size), DDI_RESULT_OK);
    // The reset command leaves a device that is not there alone, as it does
    // a lost one.
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_RESET)}), DDI_RESULT_OK);
    EXPECT_TRUE(Calls("CreateDevice").empty());
    // A minimised window is not rebuilt: the clear still finds no device.
    PlatDevWinRecSetMinimized(context->devWindow, true);
    std::vector<uint8_t> clear = ClearRec(1, 0).Bytes();
    EXPECT_EQ(DdiExecuteCommand(0, context, clear.data(), &size), DDI_RESULT_LOST);
    EXPECT_FALSE(context->device);
    EXPECT_TRUE(context->devLost);
    EXPECT_EQ(Run(0, {PresentRec()}), DDI_RESULT_OK);
    PlatDevWinRecSetMinimized(context->devWindow, false);
    EXPECT_EQ(Run(0, {ClearRec(1, 0)}), DDI_RESULT_OK);
    EXPECT_TRUE(context->device);
    EXPECT_FALSE(context->devLost);
    EXPECT_EQ(core.resets, 0u) << "a creation is not a reset";
    Run(0, {PresentRec()});
    DestroyContext();
}

TEST_F(Dx9Dev, AnAntialiasingLevelAsksOnlyForWhatTheAdapterOffers) {
    const uint32_t NONMASKABLE = D3DMULTISAMPLE_NONMASKABLE;
    const struct {
        const char* name;
        uint32_t samples;    // maskable sample counts offered, bit n for n
        uint32_t qualities;  // of the non-maskable type
        uint32_t vendor, compat;
        uint32_t level;
        uint32_t type, quality;
    } cases[] = {
        {"level 1: two samples", 1u << 2 | 1u << 4, 0, 0, 0, 1, 2, 0},
        {"three samples missing: two", 1u << 2 | 1u << 4, 0, 0, 0, 2, 2, 0},
        {"level 3: four samples", 1u << 2 | 1u << 4, 0, 0, 0, 3, 4, 0},
        {"eight samples missing: four", 1u << 2 | 1u << 4, 0, 0, 0, 4, 4, 0},
        {"levels beyond 4 as 4", 1u << 2 | 1u << 8, 0, 0, 0, 9, 8, 0},
        {"nothing offered", 0, 0, 0, 0, 3, 0, 0},
        {"only four samples, asked for two", 1u << 4, 0, 0, 0, 1, 0, 0},
        {"non-maskable, level 2 missing", 0, 4, 0x1002, 0, 2, NONMASKABLE, 0},
        {"non-maskable, level 4 missing", 0, 4, 0x1002, 0, 4, NONMASKABLE, 1},
        {"non-maskable of the first table", 0, 4, 0x10DE, 0, 4, NONMASKABLE, 2},
        {"the driver rules forbid it", 1u << 2, 0, 0, 0x200, 1, 0, 0},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        profile.adapters[0].multiSampleTypes = c.samples;
        profile.adapters[0].nonMaskableQualities = c.qualities;
        profile.adapters[0].identifier.vendorId = c.vendor;
        D3d9RecSetProfile(profile);
        DxContext* context = CreateContext();
        context->adapter.compatFlags |= c.compat;
        core.mode = DX_MODE_WINDOWED;
        core.metrics[DX_MODE_WINDOWED][DX_METRIC_ANTIALIAS] = c.level;
        EXPECT_EQ(Run(0, {ValidateRec(ALL_CHANGES)}), DDI_RESULT_OK) << c.name;
        EXPECT_TRUE(context->device) << c.name << ": the window shows";
        if (context->device) {
            const D3d9PresentParameters& made = D3d9RecDeviceState(context->device)->parameters;
            EXPECT_EQ(made.multiSampleType, c.type) << c.name;
            EXPECT_EQ(made.multiSampleQuality, c.quality) << c.name;
        }
        EXPECT_EQ(context->multiSampleType, c.type) << c.name;
        EXPECT_EQ(core.Metric(DX_METRIC_ANTIALIAS), c.level) << c.name << ": the stored level stays";
        DestroyContext();
        IDxBindingShutdown();
        D3d9RecReset();
        core.metrics[DX_MODE_WINDOWED].clear();
        core.mode = 3;
    }
}

TEST_F(Dx9Dev, AResetTriesD24S8ThenD16) {
    DxContext* context = CreateShown();
    EXPECT_TRUE(core.Metric(DX_METRIC_DEVICE_CAPS) & STENCIL_CAPS);
    D3d9RecFailure f;
    f.op = "Reset";
    f.depthFormat = D3DFMT_D24S8;
    D3d9RecFail(f);
    EXPECT_EQ(Run(0, {ValidateRec(DX_CHANGE_RESET)}), DDI_RESULT_OK);
    EXPECT_EQ(D3d9RecLogFiltered({"TestCooperativeLevel", "Reset"}),
              (std::vector<std::string>{"TestCooperativeLevel()", "Reset(75) -> 0x80004005",
                                        "TestCooperativeLevel() -> 0x88760869", "Reset(80)"}));
    EXPECT_FALSE(context->stencil);
    EXPECT_FALSE(core.Metric(DX_METRIC_DEVICE_CAPS) & STENCIL_CAPS);
    // The driver rules can ask for D16 alone in a window.
    context->adapter.compatFlags |= 0x4000;
    D3d9RecClearLog();
    Run(0, {ValidateRec(DX_CHANGE_RESET)});
    EXPECT_EQ(Calls("Reset"), std::vector<std::string>{"Reset(80)"});
    DestroyContext();
}

TEST_F(Dx9Dev, ALostDeviceIsResetByTheNextClearAndTheCoreSendsItsResourcesAgain) {
    DxContext* context = CreateShown();
    DxBufferAlloc* piece = DxBufferAllocate(context, DX_BUFFER_VERTEX, 16, 4, false);
    ASSERT_TRUE(piece);
    D3d9RecFailure lose;
    lose.op = "Present";
    lose.result = D3DERR_DEVICELOST;
    D3d9RecFail(lose);
    EXPECT_EQ(Run(0, {ClearRec(1, 0), PresentRec()}), DDI_RESULT_OK);
    EXPECT_TRUE(context->devLost);
    EXPECT_EQ(core.resets, 0u);
    // While the device cannot be reset, commands answer 2, which the buffer
    // hides.
    D3d9RecFailure refuse;
    refuse.op = "Reset";
    refuse.times = 4;  // two tries, each with both depth formats
    D3d9RecFail(refuse);
    std::vector<uint8_t> clear = ClearRec(1, 0).Bytes();
    uint32_t size;
    EXPECT_EQ(DdiExecuteCommand(0, context, clear.data(), &size), DDI_RESULT_LOST);
    EXPECT_EQ(Run(0, {PresentRec(), ClearRec(1, 0)}), DDI_RESULT_OK);
    EXPECT_TRUE(context->devLost);
    EXPECT_EQ(PrivateRecords(), std::vector<uint32_t>{});
    // The next clear resets it: the buffers are gone, the window hears of
    // the reset and the core counts it.
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {ClearRec(1, 0)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->devLost);
    EXPECT_EQ(core.resets, 1u);
    EXPECT_FALSE(context->bufferAllocator);
    EXPECT_EQ(Calls("Reset"), std::vector<std::string>{"Reset(75)"});
    EXPECT_EQ(Calls("Clear"), std::vector<std::string>{"Clear(0x1, 0x00000000, 1, 0)"});
    EXPECT_EQ(PrivateRecords(), std::vector<uint32_t>{OS_INPUT_PRIVATE_1});
    Run(0, {PresentRec()});
    DestroyContext();
}

uint64_t s_clock;
std::vector<uint32_t> s_sleeps;

TEST_F(Dx9Dev, TheFrameLimiterSleepsForTheMissingMillisecondsOfItsOwnClock) {
    IDxSetFrameClockForTest([] { return s_clock; }, [](uint32_t ms) { s_sleeps.push_back(ms); });
    DxContext* context = CreateShown();
    for (auto [limit, interval] : {std::pair{60u, 16u}, {0u, 0u}, {1000u, 1u}, {25u, 40u}}) {
        core.metrics[2][DX_METRIC_FRAME_LIMIT] = limit;
        Run(0, {ValidateRec(DX_CHANGE_FRAME_LIMIT)});
        EXPECT_EQ(context->frameInterval, interval) << limit;
    }
    core.metrics[2][DX_METRIC_FRAME_LIMIT] = 60;
    Run(0, {ValidateRec(DX_CHANGE_FRAME_LIMIT)});
    const struct {
        int64_t at;  // 100-nanosecond units
        uint32_t skip;
        std::vector<uint32_t> sleeps;
    } frames[] = {
        {1000000000, 0, {}},            // long after the last
        {1000000000 + 50000, 0, {11}},  // 5 ms later; the next counts from 16 ms
        {1000000000 + 160000 + 50000, 0, {11}},  // 5 ms after that: the rate holds
        {1000000000 + 320000 + 159999, 0, {1}},  // 15.9999 ms count as 15
        {1000000000 + 480000 + 170000, 0, {}},   // late: no sleep, counted from now
        {1000000000 + 650000 + 60000, 0, {10}},
        {1000000000, 0, {}},              // a clock that went back does not stall the frame
        {1000000000 + 10000, 1, {}},      // a skipped present neither sleeps nor counts
        {1000000000 + 20000, 0, {14}},
    };
    for (const auto& frame : frames) {
        s_clock = (uint64_t)frame.at;
        s_sleeps.clear();
        Run(0, {PresentRec(frame.skip)});
        EXPECT_EQ(s_sleeps, frame.sleeps) << frame.at;
    }
    DestroyContext();
}

TEST_F(Dx9Dev, ADisplayChangeDuringAnUpdateIsAppliedByTheNextOne) {
    DxContext* context = CreateShown();
    // Windowed: a display change rebuilds at once.
    Send(context, PLAT_MSG_DISPLAYCHANGE, 32, Pack(1280, 1024));
    EXPECT_EQ(Calls("Reset"), std::vector<std::string>{"Reset(75)"});
    // During an update it waits, replacing what waited before.
    D3d9RecClearLog();
    s_updating = 1;
    context->deferredChanges = DX_CHANGE_FRAME_LIMIT;
    Send(context, PLAT_MSG_DISPLAYCHANGE, 32, Pack(1280, 1024));
    s_updating = 0;
    EXPECT_EQ(context->deferredChanges, DX_CHANGE_DISPLAY);
    EXPECT_TRUE(Calls("Reset").empty());
    EXPECT_EQ(Run(0, {ValidateRec(0)}), DDI_RESULT_OK);
    EXPECT_EQ(Calls("Reset"), std::vector<std::string>{"Reset(75)"});
    EXPECT_EQ(context->deferredChanges, 0u);
    DestroyContext();
}

TEST_F(Dx9Dev, AltEnterSwitchesModesAndFallsBackWhenTheDisplayRefuses) {
    struct Case {
        const char* name;
        uint32_t from;
        uint32_t resetFailures;
        uint32_t mode;
        uint32_t refresh;
    };
    const Case cases[] = {
        {"to full screen", DX_MODE_WINDOWED, 0, DX_MODE_FULLSCREEN, 75},
        {"the refresh rate refused", DX_MODE_WINDOWED, 2, DX_MODE_FULLSCREEN, 0},
        {"full screen refused", DX_MODE_WINDOWED, 4, DX_MODE_WINDOWED, 75},
        {"back to a window", DX_MODE_FULLSCREEN, 0, DX_MODE_WINDOWED, 75},
        {"the window refused", DX_MODE_FULLSCREEN, 2, DX_MODE_FULLSCREEN, 75},
    };
    for (const Case& c : cases) {
        core.mode = c.from;
        core.metrics[DX_MODE_FULLSCREEN][DX_METRIC_REFRESH] = 75;
        DxContext* context = CreateShown();
        D3d9RecFailure f;
        f.op = "Reset";
        f.times = c.resetFailures;
        if (c.resetFailures)
            D3d9RecFail(f);
        // The system turns the key into the key-menu command.
        EXPECT_EQ(Send(context, PLAT_MSG_SYSKEYDOWN, 0x0D, ALT_ENTER), 0) << c.name;
        EXPECT_EQ(context->devMode, c.mode) << c.name;
        EXPECT_EQ(core.mode, c.mode) << c.name;
        EXPECT_FALSE(context->devLost) << c.name;
        EXPECT_EQ(core.metrics[DX_MODE_FULLSCREEN][DX_METRIC_REFRESH], c.refresh) << c.name;
        const D3d9RecState* state = D3d9RecDeviceState(context->device);
        EXPECT_EQ(state->parameters.windowed, c.mode == DX_MODE_WINDOWED) << c.name;
        DestroyContext();
        D3d9RecReset();
        core.metrics[0].clear();
        core.metrics[2].clear();
    }
}

TEST_F(Dx9Dev, AltEnterAndMaximisingInHiddenModeDoNothing) {
    DxContext* context = CreateShown();
    core.mode = DX_MODE_HIDDEN;
    Run(0, {ValidateRec(DX_CHANGE_RESET)});
    ASSERT_EQ(context->devMode, DX_MODE_HIDDEN);
    PlatDevWinRecWindow window;
    ASSERT_TRUE(PlatDevWinRecGet(context->devWindow, &window));
    EXPECT_FALSE(window.visible);
    D3d9RecClearLog();
    OsInputReset();
    EXPECT_EQ(Send(context, PLAT_MSG_SYSCOMMAND, PLAT_SC_KEYMENU, '\r'), 0);
    EXPECT_EQ(context->devMode, DX_MODE_HIDDEN);
    EXPECT_TRUE(Calls("Reset").empty());
    EXPECT_EQ(OsInputQueueCount(), 0u) << "a hidden window's messages are not queued";
    // Maximising asks for full screen, from any mode.
    EXPECT_EQ(Send(context, PLAT_MSG_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0), 0);
    EXPECT_EQ(context->devMode, DX_MODE_FULLSCREEN);
    DestroyContext();
}

TEST_F(Dx9Dev, PlacementKeepsTheWindowOnItsMonitorsWorkArea) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<std::pair<uint32_t, uint32_t>> metrics;
        uint32_t bits;
        PlatRect rect;   // the back buffer's, as metrics 6, 7, 10, 11 give it
        PlatRect outer;  // the window's afterwards
    };
    const Case cases[] = {
        {"nothing set", DX_MODE_WINDOWED, {}, ALL_CHANGES, {0, 24, 1016, 724}, {-4, 0, 1020, 728}},
        {"off the left and top",
         DX_MODE_WINDOWED,
         {{6, (uint32_t)-2000}, {7, (uint32_t)-50}, {10, 800}, {11, 600}},
         ALL_CHANGES,
         {-776, 24, 24, 624},
         {-780, 0, 28, 628}},
        {"off the right and bottom",
         DX_MODE_WINDOWED,
         {{6, 2000}, {7, 2000}, {10, 800}, {11, 600}},
         ALL_CHANGES,
         {1000, 728, 1800, 1328},
         {996, 704, 1804, 1332}},
        {"larger than the work area", DX_MODE_WINDOWED, {{10, 3000}, {11, 2000}}, ALL_CHANGES, {0, 24, 1024, 728},
         {-4, 0, 1028, 732}},
        {"the top kept below the work area's top", DX_MODE_WINDOWED, {{6, (uint32_t)-2000}, {7, 300}, {10, 800}},
         ALL_CHANGES | DX_CHANGE_KEEP_TOP, {-2000, 24, -1200, 724}, {-2004, 0, -1196, 728}},
        {"borderless over the work area", DX_MODE_WINDOWED, {{16, 1}, {6, 100}}, ALL_CHANGES, {0, 0, 1024, 728},
         {0, 0, 1024, 728}},
        {"borderless over the monitor", DX_MODE_WINDOWED, {{16, 2}}, ALL_CHANGES, {0, 0, 1024, 768},
         {0, 0, 1024, 768}},
        {"full screen at the desktop's size", DX_MODE_FULLSCREEN, {{6, 50}}, ALL_CHANGES, {0, 0, 1024, 768}, {}},
        {"full screen at its own size", DX_MODE_FULLSCREEN, {{10, 800}, {11, 600}}, ALL_CHANGES, {0, 0, 800, 600}, {}},
    };
    for (const Case& c : cases) {
        core.mode = c.mode;
        for (auto [metric, value] : c.metrics)
            core.metrics[c.mode][metric] = value;
        DxContext* context = CreateContext();
        PlatRect created;
        PlatDevWinRecApi()->getRects(context->devWindow, nullptr, &created);
        EXPECT_EQ(Run(0, {ValidateRec(c.bits)}), DDI_RESULT_OK) << c.name;
        const PlatRect& r = c.rect;
        EXPECT_EQ(core.Metric(6), (uint32_t)r.left) << c.name;
        EXPECT_EQ(core.Metric(7), (uint32_t)r.top) << c.name;
        EXPECT_EQ(core.Metric(10), (uint32_t)(r.right - r.left)) << c.name;
        EXPECT_EQ(core.Metric(11), (uint32_t)(r.bottom - r.top)) << c.name;
        const D3d9RecState* state = D3d9RecDeviceState(context->device);
        EXPECT_EQ(state->parameters.backBufferWidth, (uint32_t)(r.right - r.left)) << c.name;
        EXPECT_EQ(state->parameters.windowed, c.mode == DX_MODE_WINDOWED) << c.name;
        PlatDevWinRecWindow window;
        ASSERT_TRUE(PlatDevWinRecGet(context->devWindow, &window));
        // Full screen leaves the window's client area where it is, without
        // its frame; the device covers the display.
        PlatRect outer = c.mode == DX_MODE_FULLSCREEN ? created : c.outer;
        EXPECT_EQ(std::tie(window.outer.left, window.outer.top, window.outer.right, window.outer.bottom),
                  std::tie(outer.left, outer.top, outer.right, outer.bottom))
            << c.name;
        EXPECT_EQ(window.style, c.mode == DX_MODE_FULLSCREEN ? PLAT_STYLE_TOPMOST
                                : core.Metric(16, 0)         ? 0u
                                                             : PLAT_STYLE_FRAME)
            << c.name;
        EXPECT_TRUE(window.visible) << c.name;
        DestroyContext();
        D3d9RecReset();
        for (auto& row : core.metrics)
            row.clear();
    }
}

TEST_F(Dx9Dev, ChangesThatNeedNoRebuildLeaveTheDeviceAlone) {
    DxContext* context = CreateShown();
    struct Case {
        const char* name;
        uint32_t bits;
        std::vector<std::pair<uint32_t, uint32_t>> metrics;
        uint32_t capsOff;
        bool minimized;
        std::vector<std::string> window;  // the window's calls
        uint32_t shaderLevel, trilinear;
    };
    const Case cases[] = {
        {"a move", DX_CHANGE_PLACE, {{6, 100}, {7, 200}, {10, 640}, {11, 480}}, 0, false,
         {"move(w1, 96, 176, 648, 508)"}, 3, 0},
        {"a move that keeps the top", DX_CHANGE_PLACE | DX_CHANGE_KEEP_TOP, {{6, 100}, {7, 200}}, 0, false,
         {"move(w1, 96, 0, 648, 508)"}, 3, 0},
        {"the shader level, unset", DX_CHANGE_SHADER_LEVEL, {}, 0, false, {}, 3, 0},
        {"the shader level", DX_CHANGE_SHADER_LEVEL, {{9, 1}}, 0, false, {}, 1, 0},
        {"trilinear filtering", 0x20000, {{14, 1}}, 0, false, {}, 3, 1},
        {"trilinear filtering the device lacks", 0x20000, {{14, 1}}, DX_CAPS_TRILINEAR, false, {}, 3, 0},
        {"a rebuild of a minimised window", DX_CHANGE_RESET, {}, 0, true, {}, 3, 0},
    };
    const uint32_t caps = context->adapter.devCaps;
    for (const Case& c : cases) {
        core.metrics[DX_MODE_WINDOWED].clear();
        for (auto [metric, value] : c.metrics)
            core.metrics[DX_MODE_WINDOWED][metric] = value;
        context->adapter.devCaps = caps & ~c.capsOff;
        context->shaderLevel = 3;
        context->trilinear = 0;
        PlatDevWinRecSetMinimized(context->devWindow, c.minimized);
        D3d9RecClearLog();
        PlatDevWinRecClearLog();
        EXPECT_EQ(Run(0, {ValidateRec(c.bits)}), DDI_RESULT_OK) << c.name;
        EXPECT_TRUE(Calls("Reset").empty()) << c.name;
        std::vector<std::string> window;
        for (const std::string& line : PlatDevWinRecLog()) {
            if (line.rfind("move(", 0) == 0 || line.rfind("setStyle(", 0) == 0 || line.rfind("show(", 0) == 0)
                window.push_back(line);
        }
        EXPECT_EQ(window, c.window) << c.name;
        EXPECT_EQ(context->shaderLevel, c.shaderLevel) << c.name;
        EXPECT_EQ(context->trilinear, c.trilinear) << c.name;
    }
    PlatDevWinRecSetMinimized(context->devWindow, false);
    context->adapter.devCaps = caps;
    DestroyContext();
}

TEST_F(Dx9Dev, AWindowMovedToAnotherMonitorIsPlacedOnItsWorkArea) {
    PlatDevWinRecProfile profile = PlatDevWinRecDefaultProfile();
    profile.monitors.push_back({{1024, -200, 2304, 824}, {1024, -200, 2304, 784}});
    PlatDevWinRecSetProfile(profile);
    DxContext* context = CreateShown();
    EXPECT_EQ(context->monitor, 1u);
    // The user drags the window over: the move is reported, and on another
    // monitor the width is stored again so that the device is rebuilt.
    PlatRect dragged = {1500, -300, 2200, 200};
    PlatDevWinRecApi()->move(context->devWindow, &dragged);
    EXPECT_EQ(core.metricWrites, (std::vector<FakeMetricWrite>{{2, 6, 1504, 1},
                                                              {2, 7, (uint32_t)-276, 1},
                                                              {2, 10, 1016, 1},
                                                              {2, 10, 692, 1},
                                                              {2, 11, 472, 1}}));
    Run(0, {ValidateRec(0x2400)});
    EXPECT_EQ(context->monitor, 2u);
    EXPECT_EQ(core.Metric(6), 1504u);
    EXPECT_EQ(core.Metric(7), (uint32_t)(-200 + 24)) << "below the second monitor's work area's top";
    DestroyContext();
}

TEST_F(Dx9Dev, MovesAndSizesBecomeMetricsUnlessTheUpdateOrTheWindowStateMakesThem) {
    DxContext* context = CreateShown();
    struct Case {
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
        bool minimized, updating;
        std::vector<FakeMetricWrite> writes;
    };
    const Case cases[] = {
        {PLAT_MSG_MOVE, 0, Pack(-20, 35), false, false, {{2, 6, (uint32_t)-20, 1}, {2, 7, 35, 1}}},
        {PLAT_MSG_SIZE, PLAT_SIZE_RESTORED, Pack(640, 480), false, false, {{2, 10, 640, 1}, {2, 11, 480, 1}}},
        {PLAT_MSG_SIZE, PLAT_SIZE_MAXIMIZED, Pack(1024, 768), false, false, {}},
        {PLAT_MSG_SIZE, PLAT_SIZE_MINIMIZED, 0, false, false, {}},
        {PLAT_MSG_MOVE, 0, Pack(5, 5), true, false, {}},
        {PLAT_MSG_MOVE, 0, Pack(5, 5), false, true, {}},
        {PLAT_MSG_SIZE, PLAT_SIZE_RESTORED, Pack(640, 480), false, true, {}},
    };
    for (const Case& c : cases) {
        core.metricWrites.clear();
        PlatDevWinRecSetMinimized(context->devWindow, c.minimized);
        s_updating = c.updating;
        Send(context, c.message, c.wParam, c.lParam);
        s_updating = 0;
        EXPECT_EQ(core.metricWrites, c.writes) << c.message << " " << c.wParam;
    }
    PlatDevWinRecSetMinimized(context->devWindow, false);
    DestroyContext();
}

TEST_F(Dx9Dev, TheWindowProcedureAnswersForTheSystemAndQueuesWhatItSees) {
    DxContext* context = CreateShown();
    OsInputReset();
    const struct {
        uint32_t message;
        uint64_t wParam;
        intptr_t windowed, fullScreen;
    } cases[] = {
        {PLAT_MSG_CLOSE, 0, 0, 0},
        {PLAT_MSG_ERASEBKGND, 0, 1, 1},
        {PLAT_MSG_NCHITTEST, 0, 0, 1},
        {PLAT_MSG_SYSCOMMAND, PLAT_SC_KEYMENU, 0, 0},
    };
    for (uint32_t mode : {DX_MODE_WINDOWED, DX_MODE_FULLSCREEN}) {
        core.mode = mode;
        Run(0, {ValidateRec(DX_CHANGE_RESET)});
        OsInputReset();
        for (const auto& c : cases)
            EXPECT_EQ(Send(context, c.message, c.wParam, 'x'), mode == DX_MODE_WINDOWED ? c.windowed : c.fullScreen)
                << c.message << " in mode " << mode;
        EXPECT_EQ(OsInputQueueCount(), std::size(cases)) << "a shown window's messages are all queued";
    }
    // Activation holds the pointer in a full-screen window only.
    Send(context, PLAT_MSG_ACTIVATEAPP, 1);
    EXPECT_EQ(PlatDevWinRecClip(), context->devWindow);
    Send(context, PLAT_MSG_ACTIVATEAPP, 0);
    EXPECT_EQ(PlatDevWinRecClip(), nullptr);
    core.mode = DX_MODE_WINDOWED;
    Run(0, {ValidateRec(DX_CHANGE_RESET)});
    Send(context, PLAT_MSG_ACTIVATEAPP, 1);
    EXPECT_EQ(PlatDevWinRecClip(), nullptr);
    DestroyContext();
}

TEST_F(Dx9Dev, TheLastShownWindowToGoEndsTheProgram) {
    DxContext* a = CreateShown(0);
    DxContext* b = CreateShown(1);
    EXPECT_EQ(s_shownWindows, 2u);
    core.mode = DX_MODE_HIDDEN;
    Run(1, {ValidateRec(DX_CHANGE_RESET)});
    EXPECT_EQ(s_shownWindows, 1u);
    // A hidden window's end changes nothing.
    EXPECT_EQ(Run(1, {Rec(DDI_CMD_DESTROY_WINDOW)}), DDI_RESULT_OK);
    EXPECT_FALSE(b->devWindow);
    EXPECT_EQ(s_shownWindows, 1u);
    EXPECT_EQ(PlatDevWinRecQuitPosts(), 0u);
    // Without its window a device presents nothing and answers as before.
    EXPECT_EQ(Run(1, {PresentRec()}), DDI_RESULT_OK);
    EXPECT_EQ(Run(1, {ValidateRec(ALL_CHANGES)}), DDI_RESULT_OK);
    core.mode = DX_MODE_WINDOWED;
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_DESTROY_WINDOW)}), DDI_RESULT_OK);
    EXPECT_FALSE(a->devWindow);
    EXPECT_EQ(a->devMode, DX_MODE_HIDDEN);
    EXPECT_EQ(s_shownWindows, 0u);
    EXPECT_EQ(PlatDevWinRecQuitPosts(), 1u);
    DestroyContext(0);
    DestroyContext(1);
}

TEST_F(Dx9Dev, TheTitleAndTheDeviceCapsFollowTheirCommands) {
    DxContext* context = CreateShown();
    core.title = "Tarnhollow";
    Run(0, {ValidateRec(DX_CHANGE_TITLE)});
    PlatDevWinRecWindow window;
    ASSERT_TRUE(PlatDevWinRecGet(context->devWindow, &window));
    EXPECT_EQ(window.title, "Tarnhollow");
    uint32_t before = context->adapter.devCaps;
    ASSERT_TRUE(before & DX_CAPS_VERTEX_SHADERS);
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_DISABLE_CAPS).U32(DX_CAPS_VERTEX_SHADERS)}), DDI_RESULT_OK);
    EXPECT_EQ(context->adapter.devCaps, before & ~(DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_CONSTANTS));
    EXPECT_EQ(core.Metric(DX_METRIC_DEVICE_CAPS), context->adapter.devCaps | STENCIL_CAPS);
    EXPECT_DEATH(Run(0, {Rec(DDI_CMD_DISABLE_CAPS).U32(DX_CAPS_GAMMA)}), "cmd.disabledDevCaps & allowDisable");
    for (uint32_t command = 0; command <= 6; ++command)
        EXPECT_EQ(Run(0, {Rec(DDI_CMD_WINDOW).U32(command).U32(1).U32(2)}), DDI_RESULT_OK) << command;
    EXPECT_DEATH(Run(0, {Rec(DDI_CMD_WINDOW).U32(7).U32(0).U32(0)}), "No valid case for switch variable 'command'");
    // The reset command resets a working device, unless the driver rules
    // say not to.
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_RESET)}), DDI_RESULT_OK);
    EXPECT_EQ(Calls("Reset"), std::vector<std::string>{"Reset(75)"});
    context->adapter.compatFlags |= 0x2000;
    D3d9RecClearLog();
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_RESET)}), DDI_RESULT_OK);
    EXPECT_TRUE(Calls("Reset").empty());
    DestroyContext();
}

TEST_F(Dx9Dev, TheDeviceReportIsWrittenOnceAProcess) {
    // The report of a crash in a process that made two devices.
    std::string folder = FreshDataFolder();
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    profile.adapters[0].identifier.vendorId = 0x10DE;
    profile.adapters[0].identifier.deviceId = 0x0322;
    profile.adapters[0].identifier.driverVersion = 0x0006000E000A1B58;
    D3d9RecSetProfile(profile);
    EXPECT_DEATH(
        {
            CreateShown();
            DestroyContext();
            CreateShown();
            FATAL("report");
        },
        "report");
    std::string log = ReadFile(folder + "/Tarnhollow/Kelvasti.log");
    const std::string section =
        "*--> DirectX Device Info <--*\r\nVendorId    = 0x10de\r\nDeviceId    = 0x0322\r\n"
        "Version     = 6.14.0010.7000\r\nDescription = Recording Adapter\r\nCompat      = 0x01000001\r\n"
        "VidMem      = 512 MB\r\n";
    size_t at = log.find(section);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("DirectX Device Info", at + section.size()), std::string::npos) << "once";
}

}  // namespace
