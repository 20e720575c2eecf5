// Program materials drawn through the graphics core on the OpenGL device:
// each pass sets its own pixel program (and vertex program when given),
// whose named constants take the constant file from c0 in their order. A
// square of texels over vertex colours comes out as the pixel shader
// interpreter computes it, within 2/255; a program the device cannot run
// (a later version, a volume sampler) leaves the material undrawable and
// the frame as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/matgltest.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/tests/psinterp.h"

namespace programgl {

constexpr uint32_t WIDTH = 64, HEIGHT = 32;

class Dx9ProgramGl : public GlCoreTest {
protected:
    Dx9ProgramGl() : GlCoreTest(WIDTH, HEIGHT) {}
};

// ps_2_0 over no texture: v0 * c1 + c0, so the order of the names shows.
const char* const TINT_PS =
    "(lambda p: (p.dcl(0x80000000, dst(INPUT, 0)), p.op('mad', dst(TEMP, 0), src(INPUT, 0), src(CONST, 1), "
    "src(CONST, 0)), p.op('mov', dst(COLOROUT, 0), src(TEMP, 0)), p.words())[-1])(Program('ps', 2, 0))";
// vs_1_1: the position through grWorldViewProj (c0-c3), colour and
// coordinates as given, the colour's green and blue exchanged so that the
// program shows it ran.
const char* const PASS_VS =
    "(lambda p: (p.dcl(0x80000000, dst(INPUT, 0)), p.dcl(0x8000000A, dst(INPUT, 1)), "
    "p.dcl(0x80000005, dst(INPUT, 2)), "
    "[p.op('dp4', dst(RASTOUT, 0, 'xyzw'[i]), src(INPUT, 0), src(CONST, i)) for i in range(4)], "
    "p.op('mov', dst(ATTROUT, 0), src(INPUT, 1, 'xzyw')), p.op('mov', dst(TEXCRDOUT, 0), src(INPUT, 2)), "
    "p.words())[-1])(Program('vs', 1, 1))";
// ps_2_0 reading a volume sampler, which the device does not offer.
const char* const VOLUME_PS =
    "(lambda p: (p.dcl(0x80000000, dst(TEXTURE, 0)), p.dcl(0xA0000000, dst(SAMPLER, 0)), "
    "p.op('texld', dst(TEMP, 0), src(TEXTURE, 0), src(SAMPLER, 0)), p.op('mov', dst(COLOROUT, 0), src(TEMP, 0)), "
    "p.words())[-1])(Program('ps', 2, 0))";
// ps_3_0 is past the device's 2.0.
const char* const PS30 = "[version('ps', 3, 0), 0x0000FFFF]";

TEST_F(Dx9ProgramGl, ProgramPassesDrawAsTheInterpreterComputes) {
    std::mt19937 rng(91);
    std::vector<uint32_t> texels(WIDTH * HEIGHT);
    for (uint32_t& t : texels)
        t = rng() | 0xFF000000u;
    const uint32_t diffuse = 0xFFC08040;
    const float scale[4] = {0.75f, 1.5f, 0.5f, 1.0f}, tint[4] = {0.125f, 0.0f, 0.25f, 0.0f};
    GrDeviceSetConstant(device, GrMatConstGetIndex("matColorScale"), scale);
    GrDeviceSetConstant(device, GrMatConstGetIndex("matTint"), tint);
    const void* bits[1] = {texels.data()};
    const Coord2u dims = {WIDTH, HEIGHT};
    HGrTexture texture = Keep(GrTextureCreate(bits, 0, &dims, 1, GR_TEXTURE_NO_MIPS));
    HGrGeoset geoset = Keep(SquareGeoset(WIDTH, HEIGHT, diffuse));

    const struct {
        const char* name;
        const char* pixel;
        std::vector<const char*> names;
        uint32_t textures;
        const char* vertex;  // or none
        bool swapsGreenBlue;
        bool drawn;
    } cases[] = {
        {"ps_2_0 with a named constant", "amatwriter.ps20_modulate()", {"matColorScale"}, 1, nullptr, false, true},
        {"ps_1_4", "amatwriter.ps14_modulate()", {}, 1, nullptr, false, true},
        {"ps_2_0 sampling nothing", TINT_PS, {"matTint", "matColorScale"}, 0, nullptr, false, true},
        {"with a vertex program", "amatwriter.ps20_modulate()", {"matColorScale"}, 1, PASS_VS, true, true},
        {"ps_3_0", PS30, {}, 1, nullptr, false, false},
        {"a volume sampler", VOLUME_PS, {}, 1, nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> tokens = WorldWords(c.pixel);
        ASSERT_GE(tokens.size(), 2u);
        HGrMaterialProgram pixel =
            GrMaterialProgramCreate(0, (uint32_t)tokens.size() * 4, tokens.data(), (uint32_t)c.names.size(),
                                    c.names.empty() ? nullptr : c.names.data());
        HGrMaterialProgram vertex = nullptr;
        if (c.vertex) {
            std::vector<uint32_t> vs = WorldWords(c.vertex);
            const char* const vsNames[1] = {"grWorldViewProj"};
            vertex = GrMaterialProgramCreate(1, (uint32_t)vs.size() * 4, vs.data(), 1, vsNames);
        }
        const uint32_t frameBlend[1] = {0};
        HGrMaterial material = GrMaterialCreateProgram(1, &pixel, c.vertex ? &vertex : nullptr, &c.textures,
                                                       &texture, nullptr, nullptr, nullptr, frameBlend, 0, 0);
        ASSERT_TRUE(material);
        EXPECT_EQ(GrDeviceValidateMaterial(device, material), c.drawn ? 1u : 0u);
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        std::vector<uint32_t> drawn(WIDTH * HEIGHT);
        const uint32_t grey = 0xFF808080;
        for (int frame = 0; frame < 2; ++frame) {
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
            GrDeviceRenderModels(device, 1, &model, 0);
            GrDeviceCapture(device, 0, &dims, drawn.data());
            GrDeviceEndFrame(device);
        }
        D3d9PsProgram program;
        std::string why;
        bool decoded = D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why);
        ASSERT_TRUE(decoded || !c.drawn) << why;
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            PsVec want = Colour(grey);
            if (c.drawn) {
                PsInputs in;
                in.color[0] = Colour(diffuse);
                if (c.swapsGreenBlue)
                    std::swap(in.color[0][1], in.color[0][2]);
                in.c[0] = c.names.size() == 2 ? PsVec{tint[0], tint[1], tint[2], tint[3]}
                                              : PsVec{scale[0], scale[1], scale[2], scale[3]};
                in.c[1] = {scale[0], scale[1], scale[2], scale[3]};
                in.texCoord[0] = {((float)(i % WIDTH) + 0.5f) / WIDTH, ((float)(i / WIDTH) + 0.5f) / HEIGHT, 0, 1};
                in.sample = [&](uint32_t, const PsVec& t) {
                    uint32_t tx = (uint32_t)(t[0] * WIDTH) % WIDTH, ty = (uint32_t)(t[1] * HEIGHT) % HEIGHT;
                    return Colour(texels[ty * WIDTH + tx]);
                };
                want = PsRun(program, in).color;
            }
            const int shifts[3] = {16, 8, 0};
            for (int ch = 0; ch < 3; ++ch) {
                float have = (float)(drawn[i] >> shifts[ch] & 0xFF);
                float expect = std::fmin(std::fmax(want[ch], 0.0f), 1.0f) * 255.0f;
                if (std::fabs(have - expect) > 2.0f && ++wrong <= 8)
                    ADD_FAILURE() << "pixel " << i << " channel " << ch << ": 0x" << std::hex << drawn[i] << std::dec
                                  << ", expected " << expect;
            }
        }
        EXPECT_EQ(wrong, 0u);
        HandleClose(model);
        HandleClose(material);
        if (vertex)
            HandleClose(vertex);
        HandleClose(pixel);
    }
}

