// Composed model instances over the world's composed character: the
// placeholder before parts, the combined parts after, and the children
// on attach points whose keys survive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/rtl/byteio.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdltestlog.h"

namespace {

constexpr uint32_t HAND_KEY = 0xA1, BACK_KEY = 0xB2;

class ModelCompositeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_composite_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/engine/model/tests/mdlcompositefiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override { GrTransformStacksInit(); }
    void TearDown() override {
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
    }
    static std::u16string Path(const std::string& name) {
        std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    static inline std::string s_folder;
};

uint32_t Children(HModel m, size_t attach) {
    return (uint32_t)ModelInstFrom(m)->attach[attach].children.size();
}

TEST_F(ModelCompositeTest, PartsCombineIntoOneModelAndKeyedChildrenStay) {
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreateComposite(Path("char.mdl").c_str(), at, 0, nullptr);
    ModelInst* inst = ModelInstFrom(m);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_LOADED);
    EXPECT_TRUE(inst->grModel);
    EXPECT_TRUE(inst->m_partDrawn.empty());
    ASSERT_EQ(inst->attach.size(), 2u);
    HModel sword = ModelCreateDefault(Path("char-blade.mdl").c_str(), at);
    HModel cloak = ModelCreateDefault(Path("char-blade.mdl").c_str(), at);
    ASSERT_EQ(ModelLink(m, HAND_KEY, sword, 0), 1u);
    ASSERT_EQ(ModelLink(m, BACK_KEY, cloak, 0), 1u);

    const std::u16string names[3] = {Path("char-body.mdl"), Path("char-head.mdl"), Path("char-blade.mdl")};
    const char16_t* list[3] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    uint32_t out[3] = {9, 9, 9};
    LogCapture log;
    ModelSetGeometryFiles(m, 3, list, out);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_LOADED) << LoggedAll();
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[2], 0u);
    // The body and head share their skin: one submodel, welded at the
    // neck (8 + 4 - 2 vertices); the blade is another.
    const ModelGeom& g = inst->m_geomData->m_geom;
    ASSERT_EQ(g.meshes.size(), 2u) << LoggedAll();
    EXPECT_EQ(g.meshes[0].vertexCount, 10u);
    EXPECT_EQ(g.meshes[1].vertexCount, 4u);
    EXPECT_EQ(inst->m_partDrawn.size(), 2u);
    EXPECT_EQ(g.textureNames.size(), 2u);
    // The tail goes; the rest stay.
    EXPECT_EQ(inst->m_skelData->m_skel.tracks.size(), 4u);
    EXPECT_EQ(inst->m_skelData->m_parent->m_skel.tracks.size(), 5u);
    // Both keys are in the new skeleton: the children moved along.
    ASSERT_EQ(inst->attach.size(), 2u);
    EXPECT_EQ(Children(m, 0) + Children(m, 1), 2u);
    EXPECT_TRUE(ModelInstFrom(sword)->flags & MODEL_FLAG_LINKED);
    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.25f, &queue, 0);
    EXPECT_TRUE(ModelHasPosedAttachPoints(m));

    // Again with a part of another skeleton: it is left out, its word 0.
    const std::u16string foreign = Path("char-foreign.mdl");
    const char16_t* two[2] = {names[0].c_str(), foreign.c_str()};
    uint32_t out2[2] = {9, 9};
    ModelSetGeometryFiles(m, 2, two, out2);
    EXPECT_EQ(out2[1], 0u);
    EXPECT_EQ(inst->m_geomData->m_geom.meshes.size(), 1u);
    EXPECT_EQ(Children(m, 0) + Children(m, 1), 2u);
    HandleClose(sword);
    HandleClose(cloak);
    HandleClose(m);
}

std::string Fixed(float v) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", v);
    return text;
}

float F32At(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}

