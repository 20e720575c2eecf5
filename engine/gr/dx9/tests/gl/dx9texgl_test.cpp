// Textures and stage shaders of the back end on the OpenGL device, in a
// window of a private Xvfb drawn by Mesa's software rasteriser, with a fake
// core: a texture of every format filled through the core's copies and
// drawn as a screen quad reads back as an independent decode (numpy for
// packed formats, libsquish for blocks); render-target textures drawn into,
// copied from the back buffer and sampled; and every op, argument,
// complement and blend mode against a model of the ops written from their
// formulas.
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gr/dx9/tests/dx9test.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"
#include "engine/gr/dx9/tests/gltest.h"


namespace {

// Both sizes are multiples of four, so the block formats fill whole blocks, and they differ, so a
// swap of width and height shows up in the pixels. Halved twice, they still give whole levels of
// 16 by 8 and 8 by 4 for the level of detail test.
constexpr uint32_t WIDTH = 32, HEIGHT = 16;
constexpr uint32_t TARGET = 100;  // the render-target texture the tests read back

// The members must stay in this order without gaps: the draws pass sizeof(Vertex), 28 bytes, as
// the stride, and the vertex format they set reads four position floats, then the packed colour,
// then one pair of texture coordinates.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

uint32_t s_seed = 12345;
// A linear congruential generator gives the same bytes in each run of the program. The result
// comes from bits 16 to 23 because the low bits of such a generator repeat after short periods.
// The first step takes 12345 to 0xD3DC167E, which gives the byte 0xDC.
uint8_t NextByte() {
    s_seed = s_seed * 1103515245u + 12345u;
    return (uint8_t)(s_seed >> 16);
}

// Holds the fake core and the context that the back end creates on top of it. A test registers its
// textures and shaders in the core by id, sends records or calls the back end's functions
// directly, and then compares the pixels that ReadTarget gives back.
class Dx9TexGl : public testing::Test {
protected:
    FakeCore core;
    DxContext* context = nullptr;

    void SetUp() override {
        // The skip returns from SetUp at once and leaves the context null, which TearDown allows
        // for.
        if (!DisplayWithDefaultVisual())
            GTEST_SKIP() << "no display";
        // The OpenGL device and the SDL window are selected before the create record runs, so that
        // the back end is built on them.
        ASSERT_TRUE(D3d9SetImplementation("gl"));
        ASSERT_TRUE(PlatDevWindowSetImplementation("sdl"));
        OsInputReset();
        core.mode = DX_MODE_WINDOWED;
        core.metrics[DX_MODE_WINDOWED] = {{6, 20}, {7, 20}, {10, WIDTH}, {11, HEIGHT}, {15, 0}};
        // Creation and validation are two steps: the context is expected after the create record,
        // the device after the validate record. Tests use context->device directly, so both are
        // asserted here.
        ASSERT_EQ(Dx9Test::Run(0, {CreateRec(core.Upcalls())}), DDI_RESULT_OK);
        context = IDxContextGet(0);
        ASSERT_TRUE(context);
        ASSERT_EQ(Dx9Test::Run(0, {ValidateRec(0xFFF7FFFF)}), DDI_RESULT_OK);
        ASSERT_TRUE(context->device);
        ASSERT_EQ(context->backBufferDesc.width, WIDTH);
        // The entry has to be in the core before a test names TARGET in a render target record. It
        // has no pixels of its own, so the tests clear it before they draw.
        FakeTexture& target = core.textures[TARGET];
        target.width = WIDTH;
        target.height = HEIGHT;
        target.flags = DDI_TEXTURE_RENDER_TARGET;
    }
    void TearDown() override {
        // The context is null when SetUp skipped or stopped early. The destroy record is then left
        // out, while the shutdown and the input reset below run in either case.
        if (context) {
            EXPECT_EQ(Dx9Test::Run(0, {DestroyRec()}), DDI_RESULT_OK);
        }
        IDxBindingShutdown();
        OsInputReset();
    }

