// The frame driver: frame-time smoothing against a float32 model in numpy,
// render time collected while the window has no size, the 1 s cap, the
// order of the render steps and broadcasts, and the input-state, post and
// window-size events.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frame/frcursor.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frpaint.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

using Trace = std::vector<std::string>;

uint32_t Bits(float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

class DriverTest : public PaintTest {
protected:
    uint8_t m_renderResult[8] = {};
    FrameId m_listener = 0;

    void SetUp() override {
        PaintTest::SetUp();
        m_listener = Painted(0, "L", 0, 0, 0, 10, 10);
        for (uint32_t msg : {FRAME_MSG_RENDER_BEGIN, FRAME_MSG_UPDATE, FRAME_MSG_INPUT_CHANGED, FRAME_MSG_POSTED,
                             FRAME_MSG_RENDER, FRAME_MSG_RENDER_END, FRAME_MSG_ANALOG})
            FrameRegisterMsg(m_listener, msg);
        s_paint[m_listener].hook = [this](FrameId, uint32_t msg, uintptr_t first) { Heard(msg, first); };
    }
    // Broadcasts as texts, with the number of device calls made before them.
    void Heard(uint32_t msg, uintptr_t first) {
        std::string at = "@" + std::to_string(GrFakeDeviceLog().size());
        switch (msg) {
            case FRAME_MSG_UPDATE: {
                auto* m = reinterpret_cast<const FrameUpdateMsg*>(first);
                s_paintLog.push_back("61 " + Fixed(m->smoothed) + " " + Fixed(m->raw));
                break;
            }
            case FRAME_MSG_RENDER_BEGIN: {
                auto* m = reinterpret_cast<const FrameRenderBeginMsg*>(first);
                EXPECT_EQ(m->renderParam, m_renderResult);
                s_paintLog.push_back("60 " + Fixed(m->smoothed) + " " + Fixed(m->raw) + at);
                break;
            }
            case FRAME_MSG_RENDER:
                s_paintLog.push_back("67 " + Fixed(*reinterpret_cast<const float*>(first)) + at);
                break;
            case FRAME_MSG_RENDER_END: s_paintLog.push_back("68" + at); break;
            case FRAME_MSG_INPUT_CHANGED: {
                auto* m = reinterpret_cast<const FrameInputChangedMsg*>(first);
                s_paintLog.push_back("62 " + std::to_string(m->oldState) + " " + std::to_string(m->newState));
                break;
            }
            case FRAME_MSG_POSTED: {
                auto* m = reinterpret_cast<const FramePostedMsg*>(first);
                s_paintLog.push_back("66 " + std::to_string(m->code) + " " + std::to_string(m->channel) + " " +
                                     std::string(static_cast<const char*>(m->data), m->bytes));
                break;
            }
            case FRAME_MSG_ANALOG: {
                auto* v = reinterpret_cast<const float*>(first);
                char text[96];
                snprintf(text, sizeof(text), "16 %g %g %g %g", v[0], v[1], v[2], v[3]);
                s_paintLog.push_back(text);
                break;
            }
            case FRAME_MSG_TIMER:
                s_paintLog.push_back("55 " + std::to_string(reinterpret_cast<const FrameTimerMsg*>(first)->key));
                break;
            default: break;
        }
    }
    static void Update(uint32_t ms) {
        EventInfo info{EVENT_MODE_SOURCE, EVENT_UPDATE, 4, nullptr, nullptr};
        FrameOnUpdate(&info, &ms);
    }
    void Render() {
        EventInfo info{EVENT_MODE_SOURCE, EVENT_RENDER, 4, nullptr, m_renderResult};
        uint32_t dt = 0;
        FrameOnRender(&info, &dt);
    }
    static void WindowSize(uint32_t width, uint32_t height) {
        EventInfo info{EVENT_MODE_SOURCE, EVENT_WINDOW_SIZE, 8, nullptr, nullptr};
        EvtWindowSize size{width, height};
        FrameOnWindowSize(&info, &size);
    }
    // The render elapsed times that broadcast 67 carried.
    static Trace Elapsed() {
        Trace out;
        for (const std::string& line : s_paintLog) {
            if (line.rfind("67 ", 0) == 0)
                out.push_back(line.substr(3, line.find('@') - 3));
        }
        return out;
    }
};

// Every intermediate value in single precision: the driver's raw, smoothed,
// average and carry after each update equal, bit for bit, those of the same
// rule computed with numpy's float32.
TEST_F(DriverTest, FrameTimeSmoothingInSinglePrecision) {
    std::string python = PythonWith("numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    // Eight updates of 0 ms from the start drive the smoothed time to 0.
    const std::vector<uint32_t> ms = {20, 20, 300, 0, 16, 17, 33, 249, 250, 1000, 7, 16, 16, 16,
                                      0, 0, 0, 0, 0, 0, 0, 0, 5000, 1, 2, 3};
    std::string list;
    for (uint32_t m : ms)
        list += std::to_string(m) + ",";
    std::string script =
        "import numpy as np\n"
        "f = np.float32\n"
        "avg, carry, sm = f(0.03), f(0), f(0)\n"
        "for ms in [" + list + "]:\n"
        "    t = f(f(ms) / f(1000))\n"
        "    if t < f(0.25):\n"
        "        avg = f(avg + f(f(t - avg) * f(0.125)))\n"
        "        sm = f(avg + f(carry * f(0.125)))\n"
        "        carry = f(carry + f(t - sm))\n"
        "    else:\n"
        "        sm = f(t + carry)\n"
        "        carry = f(0)\n"
        "    print(' '.join(str(int(np.array(v, dtype=np.float32).view(np.uint32))) for v in (t, sm, avg, carry)))\n";
    std::string out;
    ASSERT_TRUE(TestCommandOutput(python + " -c \"" + script + "\"", &out));
    std::istringstream lines(out);
    for (size_t i = 0; i < ms.size(); ++i) {
        Update(ms[i]);
        FrameTimes times = FrameGetTimes();
        uint32_t raw, smoothed, average, carry;
        ASSERT_TRUE(lines >> raw >> smoothed >> average >> carry);
        EXPECT_EQ(Bits(times.raw), raw) << i;
        EXPECT_EQ(Bits(times.smoothed), smoothed) << i;
        EXPECT_EQ(Bits(times.average), average) << i;
        EXPECT_EQ(Bits(times.carry), carry) << i;
    }
}

// The edge values: two updates of 20 ms, then one of 300 ms that passes
// through with the carry; 0 ms from the start still gives a positive time.
TEST_F(DriverTest, FrameTimeEdgeValues) {
    Update(20);
    EXPECT_FLOAT_EQ(FrameGetTimes().average, 0.02875f);
    EXPECT_FLOAT_EQ(FrameGetTimes().smoothed, 0.02875f);
    EXPECT_FLOAT_EQ(FrameGetTimes().carry, -0.00875f);
    Update(20);
    EXPECT_NEAR(FrameGetTimes().average, 0.0276563f, 1e-7);
    EXPECT_NEAR(FrameGetTimes().smoothed, 0.0265625f, 1e-7);
    EXPECT_NEAR(FrameGetTimes().carry, -0.0153125f, 1e-7);
    Update(300);
    EXPECT_NEAR(FrameGetTimes().smoothed, 0.3f - 0.0153125f, 1e-7);
    EXPECT_EQ(FrameGetTimes().carry, 0);
    EXPECT_NEAR(FrameGetTimes().average, 0.0276563f, 1e-7);
    FrameUpdateReset(true);
    Update(0);
    EXPECT_FLOAT_EQ(FrameGetTimes().smoothed, 0.02625f);
}

// An update with a positive smoothed time frees the ids of destroyed frames
// and is broadcast; one of 0 or less does neither, and a render after it
// draws nothing.
TEST_F(DriverTest, NonPositiveTimeNeitherFreesIdsNorBroadcasts) {
    WindowSize(1024, 768);
    for (int i = 0; i < 7; ++i)
        Update(0);
    FrameId doomed = FrameCreate(0, 0, 0, PaintProc, nullptr, nullptr);
    FrameDestroy(doomed);
    s_paintLog.clear();
    Update(0);  // the eighth: smoothed 0
    EXPECT_EQ(FrameGetTimes().smoothed, 0);
    EXPECT_TRUE(s_paintLog.empty());
    EXPECT_NE(FrameCreate(0, 0, 0, PaintProc, nullptr, nullptr), doomed);
    GrFakeDeviceLog().clear();
    Render();
    EXPECT_TRUE(GrFakeDeviceLog().empty());
    EXPECT_TRUE(s_paintLog.empty());
    Update(300);
    EXPECT_EQ(s_paintLog, (Trace{"61 0.217534 0.3"}));
    // Its id is free now: the next frame takes it.
    EXPECT_EQ(FrameCreate(0, 0, 0, PaintProc, nullptr, nullptr), doomed);
}

// One rendered frame: broadcast 60, the timers, layout, validation,
// broadcast 67, content, the clear, the drawing, the cursor, broadcast 68,
// the end of the graphics frame.
TEST_F(DriverTest, RenderStepsInOrder) {
    WindowSize(1024, 768);
    FrameId f = Painted(0, "F", 0x1, 0, 0, 100, 100);
    FrameSetTimer(m_listener, 9, 0.25f);
    Update(300);
    s_paintLog.clear();
    GrFakeDeviceLog().clear();
    Render();
    EXPECT_EQ(s_paintLog, (Trace{"60 0.3 0.3@0", "55 9", "67 0.3@1", "L:content 0 0 0,0,10,10", "L:paint ffffffff",
                                 "F:content 0 0 0,0,100,100", "F:paint ffffffff", "68@6"}));
    EXPECT_EQ(DeviceTrace(), (Trace{"validate", "clear 3", "view 0,0,1,1", "draw F0", "view 0,0,1,1", "draw ?",
                                    "end"}));
    // Every frame starts from a cleared target, not only the first after a
    // size change: what the last frame drew is not left behind the next
    // one's screens; the cursor (software: no hardware cursor on the fake
    // adapter) is drawn after the frames.
    s_paintLog.clear();
    GrFakeDeviceLog().clear();
    Render();
    EXPECT_EQ(DeviceTrace(), (Trace{"validate", "clear 3", "view 0,0,1,1", "draw F0", "view 0,0,1,1", "draw ?",
                                    "end"}));
    EXPECT_EQ(GrFakeDeviceLog()[5].models[0], FrameCursorModel());
    (void)f;
}

// While the window has no size, renders draw nothing and collect their
// time, which the first render with a size uses; a size that becomes
// invalid drops what was collected; the render time is capped at 1 s.
TEST_F(DriverTest, SkippedRenderTimeAndTheCap) {
    WindowSize(1024, 768);
    Update(300);
    WindowSize(0, 0);
    GrFakeDeviceLog().clear();
    for (int i = 0; i < 3; ++i)
        Render();
    EXPECT_TRUE(GrFakeDeviceLog().empty());
    EXPECT_FLOAT_EQ(FrameGetTimes().skipped, 0.9f);
    WindowSize(800, 600);
    Render();
    Render();
    EXPECT_EQ(Elapsed(), (Trace{"0.9", "0.3"}));
    // Collected, then dropped by a valid size turning invalid.
    s_paintLog.clear();
    WindowSize(0, 600);
    Render();
    WindowSize(640, 480);
    WindowSize(640, 0);
    Render();
    WindowSize(640, 480);
    Render();
    EXPECT_EQ(Elapsed(), (Trace{"0.3"}));
    s_paintLog.clear();
    Update(1500);
    Render();
    WindowSize(0, 0);
    Render();
    Render();
    WindowSize(1024, 768);
    Render();
    EXPECT_EQ(Elapsed(), (Trace{"1", "1"}));
}

// Sizes whose virtual screen leaves the range of frame coordinates (larger
// than any back buffer, or thinner than 1 : 256) count as no size: renders
// collect their time instead of laying frames out beyond what rounds.
TEST_F(DriverTest, WindowSizesOutOfRangeCountAsNoSize) {
    struct Case {
        uint32_t width, height;
        bool valid;
    };
    const Case cases[] = {
        {16384, 16384, true}, {16385, 768, false}, {1024, 16385, false}, {256, 1, true},
        {257, 1, false},      {1, 256, true},      {4000, 1, false},     {0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    Update(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        WindowSize(1024, 768);
        Render();
        WindowSize(c.width, c.height);
        EXPECT_EQ(FrameGetTimes().sizeValid, c.valid);
        s_paintLog.clear();
        Render();
        EXPECT_EQ(Elapsed().size(), c.valid ? 1u : 0u);
    }
}

// Event 19 stores the input state and broadcasts its changes; a state of 3
// with a first word of 0 switches mode 0's metric 2 on once.
TEST_F(DriverTest, InputStatePostsAndWindowSize) {
    auto input = [](uint32_t x, uint32_t a, uint32_t b) {
        uint32_t record[3] = {x, a, b};
        EventInfo info{EVENT_MODE_SOURCE, EVENT_IME_STATE, 12, nullptr, nullptr};
        FrameOnInputState(&info, record);
    };
    GrDeviceSetModeMetric(nullptr, 0, 5, 7);
    input(0, 1, 3);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, 2), 1u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, 5), 0u);
    GrDeviceSetModeMetric(nullptr, 0, 5, 7);
    input(0, 1, 3);
    input(1, 1, 4);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, 5), 7u);
    EXPECT_EQ(s_paintLog, (Trace{"62 0 3", "62 3 4"}));
    s_paintLog.clear();
    const char text[] = "hello";
    std::vector<uint8_t> post(12 + 5);
    EvtPostData hdr{42, 7, 5};
    memcpy(post.data(), &hdr, 12);
    memcpy(post.data() + 12, text, 5);
    EventInfo info{EVENT_MODE_SOURCE, EVENT_POST, (uint32_t)post.size(), nullptr, nullptr};
    FrameOnPost(&info, post.data());
    EXPECT_EQ(s_paintLog, (Trace{"66 42 7 hello"}));
    // A size change lays every frame out again on the new screen.
    Coord2f screen;
    WindowSize(800, 600);
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(screen.x, 800 / 0.9f);
    EXPECT_FALSE(FrameGetState(FrameFromId(m_listener)) & FRAME_STATE_PLACED);
}

