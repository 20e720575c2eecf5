// Bloom, saturation and tint drawn on the OpenGL device, in a window of a
// private Xvfb: the scene is captured as drawn without passes, then with
// them, and the second picture is compared with the numpy model of the
// passes (postprocref.py) run over the first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postproc.h"

namespace {

constexpr uint32_t WIDTH = 64, HEIGHT = 48;
constexpr uint32_t CLEAR = 0xFF182028;
constexpr int TOLERANCE = 3;

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

class PostProcGl : public GlCoreTest {
protected:
    PostProcGl() : GlCoreTest(WIDTH, HEIGHT) {}

    std::vector<HGrModel> scene;

    void SetUp() override {
        GlCoreTest::SetUp();
        if (!device)
            return;
        // A capable device with the memory the passes ask for.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 19, 0x84000);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 25, 256u << 20);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 5, 0);
        PostProcInitialize();
        // A white block, a red bar and a dim green one over the clear colour.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float screen[4] = {0, 0, (float)WIDTH, (float)HEIGHT};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, screen, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        struct Block {
            float rect[4];
            uint32_t color;
        } blocks[] = {{{8, 8, 24, 24}, 0xFFFFFFFF}, {{30, 4, 60, 12}, 0xFFE02010}, {{12, 30, 52, 44}, 0xFF306040}};
        for (const Block& b : blocks) {
            HGrMaterial m = Keep(GrMaterialCreateSolidBasic(b.color));
            HGrModel model = Keep(GrBuildRect(b.rect, 0.5f, 1, m));
            GrModelSetFrustum(model);
            scene.push_back(model);
        }
    }
    void TearDown() override {
        if (device)
            PostProcShutdown();
        GlCoreTest::TearDown();
    }

    std::vector<uint32_t> Frame() {
        PostProcRender((uint32_t)scene.size(), scene.data(), 0, nullptr, true, CLEAR);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }

    std::vector<uint32_t> Model(const std::vector<uint32_t>& raw, const char* kind, float intensity,
                                float saturation, float strength, const float tint[3]) {
        const std::string base = testing::TempDir() + "postprocgl-" + std::to_string(getpid());
        const std::string in = base + ".in", out = base + ".out";
        FILE* f = fopen(in.c_str(), "wb");
        fwrite(raw.data(), 4, raw.size(), f);
        fclose(f);
        char args[256];
        snprintf(args, sizeof(args), " %u %u %s %g %g %g %g %g %g", WIDTH, HEIGHT, kind, (double)intensity,
                 (double)saturation, (double)strength, (double)tint[0], (double)tint[1], (double)tint[2]);
        const std::string command =
            std::string(TQ_PYTHON3) + " " + TQ_POSTPROC_REF + " " + in + " " + out + args;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint32_t> expected(raw.size());
        if (FILE* r = fopen(out.c_str(), "rb")) {
            EXPECT_EQ(fread(expected.data(), 4, expected.size(), r), expected.size());
            fclose(r);
        }
        remove(in.c_str());
        remove(out.c_str());
        return expected;
    }

    void Check(const char* kind, float intensity, float saturation, float strength, uint32_t tintRgb) {
        // Without passes first: the scene as the model's input.
        PostProcSetBase(0, false);
        PostProcSetBaseTint(0, 0xFFFFFF, 1);
        PostProcUpdate(0.1f);
        const std::vector<uint32_t> raw = Frame();
        PostProcSetBase(intensity, std::string(kind) == "soft");
        PostProcSetBaseTint(strength, tintRgb, saturation);
        PostProcUpdate(0.1f);
        ASSERT_NE(PostProcGetResults().mask, 0u);
        const std::vector<uint32_t> got = Frame();
        const float tint[3] = {(float)(tintRgb >> 16 & 0xFF) / 255.0f, (float)(tintRgb >> 8 & 0xFF) / 255.0f,
                               (float)(tintRgb & 0xFF) / 255.0f};
        const std::vector<uint32_t> want = Model(raw, kind, intensity, saturation, strength, tint);
        uint32_t wrong = 0, changed = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            changed += Distance(raw[i], got[i]) > TOLERANCE;
            if (Distance(got[i], want[i]) > TOLERANCE && ++wrong <= 8)
                ADD_FAILURE() << kind << " pixel (" << i % WIDTH << ", " << i / WIDTH << "): 0x" << std::hex
                              << got[i] << ", the model 0x" << want[i] << ", the scene 0x" << raw[i];
        }
        EXPECT_EQ(wrong, 0u);
        // The passes changed the picture, so the comparison means something.
        EXPECT_GT(changed, WIDTH * HEIGHT / 4);
    }
};

TEST_F(PostProcGl, BloomMatchesTheModel) {
    Check("bloom", 0.75f, 1.0f, 0.0f, 0xFFFFFF);
}

// The pregame's soft additive bloom: less where the scene is bright already.
TEST_F(PostProcGl, SoftBloomMatchesTheModel) {
    Check("soft", 0.5f, 1.0f, 0.0f, 0xFFFFFF);
}

TEST_F(PostProcGl, BloomSaturationAndTintMatchTheModel) {
    Check("tint", 0.5f, 0.4f, 0.6f, 0xFF8040);
}

// The scene ends on an additive material: the passes, whose materials name
// no render states, draw with the defaults rather than adding onto their
// targets what they drew the frame before.
TEST_F(PostProcGl, PassesAfterAnAdditiveModelMatchTheModel) {
    if (!device)
        GTEST_SKIP() << "no display";
    const uint32_t dim = 0xFF202020;
    HGrTexture texture = Keep(GrTextureCreateSolid(dim));
    const uint32_t add = GR_TEXOP_ADD, flags = 0;
    HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &add, &flags, nullptr, nullptr, 0x3E0, 0));
    const float rect[4] = {4, 20, 60, 28};
    HGrModel model = Keep(GrBuildRect(rect, 0.5f, 1, material));
    GrModelSetFrustum(model);
    scene.push_back(model);
    for (const char* kind : {"soft", "bloom"})
        Check(kind, 0.5f, 1.0f, 0.0f, 0xFFFFFF);
}

}  // namespace
