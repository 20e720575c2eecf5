// A seeded fireworks show on the OpenGL device, in a window of a private
// Xvfb, at a fixed time of the test's clock: every pixel away from a
// quad's edge against the test's own rasteriser of the show's particles
// (their quads as the show faces them to the viewer, their colours faded
// by age), the trails blended over the backdrop, the flashes and stars
// added over them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/environment/envfireworks.h"
#include "engine/map/environment/envfireworksint.h"

namespace mapglfireworks {

constexpr uint32_t W = 160, H = 120;
constexpr uint32_t BACKDROP = 0xFF081020;
constexpr int NEAR_ENOUGH = 3;
constexpr float FOV = 1.2f;

std::string WhiteDds(const std::string& tag) {
    const std::string file = testing::TempDir() + "mapglfireworks_" + tag + "_" + std::to_string(getpid()) + ".dds";
    const std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                                "/tools/worldlib'); import ddswriter as d; open('" + file +
                                "', 'wb').write(d.xrgb_texture([d.chain([[(255, 255, 255, 255)] * 16] * 16)], False))\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }

// The colour a particle's corners carry at its age: the Part's fade.
uint32_t Faded(const FireworksParticle& p) {
    const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
    float f = 1.0f;
    const float e = p.fadeIn + p.hold;
    if (p.fadeIn > 0.0f && t < p.fadeIn)
        f = t / p.fadeIn;
    else if (t >= e)
        f = 1.0f - (t - e) / (1.0f - e);
    const uint32_t alpha = (uint32_t)std::floor((float)(p.color >> 24) * std::floor(255.0f * f) / 255.0f);
    return alpha << 24 | (p.color & 0xFFFFFF);
}

class MapGlFireworks : public GlCoreTest {
protected:
    MapGlFireworks() : GlCoreTest(W, H) {}
    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped())
            return;
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        if (m_context) {
            PropContextSet(nullptr);
            PropContextDestroy(m_context);
        }
        GlCoreTest::TearDown();
        for (const std::string& f : files)
            std::remove(f.c_str());
    }
    std::vector<std::string> files;
    PropContext* m_context = nullptr;
};

// Each pixel of the test's picture: its colour and whether a quad's edge
// passes within a pixel of its centre.
struct Pixel {
    float rgb[3];
    bool edge = false;
};

