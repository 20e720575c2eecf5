// Material sets built for real on the recording back end: the forms each
// capability profile (metrics 19 and 25 of the device) gives every kind of
// layered material, the fade and impostor sets, binary materials with and
// without the effects file, the effect ids of an instance, and ageing of
// released sets on the model clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexmissing.h"
#include "engine/model/tests/mdltestlog.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t METRIC_CAPS = 19, METRIC_VIDEO_MEMORY = 25;

struct Layer {
    uint32_t op;
    uint32_t flags = 0x22;
    uint32_t slot = 6;  // base texture
    uint8_t path = 0;
    int8_t set = 0;
};

class ModelMtlBuild : public testing::Test {
protected:
    RecBackend rec;
    HGrDevice device = nullptr;
    bool accept = true;  // what the device says to stage and program materials
    LogCapture log;

    HArchive archive = nullptr;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();

    void SetUp() override {
        // Archive names of textures and material files open in memory.
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        GrTransformStacksInit();
        rec.answer = [this](uint32_t, const RecRecord& r) {
            return r.type == DDI_CMD_VALIDATE_MATERIAL && !accept ? 7u : 0u;
        };
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        Profile(0, 64u << 20);
    }
    void TearDown() override {
        geoms.clear();
        ModelTexShutdown();
        ModelSetMaterialDetail(0);
        HandleClose(device);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
    }

    void Profile(uint32_t caps, uint32_t videoMemory) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_CAPS, caps);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_VIDEO_MEMORY, videoMemory);
    }

    std::vector<std::unique_ptr<ModelGeomData>> geoms;

    // A geometry of an archive file with two texture paths.
    ModelGeomData* Geom() {
        geoms.push_back(std::make_unique<ModelGeomData>());
        ModelGeomData* g = geoms.back().get();
        char16_t name[3];
        FileIdToName(0x4321, name);
        g->m_name = name;
        g->m_geom.textureNames = {u"\\missing\\a.dds", u"\\missing\\b.dds"};
        return g;
    }
    static void AddLayered(ModelGeomData* g, std::vector<Layer> layers, uint8_t program = 0, uint32_t sort = 0,
                           uint32_t flags = 0) {
        ModelMtl m{};
        m.grFlags = flags;
        m.blend = sort;
        m.pixelShader = program;
        m.firstStage = (uint32_t)g->m_geom.layeredStages.size();
        m.stageCount = (uint32_t)layers.size();
        for (const Layer& l : layers) {
            ModelStage s{};
            s.op = l.op;
            s.flags = l.flags;
            s.texArray = l.set;
            s.texPath = l.path;
            s.mode = l.slot;
            g->m_geom.layeredStages.push_back(s);
        }
        g->m_geom.layeredMtls.push_back(m);
    }
    static void AddBinary(ModelGeomData* g, const std::u16string& file, uint32_t textures, uint32_t consts) {
        ModelBinMtl m{};
        m.nameIndex = (uint8_t)g->m_geom.binaryNames.size();
        g->m_geom.binaryNames.push_back(file);
        m.firstStage = (uint32_t)g->m_geom.binaryStages.size();
        m.stageCount = textures;
        for (uint32_t i = 0; i < textures; ++i) {
            ModelStage s{};
            s.texPath = (uint8_t)(i % 2);
            s.mode = 6;
            g->m_geom.binaryStages.push_back(s);
        }
        m.firstConst = (uint32_t)g->m_geom.binaryConsts.size();
        m.constCount = consts;
        for (uint32_t i = 0; i < consts; ++i)
            g->m_geom.binaryConsts.push_back({0, 0, "c"});
        g->m_geom.binaryMtls.push_back(m);
    }

    ModelMtlSet* Build(ModelGeomData* g, int32_t key, ModelMtlSet** slot, uint32_t* flags,
                       const HGrTexture* blits = nullptr) {
        static const HGrTexture none[MODEL_NUM_TEX_BLITIDS] = {};
        HGrTexture loaded[MODEL_NUM_TEX_BLITIDS] = {};
        if (!blits) {
            ModelLoadTextures(g, loaded, *flags);
            blits = loaded;
        }
        ModelMtlSet* set = ModelBuildMaterialSet(g, key, blits, 0, slot, flags);
        for (HGrTexture t : loaded)
            HandleCloseSafe(t);
        (void)none;
        return set;
    }

    // A material as text: its kind, then passes or the sort order.
    static std::string Form(HGrMaterial material) {
        if (!material)
            return "none";
        if (material == ModelTexGetMaterial(MODEL_MTL_FALLBACK))
            return "fallback";
        CIGrMaterial* m = IGrMaterialFromHandle(material);
        if (m == IGrMaterialFromHandle(ModelTexGetMaterial(MODEL_MTL_FALLBACK)))
            return "fallback";
        static const char* kinds[] = {"layered", "passes", "program", "file"};
        std::string s = kinds[m->m_shader->m_kind];
        if (m->m_shader->m_kind == CIGrShader::MULTI_PASS)
            s += " x" + std::to_string(m->m_shader->m_data->m_passCounts.Count());
        s += " sort " + std::to_string(m->m_sortOrder);
        return s;
    }
};

