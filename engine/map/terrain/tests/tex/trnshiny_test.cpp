// Shiny surfaces on the graphics core's recording back end: which chunks
// shine, the path by display mode, texture quality and device capabilities
// (two program passes, the embedded files, or the base material), paths a
// device refuses, and the constants the programs read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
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
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trntex.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"

namespace trnshiny {

// Builds near and normal ground materials on a recording device and checks which programs, file or
// layers they end up with. The fixture sets up the device, a terrain, its textures and one chunk;
// tests then change capabilities, quality, shine values or the chunk's height and ask again
// through Make. A lambda answers the device's validation requests, so a test can refuse programs
// and count the questions. Later tests recompute the shine curve from the constants the terrain
// leaves in the device and decode the program bytes. Heights are z values that fall going up, so a
// chunk's lowest point is its largest z.
constexpr uint32_t kSampling = 0x180;
// Every bit the terrain looks at; the rows take some away.
constexpr uint32_t kAll = 0x200 | 0x8000 | 0x400000 | 0x800000;

// The cube source is a plain function with no room for a fixture pointer, so the cube it hands out
// sits in a file-wide variable. SetUp fills it before Cube is registered, and TearDown closes it
// only after Cube is withdrawn.
HGrTextureCube s_cube = nullptr;
HGrTextureCube Cube(const Coord3f&) {
    return s_cube;
}

// Each test gets its own device, terrain and textures, so remembered path states and shine values
// don't carry over from one test to the next. Within a test they do, which the tests either reset
// or rely on.
class TrnShiny : public testing::Test {
protected:
    RecBackend rec;
    HGrDevice device = nullptr;
    // Read at the moment a validation is answered, so a test can flip it between two materials.
    bool acceptPrograms = true;
    // Counts the validation requests, which shows whether a path's outcome was remembered or asked
    // for again.
    uint32_t validations = 0;
    TerrainInstance* terrain = nullptr;
    HGrTexture atlas = nullptr, light = nullptr, colour = nullptr;
    TerrainChunk chunk{};

    void SetUp() override {
        GrTransformStacksInit();
        // Only validation requests get a chosen answer: 0 accepts, 7 refuses. Other commands are
        // answered with 0 and leave the count alone.
        rec.answer = [this](uint32_t, const RecRecord& r) {
            if (r.type != DDI_CMD_VALIDATE_MATERIAL)
                return 0u;
            ++validations;
            return acceptPrograms ? 0u : 7u;
        };
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        // Windowed is also the mode Caps writes its metric for; the two have to stay the same for
        // a row's capabilities to be those of the current mode.
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        terrain = TrnCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
        ASSERT_TRUE(terrain);
        atlas = GrTextureCreateSolid(0xFF102030);
        light = GrTextureCreateSolid(0x80000000);
        colour = GrTextureCreateSolid(0xFF405060);
        s_cube = GrTextureCubeCreateSolid(0xFF808080, 0);
        TrnSetCubeTextureSource(Cube);
        // Shine below 500 (z above -500); the chunk reaches down to -400.
        TrnTexSetShiny(terrain, {1.0f, 500.0f, 256.0f, 0.75f}, nullptr);
        // The chunk spans heights 400 to 900 above zero, so the shiny height of 500 lies inside it
        // and it shines unless a test changes something.
        chunk.origin = {0.0f, 3072.0f};
        chunk.heightMin = -900.0f;
        chunk.heightMax = -400.0f;
    }
    void TearDown() override {
        // The source is withdrawn first, so that nothing can fetch the cube through Cube once its
        // handle is closed below.
        TrnSetCubeTextureSource(nullptr);
        TrnDestroy(terrain);
        for (HGrTexture t : {atlas, light, colour})
            HandleClose(t);
        HandleClose(s_cube);
        HandleClose(device);
    }
    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, caps); }
    void Quality(uint32_t quality) { terrain->update.textureQuality = quality; }
    // Asks for a new material in either form with the fixture's chunk; the caller closes the
    // handle. The near form takes the atlas and the normal form the colour texture, which is why
    // the expected texture lists differ.
    HGrMaterial Make(bool nearForm) {
        return nearForm ? TrnNearMaterial(terrain, atlas, light, kSampling, &chunk)
                        : TrnNormalMaterial(terrain, colour, light, kSampling, &chunk);
    }
    const float* Constant(const char* name) {
        // The name gives a slot in the device's constant array. A slot past its end gives null
        // rather than a read out of range, and callers check for that. The pointer looks into the
        // device's own array, so it shows the values as last set.
        uint32_t slot = GrMatConstGetIndex(name);
        const auto& constants = IGrDeviceFromHandle(device)->m_constants;
        return slot < constants.Count() ? constants[slot].v : nullptr;
    }
};

