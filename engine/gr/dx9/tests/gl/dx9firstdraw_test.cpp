// The first lit, textured model drawn through the graphics core on the
// OpenGL device, in a window of a private Xvfb: a textured square lit by a
// directional and an omni light, seen through a perspective camera, is
// captured and compared with a small software rasteriser of this test,
// which computes the camera, the per-vertex lighting, the perspective-
// correct interpolation, the bilinear texture and the modulation from their
// formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "platform/d3d9/d3d9shader.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testlog.h"
#include "engine/gr/dx9/tests/gltest.h"


namespace {

constexpr uint32_t WIDTH = 64, HEIGHT = 48;
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 100.0f;
// Per channel, in steps of 1/255: the device's filtering and interpolation
// against the rasteriser's single precision.
constexpr int TOLERANCE = 3;

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Normalize(V3 a) {
    return a * (1.0f / std::sqrt(Dot(a, a)));
}

// The scene as the test gives it to the core.
struct Light {
    bool omni;
    uint8_t rgb[3];
    float intensity;
    V3 vector;  // direction, or position
    float range;
    uint8_t ambient[3];
    float ambientIntensity;
};

struct Vertex {
    V3 position, normal;
    float u, v;
};

const Vertex s_square[4] = {
    {{-2, -1.5f, 0}, {0, 0, -1}, 0.0f, 1.0f},
    {{-2, 1.5f, 0}, {0, 0, -1}, 0.0f, 0.0f},
    {{2, 1.5f, 0}, {0, 0, -1}, 1.0f, 0.0f},
    {{2, -1.5f, 0}, {0, 0, -1}, 1.0f, 1.0f},
};
const uint16_t s_indices[6] = {0, 1, 2, 0, 2, 3};
const V3 s_eye = {0.5f, 0.8f, -5.0f}, s_target = {0, 0, 0}, s_up = {0, 1, 0};

// Texel (x, y) of the 4 x 4 texture, 0xAARRGGBB.
uint32_t Texel(uint32_t x, uint32_t y) {
    return 0xFF000000u | (40 + 60 * x) << 16 | (40 + 60 * y) << 8 | (x ^ y ? 220u : 120u);
}

// ---------------------------------------------------------------------------
// The rasteriser

struct Clip {
    float x, y, z, w;
};

// View space is left-handed: rows s, u, f of the look-at, then the
// perspective of half-extents (h, g) at depth: clip x = x_v / h * depth,
// y = y_v / g * depth, w = z_v (the device form divided by 1 / depth).
Clip Project(V3 p) {
    V3 f = Normalize(s_target - s_eye);
    V3 s = Normalize(Cross(s_up, f));
    V3 u = Normalize(Cross(f, s));
    V3 d = p - s_eye;
    V3 view = {Dot(s, d), Dot(u, d), Dot(f, d)};
    float aspect = (float)WIDTH / (float)HEIGHT;
    float h = std::tan(FOV / 2) * DEPTH, g = h / aspect;  // horizontal field of view
    float e = 1.0f / DEPTH;
    return {view.x / h / e, view.y / g / e, 0.0f, view.z};
}

// The lit colour of a vertex: ambient, plus each directional light by the
// cosine to its reversed direction, plus each omni light by the cosine to
// it over the distance times range / 32 inside its range; saturated. An
// unlimited range is the largest the device holds, 1e19: whatever faces the
// light is saturated by it, whatever does not is left as it was.
V3 Lit(const std::vector<Light>& lights, const Vertex& vertex) {
    V3 c = {0, 0, 0};
    for (const Light& light : lights) {
        auto color = [](const uint8_t rgb[3], float intensity) {
            return V3{rgb[0] * intensity / 255.0f, rgb[1] * intensity / 255.0f, rgb[2] * intensity / 255.0f};
        };
        c = c + color(light.ambient, light.ambientIntensity);
        float t;
        if (!light.omni) {
            t = std::max(Dot(vertex.normal, Normalize(light.vector) * -1.0f), 0.0f);
        } else {
            V3 l = light.vector - vertex.position;
            float distance = std::sqrt(Dot(l, l));
            float range = std::min(light.range, 1e19f);
            t = std::max(Dot(vertex.normal, l * (1.0f / distance)), 0.0f) / distance * (range / 32.0f);
            if (!(distance < range))
                t = 0;
        }
        c = c + color(light.rgb, light.intensity) * t;
    }
    return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

// Bilinear, wrapping, texel centres at half steps.
V3 Sample(float u, float v) {
    float x = u * 4 - 0.5f, y = v * 4 - 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    float ax = x - fx, ay = y - fy;
    V3 sum = {0, 0, 0};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            uint32_t tx = (uint32_t)(((int)fx + i) & 3), ty = (uint32_t)(((int)fy + j) & 3);
            uint32_t t = Texel(tx, ty);
            V3 c = {(float)(t >> 16 & 0xFF) / 255.0f, (float)(t >> 8 & 0xFF) / 255.0f, (float)(t & 0xFF) / 255.0f};
            float weight = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
            sum = sum + c * weight;
        }
    }
    return sum;
}

