// The graphics core driving the back end on the OpenGL device, in a window
// of a private Xvfb drawn by Mesa's software rasteriser: frames cleared and
// presented, captures in every format the image library writes from the
// back buffer, the window as the X server shows it (xwd, xwdtopnm), with and
// without a gamma ramp, and moves, sizes and mode switches seen as metrics.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"
#include "engine/gr/dx9/tests/gltest.h"


namespace {

bool Have(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Narrowing of an 8-bit channel to n bits, with the image library's
// rounding.
uint32_t Narrow(uint32_t v, uint32_t n) {
    return (v - (v >> n) + (1u << (8 - n - 1))) >> (8 - n);
}

// The bytes of one pixel of "ARGB 8888" value p converted to a format, as
// the conversion table of the image library gives them.
std::vector<uint8_t> Converted(uint32_t format, uint32_t p) {
    uint32_t a = p >> 24, r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    uint32_t l = (14443 * r + 46649 * g + 4701 * b) >> 16;
    auto word16 = [](uint32_t v) { return std::vector<uint8_t>{(uint8_t)v, (uint8_t)(v >> 8)}; };
    switch (format) {
    case GR_FMT_ARGB_8888:
    case GR_FMT_XRGB_8888:
        return {(uint8_t)b, (uint8_t)g, (uint8_t)r, (uint8_t)a};
    case GR_FMT_ARGB_4444:
        return word16(Narrow(a, 4) << 12 | Narrow(r, 4) << 8 | Narrow(g, 4) << 4 | Narrow(b, 4));
    case GR_FMT_ARGB_1555:
        return word16((a >= 128 ? 0x8000 : 0) | Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5));
    case GR_FMT_RGB_888:
        return {(uint8_t)b, (uint8_t)g, (uint8_t)r};
    case GR_FMT_RGB_565:
        return word16(Narrow(r, 5) << 11 | Narrow(g, 6) << 5 | Narrow(b, 5));
    case GR_FMT_RGB_555:
        return word16(Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5));
    case GR_FMT_AL_88:
        return {(uint8_t)l, (uint8_t)a};
    case GR_FMT_AL_44:
        return {(uint8_t)(Narrow(a, 4) << 4 | Narrow(l, 4))};
    case GR_FMT_AL_8:
    case GR_FMT_L_8:
        return {(uint8_t)l};
    case GR_FMT_A_8:
        return {(uint8_t)a};
    case GR_FMT_VU_88:
        return {(uint8_t)(r ^ 0x80), (uint8_t)(g ^ 0x80)};
    default:
        ADD_FAILURE() << "no oracle for format " << format;
        return {};
    }
}

class Dx9Gl : public testing::Test {
protected:
    PropContext* prop = nullptr;
    HGrDevice device = nullptr;

    void SetUp() override {
        if (!DisplayWithDefaultVisual())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(D3d9SetImplementation("gl"));
        ASSERT_TRUE(PlatDevWindowSetImplementation("sdl"));
        OsInputReset();
        OsInputApiSet(PlatInputGetApi());
        prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(prop);
        GrTransformStacksInit();
    }
    void TearDown() override {
        if (device)
            HandleClose(device);
        D3d9GlSimulateNoDesktopMode(false);
        OsInputApiSet(nullptr);
        OsInputReset();
        if (prop) {
            PropContextSet(nullptr);
            PropContextDestroy(prop);
        }
    }

