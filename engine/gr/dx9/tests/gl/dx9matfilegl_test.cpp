// A material file of the local world (the skin) drawn through the graphics
// core on the OpenGL device, texel for pixel over vertex colours: at the
// high shader setting its ps_2_0 technique, at the medium one its ps_1_4
// technique, each pixel as the pixel shader interpreter computes it from
// the texel, the vertex colour and the material constant, within 2/255.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/matgltest.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/tests/psinterp.h"

namespace matfilegl {

// Texture, square, capture and render target all share this size, so one index i = y * WIDTH + x
// names both a texel and the pixel it lands on. The comparisons in both tests rest on that.
constexpr uint32_t WIDTH = 64, HEIGHT = 32;

TEST(Dx9MatFileGl, TheSkinsShaderTechniquesDrawAsTheInterpreterComputes) {
    if (!DisplayWithDefaultVisual())
        GTEST_SKIP() << "no display";
    std::vector<uint8_t> file = WorldBytes("amatwriter.skin()");
    ASSERT_FALSE(file.empty());
    const struct {
        uint32_t quality;
        const char* shader;
    } levels[] = {{3, "amatwriter.ps20_modulate()"}, {2, "amatwriter.ps14_modulate()"}};
    // The fixed seed gives the same texels on every run, so a failing pixel can be reproduced.
    std::mt19937 rng(77);
    std::vector<uint32_t> texels(WIDTH * HEIGHT);
    // Only red, green and blue are random; alpha is forced to 0xFF, so every texel is opaque.
    for (uint32_t& t : texels)
        t = rng() | 0xFF000000u;
    // Red, green and blue differ (192, 128, 64), so swapped channels would not pass unnoticed.
    const uint32_t diffuse = 0xFFC08040;
    const float scale[4] = {0.75f, 1.5f, 0.5f, 1.0f};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.shader);
        // Each level gets a device of its own. It is declared first in the loop body, so it is
        // destroyed after the handles closed at the end of the pass.
        auto core = std::make_unique<GlCoreDevice>(WIDTH, HEIGHT, 30, 30, level.quality);
        HGrDevice device = core->device;
        ASSERT_TRUE(device);
        // The ps_2_0 technique names its colour scale; the device holds its value.
        GrDeviceSetConstant(device, GrMatConstGetIndex("matColorScale"), scale);
        const void* bits[1] = {texels.data()};
        const Coord2u dims = {WIDTH, HEIGHT};
        HGrTexture texture = GrTextureCreate(bits, 0, &dims, 1, GR_TEXTURE_NO_MIPS);
        HGrMaterial material =
            GrMaterialCreateFromMemory((uint32_t)file.size(), file.data(), 1, &texture, 0, nullptr, 0);
        ASSERT_TRUE(material);
        HGrGeoset geoset = SquareGeoset(WIDTH, HEIGHT, diffuse);
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        std::vector<uint32_t> drawn(WIDTH * HEIGHT);
        // The first frames may find the material file not yet ready.
        for (int frame = 0; frame < 3; ++frame) {
            // Grey is the background the square has to cover: pixels left undrawn read 0x80 in
            // each channel and mostly miss the random expectation.
            const uint32_t grey = 0xFF808080;
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
            GrDeviceRenderModels(device, 1, &model, 0);
            // The capture comes before the frame is ended, while the back buffer still holds this
            // frame. Each pass overwrites drawn, so only the third frame is compared.
            GrDeviceCapture(device, 0, &dims, drawn.data());
            GrDeviceEndFrame(device);
        }
        std::vector<uint32_t> tokens;
        {
            std::vector<uint8_t> words = WorldBytes(level.shader);
            // Shader bytes become 32-bit tokens by copying, which avoids reading a byte buffer
            // through a misaligned pointer.
            tokens.resize(words.size() / 4);
            memcpy(tokens.data(), words.data(), tokens.size() * 4);
        }
        D3d9PsProgram program;
        std::string why;
        ASSERT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            PsInputs in;
            in.color[0] = Colour(diffuse);
            // The interpreter gets the same scale in c0 as was set on the device under the
            // constant's name.
            in.c[0] = {scale[0], scale[1], scale[2], scale[3]};
            // Coordinates point at texel centres. Pixel 65 is column 1, row 1, giving u = 1.5 / 64
            // and v = 1.5 / 32.
            in.texCoord[0] = {((float)(i % WIDTH) + 0.5f) / WIDTH, ((float)(i / WIDTH) + 0.5f) / HEIGHT, 0, 1};
            // Nearest-texel lookup that wraps at the edge: u = 1.5 / 64 scales back to 1.5 and
            // truncates to column 1. The half-texel offset keeps small float errors from slipping
            // into the neighbouring texel.
            in.sample = [&](uint32_t, const PsVec& c) {
                uint32_t tx = (uint32_t)(c[0] * WIDTH) % WIDTH, ty = (uint32_t)(c[1] * HEIGHT) % HEIGHT;
                return Colour(texels[ty * WIDTH + tx]);
            };
            PsVec want = PsRun(program, in).color;
            // Red, green and blue in the order of the interpreter's result; alpha is not compared.
            const int shifts[3] = {16, 8, 0};
            for (int c = 0; c < 3; ++c) {
                float have = (float)(drawn[i] >> shifts[c] & 0xFF);
                // The counter rises only for a channel more than 2 off, and just the first eight
                // are printed. Later ones still count towards the check after the loop.
                if (std::fabs(have - want[c] * 255.0f) > 2.0f && ++wrong <= 8)
                    ADD_FAILURE() << "pixel " << i << " channel " << c << ": 0x" << std::hex << drawn[i] << std::dec
                                  << ", interpreter " << want[c] * 255.0f;
            }
        }
        EXPECT_EQ(wrong, 0u);
        // The model goes first, since it was built from the geoset and material. The geometry is
        // the geoset's handle under another type, so it gets no close of its own.
        HandleClose(model);
        HandleClose(geoset);
        HandleClose(material);
        HandleClose(texture);
    }
}