struct Pixel {
    uint32_t argb = CLEAR;
    bool edge = false;  // within a pixel of a triangle's edge: not compared
};

// Pixel centres lie on whole screen coordinates; a triangle covers the
// centres inside it.
std::vector<Pixel> Rasterise(const std::vector<Light>& lights) {
    std::vector<Pixel> image(WIDTH * HEIGHT);
    struct Screen {
        float x, y, invW, u, v;
        V3 color;
    } s[4];
    for (int i = 0; i < 4; ++i) {
        Clip c = Project(s_square[i].position);
        float invW = 1.0f / c.w;
        s[i] = {(c.x * invW + 1.0f) * WIDTH / 2.0f, (1.0f - c.y * invW) * HEIGHT / 2.0f, invW, s_square[i].u,
                s_square[i].v, Lit(lights, s_square[i])};
    }
    for (int t = 0; t < 2; ++t) {
        const Screen& a = s[s_indices[3 * t]];
        const Screen& b = s[s_indices[3 * t + 1]];
        const Screen& c = s[s_indices[3 * t + 2]];
        float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        for (uint32_t y = 0; y < HEIGHT; ++y) {
            for (uint32_t x = 0; x < WIDTH; ++x) {
                float px = (float)x, py = (float)y;
                float w0 = ((c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x)) / area;
                float w1 = ((a.x - c.x) * (py - c.y) - (a.y - c.y) * (px - c.x)) / area;
                float w2 = 1.0f - w0 - w1;
                // Barycentric distance of one pixel to an edge, roughly.
                auto pixelsFrom = [&](float weight, const Screen& q, const Screen& r) {
                    return weight * std::fabs(area) / std::hypot(q.x - r.x, q.y - r.y);
                };
                float d0 = pixelsFrom(w0, b, c), d1 = pixelsFrom(w1, c, a), d2 = pixelsFrom(w2, a, b);
                Pixel& pixel = image[y * WIDTH + x];
                if (std::fabs(d0) < 1.0f || std::fabs(d1) < 1.0f || std::fabs(d2) < 1.0f)
                    pixel.edge = pixel.edge || (d0 > -1.0f && d1 > -1.0f && d2 > -1.0f);
                if (d0 < 0 || d1 < 0 || d2 < 0)
                    continue;
                // Perspective-correct: attributes over w, weighted, over the
                // weighted 1 / w.
                float q = w0 * a.invW + w1 * b.invW + w2 * c.invW;
                auto at = [&](float va, float vb, float vc) {
                    return (w0 * va * a.invW + w1 * vb * b.invW + w2 * vc * c.invW) / q;
                };
                V3 lit = {at(a.color.x, b.color.x, c.color.x), at(a.color.y, b.color.y, c.color.y),
                          at(a.color.z, b.color.z, c.color.z)};
                V3 tex = Sample(at(a.u, b.u, c.u), at(a.v, b.v, c.v));
                auto byte = [](float value) { return (uint32_t)std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
                pixel.argb = 0xFF000000u | byte(tex.x * lit.x) << 16 | byte(tex.y * lit.y) << 8 | byte(tex.z * lit.z);
            }
        }
    }
    return image;
}

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

// ---------------------------------------------------------------------------
// The device

class Dx9FirstDraw : public GlCoreTest {
protected:
    Dx9FirstDraw() : GlCoreTest(WIDTH, HEIGHT) {}

    HGrModel Square() {
        std::vector<float> vertices;
        for (const Vertex& v : s_square)
            vertices.insert(vertices.end(), {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                                             v.normal.z, v.u, v.v});
        HGrGeoset geoset =
            Keep(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices.data(), 6, s_indices, 0));
        uint32_t texels[16];
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                texels[4 * y + x] = Texel(x, y);
        const void* levels[1] = {texels};
        const Coord2u dims = {4, 4};
        HGrTexture texture = Keep(GrTextureCreate(levels, 0, &dims, 1, 0));
        // One layer that modulates its texture by the lit vertex colour.
        const uint32_t op = GR_TEXOP_LOAD;
        const uint32_t flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE;
        HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1));
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        return model;
    }
    HGrLight MakeLight(const Light& l) {
        HGrLight light = Keep(GrLightCreate(l.omni ? GR_LIGHT_OMNI : GR_LIGHT_DIRECTIONAL, l.rgb, l.intensity));
        const Coord3f v = {l.vector.x, l.vector.y, l.vector.z};
        if (l.omni) {
            GrLightSetPosition(light, &v, 0);
            if (std::isfinite(l.range))  // else left at its default, unlimited
                GrLightSetRange(light, 0.0f, l.range);
        } else {
            GrLightSetDirection(light, &v, 0);
        }
        GrLightSetAmbient(light, l.ambient, l.ambientIntensity);
        return light;
    }
    // Frames of the model seen through the camera; the capture of the last.
    std::vector<uint32_t> Draw(HGrModel model) {
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {s_eye.x, s_eye.y, s_eye.z}, target = {s_target.x, s_target.y, s_target.z},
                      up = {s_up.x, s_up.y, s_up.z};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        for (int frame = 0; frame < 2; ++frame) {
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
            GrDeviceRenderModels(device, 1, &model, 0);
            GrDeviceEndFrame(device);
        }
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        return pixels;
    }
    // Compares inside and outside the square, edges left out; answers the
    // number of pixels compared inside.
    static uint32_t Compare(const std::vector<uint32_t>& captured, const std::vector<Pixel>& expected) {
        uint32_t inside = 0, wrong = 0;
        int largest = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            if (expected[i].edge)
                continue;
            inside += expected[i].argb != CLEAR;
            largest = std::max(largest, Distance(captured[i], expected[i].argb));
            if (Distance(captured[i], expected[i].argb) > TOLERANCE) {
                if (++wrong <= 8)
                    ADD_FAILURE() << "pixel (" << i % WIDTH << ", " << i / WIDTH << "): 0x" << std::hex << captured[i]
                                  << ", the rasteriser 0x" << expected[i].argb;
            }
        }
        EXPECT_EQ(wrong, 0u);
        testing::Test::RecordProperty("largestDifference", largest);
        return inside;
    }
};