// A vertex program naming the rows of the built-ins one by one, as the
// terrain's shiny programs do: position by the four rows of the
// world-view-projection, then a colour of half the world's first row's x,
// twice the camera's z and twice the world's z offset (its third row's w),
// with grZhot giving the half, two and one.
const char* const ROWS_VS =
    "(lambda p: (p.dcl(0x80000000, dst(INPUT, 0)), "
    "[p.op('dp4', dst(RASTOUT, 0, 'xyzw'[i]), src(INPUT, 0), src(CONST, i)) for i in range(4)], "
    "p.op('mul', dst(TEMP, 1), src(CONST, 4), src(CONST, 7, 'yyyy')), "
    "p.op('mad', dst(TEMP, 1, 'y'), src(CONST, 8, 'zzzz'), src(CONST, 7, 'wwww'), src(TEMP, 1)), "
    "p.op('mad', dst(TEMP, 1, 'z'), src(CONST, 6, 'wwww'), src(CONST, 7, 'wwww'), src(TEMP, 1)), "
    "p.op('mov', dst(TEMP, 1, 'w'), src(CONST, 7, 'zzzz')), "
    "p.op('mov', dst(ATTROUT, 0), src(TEMP, 1)), p.words())[-1])(Program('vs', 1, 1))";
const char* const COLOUR_PS =
    "(lambda p: (p.dcl(0x80000000, dst(INPUT, 0)), p.op('mov', dst(COLOROUT, 0), src(INPUT, 0)), "
    "p.words())[-1])(Program('ps', 2, 0))";