// The combined geometry and skeleton in the reference model's form.
std::string Describe(const ModelInst* inst) {
    std::string out;
    const ModelGeom& g = inst->m_geomData->m_geom;
    for (const ModelMesh& m : g.meshes) {
        out += "mesh " + std::to_string(m.materialIndex) + " " + std::to_string(m.vertexCount) + "\n";
        const uint32_t tex = GrFvfGetStride(m.fvf & 0xFF);
        for (uint32_t v = 0; v < m.vertexCount; ++v) {
            const uint8_t* p = &m.vertices[(size_t)v * m.stride];
            out += "v " + Fixed(F32At(p)) + " " + Fixed(F32At(p + 4)) + " " + Fixed(F32At(p + 8)) + " " +
                   std::to_string(ByteLoadU32(p + 12) & 0xFF) + " " + Fixed(F32At(p + 16)) + " " +
                   Fixed(F32At(p + 20)) + " " + Fixed(F32At(p + 24)) + " " + Fixed(F32At(p + tex)) + " " +
                   Fixed(F32At(p + tex + 4)) + "\n";
        }
        out += "i";
        for (uint16_t x : m.indices[0])
            out += " " + std::to_string(x);
        out += "\n";
        size_t at = 0;
        for (uint32_t n : m.groupTransformCounts) {
            out += "g " + std::to_string(n);
            for (uint32_t k = 0; k < n; ++k)
                out += " " + std::to_string(m.transformIndices[at++]);
            out += "\n";
        }
    }
    const ModelSkel& s = inst->m_skelData->m_skel;
    for (const ModelTrack& t : s.tracks) {
        char flags[16];
        snprintf(flags, sizeof flags, "0x%x", t.boneFlags);
        out += "bone " + Fixed(t.pivot[0]) + " " + Fixed(t.pivot[1]) + " " + Fixed(t.pivot[2]) + " " + flags + "\n";
    }
    for (const ModelAttachPoint& a : s.attachPoints) {
        char key[16];
        snprintf(key, sizeof key, "0x%x", a.key);
        out += std::string("attach ") + key + " " + std::to_string(a.transformIndex) + "\n";
    }
    return out;
}

// Sets of the world's parts, in several orders: the part that comes first
// gives a merged set its place and a welded seam its vertex; a bone no part
// uses goes unless an attach point or a kept child holds it.
TEST_F(ModelCompositeTest, PartsCombineAsTheReferenceModelDoes) {
    const std::vector<std::vector<const char*>> cases = {
        {"char-body.mdl", "char-head.mdl", "char-blade.mdl", "char-boots.mdl", "char-cape.mdl"},
        {"char-head.mdl", "char-body.mdl"},
        {"char-body.mdl"},
        {"char-head.mdl"},
        {"char-boots.mdl", "char-blade.mdl"},
        {"char-cape.mdl", "char-boots.mdl", "char-head.mdl"},
        {"char-blade.mdl", "char-body.mdl", "char-cape.mdl", "char-head.mdl"},
    };
    for (const std::vector<const char*>& files : cases) {
        std::vector<std::u16string> names;
        std::vector<const char16_t*> list;
        std::string args;
        for (const char* f : files) {
            names.push_back(Path(f));
            args += std::string(" ") + f;
        }
        SCOPED_TRACE(args);
        for (const std::u16string& n : names)
            list.push_back(n.c_str());
        const float at[3] = {0, 0, 0};
        HModel m = ModelCreateComposite(Path("char.mdl").c_str(), at, 0, nullptr);
        ModelSetGeometryFiles(m, (uint32_t)files.size(), list.data(), nullptr);
        EXPECT_TRUE(ModelInstFrom(m)->flags & MODEL_FLAG_LOADED);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/engine/model/tests/mdlcombineref.py' '" + TQ_SOURCE_DIR + "'" + args;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string expected;
        char buffer[4096];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
            expected.append(buffer, got);
        ASSERT_EQ(pclose(pipe), 0) << command;
        EXPECT_EQ(Describe(ModelInstFrom(m)), expected);
        HandleClose(m);
    }
}