TEST_F(Dx9FirstDraw, ALitTexturedSquareMatchesTheRasteriser) {
    HGrModel model = Square();
    const std::vector<Light> lights = {
        {false, {255, 230, 200}, 0.7f, {0.4f, -0.3f, 1.0f}, 0, {30, 30, 40}, 1.0f},
        {true, {120, 160, 255}, 1.0f, {1.5f, 1.0f, -2.5f}, 24.0f, {0, 0, 0}, 0.0f},
    };
    for (const Light& l : lights)
        MakeLight(l);
    std::vector<uint32_t> captured = Draw(model);
    std::vector<Pixel> expected = Rasterise(lights);
    uint32_t inside = Compare(captured, expected);
    EXPECT_GT(inside, WIDTH * HEIGHT / 5) << "the square covers much of the picture";
    // The omni light is near the top right: the lighting is not flat.
    const Vertex& topRight = s_square[2];
    const Vertex& bottomLeft = s_square[0];
    EXPECT_GT(Lit(lights, topRight).z, Lit(lights, bottomLeft).z + 0.05f);
}

// A pure red light: red where the texture has red, and nothing else.
TEST_F(Dx9FirstDraw, APureRedLightLightsRed) {
    HGrModel model = Square();
    const std::vector<Light> lights = {{false, {255, 0, 0}, 1.0f, {0.0f, 0.0f, 1.0f}, 0, {0, 0, 0}, 0.0f}};
    MakeLight(lights[0]);
    std::vector<uint32_t> captured = Draw(model);
    std::vector<Pixel> expected = Rasterise(lights);
    EXPECT_GT(Compare(captured, expected), 0u);
    uint32_t red = 0;
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
        if (expected[i].edge || expected[i].argb == CLEAR)
            continue;
        EXPECT_EQ(captured[i] & 0xFFFF, 0u) << "no green or blue at " << i;
        red += (captured[i] >> 16 & 0xFF) > 30;
    }
    EXPECT_GT(red, WIDTH * HEIGHT / 5);
}

// An omni light left at its unlimited range, in front of the square and
// behind it: lit where it faces the square, its ambient alone where not.
TEST_F(Dx9FirstDraw, AnOmniLightOfUnlimitedRangeLights) {
    const float unlimited = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        V3 position;
    } cases[] = {
        {"in front", {1.5f, 1.0f, -2.5f}},
        {"behind", {0.0f, 0.0f, 3.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HGrModel model = Square();
        const std::vector<Light> lights = {{true, {255, 200, 0}, 1.0f, c.position, unlimited, {60, 60, 60}, 1.0f}};
        HGrLight light = MakeLight(lights[0]);
        // The camera is set anew on the stacks, not on the last one.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        std::vector<uint32_t> captured = Draw(model);
        std::vector<Pixel> expected = Rasterise(lights);
        EXPECT_GT(Compare(captured, expected), WIDTH * HEIGHT / 5);
        GrLightDisable(light);
    }
}

// A token stream the device refuses reaches the program's log.
TEST_F(Dx9FirstDraw, ShadersTheDeviceRefusesAreLogged) {
    DxContext* context = nullptr;
    for (uint32_t i = 0; i < IDxContextTableCount() && !context; ++i)
        context = IDxContextGet(i);
    ASSERT_TRUE(context && context->device);
    const uint32_t tokens[] = {D3D9_VS_VERSION_11, D3d9TokenInstruction(D3DSIO_MOV), D3d9TokenDest(D3DSPR_TEMP, 12),
                               D3d9TokenSource(D3DSPR_CONST, 0), D3D9_SHADER_END};
    LogCapture log;
    D3d9Shader* shader = nullptr;
    EXPECT_EQ(DxApi().createVertexShader(context->device, tokens, &shader), D3DERR_INVALIDCALL);
    EXPECT_FALSE(shader);
    EXPECT_EQ(LogCapture::Count("2:OpenGL device: vertex shader refused: register 12 of type 0 out of range"), 1);
}

}  // namespace
