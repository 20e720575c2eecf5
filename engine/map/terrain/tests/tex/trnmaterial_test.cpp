// Terrain materials on the graphics core's recording back end: per display
// mode, chunk form, device capabilities and overbright, the kind of
// material, its textures and (for programs and material files) the very
// description; preferred paths a device refuses are dropped for good. The
// colour and light setters' values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/terrain/trnbuiltin.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/map/terrain/trntex.h"
#include "platform/d3d9/d3d9ps.h"
#include "tests/support/testlog.h"

namespace {

// The full set opens the single-pass programs. The cases below also pass parts of it to reach the
// fallbacks.
constexpr uint32_t kAllCaps = TRN_CAPS_PROGRAM_PATH | TRN_CAPS_PIXEL_11 | TRN_CAPS_VERTEX_CONSTANTS;
// Handed to both material makers and expected back unchanged in the texture flags of the unlit
// layers.
constexpr uint32_t kSampling = 0x180;

// Fixture with a windowed device on the recording back end, a terrain and four textures. Tests
// steer it through Caps, through accept and through the terrain's texture manager fields, then
// examine what Make returns.
class TrnMaterial : public testing::Test {
protected:
    RecBackend rec;
    HGrDevice device = nullptr;
    // Read by the back end's answer at each validation, so a test can change the device's mind
    // halfway through.
    bool accept = true;
    uint32_t validations = 0;
    TerrainInstance* terrain = nullptr;
    HGrTexture atlas = nullptr, light = nullptr, colour = nullptr, overlay = nullptr;

    // The order matters: the answer is in place before the device exists, and the device is in
    // windowed mode, the mode whose metric Caps sets, before the terrain is created.
    void SetUp() override {
        GrTransformStacksInit();
        // Commands other than material validation succeed with 0. A validation is counted and,
        // while accept is false, answered with 7, which only has to be non-zero.
        rec.answer = [this](uint32_t, const RecRecord& r) {
            if (r.type != DDI_CMD_VALIDATE_MATERIAL)
                return 0u;
            ++validations;
            return accept ? 0u : 7u;
        };
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        terrain = TrnCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
        ASSERT_TRUE(terrain);
        // Four separate objects, so the tests can tell by pointer which texture went into which
        // stage.
        atlas = GrTextureCreateSolid(0xFF102030);
        light = GrTextureCreateSolid(0x80000000);
        colour = GrTextureCreateSolid(0xFF405060);
        overlay = GrTextureCreateSolid(0xFF00FF00);
    }
    // The terrain goes first, while the device and the textures it was given still exist.
    void TearDown() override {
        TrnDestroy(terrain);
        for (HGrTexture t : {atlas, light, colour, overlay})
            HandleClose(t);
        HandleClose(device);
    }
    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, caps); }
    // The near form draws from the atlas and the normal form from the chunk's single colour
    // texture; both get the light map. The caller closes the returned handle.
    HGrMaterial Make(bool nearForm) {
        return nearForm ? TrnNearMaterial(terrain, atlas, light, kSampling)
                        : TrnNormalMaterial(terrain, colour, light, kSampling);
    }
};

// Returns the object behind the handle without a handle of its own, so it is used only while the
// material is open.
CIGrMaterial* M(HGrMaterial m) {
    return IGrMaterialFromHandle(m);
}

// Copies the texture pointers in stage order, so a whole set can be compared with one EXPECT_EQ.
std::vector<CIGrTexture*> Textures(HGrMaterial m) {
    const TArray<CIGrTexture*>& t = M(m)->m_collage->m_texture;
    return std::vector<CIGrTexture*>(t.Ptr(), t.Ptr() + t.Count());
}

CIGrTexture* T(HGrTexture t) {
    return IGrTextureFromHandle(t);
}

// The outcomes a case can expect. Several display modes and devices lead to the same one, so the
// checks are written per outcome and not per case.
enum Look { PROGRAM, FILE_PLAIN, FILE_OVERBRIGHT, LAYERS_PLAIN, UNLIT, OVERLAY, MULTI_PASS };

