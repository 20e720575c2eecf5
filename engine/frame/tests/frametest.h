// A fresh frame system for each test: a root with id 1 on a 1024 x 768
// screen, no fonts, styles or forms, torn down after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "tests/support/testcommand.h"

class FrameTest : public ::testing::Test {
protected:
    Frame* root = nullptr;
    void SetUp() override {
        FrameIdsReset();
        FrameFontReset();
        FrameFormReset();
        FrameApplyScreenSize(1024, 768);
        root = FrameCreateRoot();
    }
    void TearDown() override {
        if (FrameIsValid(1) && FrameFromId(1) == root)
            FrameObjectDestroy(root);
        FrameFreeReleasedIds();
        FrameSetDragFrame(nullptr);
        FrameKeyReset();
        FrameMouseReset();
        FrameNonclientReset();
        FrameRectQueueReset();
        FrameFontReset();
        FrameFormReset();
    }
};

// A Python that can import the module: the one CMake found, else the
// system's; empty when neither can.
inline std::string PythonWith(const char* module) {
    return TestPythonWith(TQ_PYTHON, module);
}
