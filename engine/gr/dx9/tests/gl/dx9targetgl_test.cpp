// Render-target textures through the graphics core on the OpenGL device, in
// a window of a private Xvfb: a texture drawn into and a copy of the back
// buffer are sampled onto the back buffer, which is captured. Every quad
// maps texels one to one onto pixels (its edges half a pixel before the
// pixel centres), so each pixel is a texel, exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "platform/d3d9/d3d9gl.h"
#include "tests/support/testdisplay.h"
#include "engine/gr/dx9/tests/gltest.h"


namespace {

// Textures have sides of powers of two, so the back buffer has too.
constexpr uint32_t WIDTH = 64, HEIGHT = 32;
// Per channel, in steps of 1/255: bilinear filtering at texel centres.
constexpr int TOLERANCE = 1;

struct Rect {
    uint32_t x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1)
    uint32_t Width() const {
        return x1 - x0;
    }
    uint32_t Height() const {
        return y1 - y0;
    }
    bool Holds(uint32_t x, uint32_t y) const {
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    }
};

// A picture whose every texel differs from its neighbours in each channel:
// a flip, a shift by a pixel or a blend of neighbours shows.
uint32_t Pattern(uint32_t x, uint32_t y) {
    return 0xFF000000u | (3 + 4 * x) << 16 | (7 + 5 * y) << 8 | ((11 + 7 * x + 13 * y) & 0xFF);
}

// width x height pixels, 0xAARRGGBB.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;

    Image(uint32_t w, uint32_t h, uint32_t fill) : width(w), height(h), pixels((size_t)w * h, fill) {}
    uint32_t& At(uint32_t x, uint32_t y) {
        return pixels[(size_t)y * width + x];
    }
    // The pattern, from its origin, over `where`.
    void Paint(const Rect& where) {
        for (uint32_t y = where.y0; y < where.y1; ++y)
            for (uint32_t x = where.x0; x < where.x1; ++x)
                At(x, y) = Pattern(x - where.x0, y - where.y0);
    }
    // Another image over `where`.
    void Paint(const Rect& where, const Image& source) {
        for (uint32_t y = where.y0; y < where.y1; ++y)
            for (uint32_t x = where.x0; x < where.x1; ++x)
                At(x, y) = source.pixels[(size_t)(y - where.y0) * source.width + (x - where.x0)];
    }
};

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

void ExpectPicture(const std::vector<uint32_t>& captured, Image& expected, const char* what) {
    ASSERT_EQ(captured.size(), expected.pixels.size());
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < expected.height; ++y) {
        for (uint32_t x = 0; x < expected.width; ++x) {
            uint32_t got = captured[(size_t)y * expected.width + x];
            if (Distance(got, expected.At(x, y)) > TOLERANCE && ++wrong <= 8)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") 0x" << std::hex << (got & 0xFFFFFF)
                              << ", expected 0x" << (expected.At(x, y) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(wrong, 0u) << what;
}

class Dx9TargetGl : public GlCoreTest {
protected:
    Dx9TargetGl() : GlCoreTest(WIDTH, HEIGHT) {}

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Positions are clip coordinates. A projection without the
        // orthographic mark is taken for a perspective one (w is z), so the
        // square of side 2 is projected orthographically, at depth 1.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float square[4] = {-1, -1, 1, 1};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }

    HGrTexture PatternTexture(uint32_t width, uint32_t height) {
        Image image(width, height, 0);
        image.Paint({0, 0, width, height});
        const void* levels[1] = {image.pixels.data()};
        const Coord2u dims = {width, height};
        return Keep(GrTextureCreate(levels, 0, &dims, 1, GR_TEXTURE_NO_MIPS));
    }
    HGrTexture Target(uint32_t width, uint32_t height) {
        const Coord2u dims = {width, height};
        return Keep(GrTextureCreateRenderTarget(&dims, 0));
    }

    HGrTexture SolidTexture(uint32_t color) {
        const std::vector<uint32_t> texels(16, color);
        const void* levels[1] = {texels.data()};
        const Coord2u dims = {4, 4};
        return Keep(GrTextureCreate(levels, 0, &dims, 1, GR_TEXTURE_NO_MIPS));
    }

    // Draws `texture` alone over `where` of a target of width x height at
    // depth z: texels `from` of a texture of `size`, or all of it.
    void Quad(HGrTexture texture, const Rect& where, uint32_t width, uint32_t height, float z = 0.5f,
              const Rect* from = nullptr, Coord2u size = {}) {
        auto x = [&](uint32_t px) { return ((float)px - 0.5f) * 2.0f / (float)width - 1.0f; };
        auto y = [&](uint32_t py) { return 1.0f - ((float)py - 0.5f) * 2.0f / (float)height; };
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        if (from) {
            u0 = (float)from->x0 / (float)size.x;
            v0 = (float)from->y0 / (float)size.y;
            u1 = (float)from->x1 / (float)size.x;
            v1 = (float)from->y1 / (float)size.y;
        }
        const float vertices[] = {
            x(where.x0), y(where.y0), z, u0, v0,  // top left
            x(where.x1), y(where.y0), z, u1, v0,  // top right
            x(where.x1), y(where.y1), z, u1, v1,  // bottom right
            x(where.x0), y(where.y1), z, u0, v1,  // bottom left
        };
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0));
        const uint32_t op = GR_TEXOP_LOAD, flags = 0;
        HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1));
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        GrDeviceRenderModels(device, 1, &model, 0);
    }

    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        return pixels;
    }
};

