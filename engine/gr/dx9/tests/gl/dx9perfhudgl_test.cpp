// The performance overlay of debug mode 1 on the OpenGL device in a window
// of a private Xvfb: the core's frame-time graph, captured over a black
// frame, has its lines and labels where a Python model of the overlay puts
// them; switched off, nothing of it is drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"

namespace perfhudgl {

// A height whose grid lines fall on whole rows (60% of it a multiple of 10).
constexpr uint32_t WIDTH = 640, HEIGHT = 500;
constexpr uint32_t FRAMES = 4;

class Dx9PerfHudGl : public GlCoreTest {
protected:
    Dx9PerfHudGl() : GlCoreTest(WIDTH, HEIGHT) {}

    // A viewport, when given, is set after the clear, as a frame may leave
    // one.
    std::vector<uint32_t> BlackFrameCapture(const float* viewport = nullptr) {
        const uint32_t black = 0xFF000000;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &black);
        if (viewport)
            GrDeviceSetViewport(device, viewport);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        return pixels;
    }
    void Frames(uint32_t count) {
        const uint32_t black = 0xFF000000;
        for (uint32_t i = 0; i < count; ++i) {
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &black);
            GrDeviceEndFrame(device);
            int quit;
            while (OsInputPump(&quit)) {
            }
        }
    }
};

TEST_F(Dx9PerfHudGl, TheFrameGraphsLinesAndLabelsLieWhereTheModelPutsThem) {
    GrDeviceSetDebugMode(device, 1);
    Frames(FRAMES);
    // The traces have samples in their first columns (two pixels a frame);
    // the series are the core's frame time (blue) and smoothed time
    // (yellow).
    const uint32_t skip = 4 + 2 * (FRAMES + 2) + 2;
    auto check = [&](const std::vector<uint32_t>& pixels) {
        const std::string path =
            std::string(TQ_GL_TEMP) + "/perfhud-" + std::to_string(std::random_device{}()) + ".argb";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        // Little-endian words, as the model reads them.
        for (uint32_t p : pixels) {
            const uint8_t bytes[4] = {(uint8_t)p, (uint8_t)(p >> 8), (uint8_t)(p >> 16), (uint8_t)(p >> 24)};
            fwrite(bytes, 1, 4, f);
        }
        fclose(f);
        const std::string command = std::string(TQ_GL_PYTHON) + " " + TQ_GL_PERFHUD + " " + path + " " +
                                    std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + " " +
                                    std::to_string(skip) + " 4040FF FFFF00 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        char line[1024];
        while (fgets(line, sizeof(line), pipe))
            out += line;
        EXPECT_EQ(pclose(pipe), 0) << out;
        if (!HasFailure())
            std::remove(path.c_str());
    };
    check(BlackFrameCapture());
    // A small viewport left set by the frame neither cuts nor moves it.
    {
        SCOPED_TRACE("viewport left set");
        const float corner[4] = {0.5f, 0.5f, 0.75f, 0.75f};
        check(BlackFrameCapture(corner));
        const float whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(device, whole);
    }

    // Mode 0 hides it.
    GrDeviceSetDebugMode(device, 0);
    Frames(1);
    uint32_t lit = 0;
    for (uint32_t p : BlackFrameCapture())
        lit += (p & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0u);
}

}  // namespace perfhudgl