// Walks the table with one terrain and one device, changing the mode, overbright and capabilities
// in place before each material is made.
TEST_F(TrnMaterial, EachModeFormAndDeviceGetsItsMaterial) {
    const struct {
        const char* name;
        uint32_t mode, overbright, caps;
        bool nearForm;
        Look look;
    } cases[] = {
        {"mode 0, no program path: the file", 0, 0, 0, true, FILE_PLAIN},
        {"mode 0, no program path, normal form", 0, 0, 0, false, FILE_PLAIN},
        {"mode 0, overbright file", 0, 1, 0, true, FILE_OVERBRIGHT},
        {"mode 0, overbright file, normal form", 0, 1, TRN_CAPS_PIXEL_11, false, FILE_OVERBRIGHT},
        {"mode 2 takes the base material", 2, 0, 0, false, FILE_PLAIN},
        {"mode 0, programs", 0, 0, kAllCaps, true, PROGRAM},
        {"mode 0, programs, normal form", 0, 0, kAllCaps, false, PROGRAM},
        {"mode 2, programs", 2, 0, kAllCaps, true, PROGRAM},
        {"program path without pixel programs: stages", 0, 0, TRN_CAPS_PROGRAM_PATH, true, MULTI_PASS},
        {"program path without pixel programs, normal form: one layer", 0, 0, TRN_CAPS_PROGRAM_PATH, false,
         LAYERS_PLAIN},
        {"mode 3", 3, 0, kAllCaps, true, UNLIT},
        {"mode 3, normal form", 3, 1, 0, false, UNLIT},
        {"mode 4 is always the file", 4, 0, kAllCaps, true, FILE_PLAIN},
        {"mode 4 overbright, normal form", 4, 1, kAllCaps, false, FILE_OVERBRIGHT},
        {"mode 1", 1, 0, kAllCaps, true, OVERLAY},
        {"mode 1, normal form", 1, 0, 0, false, OVERLAY},
    };
    // Set for all cases, because mode 1 without an overlay falls back to lit drawing and would not
    // give the OVERLAY outcome.
    TrnSetOverlayTexture(terrain, overlay);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terrain->textureMgr.displayMode = c.mode;
        terrain->textureMgr.overbright = c.overbright;
        // Puts the paths back to untested. Otherwise a path dropped or validated in one case would
        // decide the next.
        for (uint32_t& s : terrain->textureMgr.programStates)
            s = TRN_PATH_VALIDATE;
        Caps(c.caps);
        HGrMaterial m = Make(c.nearForm);
        ASSERT_TRUE(m);
        CIGrShader* shader = M(m)->m_shader;
        std::vector<CIGrTexture*> textures = Textures(m);
        CIGrTexture* base = T(c.nearForm ? atlas : colour);
        CIGrTexture* lightT = T(light);
        switch (c.look) {
        case PROGRAM:
        case FILE_PLAIN:
        case FILE_OVERBRIGHT:
        case MULTI_PASS: {
            // The near form uses the atlas in three stages and then the light map, four textures
            // in all; the normal form has its colour texture and the light map.
            std::vector<CIGrTexture*> want(c.nearForm ? 3 : 1, base);
            want.push_back(lightT);
            EXPECT_EQ(textures, want);
            // These outcomes bind the same textures, so the shader's kind is what tells them
            // apart.
            uint32_t kind = c.look == PROGRAM      ? CIGrShader::PROGRAM
                            : c.look == MULTI_PASS ? CIGrShader::MULTI_PASS
                                                   : CIGrShader::BINARY;
            EXPECT_EQ(shader->m_kind, kind);
            if (c.look == FILE_PLAIN || c.look == FILE_OVERBRIGHT) {
                // Equal bytes share their shader: the very file.
                bool ob = c.look == FILE_OVERBRIGHT;
                // One of four files, by form and overbright. The size is chosen by the same two
                // conditions and must stay in step with this choice.
                const uint8_t* bytes = c.nearForm ? (ob ? TRN_FILE_NEAR_OVERBRIGHT : TRN_FILE_NEAR)
                                                  : (ob ? TRN_FILE_NORMAL_OVERBRIGHT : TRN_FILE_NORMAL);
                uint32_t size = c.nearForm ? (ob ? sizeof TRN_FILE_NEAR_OVERBRIGHT : sizeof TRN_FILE_NEAR)
                                           : (ob ? sizeof TRN_FILE_NORMAL_OVERBRIGHT : sizeof TRN_FILE_NORMAL);
                // Filled for the near form. The normal form passes a count of 2, so only its
                // second entry has to be changed to the light map.
                HGrTexture four[4] = {c.nearForm ? atlas : colour, atlas, atlas, light};
                if (!c.nearForm)
                    four[1] = light;
                HGrMaterial ref = GrMaterialCreateFromMemory(size, bytes, c.nearForm ? 4 : 2, four, 0, nullptr, 0);
                // The reference is made while the material is still open, so both are alive when
                // their shaders are compared by pointer.
                EXPECT_EQ(M(ref)->m_shader, shader);
                EXPECT_EQ(IGrMaterialIsValid(M(m)), 1u);
                HandleClose(ref);
            }
            break;
        }
        // No light map is bound here: the textures are just the base, once for the normal form and
        // three times for the near one.
        case LAYERS_PLAIN:
            EXPECT_EQ(shader->m_kind, CIGrShader::LAYERED);
            EXPECT_EQ(textures, std::vector<CIGrTexture*>(c.nearForm ? 3 : 1, base));
            break;
        case UNLIT: {
            // The tiles' colour alone: no light map, no vertex colour, no
            // pass after the blend.
            EXPECT_EQ(shader->m_kind, CIGrShader::LAYERED);
            EXPECT_EQ(textures, std::vector<CIGrTexture*>(c.nearForm ? 3 : 1, base));
            const auto& n = shader->m_data->normal;
            // The counts are asserted before the loop, so a missing or extra layer stops the test.
            // The near form must give load, blend, blend and the normal form a single load.
            ASSERT_EQ(n.op.Count(), c.nearForm ? 3u : 1u);
            for (uint32_t i = 0; i < n.op.Count(); ++i) {
                EXPECT_EQ(n.op[i], i ? (uint32_t)GR_TEXOP_BLEND : (uint32_t)GR_TEXOP_LOAD);
                EXPECT_EQ(n.texFlags[i], kSampling);
            }
            break;
        }
        case OVERLAY: {
            EXPECT_EQ(shader->m_kind, CIGrShader::LAYERED);
            // Asserted because back() on an empty vector is undefined.
            ASSERT_FALSE(textures.empty());
            EXPECT_EQ(textures.back(), T(terrain->textureMgr.overlayTexture));
            const auto& n = shader->m_data->normal;
            // The overlay is one layer on top of the base layers: 3 + 1 for the near form, 1 + 1
            // for the normal form.
            ASSERT_EQ(n.op.Count(), c.nearForm ? 4u : 2u);
            EXPECT_EQ(n.op[n.op.Count() - 1], (uint32_t)GR_TEXOP_ADD);
            EXPECT_EQ(n.texTransform[n.op.Count() - 1], 0);
            // Tests that these bits are all set and ignores others: the sampling flags 0x180 plus
            // 0x800.
            EXPECT_EQ(n.texFlags[n.op.Count() - 1] & 0x980u, 0x980u);
            break;
        }
        }
        HandleClose(m);
    }
}