CIGrMaterial* M(HGrMaterial m) {
    return IGrMaterialFromHandle(m);
}

std::vector<CIGrTexture*> Textures(HGrMaterial m) {
    // The list keeps the order of the material's texture slots, and the tests compare that order
    // too. The pointers are plain copies for comparing and hold no reference.
    const TArray<CIGrTexture*>& t = M(m)->m_collage->m_texture;
    return std::vector<CIGrTexture*>(t.Ptr(), t.Ptr() + t.Count());
}

CIGrTexture* T(HGrTexture t) {
    return IGrTextureFromHandle(t);
}

// The id of the program with these bytes (programs of equal bytes are
// one); the handle keeps the id taken until closed.
int32_t ProgramId(bool vertex, const uint8_t* bytes, uint32_t size, std::vector<HGrMaterialProgram>* keep) {
    HGrMaterialProgram h = GrMaterialProgramCreate(vertex, size, bytes, 0, nullptr);
    keep->push_back(h);
    return (int32_t)static_cast<CIGrProgram*>(HandleLookup(h, GR_KEY_MATERIAL_PROGRAM))->m_id;
}

// The pass ends of a program material: pixel and vertex program per pass.
std::vector<std::pair<int32_t, int32_t>> Passes(HGrMaterial m) {
    std::vector<std::pair<int32_t, int32_t>> passes;
    // A pixel program id of -1 marks a record that closes no program pass and is skipped. A vertex
    // program id of -1 is kept, since a pass may have a pixel program alone.
    for (const GrStageDef& r : M(m)->m_shader->m_data->m_records) {
        if (r.pixelProgramId != -1)
            passes.push_back({r.pixelProgramId, r.vertexProgramId});
    }
    return passes;
}

// The outcomes a row can expect. Each groups a shader kind with a texture list, and the switch in
// the test below spells them out.
enum Look { BASE, BUMP_PROGRAM, SIMPLE_PROGRAM, BUMP_FILE, SIMPLE_FILE, UNLIT, MODE4_FILE };