TEST_F(MapGlFireworks, ASeededShowEqualsTheRasterisersComposition) {
    for (const char* tag : {"a", "b", "c", "d"})
        files.push_back(WhiteDds(tag));
    std::u16string names[4];
    const char16_t* textures[4];
    for (int i = 0; i < 4; ++i) {
        names[i] = std::u16string(files[i].begin(), files[i].end());
        textures[i] = names[i].c_str();
    }
    // The sky pass's frame: the eye over the origin, looking into the half
    // of the sky where the bursts go (y below 0), a little up.
    const V3 eye{0, 0, 0}, target{0, -1000, -450}, up{0, 0, -1};
    const V3 f = Unit(target - eye), s = Unit(Cross(up, f)), u = Cross(f, s);
    const Coord3f viewDir{f.x, f.y, f.z};
    RandomSeed(0x2468, 0x1357);
    IGrFxRandomSeed(321);
    EnvFireworks* show = EnvFireworksCreate(textures, nullptr, 0);
    // 1.6 s of the test's clock: the first bursts have burst, their rising
    // trails still show, new flashes have come.
    for (int step = 0; step < 32; ++step)
        EnvFireworksUpdate(show, 0.05f, Coord3f{0, 0, 0}, viewDir);
    uint32_t particles = 0;
    for (const auto& layer : show->particles)
        particles += (uint32_t)layer.size();
    ASSERT_GT(particles, 100u);

    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, 60000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f e3{eye.x, eye.y, eye.z}, t3{target.x, target.y, target.z}, u3{up.x, up.y, up.z};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &e3, &t3, &u3);
    GrTransformIdentity(GR_TRANSFORM_WORLD);

    // The test's picture. The quads face the viewer as the show turns them:
    // r = unit (v.y, -v.x, 0), up = v x r.
    const float h = std::tan(FOV / 2), g = h * (float)H / (float)W;
    const V3 v{viewDir.x, viewDir.y, viewDir.z};
    const V3 r = Unit({v.y, -v.x, 0.0f}), qu = Cross(v, r);
    std::vector<Pixel> picture(W * H);
    for (Pixel& p : picture)
        for (int c = 0; c < 3; ++c)
            p.rgb[c] = (float)(BACKDROP >> (16 - 8 * c) & 0xFF);
    // Screen position of a point, Direct3D 9's pixel centres on whole
    // coordinates.
    auto screen = [&](V3 p, float* x, float* y) {
        const V3 d = p - eye;
        const float w = Dot(d, f);
        *x = (Dot(d, s) / (w * h) + 1.0f) * (float)W / 2.0f;
        *y = (1.0f - Dot(d, u) / (w * g)) * (float)H / 2.0f;
    };
    uint32_t covered = 0;
    auto draw = [&](const FireworksParticle& p, bool additive) {
        const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        const float half = (p.sizeStart + (p.sizeEnd - p.sizeStart) * t) / 2.0f;
        const V3 at{p.position.x, p.position.y, p.position.z};
        const V3 corners[4] = {at + (qu - r) * half, at + (qu + r) * half, at + (r - qu) * half, at - (r + qu) * half};
        float cx[4], cy[4];
        for (int k = 0; k < 4; ++k) {
            if (Dot(corners[k] - eye, f) <= 1.0f)
                return;
            screen(corners[k], &cx[k], &cy[k]);
        }
        const uint32_t colour = Faded(p);
        const float a = (float)(colour >> 24) / 255.0f;
        // The quad is a parallelogram facing the viewer: inside when on the
        // inner side of its four edges; an edge within a pixel is unsure.
        float area = 0;
        for (int k = 0; k < 4; ++k)
            area += cx[k] * cy[(k + 1) % 4] - cx[(k + 1) % 4] * cy[k];
        if (std::fabs(area) < 1e-6f)
            return;
        const float sign = area > 0 ? 1.0f : -1.0f;
        const int x0 = std::max(0, (int)std::floor(*std::min_element(cx, cx + 4)) - 2);
        const int x1 = std::min((int)W - 1, (int)std::ceil(*std::max_element(cx, cx + 4)) + 2);
        const int y0 = std::max(0, (int)std::floor(*std::min_element(cy, cy + 4)) - 2);
        const int y1 = std::min((int)H - 1, (int)std::ceil(*std::max_element(cy, cy + 4)) + 2);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                bool inside = true, near = false;
                for (int k = 0; k < 4; ++k) {
                    const float ex = cx[(k + 1) % 4] - cx[k], ey = cy[(k + 1) % 4] - cy[k];
                    const float d = sign * (ex * ((float)y - cy[k]) - ey * ((float)x - cx[k])) / std::hypot(ex, ey);
                    inside = inside && d >= 0;
                    near = near || std::fabs(d) < 1.0f;
                }
                Pixel& px = picture[(size_t)y * W + (size_t)x];
                // Only an edge that bounds the quad where the pixel is.
                bool bounding = near;
                if (near) {
                    bounding = true;
                    for (int k = 0; k < 4; ++k) {
                        const float ex = cx[(k + 1) % 4] - cx[k], ey = cy[(k + 1) % 4] - cy[k];
                        const float d = sign * (ex * ((float)y - cy[k]) - ey * ((float)x - cx[k])) / std::hypot(ex, ey);
                        bounding = bounding && d > -1.0f;
                    }
                }
                px.edge = px.edge || bounding;
                if (!inside)
                    continue;
                ++covered;
                for (int c = 0; c < 3; ++c) {
                    const float n = (float)(colour >> (16 - 8 * c) & 0xFF);
                    px.rgb[c] = additive ? std::min(255.0f, px.rgb[c] + n * a) : n * a + px.rgb[c] * (1.0f - a);
                }
            }
    };
    // The trails (sort order 9) first, in the order drawn; the others add.
    for (const FireworksParticle& p : show->particles[2])
        draw(p, false);
    for (uint32_t layer : {0u, 1u, 3u})
        for (const FireworksParticle& p : show->particles[layer])
            draw(p, true);
    ASSERT_GT(covered, 300u);

    std::vector<uint32_t> pixels(W * H);
    uint32_t wrong = 0, compared = 0, lit = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::vector<HGrModel> models;
        EnvFireworksRender(show, &models);
        ASSERT_EQ(models.size(), 1u);
        GrModelSetFrustum(models[0]);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &BACKDROP);
        GrDeviceRenderModels(device, 1, models.data(), 0);
        const Coord2u size{W, H};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        wrong = compared = lit = 0;
        for (uint32_t i = 0; i < W * H; ++i) {
            const Pixel& p = picture[i];
            if (p.edge)
                continue;
            ++compared;
            uint32_t want = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                want |= (uint32_t)std::lround(p.rgb[c]) << (16 - 8 * c);
            lit += want != BACKDROP;
            bool off = false;
            for (int c = 0; c < 3; ++c)
                off = off || std::abs((int)(pixels[i] >> (16 - 8 * c) & 0xFF) - (int)(want >> (16 - 8 * c) & 0xFF)) >
                                 NEAR_ENOUGH;
            if (off && ++wrong <= 8 && attempt == 49)
                ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): 0x" << std::hex << pixels[i]
                              << ", the rasteriser 0x" << want;
        }
        if (wrong == 0)
            break;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(compared, W * H / 2);
    EXPECT_GT(lit, 200u);
    EnvFireworksDestroy(show);
}

}  // namespace mapglfireworks
