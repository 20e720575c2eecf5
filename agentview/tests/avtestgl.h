// The views' OpenGL tests' fixture: the views' archive, then the device (its
// property context wants the archive open first). m_ready once both are and
// the test was not skipped; the tests' own set-up and tear-down follow it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "agentview/tests/avtestarchive.h"
#include "engine/gr/dx9/tests/gltest.h"

class AvGlTest : public GlCoreTest {
protected:
    AvGlTest(uint32_t width, uint32_t height) : GlCoreTest(width, height) {}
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

    HArchive m_archive = nullptr;
    bool m_ready = false;
};