// The built-in material files: version 4 files of a header, a layer list
// and a shader chunk of one technique, "high"; the two-layer and
// three-layer materials read the instance colour "grModelColor", the one
// for sort order 2 reads no constant. Each is a valid material over as many
// textures as it has layers.
TEST_F(ModelMtlBuild, BuiltInMaterialFiles) {
    struct File {
        uint32_t index, layers;
        bool colour;
    };
    const File files[] = {{0, 2, true}, {1, 2, true}, {2, 2, false}, {3, 2, false}, {5, 3, true}};
    auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
        return at + 4 <= b.size() ? (uint32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24)
                                  : 0u;
    };
    auto holds = [](const std::vector<uint8_t>& b, const std::string& text) {
        return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
    };
    ModelTexInitialize();
    const std::vector<uint8_t>* builtins = ModelTexGetBuiltins();
    EXPECT_TRUE(builtins[4].empty());  // no low-detail three-layer form
    for (const File& f : files) {
        SCOPED_TRACE(f.index);
        const std::vector<uint8_t>& b = builtins[f.index];
        ASSERT_GT(b.size(), 8u);
        EXPECT_EQ(u32(b, 0), 0x54414d41u);  // "AMAT"
        EXPECT_EQ(u32(b, 4), 4u);
        std::vector<uint32_t> tags;
        size_t at = 8, dx9s = 0;
        while (at + 8 <= b.size()) {
            tags.push_back(u32(b, at));
            if (tags.back() == 0x53395844)
                dx9s = at;
            at += 8 + (size_t)u32(b, at + 4);
        }
        EXPECT_EQ(at, b.size());
        EXPECT_EQ(tags, (std::vector<uint32_t>{0x544d5247, 0x4e535247, 0x53395844}));  // GRMT, GRSN, DX9S
        EXPECT_EQ(b[16], f.layers);  // coordinate sets
        EXPECT_EQ(b[17], f.layers);  // textures
        ASSERT_TRUE(dx9s);
        EXPECT_EQ(u32(b, dx9s + 24), 1u);  // techniques
        EXPECT_TRUE(holds(b, std::string("high", 5)));
        EXPECT_EQ(holds(b, std::string("grModelColor", 13)), f.colour);
        std::vector<HGrTexture> textures(f.layers, ModelTexGetSolid(MODEL_TEX_WHITE));
        HGrMaterial m = GrMaterialCreateFromMemory((uint32_t)b.size(), b.data(), f.layers, textures.data(), 0,
                                                   nullptr, 0);
        ASSERT_TRUE(m);
        EXPECT_TRUE(GrMaterialIsReady(m));
        HandleClose(m);
    }
    // The detail forms differ, and so do the forms for sort order 2.
    EXPECT_NE(builtins[0], builtins[1]);
    EXPECT_NE(builtins[0], builtins[2]);
    EXPECT_NE(builtins[2], builtins[3]);
    EXPECT_TRUE(ModelTexGetGlowProgram());
}

// Every form of a layered material per capability profile, in the opaque
// set and in the fade set. Video memory (metric 25) does not enter the
// choice: the two profiles that differ only by it give the same forms.
TEST_F(ModelMtlBuild, FormsPerCapabilityProfile) {
    struct Mtl {
        const char* what;
        std::vector<Layer> layers;
        uint8_t program;
        uint32_t sort;
    };
    const std::vector<Mtl> mtls = {
        {"one layer", {{0}}, 0, 0},
        {"two layers, program 1", {{0}, {3}}, 1, 0},
        {"two layers, program 2, sort 2", {{0}, {3}}, 2, 2},
        {"three layers, third op 14", {{0}, {3}, {14}}, 1, 0},
        {"five layers, program 1", {{0}, {3}, {5}, {7}, {3}}, 1, 0},
        {"fade: all modulate", {{3, 0}, {3, 0}}, 0, 0},
        {"fade: single pass", {{0}, {13}, {14}, {13, 0x200022}}, 0, 0},
    };
    struct Row {
        uint32_t caps, vram, detail;
        std::vector<std::string> opaque, fade;
    };
    // Sort order 0 leaves the choice to the graphics core: 2 for a plain
    // layered material, 11 for stages and programs, the file's own class.
    const std::vector<std::string> noPrograms = {"layered sort 2",    "passes x1 sort 11", "passes x1 sort 2",
                                                 "passes x2 sort 11", "passes x3 sort 11", "layered sort 11",
                                                 "layered sort 2"};
    const std::vector<std::string> noProgramsFade = {"passes x1 sort 11", "passes x1 sort 15", "passes x1 sort 15",
                                                     "passes x2 sort 15", "passes x3 sort 15", "layered sort 11",
                                                     "passes x1 sort 11"};
    const std::vector<std::string> files = {"layered sort 2",    "file sort 1",       "file sort 1",
                                            "passes x2 sort 11", "passes x3 sort 11", "layered sort 11",
                                            "layered sort 2"};
    const std::vector<std::string> filesFade = {"passes x1 sort 11", "file sort 1",       "file sort 1",
                                                "passes x2 sort 15", "passes x3 sort 15", "layered sort 11",
                                                "passes x1 sort 11"};
    const std::vector<std::string> filesDetail = {"layered sort 2",    "file sort 1",     "file sort 1",
                                                  "file sort 1",       "passes x3 sort 11", "layered sort 11",
                                                  "layered sort 2"};
    const std::vector<std::string> filesDetailFade = {"passes x1 sort 11", "file sort 1",       "file sort 1",
                                                      "file sort 1",       "passes x3 sort 15", "layered sort 11",
                                                      "passes x1 sort 11"};
    const std::vector<std::string> glow = {"layered sort 2",    "program sort 11", "program sort 2",
                                           "passes x2 sort 11", "passes x3 sort 11", "layered sort 11",
                                           "layered sort 2"};
    const std::vector<std::string> glowFade = {"passes x1 sort 11", "program sort 15",   "program sort 15",
                                               "passes x2 sort 15", "passes x3 sort 15", "layered sort 11",
                                               "passes x1 sort 11"};
    const std::vector<Row> profiles = {
        {0, 16u << 20, 0, noPrograms, noProgramsFade},
        {0, 256u << 20, 1, noPrograms, noProgramsFade},
        {0x200, 64u << 20, 0, noPrograms, noProgramsFade},  // glow without programs
        {0x8000, 16u << 20, 0, files, filesFade},
        {0x8000, 64u << 20, 0, files, filesFade},
        {0x8000, 64u << 20, 1, filesDetail, filesDetailFade},
        {0x8200, 16u << 20, 0, glow, glowFade},
        {0x8200, 64u << 20, 1, glow, glowFade},
        {0x88200, 256u << 20, 0, glow, glowFade},
    };
    for (const Row& p : profiles) {
        SCOPED_TRACE("caps " + std::to_string(p.caps) + " video memory " + std::to_string(p.vram) + " detail " +
                     std::to_string(p.detail));
        Profile(p.caps, p.vram);
        ModelSetMaterialDetail(p.detail);
        ModelGeomData* g = Geom();
        for (const Mtl& m : mtls)
            AddLayered(g, m.layers, m.program, m.sort);
        ModelMtlSet *opaque = nullptr, *fade = nullptr;
        uint32_t flags = MODEL_FLAG_LOADED, scratch = flags;
        Build(g, 0, &opaque, &flags);
        Build(g, MODEL_MTL_KEY_FADE, &fade, &scratch);
        ASSERT_EQ(opaque->mtls.size(), mtls.size());
        std::vector<std::string> shownOpaque, shownFade;
        for (size_t i = 0; i < mtls.size(); ++i) {
            shownOpaque.push_back(Form(opaque->mtls[i]));
            shownFade.push_back(Form(fade->mtls[i]));
        }
        EXPECT_EQ(shownOpaque, p.opaque);
        EXPECT_EQ(shownFade, p.fade);
        EXPECT_EQ(flags & MODEL_FLAG_FADE_SET, 0u);
        EXPECT_EQ(scratch & MODEL_FLAG_FADE_SET, (uint32_t)MODEL_FLAG_FADE_SET);
        ModelReleaseMaterialSet(&g->m_materials.sets, opaque);
        ModelReleaseMaterialSet(&g->m_materials.sets, fade);
        ModelDestroyIdleMaterialSets();
    }
}

