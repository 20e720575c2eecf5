// The effects drawn through the graphics core on the OpenGL device, in a
// window of a private Xvfb: a seeded scene of a hanging banner, a particle
// cloud, a lightning bolt and a streak trail reads back as this test's own
// rasteriser fills the triangles the effects give for the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grclothint.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grcloudint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grlightningint.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grstreakint.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t WIDTH = 128, HEIGHT = 96;
// Per channel, in steps of 1/255.
constexpr int TOLERANCE = 3;
// Pixel centres this close to a triangle's edge (in pixels) may fall either
// way under a rasteriser's tie rule and are not compared.
constexpr float EDGE = 0.05f;

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

struct Triangle {
    std::array<float, 2> p[3];  // screen position, pixel centres at integers
    uint32_t color;
};

// What the picture should be: per pixel the colour of the triangles that
// cover its centre, the clear colour where none does, and 1 (not compared)
// where the centre lies on an edge or under two colours.
constexpr uint32_t UNSURE = 1;

std::vector<uint32_t> Rasterise(const std::vector<Triangle>& triangles, uint32_t clear) {
    std::vector<uint32_t> out(WIDTH * HEIGHT, clear);
    std::vector<bool> covered(WIDTH * HEIGHT, false);
    for (const Triangle& t : triangles) {
        float area = (t.p[1][0] - t.p[0][0]) * (t.p[2][1] - t.p[0][1]) -
                     (t.p[1][1] - t.p[0][1]) * (t.p[2][0] - t.p[0][0]);
        if (area == 0)
            continue;
        float x0 = std::min({t.p[0][0], t.p[1][0], t.p[2][0]}), x1 = std::max({t.p[0][0], t.p[1][0], t.p[2][0]});
        float y0 = std::min({t.p[0][1], t.p[1][1], t.p[2][1]}), y1 = std::max({t.p[0][1], t.p[1][1], t.p[2][1]});
        for (int y = std::max(0, (int)std::floor(y0) - 1); y <= std::min((int)HEIGHT - 1, (int)std::ceil(y1) + 1); ++y)
            for (int x = std::max(0, (int)std::floor(x0) - 1); x <= std::min((int)WIDTH - 1, (int)std::ceil(x1) + 1);
                 ++x) {
                bool inside = true, near = false;
                for (int e = 0; e < 3; ++e) {
                    const auto& a = t.p[e];
                    const auto& b = t.p[(e + 1) % 3];
                    float dx = b[0] - a[0], dy = b[1] - a[1];
                    float len = std::sqrt(dx * dx + dy * dy);
                    if (len == 0)
                        continue;
                    // Signed distance, positive inside whatever the winding.
                    float d = (dx * ((float)y - a[1]) - dy * ((float)x - a[0])) / len * (area > 0 ? 1.0f : -1.0f);
                    near |= std::fabs(d) < EDGE;
                    inside &= d > 0;
                }
                uint32_t& o = out[y * WIDTH + x];
                if (near)
                    o = UNSURE;
                else if (inside && o != UNSURE) {
                    if (covered[y * WIDTH + x] && o != t.color)
                        o = UNSURE;
                    else
                        o = t.color;
                    covered[y * WIDTH + x] = true;
                }
            }
    }
    return out;
}

