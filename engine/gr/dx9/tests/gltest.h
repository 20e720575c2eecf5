// What the OpenGL back-end tests share: the display, and a fixture drawing
// through the graphics core on the `gl` device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/dx9/tests/glcoredevice.h"

// A display whose windows take its default visual (gl/defaultvisual.cpp);
// false when there is none.
bool DisplayWithDefaultVisual();

// A core device in a window of the given size; handles kept with Keep are
// closed, newest first, before the device goes.
class GlCoreTest : public testing::Test {
protected:
    GlCoreTest(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    std::unique_ptr<GlCoreDevice> core;
    HGrDevice device = nullptr;
    std::vector<void*> handles;

    void SetUp() override {
        if (!DisplayWithDefaultVisual())
            GTEST_SKIP() << "no display";
        core = std::make_unique<GlCoreDevice>(m_width, m_height);
        device = core->device;
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;)
            HandleClose(handles[i]);
        core.reset();
    }
    template <class H>
    H Keep(H handle) {
        handles.push_back(handle);
        return handle;
    }

private:
    uint32_t m_width, m_height;
};