TEST_F(TrnShiny, EachModeQualityAndDeviceGetsItsPath) {
    // In mode 0 quality 3 and 4 lead to the bump paths and 0 to 2 to the simple ones. Taking away
    // 0x200 moves a row from programs to the embedded file, while taking away 0x8000 or 0x800000
    // gives the base material even with 0x200 still there. Modes 2 and 4 have outcomes of their
    // own at the same quality and capabilities.
    const struct {
        const char* name;
        uint32_t mode, quality, caps;
        bool nearForm;
        Look look;
    } cases[] = {
        {"bump map through programs", 0, 3, kAll, true, BUMP_PROGRAM},
        {"bump map through programs, normal form", 0, 4, kAll, false, BUMP_PROGRAM},
        {"quality 2: the ground's own normal", 0, 2, kAll, true, SIMPLE_PROGRAM},
        {"quality 0, normal form", 0, 0, kAll, false, SIMPLE_PROGRAM},
        {"no program path: the bump file", 0, 3, kAll & ~0x200u, true, BUMP_FILE},
        {"no program path: the bump file, normal form", 0, 3, kAll & ~0x200u, false, BUMP_FILE},
        {"no program path: the simple file", 0, 1, kAll & ~0x200u, true, SIMPLE_FILE},
        {"no program path: the simple file, normal form", 0, 2, kAll & ~0x200u, false, SIMPLE_FILE},
        {"no vertex programs: the base", 0, 3, kAll & ~0x800000u, true, BASE},
        {"no pixel programs: the base", 0, 3, kAll & ~0x8000u, false, BASE},
        {"mode 2 shines unlit", 2, 3, kAll, true, UNLIT},
        {"mode 2 shines unlit, normal form", 2, 3, kAll, false, UNLIT},
        {"mode 4 keeps its file", 4, 3, kAll, true, MODE4_FILE},
    };
    std::vector<HGrMaterialProgram> programs;
    // Ids are compared instead of bytes, which works because equal bytes share one program. The
    // handles in the vector stay open through all rows so that the ids remain taken.
    const int32_t P1 = ProgramId(false, TRN_PROGRAM_NEAR, sizeof TRN_PROGRAM_NEAR, &programs);
    const int32_t P2 = ProgramId(false, TRN_PROGRAM_NORMAL, sizeof TRN_PROGRAM_NORMAL, &programs);
    const int32_t P3 = ProgramId(false, TRN_PROGRAM_SHINY_BUMP, sizeof TRN_PROGRAM_SHINY_BUMP, &programs);
    const int32_t P4 = ProgramId(false, TRN_PROGRAM_SHINY_SIMPLE, sizeof TRN_PROGRAM_SHINY_SIMPLE, &programs);
    const int32_t V1 = ProgramId(true, TRN_PROGRAM_SHINY_BUMP_VS, sizeof TRN_PROGRAM_SHINY_BUMP_VS, &programs);
    const int32_t V2 = ProgramId(true, TRN_PROGRAM_SHINY_SIMPLE_VS, sizeof TRN_PROGRAM_SHINY_SIMPLE_VS, &programs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terrain->textureMgr.displayMode = c.mode;
        // Both sets of states go back to unasked, or a row would reuse the path outcome of the row
        // before instead of finding its own.
        for (uint32_t& s : terrain->textureMgr.programStates)
            s = TRN_PATH_VALIDATE;
        for (uint32_t& s : terrain->textureMgr.shinyStates)
            s = TRN_PATH_VALIDATE;
        Caps(c.caps);
        Quality(c.quality);
        HGrMaterial m = Make(c.nearForm);
        ASSERT_TRUE(m);
        CIGrShader* shader = M(m)->m_shader;
        // The textures of the ground blend alone: three times the atlas and the light texture in
        // the near form, the colour and the light texture in the normal form. The shiny looks
        // append to this list.
        std::vector<CIGrTexture*> base(c.nearForm ? 3 : 1, T(c.nearForm ? atlas : colour));
        base.push_back(T(light));
        std::vector<CIGrTexture*> textures = Textures(m);
        CIGrTexture* cube = T((HGrTexture)s_cube);
        // Read after Make and allowed to be null here, because only the bump looks need it; they
        // assert it themselves.
        CIGrTexture* bump = terrain->textureMgr.shinyBump ? T(terrain->textureMgr.shinyBump) : nullptr;
        const int32_t blend = c.nearForm ? P1 : P2;
        switch (c.look) {
        case BASE:
            // Whatever the device's base material is: no reflection.
            EXPECT_EQ(std::count(textures.begin(), textures.end(), cube), 0);
            EXPECT_LE(textures.size(), base.size());
            break;
        case BUMP_PROGRAM:
        case SIMPLE_PROGRAM: {
            bool withBump = c.look == BUMP_PROGRAM;
            // Two passes are expected: the ground blend without a vertex program, then the
            // reflection with its pixel and vertex program. The order matters, since the second is
            // added to the first.
            EXPECT_EQ(shader->m_kind, CIGrShader::PROGRAM);
            EXPECT_EQ(Passes(m), (std::vector<std::pair<int32_t, int32_t>>{
                                     {blend, -1}, {withBump ? P3 : P4, withBump ? V1 : V2}}));
            std::vector<CIGrTexture*> want = base;
            // The bump pass takes the bump map and the cube three times, making 8 textures in the
            // near form and 6 in the normal form. The simple pass takes the cube once, making 5
            // and 3.
            if (withBump) {
                ASSERT_TRUE(bump);
                want.insert(want.end(), {bump, cube, cube, cube});
            } else {
                want.push_back(cube);
            }
            EXPECT_EQ(textures, want);
            // The reflection is added over the blend.
            const auto& records = shader->m_data->m_records;
            EXPECT_EQ(records[records.Count() - 1].colorOp, (uint32_t)GR_TEXOP_ADD);
            break;
        }
        case BUMP_FILE:
        case SIMPLE_FILE:
        case MODE4_FILE: {
            EXPECT_EQ(shader->m_kind, CIGrShader::BINARY);
            // These defaults serve the mode 4 row as they stand: the near file with the blend's
            // own textures and no cube. The two shiny looks replace the bytes and append their
            // textures.
            const uint8_t* bytes = TRN_FILE_NEAR;
            uint32_t size = sizeof TRN_FILE_NEAR;
            std::vector<CIGrTexture*> want = base;
            if (c.look == BUMP_FILE) {
                bytes = c.nearForm ? TRN_FILE_SHINY_BUMP_NEAR : TRN_FILE_SHINY_BUMP_NORMAL;
                size = c.nearForm ? sizeof TRN_FILE_SHINY_BUMP_NEAR : sizeof TRN_FILE_SHINY_BUMP_NORMAL;
                ASSERT_TRUE(bump);
                want.insert(want.end(), {bump, cube});
            } else if (c.look == SIMPLE_FILE) {
                bytes = c.nearForm ? TRN_FILE_SHINY_SIMPLE_NEAR : TRN_FILE_SHINY_SIMPLE_NORMAL;
                size = c.nearForm ? sizeof TRN_FILE_SHINY_SIMPLE_NEAR : sizeof TRN_FILE_SHINY_SIMPLE_NORMAL;
                want.push_back(cube);
            }
            EXPECT_EQ(textures, want);
            // Equal bytes share their shader: the very file, and one the
            // core takes as valid.
            std::vector<HGrTexture> handles;
            // The reference material gets the same textures in the same order as the expected
            // list, built from handles this time because creation takes handles.
            for (uint32_t i = 0; i < (c.nearForm ? 3u : 1u); ++i)
                handles.push_back(c.nearForm ? atlas : colour);
            handles.push_back(light);
            if (c.look == BUMP_FILE)
                handles.push_back(terrain->textureMgr.shinyBump);
            if (c.look != MODE4_FILE)
                handles.push_back((HGrTexture)s_cube);
            HGrMaterial ref =
                GrMaterialCreateFromMemory(size, bytes, (uint32_t)handles.size(), handles.data(), 0, nullptr, 0);
            ASSERT_TRUE(ref);
            // The same shader pointer proves which file was used, without the test having to look
            // into the material's contents.
            EXPECT_EQ(M(ref)->m_shader, shader);
            EXPECT_EQ(IGrMaterialIsValid(M(m)), 1u);
            HandleClose(ref);
            break;
        }
        case UNLIT:
            EXPECT_EQ(shader->m_kind, CIGrShader::LAYERED);
            // Layers alone, without the light texture: the atlas three times or the colour texture
            // once.
            EXPECT_EQ(textures, std::vector<CIGrTexture*>(c.nearForm ? 3 : 1, T(c.nearForm ? atlas : colour)));
            break;
        }
        HandleClose(m);
    }
    for (HGrMaterialProgram p : programs)
        HandleClose(p);
}

