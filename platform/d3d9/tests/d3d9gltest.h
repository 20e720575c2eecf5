// The OpenGL implementation's object and a device window of 64 x 32 at
// (20, 20) on a private Xvfb, for the tests that make devices on it; the
// device, the window and the object are released after each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

class D3d9GlTest : public testing::Test {
protected:
    const D3d9Api* api = nullptr;
    D3d9Object* d3d = nullptr;
    D3d9Device* device = nullptr;
    PlatWindow* window = nullptr;

    // Skips the test without a display; the window stays null unless all
    // went well.
    void Open(const char* title) {
        if (!EnsureDisplay() || !PlatWindowAvailable())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(D3d9SetImplementation("gl"));
        api = D3d9Load();
        ASSERT_TRUE(api);
        d3d = api->create(D3D_SDK_VERSION);
        ASSERT_TRUE(d3d);
        PlatRect rect = {20, 20, 84, 52};
        window = PlatDevWindowSdlApi()->create(title, &rect, NoProc, nullptr);
        ASSERT_TRUE(window);
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(api->releaseDevice(device), 0u);
        }
        if (window)
            PlatDevWindowSdlApi()->destroy(window);
        if (d3d) {
            EXPECT_EQ(api->releaseObject(d3d), 0u);
        }
    }

private:
    static intptr_t NoProc(PlatWindow*, uint32_t, uint64_t, int64_t) { return 0; }
};