// A device that refuses the single-pass program drops it, and the stages
// after it, for the life of the terrain: the next chunk goes straight to
// the plain layers without asking again.
TEST_F(TrnMaterial, RefusedProgramPathsAreNeverTriedAgain) {
    Caps(kAllCaps);
    accept = false;
    HGrMaterial first = Make(true);
    EXPECT_EQ(M(first)->m_shader->m_kind, CIGrShader::LAYERED);
    // The near form asked twice, once for the single pass and once for the stages, before it
    // settled on layers.
    EXPECT_EQ(validations, 2u);
    EXPECT_EQ(terrain->textureMgr.programStates[TRN_PATH_NEAR_SINGLE], 0u);
    EXPECT_EQ(terrain->textureMgr.programStates[TRN_PATH_NEAR_MULTI], 0u);
    // The device would now agree, so a second layered material with the count still at 2 shows
    // that the refusal was remembered.
    accept = true;
    HGrMaterial second = Make(true);
    EXPECT_EQ(M(second)->m_shader->m_kind, CIGrShader::LAYERED);
    EXPECT_EQ(validations, 2u);
    // The normal form's own path is still open; once accepted it is not
    // asked about again.
    HGrMaterial normal = Make(false);
    EXPECT_EQ(M(normal)->m_shader->m_kind, CIGrShader::PROGRAM);
    EXPECT_EQ(terrain->textureMgr.programStates[TRN_PATH_NORMAL_SINGLE], TRN_PATH_VALIDATED);
    HGrMaterial again = Make(false);
    EXPECT_EQ(M(again)->m_shader->m_kind, CIGrShader::PROGRAM);
    // The third validation was for the first normal material. The second one used the stored
    // result and added none.
    EXPECT_EQ(validations, 3u);
    for (HGrMaterial m : {first, second, normal, again})
        HandleClose(m);
}