// Chunks wholly above the shiny height, a shine of strength 0 or of values
// that are not numbers, a missing chunk or cube: the base material.
TEST_F(TrnShiny, OnlyChunksReachingBelowTheHeightShine) {
    Caps(kAll);
    Quality(3);
    const struct {
        const char* name;
        float strength, height, lowest;  // lowest: the chunk's largest z
        bool cube, shines;
    } cases[] = {
        {"reaching below", 0.75f, 500.0f, -400.0f, true, true},
        {"reaching just to the height", 0.75f, 500.0f, -500.0f, true, true},
        {"above the height, inside its fade", 0.75f, 500.0f, -520.0f, true, true},
        {"wholly above the fade", 0.75f, 500.0f, -529.0f, true, false},
        {"below a height under the zero level", 0.75f, -50.0f, 48.0f, true, true},
        {"above the fade of a height under the zero level", 0.75f, -50.0f, 47.0f, true, false},
        {"height 0, reaching to it", 0.75f, 0.0f, 0.0f, true, true},
        {"height 0, wholly above", 0.75f, 0.0f, -0.01f, true, false},
        {"strength 0", 0.0f, 500.0f, -400.0f, true, false},
        {"strength not a number", NAN, 500.0f, -400.0f, true, false},
        {"height not a number", 0.75f, NAN, -400.0f, true, false},
        {"no cube for the place", 0.75f, 500.0f, -400.0f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrnTexSetShiny(terrain, {1.0f, c.height, 256.0f, c.strength}, nullptr);
        chunk.heightMax = c.lowest;
        TrnSetCubeTextureSource(c.cube ? Cube : nullptr);
        // The chunk test looks at the shine values and heights, not at the cube. The row without a
        // cube therefore still counts as shining here, while its material below falls back to the
        // base.
        EXPECT_EQ(TrnChunkShines(terrain, &chunk), c.shines || !c.cube);
        for (bool nearForm : {true, false}) {
            HGrMaterial m = Make(nearForm);
            ASSERT_TRUE(m);
            // With programs accepted and quality 3 a shining chunk takes the bump path: 4 + 4
            // textures in the near form, 2 + 4 in the normal form. The base has just the 4 or 2.
            EXPECT_EQ(Textures(m).size(), c.shines ? (nearForm ? 8u : 6u) : (nearForm ? 4u : 2u)) << nearForm;
            HandleClose(m);
        }
        // Left without its chunk argument, even with values that make the fixture's chunk shine,
        // the call has to give the base's 4 textures.
        HGrMaterial none = TrnNearMaterial(terrain, atlas, light, kSampling);
        EXPECT_EQ(Textures(none).size(), 4u) << "without a chunk nothing shines";
        HandleClose(none);
    }
}

// A device that refuses the bump programs gets the simple ones, and is not
// asked about the bump programs again; one refusing both gets the base.
TEST_F(TrnShiny, RefusedPathsFallToTheNextForGood) {
    Caps(kAll);
    Quality(3);
    acceptPrograms = false;
    HGrMaterial first = Make(true);
    // Bump, simple and the base program, each refused once; the base falls
    // through to its stages, which are refused too, then plain layers.
    EXPECT_EQ(M(first)->m_shader->m_kind, CIGrShader::LAYERED);
    // States 0 and 1 belong to the near form's two shiny paths; 0 records a refusal.
    EXPECT_EQ(terrain->textureMgr.shinyStates[0], 0u);
    EXPECT_EQ(terrain->textureMgr.shinyStates[1], 0u);
    // Taken before programs are accepted again, so that any new question for the second near
    // material would show as a difference.
    uint32_t asked = validations;
    acceptPrograms = true;
    HGrMaterial second = Make(true);
    EXPECT_EQ(validations, asked);
    // The normal form's paths are its own.
    HGrMaterial normal = Make(false);
    // 6 textures mean the bump path, so the near form's refusals did not spread to the normal
    // form. This material comes after the count was compared because it asks for validation
    // itself.
    EXPECT_EQ(Textures(normal).size(), 6u);
    EXPECT_EQ(terrain->textureMgr.shinyStates[2], TRN_PATH_VALIDATED);
    for (HGrMaterial m : {first, second, normal})
        HandleClose(m);
}

// The constants the shiny vertex programs read, as the terrain's values
// make them; the shine band around the height from them.
TEST_F(TrnShiny, ConstantsFollowTheValues) {
    const struct {
        const char* name;
        TrnShinyParams params;
        // The expected scale is 1 / the third parameter, or 0 when that is 0. The expected height
        // is -1 / (2 * |height|), so 2 gives -0.25 and -50 gives -0.01. The step is -0.472 for
        // heights from 0 up and 0.528 below 0, where z * height comes out negative.
        float scale, height, step;
    } cases[] = {
        {"the usual", {1.5f, 2.0f, 4.0f, 0.25f}, 0.25f, -0.25f, -0.472f},
        {"scale 0 repeats nothing", {1.0f, 100.0f, 0.0f, 1.0f}, 0.0f, -0.005f, -0.472f},
        {"height 0: a step at z 0", {1.0f, 0.0f, 8.0f, 1.0f}, 0.125f, -FLT_MAX, -0.472f},
        {"height below the zero level", {1.0f, -50.0f, 8.0f, 1.0f}, 0.125f, -0.01f, 0.528f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrnTexSetShiny(terrain, c.params, nullptr);
        const float s = c.params.shinyStrength;
        // A missing constant ends only this lambda, so the remaining names are still checked. The
        // four floats are compared exactly, not within a tolerance.
        auto expect = [&](const char* name, std::vector<float> want) {
            const float* have = Constant(name);
            ASSERT_TRUE(have) << name;
            EXPECT_EQ(std::vector<float>(have, have + 4), want) << name;
        };
        expect("trnShinyScale", {c.scale, c.scale, c.scale, c.scale});
        expect("trnShinyStrength", {s, s, s, s});
        expect("trnShinyHeight", {c.height, 0, 0, 0});
        expect("trnNScale", {c.params.normalScale, 0, 0, 0});
        expect("trnConst0", {1, 0, 0, 0});
        // 17.857141 is 1 / 0.056, which stretches the band to the range 0 to 1; -2 and 3 are the
        // factors of the smooth curve (3 - 2t) * t * t.
        expect("trnShinyStep", {c.step, 17.857141f, -2.0f, 3.0f});
        expect("grZhot", {0.0f, 0.5f, 1.0f, 2.0f});
    }
    // The band: full shine below 0.944 of the height, none above 1.056.
    auto shine = [](float height, float above) {
        // At the shiny height itself z * h is 0.5 whatever the height. Subtracting 0.472 leaves
        // 0.028, and times 17.857 that is t = 0.5, the middle of the curve.
        float z = -above, h = -1.0f / (2.0f * height);
        float t = std::fmin(std::fmax((z * h + TRN_SHINY_STEP[0]) * TRN_SHINY_STEP[1], 0.0f), 1.0f);
        return 1.0f - (t * TRN_SHINY_STEP[2] + TRN_SHINY_STEP[3]) * t * t;
    };
    EXPECT_NEAR(shine(1000.0f, 900.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(shine(1000.0f, 944.0f), 1.0f, 1e-4f);
    // With t = 0.5 the curve gives 1 - (3 - 1) * 0.25 = 0.5.
    EXPECT_NEAR(shine(1000.0f, 1000.0f), 0.5f, 1e-3f);
    EXPECT_NEAR(shine(1000.0f, 1056.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(shine(1000.0f, 1100.0f), 0.0f, 1e-6f);
}

// The shine the vertex programs compute from the device's constants, and
// the chunks chosen to shine, agree on both sides of the zero level: full
// shine below the band around the height, none above it, and a chunk whose
// lowest point gets any shine has the shiny material.
TEST_F(TrnShiny, TheBandAndTheShiningChunksAgreeAtEveryHeight) {
    auto shine = [&](float above) {
        // The constants are fetched anew at each call, since the loop below sets new shine values
        // for each height.
        const float* k = Constant("trnShinyHeight");
        const float* step = Constant("trnShinyStep");
        const float* zhot = Constant("grZhot");
        // The clamp uses the 0 and 1 held in grZhot, as a program has to take them from a
        // constant.
        float t = std::fmin(std::fmax((-above * k[0] + step[0]) * step[1], zhot[0]), zhot[2]);
        return zhot[2] - (t * step[2] + step[3]) * t * t;
    };
    for (float h : {1000.0f, 4.0f, -50.0f, -1000.0f}) {
        SCOPED_TRACE(h);
        TrnTexSetShiny(terrain, {1.0f, h, 8.0f, 1.0f}, nullptr);
        // The band's width follows the size of the height and not its sign: for -50 it runs from
        // -52.8 to -47.2.
        const float a = std::fabs(h);
        EXPECT_NEAR(shine(h - 0.1f * a), 1.0f, 1e-4f) << "below the band";
        EXPECT_NEAR(shine(h - 0.056f * a), 1.0f, 1e-3f);
        EXPECT_NEAR(shine(h), 0.5f, 1e-3f) << "the middle of the band";
        EXPECT_NEAR(shine(h + 0.056f * a), 0.0f, 1e-3f);
        EXPECT_NEAR(shine(h + 0.1f * a), 0.0f, 1e-4f) << "above the band";
        // The steps pass the band's upper edge between 0.05 and 0.06, clear of 0.056 itself, so
        // rounding in the sum can't change an answer. At height 1000 the point 1050 still gets
        // about 0.008 of shine, while 1060 clamps to t = 1 and gets exactly 0.
        for (float f = -0.2f; f <= 0.2f; f += 0.01f) {
            const float lowest = h + f * a;
            chunk.heightMax = -lowest;
            EXPECT_EQ(TrnChunkShines(terrain, &chunk), shine(lowest) > 0.0f) << "lowest point " << lowest;
        }
    }
}

// The shiny programs are streams the device's decoders accept.
TEST_F(TrnShiny, ProgramsDecode) {
    // The pair turns each array into a pointer, so arrays of different lengths fit in one list;
    // the size has to travel along because sizeof no longer works on the pointer.
    for (auto [bytes, size] : {std::pair{TRN_PROGRAM_SHINY_BUMP, sizeof TRN_PROGRAM_SHINY_BUMP},
                               std::pair{TRN_PROGRAM_SHINY_SIMPLE, sizeof TRN_PROGRAM_SHINY_SIMPLE}}) {
        // The bytes are copied into 32-bit words because a byte array need not be aligned for
        // them. The size has to be a whole number of 4-byte tokens.
        std::vector<uint32_t> tokens(size / 4);
        memcpy(tokens.data(), bytes, size);
        D3d9PsProgram program;
        std::string why;
        EXPECT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    }
    // Vertex programs go through a decoder of their own, with its own result type, hence the
    // second loop.
    for (auto [bytes, size] : {std::pair{TRN_PROGRAM_SHINY_BUMP_VS, sizeof TRN_PROGRAM_SHINY_BUMP_VS},
                               std::pair{TRN_PROGRAM_SHINY_SIMPLE_VS, sizeof TRN_PROGRAM_SHINY_SIMPLE_VS}}) {
        std::vector<uint32_t> tokens(size / 4);
        memcpy(tokens.data(), bytes, size);
        D3d9ShaderProgram program;
        std::string why;
        EXPECT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    }
}

}  // namespace trnshiny