// Each stick event gives the registered frames both sticks; what a
// recording holds under these ids that is no stick gives nothing.
TEST_F(DriverTest, StickEventsBroadcastBothSticks) {
    s_paintLog.clear();
    const float inf = INFINITY, nan = NAN;
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<float> payload;
        Trace heard;
    } cases[] = {
        {"walking forward", EVENT_ANALOG_MOVE, {0, 1}, {"16 0 1 0 0"}},
        {"turning while walking", EVENT_ANALOG_CAMERA, {-0.5f, 0.25f}, {"16 0 1 -0.5 0.25"}},
        {"beyond the range is clamped", EVENT_ANALOG_MOVE, {3, -2}, {"16 1 -1 -0.5 0.25"}},
        {"too short", EVENT_ANALOG_MOVE, {0.5f}, {}},
        {"too long", EVENT_ANALOG_CAMERA, {0, 0, 0}, {}},
        {"not a number", EVENT_ANALOG_MOVE, {nan, 0}, {}},
        {"infinite", EVENT_ANALOG_CAMERA, {0, -inf}, {}},
        {"both at rest", EVENT_ANALOG_MOVE, {0, 0}, {"16 0 0 -0.5 0.25"}},
        {"", EVENT_ANALOG_CAMERA, {0, 0}, {"16 0 0 0 0"}},
    };
    for (const Case& c : cases) {
        EventInfo info{EVENT_MODE_REPLAYED, c.id, (uint32_t)(c.payload.size() * 4), nullptr, nullptr};
        FrameOnAnalog(&info, c.payload.data());
        EXPECT_EQ(s_paintLog, c.heard) << c.what;
        s_paintLog.clear();
    }
}