// The programs are valid ps_1_1 streams the device's decoder accepts.
TEST_F(TrnMaterial, ProgramsDecode) {
    // The size travels with each pointer because the pair turns the array into a plain pointer,
    // which no longer knows its length.
    for (auto [bytes, size] : {std::pair{TRN_PROGRAM_NEAR, sizeof TRN_PROGRAM_NEAR},
                               std::pair{TRN_PROGRAM_NORMAL, sizeof TRN_PROGRAM_NORMAL}}) {
        std::vector<uint32_t> tokens(size / 4);
        // Copied rather than cast, so the decoder reads properly aligned 32-bit tokens whatever
        // the alignment of the byte array.
        memcpy(tokens.data(), bytes, size);
        D3d9PsProgram program;
        std::string why;
        EXPECT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    }
}

// Display mode 1 also comes from a map's load flags: without an overlay
// texture the chunks are drawn lit, with one log line. An unknown mode
// only comes from the program and stays fatal.
TEST_F(TrnMaterial, OverlayModeWithoutAnOverlayIsDrawnLit) {
    // Declared first, so it is listening before the materials that cause the message are made.
    LogCapture log;
    terrain->textureMgr.displayMode = 1;
    for (bool nearForm : {true, false}) {
        HGrMaterial m = Make(nearForm);
        // No overlay is set, so both forms must fall back to the lit material from a file, with
        // the light map as the last texture.
        EXPECT_EQ(M(m)->m_shader->m_kind, CIGrShader::BINARY);
        std::vector<CIGrTexture*> textures = Textures(m);
        ASSERT_FALSE(textures.empty());
        EXPECT_EQ(textures.back(), T(light));
        HandleClose(m);
    }
    // Two materials were made in this state, yet the line may appear only once.
    EXPECT_EQ(LogCapture::Count("2:Terrain: display mode 1 without an overlay texture; drawn lit."), 1);
    // Nine is outside the modes 0 to 4 used in the table above, so the switch must stop the
    // program.
    terrain->textureMgr.displayMode = 9;
    EXPECT_DEATH(Make(true), "No valid case for switch variable 'm_displayMode'");
}