// Below the techniques' pixel shader versions, or with shaders set off,
// the skin draws by its stages: the texture modulated by the vertex colour
// (neither the ps_2_0 colour scale nor the ps_1_4 doubling).
TEST(Dx9MatFileGl, TheSkinDrawsByItsStagesBelowItsTechniques) {
    if (!DisplayWithDefaultVisual())
        GTEST_SKIP() << "no display";
    std::vector<uint8_t> file = WorldBytes("amatwriter.skin()");
    ASSERT_FALSE(file.empty());
    // Two ways to the stages: the high setting with the adapter's version lowered to 1.1, and
    // setting 0 with the version left alone.
    const struct {
        const char* name;
        uint32_t quality;
        uint32_t pixelShaderVersion;  // the adapter's as the back end sees it; 0 the device's own
    } cases[] = {{"ps 1.1 at the high setting", 3, 0xFFFF0101}, {"stages-only setting", 0, 0}};
    std::mt19937 rng(78);
    std::vector<uint32_t> texels(WIDTH * HEIGHT);
    for (uint32_t& t : texels)
        t = rng() | 0xFF000000u;
    const uint32_t diffuse = 0xFFC08040;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = std::make_unique<GlCoreDevice>(WIDTH, HEIGHT, 30, 30, c.quality);
        HGrDevice device = core->device;
        ASSERT_TRUE(device);
        if (c.pixelShaderVersion) {
            DxContext* context = nullptr;
            for (uint32_t i = 0; i < IDxContextTableCount() && !context; ++i)
                context = IDxContextGet(i);
            ASSERT_TRUE(context);
            // The override is in place before the material is created and drawn.
            context->adapter.pixelShaderVersion = c.pixelShaderVersion;
        }
        // The expected picture leaves this scale out. It is set so that a ps_2_0 draw would show
        // up as wrong colours.
        const float scale[4] = {0.75f, 1.5f, 0.5f, 1.0f};
        GrDeviceSetConstant(device, GrMatConstGetIndex("matColorScale"), scale);
        const void* bits[1] = {texels.data()};
        const Coord2u dims = {WIDTH, HEIGHT};
        HGrTexture texture = GrTextureCreate(bits, 0, &dims, 1, GR_TEXTURE_NO_MIPS);
        HGrMaterial material =
            GrMaterialCreateFromMemory((uint32_t)file.size(), file.data(), 1, &texture, 0, nullptr, 0);
        ASSERT_TRUE(material);
        HGrGeoset geoset = SquareGeoset(WIDTH, HEIGHT, diffuse);
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        std::vector<uint32_t> drawn(WIDTH * HEIGHT);
        for (int frame = 0; frame < 3; ++frame) {
            const uint32_t grey = 0xFF808080;
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
            GrDeviceRenderModels(device, 1, &model, 0);
            GrDeviceCapture(device, 0, &dims, drawn.data());
            GrDeviceEndFrame(device);
        }
        uint32_t wrong = 0;
        const int shifts[3] = {16, 8, 0};
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            for (int k = 0; k < 3; ++k) {
                // Texel red 128 under vertex red 192 gives 128 * 192 / 255 = 96.4, so 95 to 98
                // pass. The 0.75 scale would give about 72 and doubling about 193, both well
                // outside.
                float want = (float)(texels[i] >> shifts[k] & 0xFF) * (float)(diffuse >> shifts[k] & 0xFF) / 255.0f;
                float have = (float)(drawn[i] >> shifts[k] & 0xFF);
                if (std::fabs(have - want) > 2.0f && ++wrong <= 8)
                    ADD_FAILURE() << "pixel " << i << " channel " << k << ": 0x" << std::hex << drawn[i] << std::dec
                                  << ", stages " << want;
            }
        }
        EXPECT_EQ(wrong, 0u);
        HandleClose(model);
        HandleClose(geoset);
        HandleClose(material);
        HandleClose(texture);
    }
}

}  // namespace matfilegl