TEST_F(Dx9ProgramGl, RowsOfTheBuiltInsReachAProgramByTheirNames) {
    const Coord2u dims = {WIDTH, HEIGHT};
    HGrGeoset geoset = Keep(SquareGeoset(WIDTH, HEIGHT, 0xFF000000));
    std::vector<uint32_t> ps = WorldWords(COLOUR_PS), vs = WorldWords(ROWS_VS);
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, (uint32_t)ps.size() * 4, ps.data(), 0, nullptr);
    const char* const names[9] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                  "grWorldViewProjT3", "grWorldT0",         "grWorldT1",
                                  "grWorldT2",         "grZhot",            "grCamera"};
    HGrMaterialProgram vertex = GrMaterialProgramCreate(1, (uint32_t)vs.size() * 4, vs.data(), 9, names);
    const uint32_t textures = 0, frameBlend[1] = {0};
    HGrMaterial material = GrMaterialCreateProgram(1, &pixel, &vertex, &textures, nullptr, nullptr, nullptr, nullptr,
                                                   frameBlend, 0, 0);
    ASSERT_TRUE(material);
    ASSERT_EQ(GrDeviceValidateMaterial(device, material), 1u);
    // The view moves the eye to z 0.1875; the world lifts the square by
    // 0.125 in z, which the orthographic projection does not show.
    const Coord3f back = {0, 0, -0.1875f}, lift = {0, 0, 0.125f};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &back);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
    HGrGeometry geometry = (HGrGeometry)geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetFrustum(model);
    GrModelSetTransform(model, 0);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    std::vector<uint32_t> drawn(WIDTH * HEIGHT);
    const uint32_t grey = 0xFF808080;
    for (int frame = 0; frame < 2; ++frame) {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
        GrDeviceRenderModels(device, 1, &model, 0);
        GrDeviceCapture(device, 0, &dims, drawn.data());
        GrDeviceEndFrame(device);
    }
    const float want[3] = {0.5f * 255, 0.375f * 255, 0.25f * 255};
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
        const int shifts[3] = {16, 8, 0};
        for (int ch = 0; ch < 3; ++ch) {
            if (std::fabs((float)(drawn[i] >> shifts[ch] & 0xFF) - want[ch]) > 2.0f && ++wrong <= 8)
                ADD_FAILURE() << "pixel " << i << " channel " << ch << ": 0x" << std::hex << drawn[i];
        }
    }
    EXPECT_EQ(wrong, 0u);
    HandleClose(model);
    HandleClose(material);
    HandleClose(vertex);
    HandleClose(pixel);
}

}  // namespace programgl