// The quads themselves: the pattern drawn on the back buffer is the pattern.
TEST_F(Dx9TargetGl, AQuadMapsItsTexelsOntoPixels) {
    const uint32_t grey = 0xFF808080;
    const Rect where = {5, 3, 37, 19};
    HGrTexture pattern = PatternTexture(where.Width(), where.Height());
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
    Quad(pattern, where, WIDTH, HEIGHT);
    Image expected(WIDTH, HEIGHT, grey);
    expected.Paint(where);
    ExpectPicture(Capture(), expected, "the pattern");
}

// Cleared and drawn into, then sampled onto the back buffer: targets of the
// back buffer's size and of others, where the drawing fills all of the
// target or part of it.
TEST_F(Dx9TargetGl, ATextureDrawnIntoIsSampled) {
    const uint32_t targetClear = 0xFFC01020, backClear = 0xFF2040E0;
    const struct {
        const char* name;
        uint32_t width, height;
        Rect drawn;   // in the target
        Rect shown;   // where the target is drawn on the back buffer
    } cases[] = {
        {"the back buffer's size", WIDTH, HEIGHT, {5, 4, 37, 20}, {0, 0, WIDTH, HEIGHT}},
        {"smaller, wider than high", 32, 16, {20, 4, 28, 12}, {9, 11, 41, 27}},
        {"higher than wide, drawn over all of it", 16, 32, {0, 0, 16, 32}, {40, 0, 56, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HGrTexture pattern = PatternTexture(c.drawn.Width(), c.drawn.Height());
        HGrTexture target = Target(c.width, c.height);
        GrDeviceSetRenderTargetTexture(device, target, 0);
        GrDeviceClear(device, GR_CLEAR_TARGET, &targetClear);
        Quad(pattern, c.drawn, c.width, c.height);
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
        Quad(target, c.shown, WIDTH, HEIGHT);
        Image inTarget(c.width, c.height, targetClear);
        inTarget.Paint(c.drawn);
        Image expected(WIDTH, HEIGHT, backClear);
        expected.Paint(c.shown, inTarget);
        ExpectPicture(Capture(), expected, c.name);
    }
}

// The device is lost at a present and the next frame starts by drawing into
// a target: the target holds that drawing, not what it was made with. Then a
// reset on command keeps the viewport the frame set.
TEST_F(Dx9TargetGl, AfterALossAndAResetTargetsAndTheViewportHoldWhatWasDrawn) {
    DxContext* context = nullptr;
    for (uint32_t i = 0; i < IDxContextTableCount() && !context; ++i)
        context = IDxContextGet(i);
    ASSERT_TRUE(context && context->device);
    const uint32_t targetClear = 0xFFC01020, backClear = 0xFF2040E0, solidColor = 0xFF30D080;
    const Rect drawn = {5, 4, 37, 20};
    HGrTexture pattern = PatternTexture(drawn.Width(), drawn.Height());
    HGrTexture target = Target(WIDTH, HEIGHT);
    HGrTexture solid = SolidTexture(solidColor);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
    GrDeviceEndFrame(device);
    D3d9GlSimulateLoss(context->device);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
    GrDeviceEndFrame(device);
    ASSERT_TRUE(context->devLost) << "the present found the device lost";

    GrDeviceSetRenderTargetTexture(device, target, 0);
    GrDeviceClear(device, GR_CLEAR_TARGET, &targetClear);
    Quad(pattern, drawn, WIDTH, HEIGHT);
    GrDeviceSetRenderTargetTexture(device, nullptr, 1);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
    Quad(target, {0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT);
    EXPECT_FALSE(context->devLost);
    Image expected(WIDTH, HEIGHT, targetClear);
    expected.Paint(drawn);
    ExpectPicture(Capture(), expected, "the target drawn first after the loss");
    GrDeviceEndFrame(device);

    // The left half of the window: a quad over all of it lands there, and
    // nothing of it on the right (which the reset left as it left it).
    const float left[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    GrDeviceSetViewport(device, left);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
    GrDeviceEndFrame(device);
    GrDeviceReset(device);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
    Quad(solid, {0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT);
    std::vector<uint32_t> captured = Capture();
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            if (x + 1 >= WIDTH / 2 && x <= WIDTH / 2)
                continue;  // the viewport's edge
            uint32_t got = captured[(size_t)y * WIDTH + x];
            bool solidHere = Distance(got, solidColor) <= TOLERANCE;
            if (solidHere != (x < WIDTH / 2) && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") 0x" << std::hex << got;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The back buffer, cleared and drawn on, copied into a texture of its size
// and sampled onto a back buffer cleared anew: the same picture. A texture
// of another size is refused and left as it was.
TEST_F(Dx9TargetGl, ACopyOfTheBackBufferIsSampled) {
    const uint32_t first = 0xFF30A050, second = 0xFF000000, drawnInSmall = 0xFFE0C040;
    const Rect drawn = {7, 4, 39, 20};
    HGrTexture pattern = PatternTexture(drawn.Width(), drawn.Height());
    HGrTexture copy = Target(WIDTH, HEIGHT);
    HGrTexture small = Target(WIDTH / 2, HEIGHT);
    GrDeviceSetRenderTargetTexture(device, small, 0);
    GrDeviceClear(device, GR_CLEAR_TARGET, &drawnInSmall);
    GrDeviceSetRenderTargetTexture(device, nullptr, 1);

    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &first);
    Quad(pattern, drawn, WIDTH, HEIGHT);
    GrDeviceEndSubFrame(device);
    EXPECT_EQ(GrDeviceCopyBackBuffer(device, copy), 1u);
    EXPECT_EQ(GrDeviceCopyBackBuffer(device, small), 0u);

    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &second);
    Quad(copy, {0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT);
    Image expected(WIDTH, HEIGHT, first);
    expected.Paint(drawn);
    ExpectPicture(Capture(), expected, "the copy");

    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &second);
    const Rect shown = {10, 0, 10 + WIDTH / 2, HEIGHT};
    Quad(small, shown, WIDTH, HEIGHT);
    Image unchanged(WIDTH, HEIGHT, second);
    unchanged.Paint(shown, Image(WIDTH / 2, HEIGHT, drawnInSmall));
    ExpectPicture(Capture(), unchanged, "the refused copy");
}

// A near quad and then a far one overlapping it, in a target: with a depth
// buffer the near one stays in front, without one the far one covers it.
// A target larger than the back buffer has a depth buffer of its own: the
// quads reach past the back buffer's size there.
TEST_F(Dx9TargetGl, ATargetWithADepthBufferKeepsWhatIsNearer) {
    const uint32_t targetClear = 0xFF405060, farColor = 0xFFF0D010, backClear = 0xFF000000;
    const struct {
        const char* name;
        uint32_t width, height, useDepth;
        uint32_t wx, wy;  // the part of the target drawn into and shown: wx, wy and 32 x 16 on
    } cases[] = {
        {"smaller than the back buffer", 32, 16, 1, 0, 0},
        {"larger than the back buffer", 128, 64, 1, 56, 28},
        {"without a depth buffer", 32, 16, 0, 0, 0},
    };
    const Rect shown = {16, 8, 48, 24};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect window = {c.wx, c.wy, c.wx + 32, c.wy + 16};
        const Rect nearer = {c.wx + 4, c.wy + 2, c.wx + 20, c.wy + 10};
        const Rect farther = {c.wx + 12, c.wy + 6, c.wx + 28, c.wy + 14};
        HGrTexture pattern = PatternTexture(nearer.Width(), nearer.Height());
        HGrTexture solid = SolidTexture(farColor);
        HGrTexture target = Target(c.width, c.height);
        GrDeviceSetRenderTargetTexture(device, target, c.useDepth);
        GrDeviceClear(device, c.useDepth ? GR_CLEAR_TARGET | GR_CLEAR_DEPTH : GR_CLEAR_TARGET, &targetClear);
        Quad(pattern, nearer, c.width, c.height, 0.25f);
        Quad(solid, farther, c.width, c.height, 0.75f);
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &backClear);
        const Coord2u size = {c.width, c.height};
        Quad(target, shown, WIDTH, HEIGHT, 0.5f, &window, size);

        Image inTarget(32, 16, targetClear);
        const Rect near0 = {4, 2, 20, 10}, far0 = {12, 6, 28, 14};
        if (c.useDepth) {
            inTarget.Paint(far0, Image(16, 8, farColor));
            inTarget.Paint(near0);
        } else {
            inTarget.Paint(near0);
            inTarget.Paint(far0, Image(16, 8, farColor));
        }
        Image expected(WIDTH, HEIGHT, backClear);
        expected.Paint(shown, inTarget);
        ExpectPicture(Capture(), expected, c.name);
    }
}

}  // namespace