// A device that refuses stage materials: the program build falls back to
// the basic one, and the fade set to the opaque build.
TEST_F(ModelMtlBuild, RefusedStageMaterialsFallBackToTheBasicBuild) {
    accept = false;
    ModelGeomData* g = Geom();
    AddLayered(g, {{0}, {3}}, 1, 0);
    AddLayered(g, {{0}, {13}}, 0, 0);
    ModelMtlSet *opaque = nullptr, *fade = nullptr;
    uint32_t flags = 0, scratch = 0;
    Build(g, 0, &opaque, &flags);
    Build(g, MODEL_MTL_KEY_FADE, &fade, &scratch);
    EXPECT_EQ(Form(opaque->mtls[0]), "layered sort 2");
    EXPECT_EQ(Form(fade->mtls[0]), "layered sort 2");
    EXPECT_EQ(Form(fade->mtls[1]), "layered sort 2");
    ModelReleaseMaterialSet(&g->m_materials.sets, opaque);
    ModelReleaseMaterialSet(&g->m_materials.sets, fade);
}

// A key the effects table lacks logs once per layered material and gives
// each of them the fallback material; the flat display gives every material
// the flat one.
TEST_F(ModelMtlBuild, AbsentKeyAndFlatDisplay) {
    ModelGeomData* g = Geom();
    AddLayered(g, {{0}}, 0, 0);
    AddLayered(g, {{0}, {13}}, 0, 0);
    AddLayered(g, {{3}}, 0, 0);   // a first operation of 3 takes no effect
    AddLayered(g, {{0}}, 0, 11);  // nor a sort order of 11
    ModelMtlSet* set = nullptr;
    uint32_t flags = 0;
    Build(g, 0x0905, &set, &flags);
    EXPECT_EQ(LogCapture::Count("1:no effect found for 0x905"), 2) << LoggedAll();
    EXPECT_EQ(Form(set->mtls[0]), "fallback");
    EXPECT_EQ(Form(set->mtls[1]), "fallback");
    EXPECT_NE(Form(set->mtls[2]), "fallback");
    EXPECT_NE(Form(set->mtls[3]), "fallback");
    Build(g, MODEL_MTL_KEY_FLAT, &set, &flags);
    for (HGrMaterial m : set->mtls)
        EXPECT_EQ(IGrMaterialFromHandle(m), IGrMaterialFromHandle(ModelTexGetMaterial(MODEL_MTL_FLAT)));
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
}

// Content the graphics core would stop on: a material without layers, a
// layer keeping its texture as it is without a combining argument, a run of
// more layers than a material holds.
TEST_F(ModelMtlBuild, ContentTheCoreRefusesIsMendedOrReplaced) {
    ModelGeomData* g = Geom();
    AddLayered(g, {}, 0, 0);
    AddLayered(g, {{0, 0x200000}}, 0, 0);
    AddLayered(g, std::vector<Layer>(20, Layer{13}), 0, 0);
    // Stages over the second layer alone, whose coordinate set is 1: the
    // stage form would leave set 0 out, so the basic build draws it.
    AddLayered(g, {{0}, {Layer{3, 0x22, 6, 0, 1}}}, 1, 0);
    ModelMtlSet *set = nullptr, *fade = nullptr;
    uint32_t flags = 0, scratch = 0;
    Build(g, 0, &set, &flags);
    Build(g, MODEL_MTL_KEY_FADE, &fade, &scratch);
    EXPECT_EQ(Form(set->mtls[0]), "fallback");
    EXPECT_EQ(Form(fade->mtls[0]), "fallback");
    EXPECT_EQ(Form(set->mtls[1]), "layered sort 2");
    EXPECT_EQ(IGrMaterialFromHandle(set->mtls[2])->m_collage->m_texture.Count(), 15u);
    EXPECT_TRUE(LoggedContaining("material of 20 layers cut to 15")) << LoggedAll();
    EXPECT_EQ(Form(set->mtls[3]), "layered sort 2");
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
    ModelReleaseMaterialSet(&g->m_materials.sets, fade);
}

// Two material files without textures or transforms: the graphics core
// compares their empty lists when it looks for a shared one.
TEST_F(ModelMtlBuild, BinaryMaterialsWithoutTextures) {
    ModelGeomData* g = Geom();
    char16_t a[3], b[3];
    FileIdToName(0x900, a);
    FileIdToName(0x901, b);
    AddBinary(g, a, 0, 0);
    AddBinary(g, b, 0, 0);
    ModelMtlSet* set = nullptr;
    uint32_t flags = 0;
    Build(g, 0, &set, &flags);
    ASSERT_EQ(set->mtls.size(), 2u);
    EXPECT_EQ(Form(set->mtls[0]).substr(0, 4), "file");
    EXPECT_EQ(Form(set->mtls[1]).substr(0, 4), "file");
    // Without the material detail flag material files are asked for in
    // their lower form.
    EXPECT_TRUE(IGrMaterialFromHandle(set->mtls[0])->m_materialFlags & 0x4000);
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
}

