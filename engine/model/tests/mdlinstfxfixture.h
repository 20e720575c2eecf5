// The model tests over the instance and effect files that mdlinstfiles.py
// and mdlinstfxfiles.py write: each suite writes them afresh in a folder of
// its own process, and each test starts from a seeded generator, no wind
// and no sounds played, and leaves no instance behind.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/sound/fake/sndfake.h"

class ModelInstFxFiles : public testing::Test {
protected:
    // For the suite's SetUpTestSuite; the folder's name tells the suites apart.
    static void WriteFiles(const std::string& folder) {
        s_folder = testing::TempDir() + folder + "-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        for (const char* script : {"mdlinstfiles.py", "mdlinstfxfiles.py"}) {
            std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/engine/model/tests/" + script +
                                  "' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override {
        GrTransformStacksInit();
        SndFakePlaysReset();
        IGrFxRandomSeed(12345);
        ModelSetWind(0, 0, 0);
    }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
    }

    static inline std::string s_folder;
    std::vector<HModel> m_models;
};