class Dx9FxGl : public GlCoreTest {
protected:
    Dx9FxGl() : GlCoreTest(WIDTH, HEIGHT) {}

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float square[4] = {-1, -1, 1, 1};
        // Deep enough for every particle of the cloud.
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 4.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }

    HGrModel InModel(void* effect, uint32_t color) {
        // Effects face the eye from either side.
        HGrMaterial material = Keep(GrMaterialCreateSolid(color, GR_MATERIAL_DISABLE_CULLING, 0));
        HGrGeometry geometry = (HGrGeometry)effect;
        HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        return model;
    }

    // The effect's triangles for this frame, as the draw asks for them, on
    // the screen through the projection.
    void AddTriangles(CIGrDynamicGeometry* effect, uint32_t color, std::vector<Triangle>* out, size_t* count) {
        uint32_t fvf = effect->GetVertexFvf(), stride = GrFvfGetStride(fvf);
        std::vector<uint8_t> vertices((size_t)effect->GetVertexCount() * stride);
        std::vector<uint16_t> indices(effect->GetIndexCount());
        GrMatrix identity;
        GrMatrixIdentity(&identity);
        uint32_t transformed = 0;
        effect->FillBuffers(effect->GetVertexCount(), vertices.data(), fvf, (uint32_t)indices.size(), indices.data(),
                            &identity, &identity, &transformed, 0);
        if (indices.empty())
            for (uint32_t i = 0; i < effect->GetVertexCount(); ++i)
                indices.push_back((uint16_t)i);
        const GrMatrix& p = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        auto Screen = [&](uint16_t index) {
            float v[3];
            memcpy(v, vertices.data() + (size_t)index * stride, sizeof(v));
            // An orthographic projection: affine, w stays 1.
            float c[2];
            for (int r = 0; r < 2; ++r)
                c[r] = p.m[r][0] * v[0] + p.m[r][1] * v[1] + p.m[r][2] * v[2] + p.m[r][3];
            return std::array<float, 2>{(c[0] + 1) * 0.5f * WIDTH, (1 - c[1]) * 0.5f * HEIGHT};
        };
        *count = indices.size() / 3;
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
            out->push_back({{Screen(indices[i]), Screen(indices[i + 1]), Screen(indices[i + 2])}, color});
    }
};