// The impostor set: one transparent layer more, or the white texture alone
// over a material whose first layer loads.
TEST_F(ModelMtlBuild, ImpostorSet) {
    ModelGeomData* g = Geom();
    AddLayered(g, {{0}}, 0, 3);
    AddLayered(g, {{7}}, 0, 3);
    ModelMtlSet* set = nullptr;
    uint32_t flags = 0;
    Build(g, MODEL_MTL_KEY_IMPOSTOR, &set, &flags);
    CIGrMaterial* single = IGrMaterialFromHandle(set->mtls[0]);
    CIGrMaterial* two = IGrMaterialFromHandle(set->mtls[1]);
    EXPECT_EQ(single->m_sortOrder, 3u);
    EXPECT_NE(two->m_sortOrder, 3u);  // built with 0: the core's choice
    EXPECT_EQ(single->m_collage->m_texture[0], IGrTextureFromHandle(ModelTexGetSolid(MODEL_TEX_WHITE)));
    EXPECT_EQ(two->m_collage->m_texture[1], IGrTextureFromHandle(ModelTexGetSolid(MODEL_TEX_CLEAR)));
    EXPECT_EQ(single->m_collage->m_texture.Count(), 1u);
    EXPECT_EQ(two->m_collage->m_texture.Count(), 2u);
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
}

// A one-layer program material in the impostor set has two layers with the
// transparent one: on a device of programs without the glow, the built-in
// file's form would carry the impostor flag 0x10, which material files do
// not take; the basic build draws it instead.
TEST_F(ModelMtlBuild, ImpostorOfAOneLayerProgramMaterial) {
    Profile(0x8000, 64u << 20);
    ModelGeomData* g = Geom();
    AddLayered(g, {{7}}, 1, 0);
    ModelMtlSet* set = nullptr;
    uint32_t flags = 0;
    Build(g, MODEL_MTL_KEY_IMPOSTOR, &set, &flags);
    ASSERT_EQ(set->mtls.size(), 1u);
    EXPECT_EQ(Form(set->mtls[0]).substr(0, 7), "layered");
    EXPECT_TRUE(IGrMaterialFromHandle(set->mtls[0])->m_materialFlags & 0x10);
    EXPECT_EQ(IGrMaterialFromHandle(set->mtls[0])->m_collage->m_texture.Count(), 2u);
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
    // A two-layer one has three layers there and takes the stages.
    set = nullptr;
    ModelGeomData* two = Geom();
    AddLayered(two, {{0}, {3}}, 1, 0);
    Build(two, MODEL_MTL_KEY_IMPOSTOR, &set, &flags);
    EXPECT_EQ(Form(set->mtls[0]).substr(0, 7), "passes ");
    ModelReleaseMaterialSet(&two->m_materials.sets, set);
}

// A released set remembers the blit textures it was built with, not the
// handles it was asked with: a new handle that happens to take a closed
// one's place over another texture gets its own set.
TEST_F(ModelMtlBuild, BlitTexturesMatchByTextureNotByHandle) {
    ModelGeomData* g = Geom();
    AddLayered(g, {{0, 0x22, 0, 0}}, 0, 0);
    HGrTexture red = ModelTexGetSolid(MODEL_TEX_RED), green = ModelTexGetSolid(MODEL_TEX_GREEN);
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {GrTextureDuplicate(red)};
    ModelMtlSet* set = nullptr;
    uint32_t flags = 0;
    Build(g, 0, &set, &flags, blits);
    EXPECT_EQ(IGrMaterialFromHandle(set->mtls[0])->m_collage->m_texture[0], IGrTextureFromHandle(red));
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
    set = nullptr;
    const HGrTexture closed = blits[0];
    HandleClose(blits[0]);
    std::vector<HGrTexture> others;
    blits[0] = nullptr;
    for (int i = 0; i < 100000 && !blits[0]; ++i) {
        HGrTexture h = GrTextureDuplicate(green);
        if (h == closed)
            blits[0] = h;
        else
            others.push_back(h);
    }
    for (HGrTexture h : others)
        HandleClose(h);
    ASSERT_TRUE(blits[0]);
    Build(g, 0, &set, &flags, blits);
    EXPECT_EQ(IGrMaterialFromHandle(set->mtls[0])->m_collage->m_texture[0], IGrTextureFromHandle(green));
    // The same texture through another handle finds the set.
    HGrTexture same[MODEL_NUM_TEX_BLITIDS] = {GrTextureDuplicate(green)};
    ModelMtlSet* second = nullptr;
    Build(g, 0, &second, &flags, same);
    EXPECT_EQ(second, set);
    ModelReleaseMaterialSet(&g->m_materials.sets, second);
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
    HandleClose(same[0]);
    HandleClose(blits[0]);
}

// Released sets wait 10 seconds of model clock: asked again within them,
// the same set comes back; after them, a new one is built.
TEST_F(ModelMtlBuild, ReleasedSetsAgeOnTheModelClock) {
    ModelGeomData* g = Geom();
    AddLayered(g, {{0}}, 0, 0);
    ModelMtlSet* slot = nullptr;
    uint32_t flags = 0;
    ModelMtlSet* first = Build(g, 0, &slot, &flags);
    ModelReleaseMaterialSet(&g->m_materials.sets, slot);
    slot = nullptr;
    ModelExpireMaterialSets(999999);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    EXPECT_EQ(Build(g, 0, &slot, &flags), first);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
    ModelReleaseMaterialSet(&g->m_materials.sets, slot);
    slot = nullptr;
    ModelExpireMaterialSets(1000000);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
    EXPECT_TRUE(g->m_materials.sets.sets.empty());
    ModelMtlSet* again = Build(g, 0, &slot, &flags);
    EXPECT_EQ(again->mtls.size(), 1u);
    ModelReleaseMaterialSet(&g->m_materials.sets, slot);
}