// The owner paints the parts into the blit textures it gave: they stay the
// same textures across every change of parts, while the placeholder shows
// and after.
TEST_F(ModelCompositeTest, BlitTexturesStayAcrossPartChanges) {
    const Coord2u dims = {8, 8};
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    for (uint32_t i : {0u, 2u})
        blits[i] = GrTextureCreateEmpty(GR_FMT_DXT5, &dims, 0, 64);
    const float at[3] = {0, 0, 0};
    const std::u16string body = Path("char-body.mdl"), missing = Path("none.mdl");
    for (const std::u16string& skeleton : {Path("char.mdl"), missing}) {
        HModel m = ModelCreateComposite(skeleton.c_str(), at, 0, blits);
        for (const std::u16string& part : {body, missing, body}) {
            const char16_t* names[1] = {part.c_str()};
            ModelSetGeometryFiles(m, 1, names, nullptr);
            for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
                HGrTexture t = nullptr;
                ModelGetTexture(m, i, &t, nullptr);
                EXPECT_EQ(t ? IGrTextureFromHandle(t) : nullptr, blits[i] ? IGrTextureFromHandle(blits[i]) : nullptr)
                    << "blit " << i;
                HandleCloseSafe(t);
            }
        }
        HandleClose(m);
    }
    for (HGrTexture t : blits)
        HandleCloseSafe(t);
}

TEST_F(ModelCompositeTest, CallerErrorsAreFatal) {
    const float at[3] = {0, 0, 0};
    HModel plain = ModelCreateDefault(Path("char-body.mdl").c_str(), at);
    HModel m = ModelCreateComposite(Path("char.mdl").c_str(), at, 0, nullptr);
    const std::u16string body = Path("char-body.mdl");
    const char16_t* list[1] = {body.c_str()};
    const uint32_t ids[1] = {5};
    EXPECT_DEATH(ModelSetGeometryFiles(m, 0, list, nullptr), "geomCount");
    EXPECT_DEATH(ModelSetGeometryFiles(m, 1, nullptr, nullptr), "geomFileNames");
    EXPECT_DEATH(ModelSetGeometryFiles(nullptr, 1, list, nullptr), "iModel");
    EXPECT_DEATH(ModelSetGeometryFiles(plain, 1, list, nullptr), "m_skel->m_parent");
    EXPECT_DEATH(ModelSetGeometryFileIds(m, 0, ids, nullptr), "geomCount");
    EXPECT_DEATH(ModelCreateComposite(nullptr, at, 0, nullptr), "skelFileName");
    // Ids from elsewhere name no file when past the named range: nothing
    // loads, nothing stops.
    const uint32_t far[2] = {0xFFFFFFFF, 0};
    uint32_t out[2] = {9, 9};
    ModelSetGeometryFileIds(m, 2, far, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_FALSE(ModelInstFrom(m)->flags & MODEL_FLAG_LOADED);
    HandleClose(plain);
    HandleClose(m);
}

// A part with nothing to draw (its file not downloaded yet, or a name that
// names no file) leaves the rest of the character drawn; one line says so.
// Each part's flag word comes back in its own place of the call.
TEST_F(ModelCompositeTest, APartThatDrawsNothingLeavesTheRestDrawn) {
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreateComposite(Path("char.mdl").c_str(), at, 0, nullptr);
    ModelInst* inst = ModelInstFrom(m);
    const std::u16string names[3] = {Path("char-body-marked.mdl"), Path("char-missing.mdl"),
                                     Path("char-head-marked.mdl")};
    const char16_t* list[4] = {names[0].c_str(), names[1].c_str(), names[2].c_str(), u""};
    uint32_t out[4] = {9, 9, 9, 9};
    LogCapture log;
    ModelSetGeometryFiles(m, 4, list, out);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_LOADED) << LoggedAll();
    // Body and head, welded as when they come alone.
    const ModelGeom& g = inst->m_geomData->m_geom;
    ASSERT_EQ(g.meshes.size(), 1u) << LoggedAll();
    EXPECT_EQ(g.meshes[0].vertexCount, 10u);
    const uint32_t words[4] = {0x100000, 0, 0x200000, 0};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], words[i]) << "part " << i;
    size_t lines = 0;
    for (const std::string& line : s_logged)
        lines += line.find("2 of 4 parts draw nothing") != std::string::npos &&
                 line.find("char-missing.mdl); the rest are combined") != std::string::npos;
    EXPECT_EQ(lines, 1u) << LoggedAll();
    HandleClose(m);
}