// The playback's capture (frame driver) is checked through this device: it
// must take the pixels as the real device does, not an image's level table.
TEST_F(DriverTest, TheDeviceCapturesIntoThePixelsGiven) {
    const Coord2u size = {5, 3};
    std::vector<uint8_t> pixels(size.x * size.y * 4 + 4, 0xEE);
    GrDeviceCapture(nullptr, GR_FMT_ARGB_8888, &size, pixels.data());
    const uint32_t frames = GrFakeFramesEnded();
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) {
            uint32_t pixel = 0;
            memcpy(&pixel, &pixels[(y * size.x + x) * 4], 4);
            EXPECT_EQ(pixel, GrFakeBackBufferPixel(x, y, frames)) << x << "," << y;
        }
    EXPECT_EQ(pixels[size.x * size.y * 4], 0xEE);  // nothing past the picture
}

TEST_F(DriverTest, ProgrammingErrors) {
    uint8_t three[3] = {};
    EventInfo info{EVENT_MODE_SOURCE, EVENT_UPDATE, 3, nullptr, nullptr};
    EXPECT_DEATH(FrameOnUpdate(&info, three), "hdr.bytes == sizeof\\(\\*data\\)");
    EventInfo size{EVENT_MODE_SOURCE, EVENT_WINDOW_SIZE, 4, nullptr, nullptr};
    EXPECT_DEATH(FrameOnWindowSize(&size, three), "hdr.bytes == sizeof\\(\\*data\\)");
    EventInfo render{EVENT_MODE_SOURCE, EVENT_RENDER, 4, nullptr, nullptr};
    EXPECT_DEATH(FrameOnRender(&render, three), "param");
    HGrDevice device = GrFakeDeviceCreate();
    EXPECT_DEATH(FrameInitialize(device), "!s_initialized");
    FrameUpdateReset(false);
    EXPECT_DEATH(FrameInitialize(nullptr), "device");
    FrameUpdateReset(true);
    HandleClose(device);
}

}  // namespace