// Textures: each base path loaded once per geometry, blit slots shared
// through the geometry unless the instance asks otherwise, and a path past
// the list showing the missing texture.
TEST_F(ModelMtlBuild, TexturesLoadOncePerGeometry) {
    ModelGeomData* g = Geom();
    AddLayered(g, {{0, 0x22, 6, 0}, {13, 0x22, 6, 1}}, 0, 0);
    AddLayered(g, {{0, 0x22, 6, 0}, {13, 0x22, 2, 1}}, 0, 0);
    AddLayered(g, {{0, 0x22, 6, 0x05}}, 0, 0);
    HGrTexture a[MODEL_NUM_TEX_BLITIDS] = {}, b[MODEL_NUM_TEX_BLITIDS] = {};
    ModelLoadTextures(g, a, 0);
    HGrTexture base0 = g->m_materials.baseTexs.at(0);
    ModelLoadTextures(g, b, 0);
    EXPECT_EQ(g->m_materials.baseTexs.at(0), base0);
    ASSERT_TRUE(a[2] && b[2]);
    EXPECT_NE(a[2], b[2]);  // one handle each on the shared slot texture
    EXPECT_TRUE(g->m_materials.slotTexs[2]);
    HGrTexture c[MODEL_NUM_TEX_BLITIDS] = {};
    ModelLoadTextures(g, c, MODEL_FLAG_NO_SHARED_BLIT);
    EXPECT_FALSE(c[2]);
    ModelMtlSet *set = nullptr, *other = nullptr;
    uint32_t flags = 0;
    ModelBuildMaterialSet(g, 0, a, 0, &set, &flags);
    EXPECT_EQ(IGrMaterialFromHandle(set->mtls[2])->m_collage->m_texture[0],
              IGrTextureFromHandle(ModelTexGetSolid(MODEL_TEX_MISSING)));
    // Blit textures compare by handle: another instance's own handles on
    // the same slot textures make a set of its own.
    ModelBuildMaterialSet(g, 0, b, 0, &other, &flags);
    EXPECT_NE(other, set);
    ModelReleaseMaterialSet(&g->m_materials.sets, set);
    ModelReleaseMaterialSet(&g->m_materials.sets, other);
    for (HGrTexture t : a)
        HandleCloseSafe(t);
    for (HGrTexture t : b)
        HandleCloseSafe(t);
}

TEST(ModelTexPaths, ResolvedAgainstTheModelFile) {
    char16_t archive[3];
    FileIdToName(0x4321, archive);
    EXPECT_EQ(ModelResolvePath(archive, u"Tex\\A.dds"), u"Tex\\A.dds");
    EXPECT_EQ(ModelResolvePath(u"/data/Models/Tree.mdl", u"Tex/Bark.DDS"), u"\\data\\models\\tex\\bark.dds");
    EXPECT_EQ(ModelResolvePath(u"/data/Models/Tree.mdl", u"../Tex/Bark.dds"), u"\\data\\tex\\bark.dds");
    EXPECT_EQ(ModelResolvePath(u"/data/Models/Tree.mdl", u"/abs/Bark.dds"), u"/abs/Bark.dds");
    EXPECT_EQ(ModelResolvePath(u"Tree.mdl", u"Bark.dds"), u"Bark.dds");
}

}  // namespace

namespace {

// The world's effects file, written by its Python writer.
std::vector<uint8_t> WorldEffects() {
    // Test groups run as processes side by side: a file of each one's own.
    std::string path = testing::TempDir() + "mtl_world_effects_" + std::to_string(getpid()) + ".dat";
    std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                          "/tools'); from worldlib import amet; sys.stdout.buffer.write(amet.world())\" > '" + path +
                          "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF)
            bytes.push_back((uint8_t)c);
        fclose(f);
    }
    unlink(path.c_str());
    return bytes;
}

constexpr uint32_t GLOW = 5, FROST = 9, SKIN = 10057, GROUND = 10055;

class ModelMtlInstance : public ModelMtlBuild {
protected:
    ModelGeomData* g = nullptr;
    ModelInstMaterials mtl;
    uint32_t flags = MODEL_FLAG_LOADED;
    ModelMtlTarget t;

    void SetUp() override {
        ModelMtlBuild::SetUp();
        std::vector<uint8_t> bytes = WorldEffects();
        ASSERT_TRUE(ModelEffectsInitializeFromBytes(ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE), bytes.data(),
                                                    bytes.size(), u"world"));
        g = Geom();
        AddLayered(g, {{0}}, 0, 0);
        char16_t skin[3], ground[3];
        FileIdToName(SKIN, skin);
        FileIdToName(GROUND, ground);
        AddBinary(g, skin, 1, 2);
        AddBinary(g, ground, 2, 0);
        t.geom = g;
        t.flags = &flags;
        t.mtl = &mtl;
        ModelLoadTextures(g, mtl.blitTexs, flags);
        ModelBuildMaterialSet(g, 0, mtl.blitTexs, 0, &mtl.opaque, &flags);
        uint32_t scratch = flags;
        ModelBuildMaterialSet(g, MODEL_MTL_KEY_FADE, mtl.blitTexs, 0, &mtl.fade, &scratch);
    }
    void TearDown() override {
        ModelReleaseMaterials(g, &mtl);
        ModelMtlBuild::TearDown();
    }
};

TEST_F(ModelMtlInstance, EffectIdsRebuildTheOpaqueSetAndItsResultFlags) {
    const ModelEffectTable* table = ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE);
    EXPECT_EQ(flags & (MODEL_FLAG_COLOR | MODEL_FLAG_PROJECTION), 0u);
    ModelMtlAddTextureId(t, GLOW);
    ModelMtlSet* glow = mtl.opaque;
    EXPECT_EQ(glow->key, (int32_t)GLOW);
    EXPECT_EQ(flags & (MODEL_FLAG_COLOR | MODEL_FLAG_PROJECTION), (uint32_t)MODEL_FLAG_COLOR);
    // The layered material gains the entry's layer; the skin's binary
    // material is replaced by its record, whose curve constant names the
    // material's first constant; the ground's record is its own file.
    EXPECT_EQ(IGrMaterialFromHandle(glow->mtls[0])->m_collage->m_texture.Count(), 2u);
    const int32_t key = ModelEffectsFindKey(table, GLOW);
    ASSERT_GE(key, 0);
    EXPECT_EQ(glow->effects[1], ModelEffectsGetBinary(table, (uint32_t)key, (uint32_t)ModelEffectsFindRefId(table, SKIN)));
    EXPECT_EQ(std::vector<uint32_t>(glow->consts.begin() + glow->constFirst[1], glow->consts.begin() + glow->constEnd[1]),
              std::vector<uint32_t>{0});
    EXPECT_EQ(IGrMaterialFromHandle(glow->mtls[1])->m_collage->m_texture.Count(), 2u);
    EXPECT_TRUE(glow->effects[2]);
    EXPECT_EQ(glow->constFirst[2], glow->constEnd[2]);

    ModelMtlAddTextureId(t, FROST);
    EXPECT_EQ(mtl.opaque->key, (int32_t)(FROST | GLOW << 8));
    EXPECT_EQ(flags & (MODEL_FLAG_COLOR | MODEL_FLAG_PROJECTION), (uint32_t)(MODEL_FLAG_COLOR | MODEL_FLAG_PROJECTION));
    // The frost entry has no colour flag: the glow's 0x1000 goes with its
    // set.
    ModelMtlRemoveTextureId(t, GLOW);
    EXPECT_EQ(mtl.opaque->key, (int32_t)FROST);
    EXPECT_EQ(flags & (MODEL_FLAG_COLOR | MODEL_FLAG_PROJECTION), (uint32_t)MODEL_FLAG_PROJECTION);
    // Back to the glow alone: the cached set comes back with its flag.
    ModelMtlRemoveTextureId(t, FROST);
    ModelMtlAddTextureId(t, GLOW);
    EXPECT_EQ(mtl.opaque, glow);
    EXPECT_EQ(flags & (MODEL_FLAG_COLOR | MODEL_FLAG_PROJECTION), (uint32_t)MODEL_FLAG_COLOR);
    // Adding it again, adding 0 and removing an absent id change nothing.
    ModelMtlAddTextureId(t, GLOW);
    ModelMtlAddTextureId(t, 0);
    ModelMtlRemoveTextureId(t, 77);
    EXPECT_EQ(mtl.opaque, glow);
    EXPECT_EQ(mtl.effectIds[0], GLOW);
    EXPECT_EQ(mtl.effectIds[1], 0);
}

