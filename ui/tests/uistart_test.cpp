// The start of the user interface on the recording device: the display mode
// chosen from the device's modes and the settings, the fallbacks, the card
// check, and the frame-rate rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9rec.h"
#include "platform/window/platdevwin.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"

namespace {

// A device of the graphics core on the recording device and window.
struct RecDevice {
    // The device lives inside the property context: it is created after the context is made
    // current and closed before the context is destroyed.
    PropContext* prop = nullptr;
    HGrDevice device = nullptr;
    explicit RecDevice(const D3d9RecProfile& profile) {
        // The recording implementations and the profile are chosen before GrDeviceCreate, so that
        // the device is built on them and no real display is needed.
        D3d9SetImplementation("recording");
        PlatDevWindowSetImplementation("recording");
        D3d9RecReset();
        D3d9RecSetProfile(profile);
        prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(prop);
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    }
    ~RecDevice() {
        // Creation may have failed, and the tests assert on device only after the constructor has
        // run, so a null handle has to be allowed for here.
        if (device)
            HandleClose(device);
        PropContextSet(nullptr);
        PropContextDestroy(prop);
        D3d9RecReset();
    }
    // A copy would close the same handle and destroy the same context a second time.
    RecDevice(const RecDevice&) = delete;
    RecDevice& operator=(const RecDevice&) = delete;
};

// Takes the default profile and replaces the modes of its first adapter, the one RecDevice opens
// as number 0.
D3d9RecProfile Profile(std::vector<D3d9DisplayMode> modes) {
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    profile.adapters[0].modes = modes;
    return profile;
}

// Deliberately untidy: 1024 x 768 at 60 appears twice, and 1280 x 720 lists 60 before 50, so a
// table that neither sorts nor drops repeats would be found out.
const std::vector<D3d9DisplayMode> MODES = {{800, 600, 60, 0x16},  {1024, 768, 60, 0x16}, {1024, 768, 75, 0x16},
                                            {1024, 768, 60, 0x16}, {1280, 720, 60, 0x16}, {1280, 720, 50, 0x16}};

TEST(UiStart, ModesGroupBySizeWithAscendingRatesWithoutRepeats) {
    RecDevice rec(Profile(MODES));
    ASSERT_TRUE(rec.device);
    // The six modes fall under three keys of width, height and colour bits. For 1024 x 768 the
    // rates 60, 75, 60 become 60, 75.
    UiModeTable table = UiBuildModeTable(DDI_INTERFACE_D3D9, 0);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ((table[{1024, 768, 24}]), (std::vector<uint32_t>{60, 75}));
    EXPECT_EQ((table[{1280, 720, 24}]), (std::vector<uint32_t>{50, 60}));
    EXPECT_EQ((table[{800, 600, 24}]), (std::vector<uint32_t>{60}));
}

TEST(UiStart, FullScreenSizeAndRateComeFromTheModesAndTheSettings) {
    // The first four numbers are the request, the last three the mode expected. An expected rate
    // of 0 stands for the default rate: 1024 x 768 lists 60 and 75, so a wish for 85 keeps the
    // size and drops the rate. An unlisted size loses both, as does safe video even when the size
    // is listed.
    const struct {
        const char* what;
        uint32_t x, y, refresh, safe;
        uint32_t width, height, rate;
    } cases[] = {
        {"a listed size and rate", 1024, 768, 75, 0, 1024, 768, 75},
        {"a rate the size does not list: the default rate", 1024, 768, 85, 0, 1024, 768, 0},
        {"a size without modes: 800 x 600", 1111, 777, 60, 0, 800, 600, 0},
        {"safe video: 800 x 600", 1280, 720, 60, 1, 800, 600, 0},
    };
    // Every case gets its own device, so no mode or recorded state carries over from the one
    // before.
    for (const auto& c : cases) {
        RecDevice rec(Profile(MODES));
        ASSERT_TRUE(rec.device);
        UiStartSettings s;
        s.screenX = c.x;
        s.screenY = c.y;
        s.refresh = c.refresh;
        s.windowW = 640;
        s.windowH = 480;
        EXPECT_EQ(UiStartOnDevice(rec.device, DDI_INTERFACE_D3D9, &s, c.safe), 1u) << c.what;
        EXPECT_EQ(GrDeviceGetMode(rec.device), (uint32_t)GR_MODE_FULLSCREEN) << c.what;
        EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), c.width) << c.what;
        EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), c.height) << c.what;
        EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_FULLSCREEN, UI_METRIC_REFRESH), c.rate) << c.what;
        // The result is checked twice: above in what the graphics core reports, here in the
        // parameters that reached the Direct3D device.
        const D3d9RecState* state = D3d9RecDeviceState(D3d9RecLastDevice());
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(state->parameters.windowed, 0u) << c.what;
        EXPECT_EQ(state->parameters.backBufferWidth, c.width) << c.what;
        EXPECT_EQ(state->parameters.backBufferHeight, c.height) << c.what;
    }
}

