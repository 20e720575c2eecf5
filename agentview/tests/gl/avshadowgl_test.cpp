// A character's shadow drawn on the OpenGL device: the model seen from the
// sun into the shadow target and copied into its pool texture, which is then
// laid texel for pixel on the back buffer and captured, beside the test's own
// rasteriser of the same triangles in the sun's orthographic view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "agentview/avshadow.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestgl.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/model/tests/mdlglpicture.h"

namespace {

constexpr uint32_t SIZE = 256;  // the pool textures of quality 4, and the window
constexpr int TOLERANCE = 3;    // per channel, in steps of 1/255

using Vec = Coord3f;

float Edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

class AvShadowGl : public AvGlTest {
protected:
    AvShadowGl() : AvGlTest(SIZE, SIZE) {}
    void SetUp() override {
        AvGlTest::SetUp();
        if (!m_ready)
            return;
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS,
                              GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS) | SHADOW_DEVICE_CAPS_RTT);
        ShadowSetQuality(4);
        ShadowInitialize();
    }
    void TearDown() override {
        if (m_ready) {
            HandleCloseSafe(m_shadow);
            ShadowShutdown();
            ShadowSetQuality(0);
            MapUnload();
        }
        AvGlTest::TearDown();
    }
    // White triangles, both windings, in world coordinates.
    HGrModel Model(const std::vector<Vec>& triangles) {
        std::vector<float> v;
        std::vector<uint16_t> indices;
        for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
            for (size_t k = 0; k < 3; ++k) {
                v.insert(v.end(), {triangles[i + k].x, triangles[i + k].y, triangles[i + k].z});
            }
            const uint16_t base = (uint16_t)(i);
            indices.insert(indices.end(), {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base,
                                           (uint16_t)(base + 2), (uint16_t)(base + 1)});
        }
        HGrGeoset g = Keep(GrGeosetCreate((uint32_t)triangles.size(), GR_FVF_POSITION, v.data(),
                                          (uint32_t)indices.size(), indices.data(), 0));
        HGrTexture t = Keep(GrTextureCreateSolid(0xFFFFFFFF));
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial m = Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 1));
        HGrGeometry geometry = (HGrGeometry)g;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        HGrModel model = Keep(GrModelCreate(1, &geometry, &m, nullptr, nullptr));
        GrModelSetTransform(model, 0);
        return model;
    }
    // Draws `texture` texel for pixel over the window.
    void Show(HGrTexture texture) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float square[4] = {-1, -1, 1, 1};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const float e0 = -1 - 1.0f / SIZE, e1 = 1 - 1.0f / SIZE, f0 = 1 + 1.0f / SIZE, f1 = -1 + 1.0f / SIZE;
        const float vertices[] = {e0, f0, 0.5f, 0, 0, e1, f0, 0.5f, 1, 0, e1, f1, 0.5f, 1, 1, e0, f1, 0.5f, 0, 1};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0));
        const uint32_t op = GR_TEXOP_LOAD, flags = 0;
        HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1));
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        const uint32_t grey = 0xFF808080;
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
        GrDeviceRenderModels(device, 1, &model, 0);
    }
    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const Coord2u size = {SIZE, SIZE};
        GrDeviceCapture(device, 0, &size, pixels.data());
        return pixels;
    }

    HShadow m_shadow = nullptr;
};

// The sun's view as the shadow should see it: x across the light (sin E,
// 0, -cos E), y the world's y, the box (-s, -w) .. (s, w) laid on the
// target's inner viewport; white where a triangle covers a pixel centre,
// black elsewhere. Pixels within 1.5 of an edge are left out (filtering and
// the copy's quarter-texel offset blend them).
struct Expected {
    std::vector<int> covered;  // 1 covered, 0 clear, -1 near an edge
};