// Four ids of 128 and above make a key with its top bit set: still an
// effect key, whose entry's colour flag reaches the instance.
TEST_F(ModelMtlInstance, AKeyWithItsTopBitSetKeepsItsResultFlags) {
    ModelEffectTable* table = ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE);
    const uint32_t key = 200u | 150u << 8 | 140u << 16 | 130u << 24;
    ASSERT_LT(table->keys.back(), key);
    table->keys.push_back(key);
    table->layered.push_back({MODEL_EFFECT_FLAG_COLOR, {{3, MODEL_EFFECT_TEX_NONE, 0, 0, 0}}});
    table->binary.resize(table->keys.size() * (table->refIds.size() + table->refPaths.size()));
    for (uint32_t id : {130u, 200u, 140u, 150u})
        ModelMtlAddTextureId(t, id);
    ASSERT_EQ((uint32_t)mtl.opaque->key, key);
    EXPECT_EQ(IGrMaterialFromHandle(mtl.opaque->mtls[0])->m_collage->m_texture.Count(), 2u);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
}

TEST_F(ModelMtlInstance, AKeyTheFileLacksGivesFallbacksWithOneLogLineEach) {
    ModelMtlAddTextureId(t, 3);
    EXPECT_EQ(LogCapture::Count("1:no effect found for 0x3"), 1) << LoggedAll();
    EXPECT_EQ(LogCapture::Count("2:no effect found for 0x3"), 2) << LoggedAll();
    for (HGrMaterial m : mtl.opaque->mtls)
        EXPECT_EQ(Form(m), "fallback");
}

TEST_F(ModelMtlInstance, TheFadeAndImpostorKeysComeFromTheirIds) {
    ModelMtlAddTextureId(t, 1);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_FADE);
    EXPECT_TRUE(flags & MODEL_FLAG_FADE_SET);
    ModelMtlRemoveTextureId(t, 1);
    EXPECT_FALSE(flags & MODEL_FLAG_FADE_SET);
    ModelMtlAddTextureId(t, 2);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_IMPOSTOR);
    EXPECT_EQ(IGrMaterialFromHandle(mtl.opaque->mtls[0])->m_collage->m_texture.Count(), 1u);  // white alone
}

TEST_F(ModelMtlInstance, AnUnloadedInstanceKeepsItsIds) {
    flags &= ~MODEL_FLAG_LOADED;
    ModelMtlSet* before = mtl.opaque;
    ModelMtlAddTextureId(t, GLOW);
    EXPECT_EQ(mtl.opaque, before);
    EXPECT_EQ(mtl.effectIds[0], 0);
    EXPECT_DEATH(ModelMtlAddTextureId(t, 256), "id<=255");
    EXPECT_DEATH(ModelMtlSetBlitTexture(t, 6, nullptr), "blitTexId<MODEL_NUM_TEX_BLITIDS");
    const float v[4] = {};
    EXPECT_DEATH(ModelMtlSetShaderParam(t, 4, v), "No valid case for switch variable 'param'");
}

TEST_F(ModelMtlInstance, DisplayModes) {
    EXPECT_EQ(ModelMtlSetMaterialDisplay(t, 3), 0u);
    EXPECT_EQ(ModelMtlSetMaterialDisplay(t, 2), 1u);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_FLAT);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
    // Mode 1: textures that cannot be read show white, logged once each.
    EXPECT_EQ(ModelMtlSetMaterialDisplay(t, 1), 1u);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_MIP_TINT);
    EXPECT_EQ(LogCapture::Count("2:MdlTex: can't load texture '\\missing\\a.dds'"), 1) << LoggedAll();
    EXPECT_EQ(ModelMtlSetMaterialDisplay(t, 0), 1u);
    EXPECT_EQ(mtl.opaque->key, 0);
}

// The same instance shown by a graphics model: three geosets (the skin's
// binary material, the layered one, the ground's), a cloud over the skin and
// a cloth.
class ModelMtlShown : public ModelMtlInstance {
protected:
    HGrModel model = nullptr;
    std::vector<HGrGeoset> geosets;