TEST(UiStart, WindowedByFlagOptionOrFailureAndTheOldFlagBecomesBorderless) {
    // The columns up to borderless are what goes in; mode, heldBorderless and oldFlagAfter are
    // what must come out. Either window wish is enough for a window, and mce outweighs both
    // together.
    const struct {
        const char* what;
        bool pref, option, mce, oldFlag, failFull;
        uint32_t borderless;
        uint32_t mode, heldBorderless;
        bool oldFlagAfter;
    } cases[] = {
        {"nothing asks for a window", false, false, false, false, false, 0, GR_MODE_FULLSCREEN, 0, false},
        {"the Windowed flag", true, false, false, false, false, 1, GR_MODE_WINDOWED, 1, false},
        {"the windowed option", false, true, false, false, false, 0, GR_MODE_WINDOWED, 0, false},
        {"mce goes full screen all the same", true, true, true, false, false, 0, GR_MODE_FULLSCREEN, 0, false},
        {"the old flag moves to borderless 2", true, false, false, true, false, 0, GR_MODE_WINDOWED, 2, false},
        {"full screen refused: a window", false, false, false, false, true, 0, GR_MODE_WINDOWED, 0, false},
    };
    for (const auto& c : cases) {
        RecDevice rec(Profile(MODES));
        ASSERT_TRUE(rec.device);
        // The full-screen attempts use up the six failures, so the creation for the window that
        // follows succeeds. A larger count would make the fallback fail too.
        if (c.failFull)
            D3d9RecFail({"CreateDevice", E_FAIL, 6});  // each vertex processing and depth
        UiStartSettings s;
        s.screenX = 1024;
        s.screenY = 768;
        s.windowX = 10;
        s.windowY = 20;
        s.windowW = 640;
        s.windowH = 480;
        s.windowedPref = c.pref;
        s.windowedOption = c.option;
        s.mce = c.mce;
        s.windowedFullscreen = c.oldFlag;
        s.borderless = c.borderless;
        EXPECT_EQ(UiStartOnDevice(rec.device, DDI_INTERFACE_D3D9, &s, 0), 1u) << c.what;
        EXPECT_EQ(GrDeviceGetMode(rec.device), c.mode) << c.what;
        // The settings are written back by the start. With the old flag set, borderless goes in as
        // 0 and comes out as 2 and the flag is cleared, so the move is not made again from the
        // same settings.
        EXPECT_EQ(s.borderless, c.heldBorderless) << c.what;
        EXPECT_EQ(s.windowedFullscreen, c.oldFlagAfter) << c.what;
        // A plain window is held to the 640 asked for. The borderless cases are judged by mode and
        // setting, not by width.
        if (c.mode == GR_MODE_WINDOWED && !c.heldBorderless) {
            EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_WINDOWED, GR_METRIC_WIDTH), 640u) << c.what;
            EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), c.heldBorderless)
                << c.what;
        }
    }
}

TEST(UiStart, NoDeviceModeAtAllFailsAfterTheFallbacks) {
    RecDevice rec(Profile(MODES));
    ASSERT_TRUE(rec.device);
    // With a count of 0 the failure does not run out, unlike the 6 used for the refused full
    // screen, so every fallback is refused as well.
    D3d9RecFail({"CreateDevice", E_FAIL, 0});
    UiStartSettings s;
    s.screenX = 1024;
    s.screenY = 768;
    s.windowW = 640;
    s.windowH = 480;
    EXPECT_EQ(UiStartOnDevice(rec.device, DDI_INTERFACE_D3D9, &s, 0), 0u);
    // The last fallback tried.
    EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 640u);
    // The mode metrics keep the values of the last attempt although the start returned 0, which is
    // how the end of the chain can be seen: 640 wide, 16 colour bits, no antialiasing.
    EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS), 16u);
    EXPECT_EQ(GrDeviceGetModeMetric(rec.device, GR_MODE_FULLSCREEN, UI_METRIC_ANTIALIAS), 0u);
}