Expected Rasterise(const std::vector<Vec>& triangles, const Vec& at, float w, float h, const float sun[3]) {
    const float sinE = sun[0], cosE = sun[1];
    const float s = w * sinE + cosE * h / 2;
    const float zc = at.z - h / 2;
    const float vp0 = 0.01015625f * SIZE, vp1 = 0.9898437f * SIZE;
    std::vector<float> px, py;
    for (const Vec& p : triangles) {
        const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - zc;
        const float vx = sinE * dx - cosE * dz, vy = dy;
        px.push_back(vp0 + (vx / s + 1) / 2 * (vp1 - vp0));
        py.push_back(vp0 + (1 - vy / w) / 2 * (vp1 - vp0));
    }
    Expected e;
    e.covered.assign(SIZE * SIZE, 0);
    for (uint32_t y = 0; y < SIZE; ++y) {
        for (uint32_t x = 0; x < SIZE; ++x) {
            int inside = 0, near = 0;
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    const float cx = x + 0.5f + 1.5f * ox, cy = y + 0.5f + 1.5f * oy;
                    bool in = false;
                    for (size_t t = 0; t + 2 < px.size() && !in; t += 3) {
                        const float a = Edge(px[t], py[t], px[t + 1], py[t + 1], cx, cy);
                        const float b = Edge(px[t + 1], py[t + 1], px[t + 2], py[t + 2], cx, cy);
                        const float c = Edge(px[t + 2], py[t + 2], px[t], py[t], cx, cy);
                        in = (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
                    }
                    if (ox == 0 && oy == 0)
                        inside = in;
                    near += in;
                }
            }
            e.covered[(size_t)y * SIZE + x] = (near == 0 || near == 9) ? inside : -1;
        }
    }
    return e;
}

TEST_F(AvShadowGl, TheModelSeenFromTheSunFillsItsPoolTexture) {
    // A wall across x, 60 wide and 90 high, and a low plate reaching east:
    // seen from the sun (from -x, above) they cover different parts of the
    // box, and a mirror image would not match.
    const Vec at = {1000, 1000, 0};
    const std::vector<Vec> triangles = {
        {1000, 970, 0}, {1000, 1030, 0}, {1000, 1030, -90},   // wall
        {1000, 970, 0}, {1000, 1030, -90}, {1000, 970, -90},  // wall
        {1000, 990, 0}, {1060, 990, -2}, {1060, 1010, -2},    // plate
        {1000, 990, 0}, {1060, 1010, -2}, {1000, 1010, 0},    // plate
    };
    const std::vector<HGrModel> models = {Model(triangles)};
    m_shadow = ShadowCreateFor({40, 90, 40}, models, at, true);
    ShadowState state;
    ShadowGetState(m_shadow, &state);
    ASSERT_EQ(state.group, 0);
    // The frame's camera is set when the shadows are drawn: the sun's view
    // must not build on it.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 0.9f, 5000, 1, GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye = {1050, 870, -100}, target = {1000, 1020, -50}, up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    bool rendered = false;
    ShadowUpdateModels(m_shadow, models, at, 0, 0.03f, 100, &rendered);
    ASSERT_TRUE(rendered);
    ShadowGetState(m_shadow, &state);
    HGrTexture slot = MapOverlayGetLayerTexture(state.overlay, 0);
    ASSERT_TRUE(slot);
    Keep(slot);
    Show(slot);
    const std::vector<uint32_t> shot = Capture();

    float sun[3];
    ShadowGetSun(sun);
    const Expected e = Rasterise(triangles, at, state.extentRadius, state.extentHeight, sun);
    uint32_t wrong = 0, white = 0, black = 0;
    for (uint32_t y = 0; y < SIZE; ++y) {
        for (uint32_t x = 0; x < SIZE; ++x) {
            const int c = e.covered[(size_t)y * SIZE + x];
            if (c < 0)
                continue;
            const uint32_t want = c ? 0xFFFFFFFF : 0xFF000000, got = shot[(size_t)y * SIZE + x];
            (c ? white : black)++;
            if (ModelGlDistance(got, want) > TOLERANCE && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") 0x" << std::hex << (got & 0xFFFFFF)
                              << ", expected 0x" << (want & 0xFFFFFF);
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(white, 2000u) << "the model covers a good part of the texture";
    EXPECT_GT(black, 2000u);
}

}  // namespace