    // A device whose window shows a picture of the size at the position.
    // Other settings of the windowed mode may come with it.
    void Open(uint32_t width, uint32_t height, int32_t x = 40, int32_t y = 30,
              std::vector<std::pair<uint32_t, uint32_t>> settings = {}) {
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        std::vector<std::pair<uint32_t, uint32_t>> metrics = {
            {6, (uint32_t)x}, {7, (uint32_t)y}, {10, width}, {11, height}, {15, 0}};
        metrics.insert(metrics.end(), settings.begin(), settings.end());
        for (const auto& [metric, value] : metrics)
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, value);
        ASSERT_TRUE(GrDeviceValidate(device));
        ASSERT_EQ(GrDeviceGetMode(device), (uint32_t)GR_MODE_WINDOWED);
        Pump(50);
    }
    // The one device's context.
    static DxContext* Context() {
        for (uint32_t i = 0; i < IDxContextTableCount(); ++i) {
            if (DxContext* context = IDxContextGet(i))
                return context;
        }
        return nullptr;
    }

    // Frames cleared to the colour, with the viewport's part in the inner
    // colour. Mesa's software rasteriser shows a window that was resized
    // (here: placed when its device was made) from its third swap on; a
    // player sees the frames before as the window appearing.
    void Frame(uint32_t color, const float* viewport = nullptr, uint32_t inner = 0, int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
            if (viewport) {
                GrDeviceSetViewport(device, viewport);
                GrDeviceClear(device, GR_CLEAR_TARGET, &inner);
                const float whole[4] = {0, 0, 1, 1};
                GrDeviceSetViewport(device, whole);
            }
            GrDeviceEndFrame(device);
        }
    }

    std::vector<uint8_t> Capture(uint32_t format, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
        std::vector<uint8_t> bits((size_t)width * height * bytesPerPixel, 0xEE);
        Coord2u size = {width, height};
        GrDeviceCapture(device, format, &size, bits.data());
        return bits;
    }

    // The window's messages go through its procedure into the input queue.
    void Pump(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            int quit;
            while (OsInputPump(&quit)) {
            }
            OsInputRecord record;
            while (OsInputNext(&record)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }

    std::string WindowId() {
        return std::to_string(PlatWindowNativeId(static_cast<PlatWindow*>(GrDeviceGetWindow(device))));
    }

    // Whether the window shows the capture (through the gamma ramp of the
    // exponent, 0 none).
    bool WindowShows(const std::vector<uint8_t>& argb, uint32_t width, uint32_t height, double gamma) {
        std::string path = std::string(TQ_GL_TEMP) + "/capture-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm";
        FILE* file = fopen(path.c_str(), "wb");
        if (!file)
            return false;
        fprintf(file, "P6\n%u %u\n255\n", width, height);
        for (size_t i = 0; i < (size_t)width * height; ++i) {
            const uint8_t rgb[3] = {argb[4 * i + 2], argb[4 * i + 1], argb[4 * i]};
            fwrite(rgb, 1, 3, file);
        }
        fclose(file);
        std::string command = std::string(TQ_GL_PYTHON) + " " + TQ_GL_CHECK + " " + WindowId() + " " + path + " " +
                              std::to_string(gamma);
        return std::system(command.c_str()) == 0;
    }
};

TEST_F(Dx9Gl, AClearedFrameIsCapturedInTheColourInEveryFormat) {
    Open(64, 48);
    const uint32_t color = 0xFF3A7FC6;
    Frame(color);
    const uint32_t formats[] = {GR_FMT_ARGB_8888, GR_FMT_XRGB_8888, GR_FMT_ARGB_4444, GR_FMT_ARGB_1555, GR_FMT_RGB_888,
                                GR_FMT_RGB_565,   GR_FMT_RGB_555,   GR_FMT_AL_88,     GR_FMT_AL_44,     GR_FMT_AL_8,
                                GR_FMT_L_8,       GR_FMT_A_8,       GR_FMT_VU_88};
    for (uint32_t format : formats) {
        std::vector<uint8_t> pixel = Converted(format, color);
        uint32_t bytes = (uint32_t)pixel.size();
        std::vector<uint8_t> bits = Capture(format, 64, 48, bytes);
        size_t wrong = 0;
        for (size_t i = 0; i < 64 * 48; ++i)
            wrong += !std::equal(pixel.begin(), pixel.end(), bits.begin() + i * bytes);
        EXPECT_EQ(wrong, 0u) << "format " << format;
    }
    // A smaller destination takes the top-left corner; a larger one only
    // what the back buffer has.
    std::vector<uint8_t> small = Capture(GR_FMT_ARGB_8888, 8, 4, 4);
    EXPECT_EQ(small[0], 0xC6);
    EXPECT_EQ(small.back(), 0xFF);
}

TEST_F(Dx9Gl, WhatTheDeviceCannotDoOrTellStillShowsAPicture) {
    const uint32_t color = 0xFF2A6B9C;
    const struct {
        const char* name;
        uint32_t antialias;
        bool desktopUnknown;
    } cases[] = {
        // Preferences keep an antialiasing level the device does not offer.
        {"an antialiasing level", 2, false},
        // The display does not tell its mode: the usual one stands in.
        {"no desktop mode", 0, true},
    };
    for (const auto& c : cases) {
        D3d9GlSimulateNoDesktopMode(c.desktopUnknown);
        Open(64, 48, 40, 30, {{5, c.antialias}});
        DxContext* context = Context();
        ASSERT_TRUE(context && context->device) << c.name;
        EXPECT_EQ(context->multiSampleType, (uint32_t)D3DMULTISAMPLE_NONE) << c.name;
        EXPECT_EQ(context->desktopMode.width, 1024u) << c.name;
        EXPECT_EQ(context->desktopMode.format, (uint32_t)D3DFMT_X8R8G8B8) << c.name;
        Frame(color);
        std::vector<uint8_t> argb = Capture(GR_FMT_ARGB_8888, 64, 48, 4);
        EXPECT_EQ(argb[4 * (64 * 47 + 63)], 0x9C) << c.name;
        EXPECT_EQ(GrDeviceGetMetric(device, 5), c.antialias) << c.name << ": the stored level stays";
        HandleClose(device);
        device = nullptr;
        D3d9GlSimulateNoDesktopMode(false);
    }
}