// The stored last device is what makes a warning come once: a card equal to it is passed over, and
// a newly checked one is stored even when it gives no warning, as 0x0160 shows. Cards that always
// warn leave the stored value alone, so their warning returns at each start.
TEST(UiStart, CardsAreWarnedAboutOnceUnlessAlwaysWarned) {
    const struct {
        uint32_t vendor, card, lastDevice;
        uint32_t warns, lastAfter;
    } cases[] = {
        {0x10DE, 0x0028, 0, 1, 0},            // always warned, never stored
        {0x10DE, 0x0028, 0x0028, 1, 0x0028},  // even when it was the last device
        {0x5333, 0x8D04, 0, 1, 0},
        {0x10DE, 0x0105, 0, 1, 0x0105},       // a warned range, first time
        {0x10DE, 0x0105, 0x0105, 0, 0x0105},  // the second start
        {0x10DE, 0x0160, 0, 0, 0x0160},       // past the range
        {0x1002, 0x4C5A, 7, 1, 0x4C5A},
        {0x8086, 0x712A, 7, 1, 0x712A},
        {0x8086, 0x712B, 7, 0, 0x712B},
        {0x1234, 0x0001, 0, 1, 0x0001},       // an unknown vendor
        {0x1234, 0x0001, 1, 0, 1},            // once
        {0, 0x0001, 5, 0, 5},                 // no vendor: no check, nothing stored
    };
    for (const auto& c : cases) {
        // The call may overwrite the last device, so it works on a copy and the table keeps its
        // input.
        uint32_t last = c.lastDevice;
        EXPECT_EQ(UiCardWarns(c.vendor, c.card, &last), c.warns) << std::hex << c.vendor << " " << c.card;
        EXPECT_EQ(last, c.lastAfter) << std::hex << c.vendor << " " << c.card;
    }
}

TEST(UiStart, FrameRateLimit) {
    // The expected limit follows from a few steps. A request of 0 counts as the most, 400; the fps
    // option and the FpsLimit cap (1 is 30, 2 is 60, 3 the refresh rate) can lower it; the result
    // is kept between 15 and 400. So a request of 5 under a cap of 30 gives 15. With a device and
    // vertical sync, a limit that reaches the refresh rate becomes 0, no cap: 60 at 60 Hz does, 60
    // at 75 Hz does not.
    const struct {
        uint32_t requested, refresh;
        bool vsync, device;
        uint32_t fps, fpsLimit, limit;
    } cases[] = {
        {0, 60, false, true, 0, 0, 400},    // nothing asked: the most
        {60, 60, false, true, 0, 0, 60},    // the start's inactive request
        {0, 60, false, true, 5, 0, 15},     // "fps" 5: at least 15
        {0, 60, false, true, 1000, 0, 400}, // "fps" 1000: at most 400
        {0, 60, false, true, 0, 2, 60},     // FpsLimit 2
        {0, 60, true, true, 0, 2, 0},       // ... at a 60 Hz mode with vertical sync: uncapped
        {0, 75, true, true, 0, 2, 60},      // below the refresh rate the cap stays
        {20, 60, false, true, 0, 1, 20},    // below the cap the request stands
        {5, 60, false, true, 0, 1, 15},     // ... clamped as usual
        {0, 60, false, true, 0, 1, 30},
        {0, 144, false, true, 0, 3, 144},   // FpsLimit 3: the refresh rate
        {0, 60, true, false, 0, 0, 400},    // no device: no vertical sync rule
        {30, 60, true, true, 20, 0, 20},    // the option below the request
    };
    for (const auto& c : cases) {
        // The inputs are printed in place of a case name, since these rows carry none.
        EXPECT_EQ(UiFrameRateLimit(c.requested, c.refresh, c.vsync, c.device, c.fps, c.fpsLimit), c.limit)
            << c.requested << " " << c.refresh << " " << c.vsync << " fps " << c.fps << " FpsLimit " << c.fpsLimit;
    }
}

}  // namespace