TEST_F(ModelCompositeTest, ASkeletonThatIsNotCompositedTakesNoParts) {
    // The prop-like skeleton of debug.mdl has sequences and no composited
    // flag: its parts are refused, logged, not fatal.
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreateComposite(Path("debug.mdl").c_str(), at, 0, nullptr);
    const std::u16string body = Path("char-body.mdl");
    const char16_t* list[1] = {body.c_str()};
    uint32_t out[1] = {9};
    LogCapture log;
    ModelSetGeometryFiles(m, 1, list, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_TRUE(LoggedContaining("not a composited skeleton"));
    EXPECT_FALSE(ModelInstFrom(m)->flags & MODEL_FLAG_LOADED);
    HandleClose(m);
}

TEST_F(ModelCompositeTest, WithoutTheSkeletonsAttachPointsChildrenAreLetGo) {
    // Creation flag 0x1 leaves the skeleton's action points out of the
    // combination: no key survives.
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreateComposite(Path("char.mdl").c_str(), at, MODEL_FLAG_NO_SHARED_BLIT, nullptr);
    HModel sword = ModelCreateDefault(Path("char-blade.mdl").c_str(), at);
    ASSERT_EQ(ModelLink(m, HAND_KEY, sword, 0), 1u);
    const std::u16string body = Path("char-body.mdl");
    const char16_t* list[1] = {body.c_str()};
    ModelSetGeometryFiles(m, 1, list, nullptr);
    EXPECT_TRUE(ModelInstFrom(m)->attach.empty());
    EXPECT_FALSE(ModelInstFrom(sword)->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(ModelInstFrom(sword)->GetRefCount(), 1u);
    HandleClose(sword);
    HandleClose(m);
}

}  // namespace

namespace {

using ModelDebugDisplayTest = ModelCompositeTest;

uint32_t Submodels(HGrModel model) {
    return model ? IGrModelFromHandle(model)->m_submodel.Count() : 0;
}

TEST_F(ModelDebugDisplayTest, TypesBuildWhatTheirDataHolds) {
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreate(Path("debug.mdl").c_str(), at, 0, nullptr);
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_TRUE(inst->flags & MODEL_FLAG_LOADED);
    struct Case {
        uint32_t type, result, submodels;
        bool follows;
    } cases[] = {
        {1, 1, 1, false},  // the hull
        {2, 1, 1, false},  // the kind-0 path wall
        {3, 1, 2, false},  // wall and hull
        {4, 1, 2, false},  // the flat strip and the lone point's square
        {5, 1, 1, true},   // the normals of the one mesh
        {6, 1, 1, true},   // its weights
        {9, 1, 0, false},  // no lights
        {10, 1, 0, false}, // no points in the file for it
        {11, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelSetDebugDisplay(m, c.type), c.result) << c.type;
        EXPECT_EQ(Submodels(inst->grSecond), c.submodels) << c.type;
        EXPECT_EQ((inst->flags & MODEL_FLAG_SECOND_FOLLOWS) != 0, c.follows) << c.type;
    }
    // The hull's colour: group type 0 (flags 12), alpha 96.
    ASSERT_EQ(ModelSetDebugDisplay(m, 1), 1u);
    EXPECT_EQ(IGrModelFromHandle(inst->grSecond)->m_submodel[0].color, 0x60cf6060u);
    // The geosets stay with the geometry: a rebuild makes no new ones.
    HGrGeoset hull = inst->m_geomData->m_gr.hulls[0];
    EXPECT_EQ(ModelRebuildDebugDisplay(m), 1u);
    EXPECT_EQ(inst->m_geomData->m_gr.hulls.size(), 1u);
    EXPECT_EQ(inst->m_geomData->m_gr.hulls[0], hull);
    HandleClose(m);
}

}  // namespace