TEST_F(Dx9Gl, TheWindowShowsTheCaptureTopSideUp) {
    if (!Have("xwd") || !Have("xwdtopnm"))
        GTEST_SKIP() << "no xwd and xwdtopnm";
    Open(96, 64);
    // The top-left quarter in another colour: the viewport counts from the
    // bottom, the picture from the top.
    const float topLeft[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    Frame(0xFF204080, topLeft, 0xFFE0C010);
    std::vector<uint8_t> argb = Capture(GR_FMT_ARGB_8888, 96, 64, 4);
    EXPECT_EQ(argb[0], 0x10) << "the top-left pixel is the inner clear";
    EXPECT_EQ(argb[4 * (96 * 63 + 95)], 0x80) << "the bottom-right one the outer";
    EXPECT_EQ(argb[4 * (96 * 31 + 47)], 0x10);
    EXPECT_EQ(argb[4 * (96 * 32 + 47)], 0x80);
    EXPECT_TRUE(WindowShows(argb, 96, 64, 0));
}

TEST_F(Dx9Gl, AGammaRampIsAppliedToWhatTheWindowShows) {
    if (!Have("xwd") || !Have("xwdtopnm"))
        GTEST_SKIP() << "no xwd and xwdtopnm";
    Open(128, 32);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 4, 2 * 65536);
    // Columns cleared one by one: column x has red 2x, green 255 - 2x and
    // blue x, so that the ramp is read at many levels of every channel.
    for (int frame = 0; frame < 3; ++frame) {
        GrDeviceClear(device, GR_CLEAR_TARGET, nullptr);
        for (uint32_t x = 0; x < 128; ++x) {
            float columns[4] = {x / 128.0f, 0.0f, (x + 1) / 128.0f, 1.0f};
            GrDeviceSetViewport(device, columns);
            uint32_t color = 0xFF000000 | (2 * x) << 16 | (255 - 2 * x) << 8 | x;
            GrDeviceClear(device, GR_CLEAR_TARGET, &color);
        }
        GrDeviceEndFrame(device);
    }
    std::vector<uint8_t> argb = Capture(GR_FMT_ARGB_8888, 128, 32, 4);
    EXPECT_EQ(argb[4 * 5 + 2], 10) << "the capture is the back buffer, before the ramp";
    EXPECT_TRUE(WindowShows(argb, 128, 32, 2.0));
}

TEST_F(Dx9Gl, MovesSizesAndModeSwitchesShowInTheMetrics) {
    if (!Have("xdotool"))
        GTEST_SKIP() << "no xdotool";
    Open(200, 150, 60, 70);
    auto metrics = [&] {
        return std::vector<uint32_t>{GrDeviceGetMetric(device, 6), GrDeviceGetMetric(device, 7),
                                     GrDeviceGetMetric(device, 10), GrDeviceGetMetric(device, 11)};
    };
    EXPECT_EQ(metrics(), (std::vector<uint32_t>{60, 70, 200, 150}));
    std::string id = WindowId();
    // The window system moves and sizes the window: its messages become the
    // metrics, and the next validation rebuilds the device at the new size.
    ASSERT_EQ(std::system(("xdotool windowmove --sync " + id + " 300 200 windowsize --sync " + id + " 320 240").c_str()), 0);
    Pump(200);
    EXPECT_EQ(metrics(), (std::vector<uint32_t>{300, 200, 320, 240}));
    Frame(0xFF00FF00);
    EXPECT_EQ(Context()->backBufferDesc.width, 320u);
    std::vector<uint8_t> argb = Capture(GR_FMT_ARGB_8888, 320, 240, 4);
    EXPECT_EQ(argb[4 * (320 * 240 - 1) + 1], 0xFF);
    // Full screen covers the display at its size; back in a window, the
    // window's own place and size return.
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    Pump(100);
    EXPECT_EQ(metrics(), (std::vector<uint32_t>{0, 0, 1024, 768}));
    Frame(0xFF0000FF);
    PlatRect client;
    PlatDevWindowGetApi()->getRects(static_cast<PlatWindow*>(GrDeviceGetWindow(device)), nullptr, &client);
    EXPECT_EQ(client.right - client.left, 1024);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    Pump(100);
    EXPECT_EQ(metrics(), (std::vector<uint32_t>{300, 200, 320, 240}));
    Frame(0xFFFF0000);
}

}  // namespace