    // The second word is 0 here. The raster state test sends its own record with 1 instead,
    // because it also clears and tests the stencil. A failed assertion in this helper ends the
    // helper and not the test that called it.
    void Target(uint32_t id) { ASSERT_EQ(Dx9Test::Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(id).U32(0)}), DDI_RESULT_OK); }
    void Clear(uint32_t colour, uint32_t flags = 1) {
        ASSERT_EQ(Dx9Test::Run(0, {ClearRec(flags, colour)}), DDI_RESULT_OK);
    }

    // A quad over the whole target, texel centres on pixel centres.
    void Quad(uint32_t diffuse, uint32_t width = WIDTH, uint32_t height = HEIGHT) {
        // Direct3D 9 puts pixel centres on whole coordinates, so the edges lie half a pixel
        // outside them. For a width of 32 the quad runs from -0.5 to 31.5, and pixel 0 samples at
        // u = 0.5/32, the centre of texel 0. Without the shift, samples would fall on the borders
        // between texels.
        const float w = (float)width - 0.5f, h = (float)height - 0.5f;
        const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, diffuse, 0.0f, 0.0f},
                                {w, -0.5f, 0.5f, 1.0f, diffuse, 1.0f, 0.0f},
                                {-0.5f, h, 0.5f, 1.0f, diffuse, 0.0f, 1.0f},
                                {w, h, 0.5f, 1.0f, diffuse, 1.0f, 1.0f}};
        const D3d9Api& api = DxApi();
        ASSERT_EQ(api.setFvf(context->device, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT)), D3D_OK);
        // Four strip vertices make two triangles. The call reads them straight from the local
        // array, so no vertex buffer has to be created or kept alive.
        ASSERT_EQ(api.drawPrimitiveUp(context->device, D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    // The stage states of a texture drawn as it is.
    void SelectTexture() {
        // The first word is a mask of the states that follow, with their values in ascending order
        // of the bits; the count covers the mask too. The value 2 selects the first argument. The
        // argument itself is not named, so drawing the texture depends on what applying does with
        // omitted states, also after a test has chosen the vertex colour.
        const uint32_t stage[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_ALPHAOP, 2, 2};
        DxStageStatesApply(context, 0, 3, stage);
        // An empty mask names no state for stage 1, so nothing from an earlier use of that stage
        // is asked for again.
        const uint32_t none[] = {0};
        DxStageStatesApply(context, 1, 1, none);
        const uint32_t render[] = {0, 0};
        DxRenderStatesApply(context, 2, render);
    }
    void Bind(uint32_t id) {
        // What the last draw bound is let go first, so the binding below starts from empty stages.
        // The one id passed goes to stage 0, the stage that SelectTexture sets up.
        DxTexturesUnbind(context);
        DxTexturesBind(context, 1, &id, 0.0f);
    }
    // The render-target texture's pixels as 0xAARRGGBB.
    std::vector<uint32_t> ReadTarget(uint32_t id = TARGET) {
        // The surface comes with a reference that this function has to release. The copy below
        // takes four bytes a pixel, so the id must name a target of a 32-bit format.
        D3d9Surface* surface = nullptr;
        uint32_t width = 0, height = 0;
        EXPECT_EQ(DxTextureGetSurface(context, id, true, true, &surface, &width, &height), DDI_RESULT_OK);
        std::vector<uint32_t> pixels((size_t)width * height);
        // The expectation above has already recorded the failure; there is nothing to lock or
        // release.
        if (!surface)
            return pixels;
        D3d9LockedRect locked = {};
        EXPECT_EQ(DxApi().lockSurface(surface, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Rows are copied one at a time because the locked pitch may be larger than the four bytes
        // a pixel that the result uses.
        for (uint32_t y = 0; y < height; ++y)
            memcpy(&pixels[(size_t)y * width], static_cast<const uint8_t*>(locked.bits) + (size_t)y * locked.pitch,
                   4 * width);
        // The surface is unlocked while the reference is still held, and released after that.
        DxApi().unlockSurface(surface);
        DxApi().releaseSurface(surface);
        return pixels;
    }
};

// ---------------------------------------------------------------------------
// Formats

struct FormatCase {
    const char* name;  // as the decoder knows it
    uint32_t format, bits;
    int tolerance;  // per channel: the device's rounding of narrow channels
};

// Independent decodes: libsquish for blocks, numpy for the rest; 0xAARRGGBB.
std::vector<uint32_t> Decode(const FormatCase& c, const std::vector<uint8_t>& raw, uint32_t pitch) {
    std::vector<uint32_t> out(WIDTH * HEIGHT);
    std::vector<uint8_t> rgba(WIDTH * HEIGHT * 4);
    // This split and the choice below rest on the order of the format values: the block formats
    // come last, from DXT1 up to DXT5.
    if (c.format >= GR_FMT_DXT1) {
        // DXT2 is stored like DXT3 and DXT4 like DXT5; they differ in whether the colour counts as
        // already multiplied by alpha, which does not alter the decoded bytes. Three decoders
        // therefore serve five formats.
        int flags = c.format == GR_FMT_DXT1   ? squish::kDxt1
                    : c.format <= GR_FMT_DXT3 ? squish::kDxt3
                                              : squish::kDxt5;
        squish::DecompressImage(rgba.data(), WIDTH, HEIGHT, raw.data(), flags);
    } else {
        // The format's name in the path keeps the cases from overwriting one another's files,
        // which stay behind for a look after a failure.
        std::string base = std::string(TQ_GL_TEMP) + "/texdecode-" + c.name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the script opens the file.
        std::ofstream(base + ".in", std::ios::binary).write((const char*)raw.data(), (std::streamsize)raw.size());
        std::string command = std::string(TQ_GL_PYTHON) + " " + TQ_GL_DECODE + " " + c.name + " " +
                              std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + " " + std::to_string(pitch) +
                              " " + base + ".in " + base + ".out";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(base + ".out", std::ios::binary);
        in.read((char*)rgba.data(), (std::streamsize)rgba.size());
    }
    // Both decoders leave bytes in the order red, green, blue, alpha. The bytes 11 22 33 44 become
    // 0x44112233, the layout that ReadTarget answers with.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t)rgba[4 * i + 3] << 24 | (uint32_t)rgba[4 * i] << 16 | (uint32_t)rgba[4 * i + 1] << 8 |
                 rgba[4 * i + 2];
    return out;
}

// Answers the largest difference of any one channel, so that errors neither add up nor carry from
// one byte into the next. For 0x10203040 and 0x10223041 the channels differ by 0, 2, 0 and 1, and
// the answer is 2.
int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

TEST_F(Dx9TexGl, EveryFormatSamplesAsItsIndependentDecode) {
    const FormatCase cases[] = {
        {"ARGB8888", GR_FMT_ARGB_8888, 32, 0}, {"XRGB8888", GR_FMT_XRGB_8888, 32, 0},
        {"ARGB4444", GR_FMT_ARGB_4444, 16, 1}, {"ARGB1555", GR_FMT_ARGB_1555, 16, 1},
        {"RGB888", GR_FMT_RGB_888, 24, 0},     {"RGB565", GR_FMT_RGB_565, 16, 1},
        {"XRGB1555", GR_FMT_RGB_555, 16, 1},   {"R32F", GR_FMT_R_32F, 32, 1},
        {"AL88", GR_FMT_AL_88, 16, 0},         {"AL44", GR_FMT_AL_44, 8, 0},
        {"L8", GR_FMT_L_8, 8, 0},              {"A8", GR_FMT_A_8, 8, 0},
        {"VU88", GR_FMT_VU_88, 16, 1},         {"DXT1", GR_FMT_DXT1, 4, 2},
        {"DXT2", GR_FMT_DXT2, 8, 2},           {"DXT3", GR_FMT_DXT3, 8, 2},
        {"DXT4", GR_FMT_DXT4, 8, 2},           {"DXT5", GR_FMT_DXT5, 8, 2},
    };
    // A new id for each format makes the back end create a new texture object, instead of finding
    // the one it made for the format before.
    uint32_t id = 1;
    for (const FormatCase& c : cases) {
        FakeTexture& texture = core.textures[id];
        texture.width = WIDTH;
        texture.height = HEIGHT;
        // A single candidate leaves no other format to pick; the assertion on m_format further
        // down makes sure that no conversion hides behind a matching picture.
        texture.candidates = {{c.format, c.bits}};
        texture.rawFormat = c.format;
        // For block formats the two helpers have to count blocks, not texels: in DXT1 a 32 by 16
        // image is 8 by 4 blocks of 8 bytes, 256 bytes in all.
        uint32_t rowBytes = FakeRowBytes(c.format, WIDTH);
        std::vector<uint8_t> raw((size_t)rowBytes * FakeRows(c.format, HEIGHT));
        for (uint8_t& b : raw)
            b = NextByte();
        // Random bytes read as floats would include NaNs, infinities and huge values, for which no
        // useful comparison exists, so this format gets chosen values.
        if (c.format == GR_FMT_R_32F) {
            // Values around and beyond the unit range.
            for (size_t i = 0; i < raw.size() / 4; ++i) {
                // The values run from -0.1 to 36/30 - 0.1 = 1.1 and then start again, so clamping
                // is tested at both ends.
                float f = (float)(i % 37) / 30.0f - 0.1f;
                memcpy(&raw[4 * i], &f, 4);
            }
        }
        texture.raw = {raw};
        Target(TARGET);
        // A known grey, so that a quad that was not drawn compares as this colour and not as what
        // the format before it left.
        Clear(0x5A5A5A5A);
        SelectTexture();
        Bind(id);
        // The object exists from the bind above onwards, so this check cannot come earlier.
        ASSERT_EQ(context->texArray[id]->m_format, c.format) << c.name;
        Quad(0xFFFFFFFF);
        std::vector<uint32_t> drawn = ReadTarget();
        std::vector<uint32_t> expected = Decode(c, raw, rowBytes);
        // The worst texel alone is reported; a wrong decode would otherwise fail up to 512 times
        // for one format.
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            int d = Distance(drawn[i], expected[i]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name << ": texel " << at << " drawn 0x" << std::hex << drawn[at]
                                      << ", decoded 0x" << expected[at];
        ++id;
    }
}

TEST_F(Dx9TexGl, TheLevelOfDetailSkipsTheTopLevels) {
    FakeTexture& texture = core.textures[1];
    texture.width = WIDTH;
    texture.height = HEIGHT;
    texture.levels = 3;
    texture.rawFormat = GR_FMT_ARGB_8888;
    // Every level has one flat colour, so a single pixel tells which level was sampled, and
    // filtering within a level cannot change it.
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint32_t level = 0; level < 3; ++level) {
        std::vector<uint8_t> bytes((size_t)(WIDTH >> level) * (HEIGHT >> level) * 4);
        for (size_t i = 0; i < bytes.size(); i += 4)
            memcpy(&bytes[i], &colours[level], 4);
        texture.raw.push_back(bytes);
    }
    Bind(1);
    DxTexture* object = context->texArray[1];
    // The order goes up to 2 and back to 1, so a level of detail that could be raised but not
    // lowered again would be noticed. The texture is bound once, before the loop, and has to stay
    // bound while the target is set again.
    for (uint32_t lod : {0u, 2u, 1u}) {
        DxTextureSetLod(object, lod);
        Target(TARGET);
        Clear(0);
        SelectTexture();
        Quad(0xFFFFFFFF);
        // The index is the pixel in column 1 of row 1.
        EXPECT_EQ(ReadTarget()[WIDTH + 1], colours[lod]) << "level of detail " << lod;
    }
}

// ---------------------------------------------------------------------------
// Render targets

TEST_F(Dx9TexGl, TargetsDrawnIntoAndCopiedFromTheBackBufferAreSampled) {
    const uint32_t drawn = 101, copy = 102;
    for (uint32_t id : {drawn, copy}) {
        FakeTexture& texture = core.textures[id];
        texture.width = WIDTH;
        texture.height = HEIGHT;
        texture.flags = DDI_TEXTURE_RENDER_TARGET;
    }
    // Into a texture: red, with a green quad over the left half.
    Target(drawn);
    Clear(0xFFFF0000);
    // The mask names four states, and the values after it pair up: 2 selects the first argument
    // and 0 makes that argument the vertex colour, once for colour and once for alpha.
    const uint32_t diffuseOnly[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_COLORARG1 | 1u << D3DTSS_ALPHAOP |
                                        1u << D3DTSS_ALPHAARG1,
                                    2, 0, 2, 0};
    DxStageStatesApply(context, 0, 5, diffuseOnly);
    DxTexturesUnbind(context);
    // The half width ends the quad at 15.5, so columns 0 to 15 turn green and 16 to 31 stay red.
    Quad(0xFF00FF00, WIDTH / 2, HEIGHT);
    // The back buffer shows the texture, and is copied into another.
    Target(DDI_INVALID_ID);
    // Blue is in none of the expected pixels, so it would give away a quad that did not reach the
    // back buffer.
    Clear(0xFF0000FF, 3);
    SelectTexture();
    Bind(drawn);
    Quad(0xFFFFFFFF);
    // The record names just the destination. The source is the back buffer, which is still the
    // current target at this point.
    ASSERT_EQ(Dx9Test::Run(0, {Rec(DDI_CMD_COPY_BACK_BUFFER).U32(copy)}), DDI_RESULT_OK);
    // The copy, sampled into the target read back.
    Target(TARGET);
    Clear(0);
    // The stage states are not applied again: those set for the back buffer must survive the copy
    // and the change of target.
    Bind(copy);
    Quad(0xFFFFFFFF);
    std::vector<uint32_t> pixels = ReadTarget();
    // Rows 0, 5, 10 and 15 include the first and the last. The four columns are the outer edges
    // and the two sides of the colour border, so a picture shifted or mirrored sideways by the
    // copy fails.
    for (uint32_t y = 0; y < HEIGHT; y += 5) {
        EXPECT_EQ(pixels[y * WIDTH], 0xFF00FF00u) << "row " << y;
        EXPECT_EQ(pixels[y * WIDTH + WIDTH / 2 - 1], 0xFF00FF00u) << "row " << y;
        EXPECT_EQ(pixels[y * WIDTH + WIDTH / 2], 0xFFFF0000u) << "row " << y;
        EXPECT_EQ(pixels[y * WIDTH + WIDTH - 1], 0xFFFF0000u) << "row " << y;
    }
    // A texture read back as a target is refused when it is none.
    core.textures[7] = core.textures[drawn];
    // Entry 7 is a duplicate of a working target apart from its flags, so the flag alone has to
    // cause the refusal.
    core.textures[7].flags = 0;
    D3d9Surface* surface = nullptr;
    uint32_t width, height;
    EXPECT_EQ(DxTextureGetSurface(context, 7, true, true, &surface, &width, &height), DDI_RESULT_UNSUPPORTED);
}

// What a capture handed over: the pixel format, the pitch and the first
// texel's bytes.
struct Handed {
    uint32_t format = 0, pitch = 0;
    uint8_t first[4] = {};
    bool pixels = false;
};
// The capture callback is a plain function, so its result travels through this global. A test
// resets it before each capture and reads it right after.
Handed s_handed;

// Copies the first four bytes instead of keeping the pointer, so the test does not depend on how
// long the pixels stay valid. The flag records whether there were pixels at all, as four zero
// bytes could also be a real texel.
void Keep(void*, uint32_t, const Coord2u*, const void* bits, uint32_t format, const Coord2u*, uint32_t pitch) {
    s_handed.format = format;
    s_handed.pitch = pitch;
    s_handed.pixels = bits != nullptr;
    if (bits)
        memcpy(s_handed.first, bits, 4);
}

TEST_F(Dx9TexGl, ACaptureOfATargetHandsOverItsOwnFormat) {
    // Cleared to 0xFF336699: red 0x33 is 0.2.
    const float red = 0x33 / 255.0f;
    // The bytes of the first case are the clear colour in memory order, blue first. The float case
    // has none, since it is compared as a number with a small tolerance.
    const struct {
        uint32_t format, bits;
        std::vector<uint8_t> first;
    } cases[] = {
        {GR_FMT_ARGB_8888, 32, {0x99, 0x66, 0x33, 0xFF}},
        {GR_FMT_R_32F, 32, {}},
    };
    uint32_t id = 110;
    for (const auto& c : cases) {
        FakeTexture& texture = core.textures[id];
        texture.width = WIDTH;
        texture.height = HEIGHT;
        texture.flags = DDI_TEXTURE_RENDER_TARGET;
        texture.candidates = {{c.format, c.bits}};
        Target(id);
        Clear(0xFF336699);
        // Without the reset, a callback that was not called would leave the result of the case
        // before it in place.
        s_handed = {};
        uint8_t bits[4];
        // The request names ARGB 8888 in both cases, yet the callback must report the target's own
        // format, as the checks below demand.
        Rec capture = Rec(DDI_CMD_CAPTURE).Ptr((const void*)&Keep).U32(GR_FMT_ARGB_8888).U32(1).U32(1).Ptr(bits);
        ASSERT_EQ(Dx9Test::Run(0, {capture}), DDI_RESULT_OK) << c.format;
        ASSERT_TRUE(s_handed.pixels) << c.format;
        EXPECT_EQ(s_handed.format, c.format);
        // Both formats take four bytes a texel, so a row needs at least 128 bytes; a larger pitch
        // is allowed.
        EXPECT_GE(s_handed.pitch, 4 * WIDTH) << c.format;
        if (c.format == GR_FMT_R_32F) {
            float value;
            memcpy(&value, s_handed.first, 4);
            EXPECT_NEAR(value, red, 1e-6) << "R 32F";
        } else {
            EXPECT_EQ(std::vector<uint8_t>(s_handed.first, s_handed.first + 4), c.first) << c.format;
        }
        ++id;
    }
    // Goes back to the back buffer, so that teardown does not start with a test texture as the
    // target.
    Target(DDI_INVALID_ID);
}

// ---------------------------------------------------------------------------
// Raster states

TEST_F(Dx9TexGl, CullingMasksAlphaTestsAndStencilsFollowDirect3D) {
    // The two colours differ in every channel, so the write mask cases can be read off: mask 0x5
    // takes red C0 and blue E0 from the quad and keeps green 60 and alpha 20, which gives
    // 0x20C060E0. The quad's alpha 0x60 lies above the reference 0x50 set below.
    const uint32_t background = 0x20406080, diffuse = 0x60C0A0E0;
    const struct {
        const char* name;
        uint32_t cull, writeMask, alphaFunc, stencilFunc;
        bool clockwise;  // the quad's winding on the screen
        uint32_t expected;
    } cases[] = {
        {"clockwise kept by the default culling", D3DCULL_CCW, 0xF, 0, 0, true, diffuse},
        {"counter-clockwise culled", D3DCULL_CCW, 0xF, 0, 0, false, background},
        {"clockwise culled", D3DCULL_CW, 0xF, 0, 0, true, background},
        {"no culling", D3DCULL_NONE, 0xF, 0, 0, false, diffuse},
        {"red and blue written", D3DCULL_NONE, 0x5, 0, 0, true, 0x20C060E0},
        {"alpha written alone", D3DCULL_NONE, 0x8, 0, 0, true, 0x60406080},
        {"alpha above the reference kept", D3DCULL_NONE, 0xF, D3DCMP_GREATER, 0, true, diffuse},
        {"alpha below the reference discarded", D3DCULL_NONE, 0xF, D3DCMP_LESS, 0, true, background},
        {"stencil passing", D3DCULL_NONE, 0xF, 0, D3DCMP_EQUAL, true, diffuse},
        {"stencil failing", D3DCULL_NONE, 0xF, 0, D3DCMP_NOTEQUAL, true, background},
    };
    const D3d9Api& api = DxApi();
    const uint32_t diffuseOnly[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_COLORARG1 | 1u << D3DTSS_ALPHAOP |
                                        1u << D3DTSS_ALPHAARG1,
                                    2, 0, 2, 0};
    for (const auto& c : cases) {
        ASSERT_EQ(Dx9Test::Run(0, {Rec(DDI_CMD_RENDER_TARGET).U32(TARGET).U32(1)}), DDI_RESULT_OK);
        // Depth far, stencil 0: every pixel passes the depth test.
        ASSERT_EQ(Dx9Test::Run(0, {ClearRec(7, background)}), DDI_RESULT_OK);
        DxStageStatesApply(context, 0, 5, diffuseOnly);
        DxTexturesUnbind(context);
        D3d9Device* device = context->device;
        api.setRenderState(device, D3DRS_CULLMODE, c.cull);
        api.setRenderState(device, D3DRS_COLORWRITEENABLE, c.writeMask);
        // A function of 0 in the table stands for a test that is switched off; Direct3D's
        // comparison values start at 1.
        api.setRenderState(device, D3DRS_ALPHATESTENABLE, c.alphaFunc != 0);
        api.setRenderState(device, D3DRS_ALPHAFUNC, c.alphaFunc);
        api.setRenderState(device, D3DRS_ALPHAREF, 0x50);
        api.setRenderState(device, D3DRS_STENCILENABLE, c.stencilFunc != 0);
        api.setRenderState(device, D3DRS_STENCILFUNC, c.stencilFunc);
        // The clear left 0 in the stencil, so with this reference EQUAL passes and NOTEQUAL fails
        // at every pixel.
        api.setRenderState(device, D3DRS_STENCILREF, 0);
        const float w = WIDTH - 0.5f, h = HEIGHT - 0.5f;
        // Top left, top right, bottom left: clockwise on the screen.
        Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, diffuse, 0, 0},
                          {w, -0.5f, 0.5f, 1.0f, diffuse, 1, 0},
                          {-0.5f, h, 0.5f, 1.0f, diffuse, 0, 1},
                          {w, h, 0.5f, 1.0f, diffuse, 1, 1}};
        // Exchanging the second and third vertex reverses the winding of both triangles, while the
        // strip still covers the same rectangle.
        if (!c.clockwise)
            std::swap(quad[1], quad[2]);
        ASSERT_EQ(api.setFvf(device, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT)), D3D_OK);
        ASSERT_EQ(api.drawPrimitiveUp(device, D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        std::vector<uint32_t> pixels = ReadTarget();
        // Column 9 of row 3 lies in the strip's first triangle and the last pixel in its second,
        // so culling is checked for both; the second triangle of a strip has its vertex order
        // reversed.
        EXPECT_EQ(pixels[3 * WIDTH + 9], c.expected) << c.name;
        EXPECT_EQ(pixels[WIDTH * HEIGHT - 1], c.expected) << c.name;
    }
    // The loop set these states on the device itself and not through the context, so they are put
    // back by hand.
    for (auto [state, value] : {std::pair<uint32_t, uint32_t>{D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_COLORWRITEENABLE, 0xF},
                                {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_STENCILENABLE, 0}})
        api.setRenderState(context->device, state, value);
}

// ---------------------------------------------------------------------------
// Ops and blend modes against a model written from their formulas

struct Rgba {
    double c[4];  // red, green, blue, alpha in 0..1
};

Rgba FromArgb(uint32_t argb) {
    return {{(argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0}};
}

double Clamp(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// A texture op on one channel: N the incoming value with alpha a, C the
// current value with alpha c.
double TexOp(uint32_t op, double n, double cur, double a, double c) {
    switch (op) {
    case 0:
        return n;
    case 3:
        return n + cur;
    case 5:
        return n + cur * a;
    case 6:
        return n + cur * (1 - n);
    case 7:
        return n * a + cur * (1 - a);
    case 11:
        return n + cur * (1 - a);
    case 13:
        return n * cur;
    case 14:
        return 2 * n * cur;
    case 15:
        return (1 - n) * cur;
    case 16:
        return cur;
    case 19:
        return cur + n * c;
    case 21:
        return cur * (1 - c) + n * c;
    case 22:
        return cur * c + n * (1 - c);
    default:
        ADD_FAILURE() << "op " << op;
        return 0;
    }
}

// A dash for the source means that the pass is written without blending. The three-value entries
// leave nothing to defaults: the reference r depends on the mode and a texture flag and is worked
// out in Frame.
struct BlendMode {
    char source, dest;  // Z zero, O one, s source colour, S 1 - source colour, a source alpha, A 1 - it, d dest colour
    int test;           // 0 none, 1 at least r, 2 at most 255 - r, 3 at least 0
};

// The blend table of the passes, by mode.
const BlendMode s_modes[24] = {
    {'-', '-', 0}, {'O', 'Z', 1}, {'O', 'Z', 2}, {'O', 'O', 0}, {'a', 'O', 1}, {'O', 'a', 3},
    {'O', 'S', 0}, {'a', 'A', 1}, {'A', 'a', 2}, {'s', 'S', 0}, {'S', 's', 0}, {'O', 'A', 0},
    {'A', 'O', 1}, {'d', 'Z', 0}, {'d', 's', 0}, {'Z', 'S', 0}, {'Z', 'O', 0}, {'O', 'Z', 1},
    {'O', 'Z', 1}, {'a', 'O', 1}, {'O', 'a', 1}, {'a', 'A', 1}, {'A', 'a', 1}, {'Z', 'Z', 0},
};

// The colour letters take the factor from the channel being blended, the alpha letters use one
// value for all four. In the alpha channel the two kinds therefore agree.
double Factor(char f, const Rgba& src, const Rgba& dst, int channel) {
    switch (f) {
    case 'Z':
        return 0;
    case 'O':
        return 1;
    case 's':
        return src.c[channel];
    case 'S':
        return 1 - src.c[channel];
    case 'a':
        return src.c[3];
    case 'A':
        return 1 - src.c[3];
    case 'd':
        return dst.c[channel];
    default:
        return 1;
    }
}

// The pixel a pass leaves over the background.
Rgba Frame(uint32_t mode, const Rgba& pass, const Rgba& back, bool keepOpaque) {
    const BlendMode& m = s_modes[mode];
    // The alpha test compares bytes, so alpha is rounded to 0..255 first. With r = 128, mode 1
    // keeps 128 and above, and mode 2 keeps 127 and below.
    int alpha = (int)std::lround(pass.c[3] * 255);
    int r = keepOpaque ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
    bool kept = m.test == 0 || (m.test == 1 && alpha >= r) || (m.test == 2 && alpha <= 255 - r) || m.test == 3;
    // A pixel that fails the test keeps the background in all four channels, whatever the blend
    // factors are.
    if (!kept)
        return back;
    if (m.source == '-')
        return pass;
    Rgba out;
    for (int i = 0; i < 4; ++i)
        out.c[i] = Clamp(pass.c[i] * Factor(m.source, pass, back, i) + back.c[i] * Factor(m.dest, pass, back, i));
    return out;
}

struct OpCase {
    uint32_t op;
    uint32_t alphaOp;
    uint32_t args;  // of the second stage; N is its first argument
};

TEST_F(Dx9TexGl, OpsArgumentsComplementsAndBlendModesMatchTheirFormulas) {
    // The four colours differ from one another in each channel, so an argument taken from the
    // wrong source changes the result.
    const uint32_t texel = 0xB0D04020, diffuse = 0x60305090, factor = 0x9020A0F0, background = 0xC0408040;
    FakeTexture& texture = core.textures[1];
    // All sixteen texels are the same, so the place and filter of the sampling do not matter.
    texture.width = texture.height = 4;
    texture.argb.assign(16, texel);
    // Argument bits: first from the texture, the constant or the vertex
    // colour, complemented or not; second the current value, the constant or
    // the vertex colour, complemented or not.
    const OpCase ops[] = {
        {0, 0, 0x3},     {3, 3, 0x3},      {5, 5, 0x3},      {6, 6, 0x3},      {7, 7, 0x3},      {11, 11, 0x3},
        {13, 13, 0x3},   {14, 14, 0x3},    {15, 15, 0x3},    {16, 16, 0x3},    {19, 19, 0x3},    {21, 21, 0x3},
        {22, 22, 0x3},   {13, 13, 0xC3},   {15, 15, 0x43},   {13, 13, 0x303},  {13, 13, 0xC03},  {3, 3, 0x3003},
        {13, 13, 0xC},   {3, 3, 0x30},     {0, 16, 0x1},     {13, 0, 0x1003},  {6, 5, 0x70},
    };
    // Each run takes the next id, so that the back end builds the shader anew instead of reusing
    // the one from the run before.
    uint32_t id = 10;
    std::string failures;
    auto run = [&](const OpCase& c, uint32_t mode, uint32_t texFlags) {
        // Stage 0 copies the vertex colour and has no texture, so the current value that enters
        // stage 1 is the vertex colour. The model below starts from the same value.
        FakeShader& shader = core.shaders[id];
        // Stage 0 loads the vertex colour; stage 1 applies the op.
        shader.passes = {{FakeStage(0x30, 0, 0, 0, -1), FakeStage(c.args, c.op, c.alphaOp, texFlags, 0),
                          FakePassEnd(mode)}};
        Target(TARGET);
        Clear(background);
        DxPassInfo info;
        uint32_t last = 0;
        ASSERT_TRUE(DxShaderBeginPass(context, id, 0, &info, &last));
        // The constant is set after the pass has begun, so that nothing the pass sets up can
        // replace it before the draw.
        ASSERT_EQ(DxApi().setRenderState(context->device, D3DRS_TEXTUREFACTOR, factor), D3D_OK);
        // The invalid id leaves stage 0 empty and puts the texture on stage 1, where the op under
        // test samples it.
        uint32_t ids[2] = {DDI_INVALID_ID, 1};
        DxTexturesUnbind(context);
        DxTexturesBind(context, 2, ids, 0.0f);
        Quad(diffuse);
        uint32_t got = ReadTarget()[5 * WIDTH + 7];

        Rgba t = FromArgb(texel), d = FromArgb(diffuse), k = FromArgb(factor);
        Rgba cur = d;
        Rgba result;
        for (int ch = 0; ch < 4; ++ch) {
            bool alpha = ch == 3;
            uint32_t args = c.args;
            // The alpha bit of each choice sits one above its colour bit, so after a shift by one
            // the same masks serve both. In 0xC3, bits 0x1 and 0x2 choose the texture for colour
            // and alpha, and 0x40 and 0x80 complement them.
            uint32_t first = alpha ? args >> 1 : args;
            // The first source whose bit is set wins, in the order texture, vertex colour,
            // constant; with no bit set the argument is the current value.
            const Rgba& n0 = first & 0x1 ? t : first & 0x10 ? d : first & 0x4 ? k : cur;
            bool invertN = (alpha ? args & 0x80 : args & 0x40) != 0;
            bool invertC = (alpha ? args & 0x2000 : args & 0x1000) != 0;
            uint32_t second = alpha ? args >> 1 : args;
            const Rgba& c0 = second & 0x400 ? d : second & 0x100 ? k : cur;
            double n = invertN ? 1 - n0.c[ch] : n0.c[ch];
            double na = invertN ? 1 - n0.c[3] : n0.c[3];
            double cc = invertC ? 1 - c0.c[ch] : c0.c[ch];
            double ca = invertC ? 1 - c0.c[3] : c0.c[3];
            // The blend ops weigh by the texture's and the current value's
            // own alpha.
            uint32_t op = alpha ? c.alphaOp : c.op;
            // For the other ops the weight is the alpha of the argument itself, after its
            // complement.
            double a = (op == 7 || op == 11) ? t.c[3] : na;
            double cAlpha = (op == 21 || op == 22) ? cur.c[3] : ca;
            result.c[ch] = Clamp(TexOp(op, n, cc, a, cAlpha));
        }
        Rgba framed = Frame(mode, result, FromArgb(background), texFlags & 0x40000);
        uint32_t expected = 0;
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t v = (uint32_t)std::lround(framed.c[ch] * 255);
            // Red, green and blue go to shifts 16, 8 and 0, and alpha to 24.
            expected |= v << (ch == 3 ? 24 : 16 - 8 * ch);
        }
        // Two steps of 255 allow for rounding in the stages and again in the blending.
        if (Distance(got, expected) > 2) {
            char line[160];
            snprintf(line, sizeof(line), "op %u/%u args 0x%x mode %u flags 0x%x: drawn 0x%08x, model 0x%08x\n", c.op,
                     c.alphaOp, c.args, mode, texFlags, got, expected);
            failures += line;
        }
        ++id;
    };
    for (const OpCase& c : ops)
        run(c, 0, 0);
    // The modes share one op, whose result has alpha 0xB0 * 0x60 / 255, about 66. Mode 1 needs at
    // least 128 and so leaves the background; mode 2 allows up to 127 and draws.
    for (uint32_t mode = 1; mode < 24; ++mode)
        run({13, 13, 0x3}, mode, 0);
    // The flag raises the reference to 192. Alpha 66 is then too low for mode 7, which drew it
    // before, and too high for mode 2, whose limit falls from 127 to 63.
    run({13, 13, 0x3}, 7, 0x40000);
    run({13, 13, 0x3}, 2, 0x40000);
    EXPECT_EQ(failures, "");
}

}  // namespace
