// A fresh frame system for each test: a root with id 1, torn down after.
#pragma once

#include <gtest/gtest.h>

#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"

class FrameTest : public ::testing::Test {
protected:
    Frame* root = nullptr;
    void SetUp() override {
        FrameIdsReset();
        root = FrameCreateRoot();
    }
    void TearDown() override {
        if (FrameIsValid(1) && FrameFromId(1) == root)
            FrameObjectDestroy(root);
        FrameFreeReleasedIds();
        FrameSetDragFrame(nullptr);
    }
};
