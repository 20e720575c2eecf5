// A footprint drawn on the OpenGL device over a flat grey ground, seen from
// straight above: the region's model as the frame's draw list holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "agentview/avfootprint.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestgl.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/model/tests/mdlglpicture.h"

namespace {

constexpr uint32_t W = 128, H = 128;
constexpr uint32_t GREY = 0xFF808080, CLEAR = 0xFF000000;
constexpr float X = 1000, Y = 1000;

class AvFootprintGl : public AvGlTest {
protected:
    AvFootprintGl() : AvGlTest(W, H) {}
    void SetUp() override {
        AvGlTest::SetUp();
        if (!m_ready)
            return;
        FootprintGround g;
        g.rect = [](MathRect* r) {
            *r = {-20000, -20000, 20000, 20000};
            return true;
        };
        g.altitude = [](float, float) { return 0.0f; };
        g.surface = [](const MapPos&) { return 4u; };
        g.normal = [](float, float, Coord3f* n) {
            *n = {0, 0, -1};
            return true;
        };
        FootprintSetGround(&g);
        RandomSeed(1, 2);
        FootprintStartup();
    }
    void TearDown() override {
        if (m_ready) {
            FootprintShutdown();
            FootprintSetGround(nullptr);
        }
        AvGlTest::TearDown();
    }
    // A grey ground quad at z = 0, both windings, in the terrain's sort order.
    HGrModel Ground() {
        const float g = 200;
        const float v[12] = {X - g, Y - g, 0, X + g, Y - g, 0, X + g, Y + g, 0, X - g, Y + g, 0};
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 12, indices, 0));
        HGrTexture t = Keep(GrTextureCreateSolid(GREY));
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial m = Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
        HGrGeometry geometry = (HGrGeometry)geoset;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        HGrModel model = Keep(GrModelCreate(1, &geometry, &m, nullptr, nullptr));
        GrModelSetTransform(model, 0);
        return model;
    }
    std::vector<uint32_t> Draw(const std::vector<HGrModel>& prints) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 0.9f, 5000, (float)W / (float)H,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {X, Y, -200}, target = {X, Y, 0}, up = {0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The prints come first, as in the frame's list; the ground sorts as
        // the terrain does.
        std::vector<HGrModel> all = prints;
        all.push_back(Ground());
        GrModelsSetFrustum((uint32_t)all.size(), all.data());
        return Picture(all, CLEAR);
    }

};

// In the program no print texture is in the archive: the stand-in darkens
// the ground under the print a little, as a trodden spot, where the print
// lies and nowhere else.
TEST_F(AvFootprintGl, APrintDarkensTheGroundUnderItALittle) {
    // The lit program's vertices and the plain ones, by the device's programs.
    const uint32_t caps = GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS);
    for (const bool shader : {true, false}) {
        SCOPED_TRACE(shader ? "shader mode" : "fixed-function mode");
        FootprintShutdown();
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS,
                              shader ? (caps & ~0x200u) | 0x808000 : caps | 0x200);
        FootprintStartup();
        ASSERT_EQ(FootprintShaderMode(), shader);
        const float facing[2] = {0, 1};
        FootprintAdd({X, Y, 0, 0}, {X, Y, 0}, facing, 4.0f, 0);
        std::vector<HGrModel> drawn;
        FootprintRender({X, Y, -200}, &drawn);
        ASSERT_EQ(drawn.size(), 1u);
        const std::vector<uint32_t> shot = Draw(drawn);
        // 200 units above the ground with a horizontal view of 0.9 radians:
        // the print of 28 by 56 units is about 18.5 by 37 pixels around the
        // middle.
        const float perUnit = (W / 2.0f) / (200.0f * std::tan(0.45f));
        uint32_t changed = 0, x0 = W, x1 = 0, y0 = H, y1 = 0;
        float darkest = 1, lightest = 0;
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const uint32_t got = shot[(size_t)y * W + x];
                if (got == GREY)
                    continue;
                ++changed;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    const float ratio = (float)(got >> shift & 0xFF) / (float)(GREY >> shift & 0xFF);
                    darkest = std::min(darkest, ratio);
                    lightest = std::max(lightest, ratio);
                }
            }
        }
        EXPECT_LT(lightest, 0.95f) << "the print shows";
        EXPECT_GT(darkest, 0.55f) << "no darker than a trodden spot";
        const float area = 28 * perUnit * 56 * perUnit;
        EXPECT_NEAR((float)changed, area, area * 0.15f);
        EXPECT_NEAR((float)(x1 - x0 + 1), 28 * perUnit, 3);
        EXPECT_NEAR((float)(y1 - y0 + 1), 56 * perUnit, 3);
        EXPECT_NEAR((x0 + x1 + 1) / 2.0f, W / 2.0f, 2);
        EXPECT_NEAR((y0 + y1 + 1) / 2.0f, H / 2.0f, 2);
    }
}

}  // namespace