TEST_F(Dx9FxGl, ASeededSceneReadsBackAsTheTrianglesRasterised) {
    IGrFxRandomSeed(50);
    const float z = 0.5f;
    // A banner of 7 x 6 vertices hung by its top row at the top left,
    // blown sideways for a few steps.
    constexpr uint32_t W = 7, H = 6;
    constexpr float CELL = 0.1f;
    std::vector<float> clothVertices;
    std::vector<uint16_t> clothIndices, pairs;
    std::vector<float> lengths;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            clothVertices.insert(clothVertices.end(),
                                 {-0.9f + CELL * (float)x, 0.9f - CELL * (float)y, z, (float)x / W, (float)y / H});
    for (uint32_t y = 0; y + 1 < H; ++y)
        for (uint32_t x = 0; x + 1 < W; ++x) {
            auto i = (uint16_t)(y * W + x);
            clothIndices.insert(clothIndices.end(), {i, (uint16_t)(i + 1), (uint16_t)(i + W), (uint16_t)(i + 1),
                                                     (uint16_t)(i + W + 1), (uint16_t)(i + W)});
            pairs.insert(pairs.end(), {i, (uint16_t)(i + 1), i, (uint16_t)(i + W), i, (uint16_t)(i + W + 1)});
            lengths.insert(lengths.end(), {CELL, CELL, CELL * 1.4142135f});
        }
    std::vector<uint32_t> groups(W, 0);
    const uint32_t one = 1, zero = 0;
    HGrCloth cloth = Keep(GrClothCreate(1, W * H, clothVertices.data(), (uint32_t)clothIndices.size(),
                                        clothIndices.data(), W, groups.data(), 1, &one, 1, &zero, 0));
    ASSERT_TRUE(cloth);
    GrClothSetConstraints(cloth, 0, (uint32_t)lengths.size(), pairs.data(), lengths.data());
    HGrModel clothModel = InModel(cloth, 0xFF30D080);
    const Coord3f wind = {0.6f, -1.0f, 0};
    for (int i = 0; i < 6; ++i)
        GrClothUpdate(cloth, 1.0f / 30, 4, clothModel, 0, &wind, 1);

    // A cloud of triangles spreading from the centre.
    const float life[2] = {2, 2}, none[2] = {0, 0}, mass[2] = {1, 1}, speed[2] = {0.3f, 0.6f},
                scatter[2] = {0, 3.1f};
    const Coord3f still = {0, 0, 0}, up = {0, 1, 0};
    HGrCloud cloud = Keep(GrCloudCreate(0, 0.06f, &still, &still, 0, life, 0, nullptr, 0));
    ASSERT_TRUE(cloud);
    ASSERT_NE(GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_SPHERE, 0.05f, none, &up, none, speed, scatter, mass),
              (uint32_t)-1);
    GrMatrix centre;
    GrMatrixIdentity(&centre);
    centre.m[2][3] = z;
    GrTransformLoad(GR_TRANSFORM_WORLD, &centre);
    GrCloudSetEmitterTransform(cloud, 0);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const uint32_t on = 1;
    GrCloudUpdate(cloud, 0.5f, nullptr, 1, &on);
    HGrModel cloudModel = InModel(cloud, 0xFFE02010);

    // A bolt across the bottom.
    const float boltLife[2] = {1, 1}, noRange[2] = {0, 0};
    HGrLightning bolt = Keep(GrLightningCreate(0, boltLife, 0, 8, 0, 1, 0.03f, 0.1f, 0));
    ASSERT_TRUE(bolt);
    const Coord3f from = {-0.8f, -0.8f, 0.45f}, to = {0.8f, -0.6f, 0.55f};
    GrLightningAddSource(bolt, GR_LIGHTNING_SHAPE_SPHERE, 0.1f, noRange, &from, 1);
    GrLightningAddTarget(bolt, GR_LIGHTNING_SHAPE_SPHERE, noRange, &to);
    IGrLightningFromHandle(bolt)->m_sources[0].timer = 0.09f;
    // Drawn right after the update that fires it: its bounds must hold it.
    ASSERT_TRUE(GrLightningUpdate(bolt, 0.02f, 1, 1));
    HGrModel boltModel = InModel(bolt, 0xFF2040F0);

    // A trail swept along the top right.
    HGrStreak streak = Keep(GrStreakCreate(0));
    ASSERT_EQ(GrStreakAddEmitter(streak, 1.0f, 0.1f, 1.0f, 0), 0u);
    for (int i = 0; i < 6; ++i) {
        const Coord3f a = {0.2f + 0.12f * (float)i, 0.5f + 0.04f * (float)i, z},
                      b = {0.2f + 0.12f * (float)i, 0.8f, z};
        GrStreakUpdateEmitter(streak, 0, 0.1f, &a, &still, &b, &still);
    }
    GrStreakUpdateBounds(streak);
    HGrModel streakModel = InModel(streak, 0xFFF0F020);

    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &black);
    HGrModel models[4] = {clothModel, cloudModel, boltModel, streakModel};
    GrDeviceRenderModels(device, 4, models, 0);
    std::vector<uint32_t> drawn(WIDTH * HEIGHT);
    const Coord2u size = {WIDTH, HEIGHT};
    GrDeviceCapture(device, 0, &size, drawn.data());

    std::vector<Triangle> triangles;
    const struct {
        void* effect;
        uint32_t color;
        CIGrDynamicGeometry* geometry;
    } effects[4] = {
        {cloth, 0xFF30D080, IGrClothFromHandle(cloth)},
        {cloud, 0xFFE02010, IGrCloudFromHandle(cloud)},
        {bolt, 0xFF2040F0, IGrLightningFromHandle(bolt)},
        {streak, 0xFFF0F020, IGrStreakFromHandle(streak)},
    };
    for (const auto& e : effects) {
        size_t count = 0;
        AddTriangles(e.geometry, e.color, &triangles, &count);
        EXPECT_GT(count, 0u) << std::hex << e.color;
    }
    std::vector<uint32_t> want = Rasterise(triangles, black);
    int worst = 0;
    size_t compared = 0, mismatched = 0;
    std::array<size_t, 4> shown{};
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
        if (want[i] == UNSURE)
            continue;
        ++compared;
        int d = Distance(drawn[i], want[i]);
        worst = std::max(worst, d);
        if (d > TOLERANCE && mismatched++ < 8)
            ADD_FAILURE() << "pixel " << i % WIDTH << "," << i / WIDTH << ": drawn " << std::hex << drawn[i]
                          << ", rasterised " << want[i];
        for (size_t k = 0; k < 4; ++k)
            shown[k] += want[i] == effects[k].color;
    }
    EXPECT_LE(worst, TOLERANCE) << mismatched << " of " << compared << " pixels differ";
    EXPECT_GT(compared, WIDTH * HEIGHT * 3 / 4);
    // Each effect covers pixels of its own, so a missing draw shows.
    for (size_t k = 0; k < 4; ++k)
        EXPECT_GT(shown[k], 20u) << std::hex << effects[k].color;
}

}  // namespace