    void SetUp() override {
        ModelMtlInstance::SetUp();
        for (uint16_t mtlIndex : {1, 0, 2}) {
            ModelMesh mesh{};
            mesh.materialIndex = mtlIndex;
            g->m_geom.meshes.push_back(mesh);
        }
        ModelCloud cloud{};
        cloud.materialIndex = 1;
        g->m_geom.clouds.push_back(cloud);
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const uint16_t tri[3] = {0, 1, 2};
        HGrMaterial materials[5];
        for (uint32_t i = 0; i < 5; ++i) {
            geosets.push_back(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, tri, 0));
            materials[i] = mtl.opaque->mtls[0];
        }
        model = GrModelCreate(5, geosets.data(), materials, nullptr, nullptr);
        ASSERT_TRUE(model);
        t.grModel = model;
        t.geosetCount = 3;
        t.cloudCount = 1;
        t.clothCount = 1;
    }
    void TearDown() override {
        HandleCloseSafe(model);
        for (HGrGeoset s : geosets)
            HandleClose(s);
        ModelMtlInstance::TearDown();
    }
    const GrSubmodel& Sub(uint32_t i) { return IGrModelFromHandle(model)->m_submodel[i]; }
    static std::vector<float> Constant(const GrSubmodel& sub, const char* name) {
        const uint32_t slot = GrMatConstGetIndex(name);
        for (const GrConstantOverride& c : sub.constants)
            if (c.slot == slot) {
                std::vector<float> v(4);
                memcpy(v.data(), c.values, sizeof(float) * 4);
                return v;
            }
        return {};
    }
};

// The glow's record for the skin carries two fixed constants (and a curve
// one, which the animation drives): each drawn submodel over the skin takes
// them, the others none; a cloth takes no effect constants.
TEST_F(ModelMtlShown, EffectConstantsReachTheSubmodelsOfTheirMaterial) {
    ModelMtlAddTextureId(t, GLOW);
    const std::vector<float> color = {0.2f, 0.75f, 1.0f, 1.0f}, extrude = {1.5f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i : {0u, 3u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Constant(Sub(i), "mdlGlowColor"), color);
        EXPECT_EQ(Constant(Sub(i), "mdlGlowExtrude"), extrude);
        EXPECT_EQ(Sub(i).constants.Count(), 2u);
    }
    for (uint32_t i : {1u, 2u, 4u})
        EXPECT_EQ(Sub(i).constants.Count(), 0u) << i;
    // The colour flag the glow sets shows parameter 0 on geosets and cloths.
    const float red[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ModelMtlSetShaderParam(t, 0, red);
    for (uint32_t i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(Sub(i).color, 0xffff7f00u) << i;
    EXPECT_EQ(Sub(3).color, 0xffffffffu);
}

// Display mode 2 paints geosets and cloths by how many submodels the
// instance draws (five: green) and holds the colour flag.
TEST_F(ModelMtlShown, TheFlatDisplayShowsTheComplexityColour) {
    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 2), 1u);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
    for (uint32_t i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(Sub(i).color, 0xff00ff00u) << i;
    EXPECT_EQ(Sub(3).color, 0xffffffffu);
    // Eleven and more: yellow towards red, capped at fifteen.
    t.lightningCount = 6;
    ModelMtlSetMaterialDisplay(t, 2);
    EXPECT_EQ(Sub(0).color, 0xffffcc00u);
    t.streakCount = 20;
    ModelMtlSetMaterialDisplay(t, 2);
    EXPECT_EQ(Sub(4).color, 0xffff0000u);
}

// Effect ids and blit textures change what a display mode shows, not the
// mode: the set stays the mode's and the flat mode keeps its colours.
TEST_F(ModelMtlShown, EffectIdsAndBlitTexturesKeepTheDisplayMode) {
    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 2), 1u);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ModelMtlSetShaderParam(t, 0, red);
    ModelMtlAddTextureId(t, GLOW);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_FLAT);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
    for (uint32_t i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(Sub(i).color, 0xff00ff00u) << i;
    ModelMtlSetBlitTexture(t, 0, nullptr);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_FLAT);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
    EXPECT_EQ(Sub(0).color, 0xff00ff00u);

    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 1), 1u);
    ModelMtlRemoveTextureId(t, GLOW);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_MIP_TINT);
    ModelMtlSetBlitTexture(t, 1, nullptr);
    EXPECT_EQ(mtl.opaque->key, MODEL_MTL_KEY_MIP_TINT);
    // Back in mode 0 the ids choose again.
    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 0), 1u);
    ModelMtlAddTextureId(t, GLOW);
    EXPECT_EQ(mtl.opaque->key, (int32_t)ModelEffectIdsKey(mtl.effectIds));
    EXPECT_NE(mtl.opaque->key, 0);
}

// Leaving the flat display: the colour flag stays only when the new set
// brings it (its parameter 0 then paints over the complexity colour), and
// the parts' colours are to be refreshed.
TEST_F(ModelMtlShown, LeavingTheFlatDisplayKeepsOnlyTheSetsColourFlag) {
    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 2), 1u);
    flags &= ~MODEL_FLAG_FADE_SET;
    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 0), 1u);
    EXPECT_FALSE(flags & MODEL_FLAG_COLOR);
    EXPECT_TRUE(flags & MODEL_FLAG_FADE_SET);
    EXPECT_EQ(Sub(0).color, 0xff00ff00u);

    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 2), 1u);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ModelMtlSetShaderParam(t, 0, red);
    ModelMtlAddTextureId(t, GLOW);
    for (uint32_t i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(Sub(i).color, 0xff00ff00u) << i;
    ASSERT_EQ(ModelMtlSetMaterialDisplay(t, 0), 1u);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
    for (uint32_t i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(Sub(i).color, 0xffff0000u) << i;
}

// Materials are ready when the device takes every geoset's material; forced
// basic materials are ready at once.
TEST_F(ModelMtlShown, MaterialsReadyAsksTheDeviceForEachGeosetsMaterial) {
    accept = false;
    EXPECT_EQ(ModelMtlMaterialsReady(t), 0u);
    ModelForceBasicMaterials(true);
    EXPECT_EQ(ModelMtlMaterialsReady(t), 1u);
    ModelForceBasicMaterials(false);
    EXPECT_EQ(ModelMtlMaterialsReady(t), 0u);
    // Geosets past the geometry's meshes ask nothing.
    t.geosetCount = 0;
    EXPECT_EQ(ModelMtlMaterialsReady(t), 1u);
}

// The effects file is read once, at start-up. When the last instance goes
// (keep switch off) the material module closes, but the next instance still
// finds its effects; only the model module's shut-down forgets them.
TEST_F(ModelMtlInstance, TheEffectsOutliveTheLastInstance) {
    ModelReleaseMaterials(g, &mtl);
    ModelSetKeepUnused(0);
    ModelDataLastInstanceGone();
    EXPECT_FALSE(ModelTexIsInitialized());
    const ModelEffectTable* table = ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE);
    EXPECT_GE(ModelEffectsFindKey(table, GLOW), 0);
    ModelLoadTextures(g, mtl.blitTexs, flags);
    ModelBuildMaterialSet(g, 0, mtl.blitTexs, 0, &mtl.opaque, &flags);
    ModelMtlAddTextureId(t, GLOW);
    EXPECT_FALSE(LoggedContaining("no effect found")) << LoggedAll();
    EXPECT_NE(Form(mtl.opaque->mtls[0]), "fallback");
    ModelReleaseMaterials(g, &mtl);
    ModelShutdown();
    EXPECT_LT(ModelEffectsFindKey(table, GLOW), 0);
}

