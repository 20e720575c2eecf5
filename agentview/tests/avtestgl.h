// The views' OpenGL tests' fixture: the views' archive, then the device (its
// property context wants the archive open first). m_ready once both are and
// the test was not skipped; the tests' own set-up and tear-down follow it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "agentview/tests/avtestarchive.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"

class AvGlTest : public GlCoreTest {
protected:
    AvGlTest(uint32_t width, uint32_t height) : GlCoreTest(width, height), m_width(width), m_height(height) {}
    void SetUp() override {
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_ready = true;
    }
    void TearDown() override {
        GlCoreTest::TearDown();
        AvTestCloseArchive(m_archive);
    }

    // The models drawn in their order over the target cleared to `clear`
    // (and a cleared depth): the frame's picture, ending the frame.
    std::vector<uint32_t> Picture(const std::vector<HGrModel>& models, uint32_t clear) {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &clear);
        GrDeviceRenderModels(device, (uint32_t)models.size(), models.data(), 0);
        std::vector<uint32_t> pixels(m_width * m_height);
        const Coord2u size = {m_width, m_height};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }

    HArchive m_archive = nullptr;
    bool m_ready = false;

private:
    uint32_t m_width, m_height;
};