TEST_F(TrnMaterial, OverlayIsADuplicateAndDropsWithNull) {
    TrnSetOverlayTexture(terrain, overlay);
    HGrTexture kept = terrain->textureMgr.overlayTexture;
    ASSERT_TRUE(kept);
    // A different handle to the same texture: the terrain holds its own reference, and the caller
    // may close the one it passed in.
    EXPECT_NE(kept, overlay);
    EXPECT_EQ(T(kept), T(overlay));
    TrnSetOverlayTexture(terrain, nullptr);
    // Null releases only the terrain's duplicate. The fixture's handle is still open and is closed
    // in TearDown.
    EXPECT_FALSE(terrain->textureMgr.overlayTexture);
}

TEST_F(TrnMaterial, ColourIsDimmedAndPacked) {
    // Bytes come in as blue, green, red and go out as 5, 6 and 5 bits, each scaled to the nearest
    // step: 38 * 31 / 255 = 4.6 gives 5 and 19 * 63 / 255 = 4.7 gives 5, so the first case packs
    // to 5 << 5 | 5 = 0xA5.
    const struct {
        uint8_t bgr[3];
        uint16_t want;
    } cases[] = {
        // 255, 128, 0 become 38, 19, 0: blue 5, green 5, red 0.
        {{255, 128, 0}, 0x00A5},
        // 10, 20, 30 stay: blue 1, green 5, red 4.
        {{10, 20, 30}, (uint16_t)(4 << 11 | 5 << 5 | 1)},
        {{0, 0, 255}, (uint16_t)(5 << 11)},
        {{0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        TrnTexSetColour(terrain, c.bgr);
        EXPECT_EQ(terrain->textureMgr.colour, c.want) << (int)c.bgr[0] << " " << (int)c.bgr[1];
    }
}

TEST_F(TrnMaterial, LightConstantsReachTheDevice) {
    // Ambient is colour times factor; lit adds the sun's colour times its factor times the height
    // of the direction. The last case gives 1 * -0.5 + 0.25 = -0.25, so there is a ceiling at 1
    // but no floor at 0.
    const struct {
        uint8_t sun[3], ambient[3];
        float sunFactor, ambientFactor, z;
        float wantAmbient[3], wantLit[3];
    } cases[] = {
        // Blue, green, red in; red, green, blue out.
        {{0, 0, 255}, {255, 0, 0}, 1.0f, 0.5f, 0.5f, {0, 0, 0.5f}, {0.5f, 0, 0.5f}},
        // The lit colour stops at 1.
        {{255, 255, 255}, {255, 255, 255}, 1.0f, 0.8f, 1.0f, {0.8f, 0.8f, 0.8f}, {1, 1, 1}},
        // A sun from below darkens below the ambient term.
        {{255, 255, 255}, {255, 255, 255}, 1.0f, 0.25f, -0.5f, {0.25f, 0.25f, 0.25f}, {-0.25f, -0.25f, -0.25f}},
    };
    for (const auto& c : cases) {
        TrnSetLightConstants(terrain, c.sun, c.sunFactor, c.ambient, c.ambientFactor, {0, 0, c.z});
        const TArray<GrConstantRegister>& regs = IGrDeviceFromHandle(device)->m_constants;
        // Registers are looked up by name, so the test does not depend on which numbers they have.
        uint32_t a = GrMatConstGetIndex("lightAmbient"), l = GrMatConstGetIndex("lightDiffusePlusAmbient");
        // The array must reach past both indices before it is read, so a constant that never
        // arrived fails here and not as a stray read.
        ASSERT_GT(regs.Count(), a);
        ASSERT_GT(regs.Count(), l);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(regs[a].v[i], c.wantAmbient[i], 1e-6f);
            EXPECT_NEAR(regs[l].v[i], c.wantLit[i], 1e-6f);
        }
        // The fourth component is a fixed 1, untouched by the colours and factors, so it is
        // compared exactly.
        EXPECT_EQ(regs[a].v[3], 1.0f);
        EXPECT_EQ(regs[l].v[3], 1.0f);
    }
}

}  // namespace