TEST_F(ModelMtlInstance, ABlitTextureRebuildsBothSets) {
    HGrTexture red = ModelTexGetSolid(MODEL_TEX_RED);
    ModelMtlSetBlitTexture(t, 4, red);
    EXPECT_EQ(IGrTextureFromHandle(mtl.opaque->blitTexs[4]), IGrTextureFromHandle(mtl.blitTexs[4]));
    EXPECT_EQ(IGrTextureFromHandle(mtl.fade->blitTexs[4]), IGrTextureFromHandle(mtl.blitTexs[4]));
    EXPECT_EQ(IGrTextureFromHandle(mtl.blitTexs[4]), IGrTextureFromHandle(red));
    EXPECT_EQ(mtl.fade->creationFlags, 2u);
    ModelMtlSetBlitTexture(t, 4, nullptr);
    EXPECT_FALSE(mtl.blitTexs[4]);
}

}  // namespace

namespace {

// The world's prop, written by the world's Python model writers, expanded
// and loaded: a layered material over the world's textures and a binary one
// over its ground material file, which the effects file's glow entry
// replaces and its frost entry lacks.
TEST_F(ModelMtlBuild, TheWorldsPropMaterials) {
    const std::string path = testing::TempDir() + "mtl_world_prop_" + std::to_string(getpid()) + ".dat";
    const std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                                "/tools'); from worldlib import modelworld; "
                                "sys.stdout.buffer.write(modelworld.prop())\" > '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> packed;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF)
            packed.push_back((uint8_t)c);
        fclose(f);
    }
    unlink(path.c_str());
    ASSERT_FALSE(packed.empty());
    constexpr uint32_t PROP_ID = 0x5150;
    int error = 0;
    HFile f = FileOpenArchive(archive, PROP_ID, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(f);
    FileWrite(f, packed.data(), (uint32_t)packed.size());
    HandleClose(f);
    std::vector<uint8_t> effects = WorldEffects();
    ASSERT_TRUE(ModelEffectsInitializeFromBytes(ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE), effects.data(),
                                                effects.size(), u"world"));

    char16_t name[3], ground[3], stone[3];
    FileIdToName(PROP_ID, name);
    FileIdToName(GROUND, ground);
    FileIdToName(10050, stone);
    ModelGeomData* g = nullptr;
    ModelLoadFiles(name, &g, nullptr, nullptr);
    ASSERT_TRUE(g);
    ModelDataAcquire(g);
    const ModelGeom& geom = g->m_geom;
    ASSERT_EQ(geom.layeredMtls.size(), 1u);
    EXPECT_EQ(geom.layeredMtls[0].stageCount, 2u);
    ASSERT_EQ(geom.layeredStages.size(), 2u);
    EXPECT_EQ(geom.layeredStages[0].op, 0u);
    EXPECT_EQ(geom.layeredStages[1].op, 13u);
    EXPECT_EQ(geom.layeredStages[0].flags, 0x1u | 0x8u);  // added to the colour constant
    ASSERT_EQ(geom.binaryMtls.size(), 1u);
    EXPECT_EQ(geom.binaryMtls[0].stageCount, 2u);
    ASSERT_EQ(geom.binaryNames.size(), 1u);
    EXPECT_EQ(geom.binaryNames[0], std::u16string(ground));
    ASSERT_EQ(geom.binaryConsts.size(), 1u);
    EXPECT_EQ(geom.binaryConsts[0].name, "mdlGlowColor");
    ASSERT_EQ(geom.textureNames.size(), 2u);
    EXPECT_EQ(geom.textureNames[0], std::u16string(stone));
    EXPECT_EQ(geom.meshes.at(1).materialIndex, 1u);

    ModelInstMaterials mtl;
    uint32_t flags = MODEL_FLAG_LOADED;
    ModelMtlTarget t;
    t.geom = g;
    t.flags = &flags;
    t.mtl = &mtl;
    ModelLoadTextures(g, mtl.blitTexs, flags);
    ModelBuildMaterialSet(g, 0, mtl.blitTexs, 0, &mtl.opaque, &flags);
    EXPECT_EQ(Form(mtl.opaque->mtls[0]), "layered sort 2");
    EXPECT_EQ(Form(mtl.opaque->mtls[1]).substr(0, 4), "file");
    EXPECT_EQ(mtl.opaque->constEnd[1] - mtl.opaque->constFirst[1], 1u);

    ModelMtlAddTextureId(t, GLOW);
    EXPECT_TRUE(mtl.opaque->effects[1]);
    EXPECT_EQ(Form(mtl.opaque->mtls[1]).substr(0, 4), "file");
    EXPECT_EQ(IGrMaterialFromHandle(mtl.opaque->mtls[0])->m_collage->m_texture.Count(), 3u);
    EXPECT_TRUE(flags & MODEL_FLAG_COLOR);
    EXPECT_FALSE(LoggedContaining("lacks effect entry")) << LoggedAll();

    ModelMtlRemoveTextureId(t, GLOW);
    ModelMtlAddTextureId(t, FROST);
    EXPECT_TRUE(LoggedContaining("1:binary material 0x2747 lacks effect entry for for 0x9")) << LoggedAll();
    EXPECT_EQ(Form(mtl.opaque->mtls[1]), "fallback");
    EXPECT_NE(Form(mtl.opaque->mtls[0]), "fallback");

    ModelReleaseMaterials(g, &mtl);
    ModelDataRelease(g, true);
    EXPECT_EQ(ModelDataCount(), 0u);
}

}  // namespace
