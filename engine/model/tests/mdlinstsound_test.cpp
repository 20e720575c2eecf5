// The sounds of model instances (ambient sounds started at build, moved
// with the model and closed with it, and the sound files of a sequence;
// the recording sound stand-in stands in for the sound system) and their
// debug display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlcluster.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/sound/fake/sndfake.h"

namespace {

class ModelSoundTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_sound_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/engine/model/tests/mdlinstfiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override {
        GrTransformStacksInit();
        SndFakePlaysReset();
    }
    void TearDown() override {
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
        EXPECT_EQ(SndFakeOpenSounds(), 0u);
    }

    static std::u16string Path(const std::string& name) {
        std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    static std::vector<SndFakePlay> Calls(SndFakePlay::Kind kind) {
        std::vector<SndFakePlay> out;
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == kind)
                out.push_back(p);
        return out;
    }
    // A disk path as the file layer keeps it: lowered, backslashed.
    static std::u16string Normal(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](char c) { return c == '/' ? '\\' : (char)std::tolower(c); });
        return std::u16string(s.begin(), s.end());
    }

    static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

    static inline std::string s_folder;
};

TEST_F(ModelSoundTest, AmbientSoundsStartAtBuildAtTheirPlaces) {
    const float at[3] = {100, 200, -30};
    HModel m = ModelCreate(Path("sounds.mdl").c_str(), at, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(m));
    // The two records tied to no sequence, in stored order; the one of
    // sequence 0 waits for its event.
    std::vector<SndFakePlay> plays = Calls(SndFakePlay::PLAY_3D);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].path, Normal(s_folder + "/hum.wav"));  // joined to the model's folder
    EXPECT_EQ(plays[0].flags, 0x811u);
    EXPECT_FLOAT_EQ(plays[0].rangeFactor, 0.5f);
    EXPECT_FLOAT_EQ(plays[0].position[0], 100);
    EXPECT_FLOAT_EQ(plays[0].position[1], 210);
    EXPECT_FLOAT_EQ(plays[0].position[2], -34);
    EXPECT_EQ(plays[1].path, u"/abs/drip.wav");
    EXPECT_FLOAT_EQ(plays[1].rangeFactor, 2.0f);
    EXPECT_FLOAT_EQ(plays[1].position[0], 105);
    EXPECT_EQ(ModelInstFrom(m)->flags & MODEL_FLAG_SOUNDS_FOLLOW, (uint32_t)MODEL_FLAG_SOUNDS_FOLLOW);

    // Turned to face +x: what lay ahead of the model (+y) lies along +x,
    // what lay on its +x side along -y.
    const float to[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m, to, forward, up);
    // Sequence 1 fires no sound event of its own.
    ModelPlaySequence(m, 1, 0);
    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.01f, &queue, 0);
    std::vector<SndFakePlay> moves = Calls(SndFakePlay::SET_POSITION);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NEAR(moves[0].position[0], 10, 1e-4);
    EXPECT_NEAR(moves[0].position[1], 0, 1e-4);
    EXPECT_NEAR(moves[0].position[2], -4, 1e-4);
    EXPECT_NEAR(moves[1].position[0], 0, 1e-4);
    EXPECT_NEAR(moves[1].position[1], -5, 1e-4);

    // A sound that has ended is closed and no longer moved.
    SndFakeEndSound(plays[0].sound);
    ModelSetTranslation(m, at);
    ModelAnimate(m, 0.01f, &queue, 0);
    EXPECT_EQ(SndFakeOpenSounds(), 1u);
    ModelSetTranslation(m, to);
    SndFakePlaysReset();
    ModelAnimate(m, 0.01f, &queue, 0);
    ASSERT_EQ(Calls(SndFakePlay::SET_POSITION).size(), 1u);
    EXPECT_EQ(Calls(SndFakePlay::SET_POSITION)[0].sound, plays[1].sound);

    HandleClose(m);
    EXPECT_EQ(SndFakeOpenSounds(), 0u);
}

// A linked child's sounds follow the attach point it hangs from, not the
// parent's origin.
TEST_F(ModelSoundTest, LinkedChildSoundsFollowTheAttachPoint) {
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    HModel parent = ModelCreate(Path("parent.mdl").c_str(), at, 0, nullptr);
    HModel child = ModelCreate(Path("soundchild.mdl").c_str(), at, 0, nullptr);
    ModelSetPosition(parent, at, forward, up);
    ASSERT_EQ(Calls(SndFakePlay::PLAY_3D).size(), 1u);
    ModelLink(parent, 0xA1, child, 0);
    std::vector<HGrModel> queue;
    ModelAnimate(parent, 0.0f, &queue, 0);
    ModelAnimate(parent, 0.25f, &queue, 0);
    TArray<Coord3f> points;
    ModelFindAttachPoints(parent, 0xA1, &points, nullptr);
    ASSERT_EQ(points.Count(), 1u);
    std::vector<SndFakePlay> moves = Calls(SndFakePlay::SET_POSITION);
    ASSERT_FALSE(moves.empty());
    const float* p = moves.back().position;
    // 3 units from the attach point, which hangs well below the origin.
    EXPECT_NEAR(std::hypot(p[0] - points[0].x, p[1] - points[0].y, p[2] - points[0].z), 3.0f, 1e-3f);
    EXPECT_LT(points[0].z, -40.0f);
    HandleClose(child);
    HandleClose(parent);
}

// Building again (a composited model's new geometry) starts the sounds
// afresh instead of a second set beside the first.
TEST_F(ModelSoundTest, StartingAgainReplacesTheSounds) {
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreate(Path("sounds.mdl").c_str(), at, 0, nullptr);
    ASSERT_EQ(SndFakeOpenSounds(), 2u);
    MdlInstStartAmbientSounds(ModelInstFrom(m));
    EXPECT_EQ(SndFakeOpenSounds(), 2u);
    EXPECT_EQ(ModelInstFrom(m)->m_ambientSounds.size(), 2u);
    EXPECT_EQ(Calls(SndFakePlay::CLOSED).size(), 2u);
    HandleClose(m);
}

TEST_F(ModelSoundTest, NoAmbientSoundsWhenTheCallerOrTheFileHasNone) {
    const float at[3] = {0, 0, 0};
    const struct {
        const char* file;
        uint32_t flags;
    } cases[] = {
        {"sounds.mdl", MODEL_FLAG_NO_SOUNDS},
        {"loose.mdl", 0},    // no sounds at all
        {"missing.mdl", 0},  // the placeholder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HModel m = ModelCreate(Path(c.file).c_str(), at, c.flags, nullptr);
        EXPECT_TRUE(SndFakePlays().empty());
        EXPECT_EQ(ModelInstFrom(m)->flags & MODEL_FLAG_SOUNDS_FOLLOW, 0u);
        HandleClose(m);
    }
}

TEST_F(ModelSoundTest, SoundFilesOfASequenceInAnyOrder) {
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreate(Path("sounds.mdl").c_str(), at, MODEL_FLAG_NO_SOUNDS, nullptr);
    const struct {
        uint32_t sequence;
        std::vector<std::u16string> files;
    } cases[] = {
        {0, {u"step.wav"}},
        {1, {u"clank.wav", u"hum.wav"}},  // the file's records were 1, 0, 1
        {2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        TArray<const char16_t*> files;
        ModelGetSoundFiles(m, c.sequence, &files);
        std::vector<std::u16string> got;
        for (uint32_t i = 0; i < files.Count(); ++i)
            got.push_back(files[i]);
        EXPECT_EQ(got, c.files);
    }
    HandleClose(m);
}

// Type 7 shows the first bounding cylinder slot, {12, 80, 0}: z from -80 to
// 0; type 9 shows nothing on a model without lights; another type ends the
// display.
TEST_F(ModelSoundTest, DebugDisplay) {
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreate(Path("loose.mdl").c_str(), at, 0, nullptr);
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(ModelSetDebugDisplay(m, 7), 1u);
    ASSERT_TRUE(inst->grSecond);
    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.01f, &queue, 0);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1], inst->grSecond);
    float radius = 0, z[2] = {};
    GrModelsGetBoundingCylinder(1, &inst->grSecond, 0, 0, &radius, z);
    // The graphics core bounds it by a sphere about its centre.
    EXPECT_NEAR((z[0] + z[1]) / 2, -40, 1e-3);
    EXPECT_NEAR(radius, std::sqrt(12.0f * 12.0f + 40.0f * 40.0f), 0.2);
    // Type 8: the first cylinder record, {12, 80, 0} too; rebuilt alike.
    EXPECT_EQ(ModelSetDebugDisplay(m, 8), 1u);
    EXPECT_TRUE(inst->grSecond);
    EXPECT_EQ(ModelRebuildDebugDisplay(m), 1u);
    EXPECT_TRUE(inst->grSecond);
    EXPECT_EQ(ModelSetDebugDisplay(m, 9), 1u);
    EXPECT_FALSE(inst->grSecond);
    EXPECT_EQ(ModelSetDebugDisplay(m, 7), 1u);
    EXPECT_EQ(ModelSetDebugDisplay(m, 11), 0u);
    EXPECT_FALSE(inst->grSecond);
    EXPECT_EQ(ModelRebuildDebugDisplay(m), 0u);
    HandleClose(m);
}

// The debug display stands where the model stands.
TEST_F(ModelSoundTest, DebugDisplayFollowsThePlacement) {
    const float at[3] = {100, 200, -30};
    HModel m = ModelCreate(Path("loose.mdl").c_str(), at, 0, nullptr);
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(ModelSetDebugDisplay(m, 7), 1u);
    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.01f, &queue, 0);
    ASSERT_TRUE(inst->grSecond);
    float radius = 0, z[2] = {};
    GrModelsGetBoundingCylinder(1, &inst->grSecond, 100, 200, &radius, z);
    EXPECT_NEAR((z[0] + z[1]) / 2, -70, 1e-3);
    EXPECT_NEAR(radius, std::sqrt(12.0f * 12.0f + 40.0f * 40.0f), 0.2);
    // Moved later, it moves along.
    const float to[3] = {-50, 0, 0};
    ModelSetTranslation(m, to);
    queue.clear();
    ModelAnimate(m, 0.01f, &queue, 0);
    GrModelsGetBoundingCylinder(1, &inst->grSecond, -50, 0, &radius, z);
    EXPECT_NEAR((z[0] + z[1]) / 2, -40, 1e-3);
    EXPECT_NEAR(radius, std::sqrt(12.0f * 12.0f + 40.0f * 40.0f), 0.2);
    HandleClose(m);
}

using ModelClusterTest = ModelSoundTest;

// Two files name the same texture beside them (in another case): one
// texture; files that are not one-mesh, op-7 models, or are missing, get
// nothing, logged.
TEST_F(ModelClusterTest, GeometrySetsTexturesAndFlags) {
    LogCapture log;
    const std::u16string names[] = {Path("cl-a.mdl"), Path("cl-two.mdl"), Path("cl-b.mdl"), Path("cl-c.mdl"),
                                    Path("nothing.mdl"), Path("cl-op.mdl")};
    const uint32_t n = 6;
    const char16_t* files[n];
    for (uint32_t i = 0; i < n; ++i)
        files[i] = names[i].c_str();
    HGrGeoset sets[n];
    uint32_t indices[n], flags[n], count = 99;
    HGrTexture textures[n];
    for (HGrTexture& t : textures)
        t = (HGrTexture)&count;  // cleared past the count
    ModelGetClusterInfo(n, files, sets, indices, textures, flags, &count);
    EXPECT_EQ(count, 2u);
    const bool made[n] = {true, false, true, true, false, false};
    const uint32_t wantIndex[n] = {0, 0, 0, 1, 0, 0};
    const uint32_t wantFlags[n] = {MODEL_CLUSTER_FLAG_TEXCOORDS, 0, MODEL_CLUSTER_FLAG_TEXCOORDS,
                                   MODEL_CLUSTER_FLAG_TEXCOORDS | MODEL_CLUSTER_FLAG_GEOMETRY, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sets[i] != nullptr, made[i]);
        EXPECT_EQ(indices[i], wantIndex[i]);
        EXPECT_EQ(flags[i], wantFlags[i]);
        HandleCloseSafe(sets[i]);
    }
    for (uint32_t i = 2; i < n; ++i)
        EXPECT_FALSE(textures[i]) << i;
    for (uint32_t i = 0; i < count; ++i)
        HandleCloseSafe(textures[i]);
    EXPECT_EQ(LogCapture::Count("1:ClusterModel '" + Narrow(Path("cl-b.mdl")) +
                                "' doesn't use GR_MATERIAL_DISABLE_CULLING"),
              1)
        << LoggedAll();
    for (const char* bad : {"cl-two.mdl", "cl-op.mdl"})
        EXPECT_TRUE(LoggedContaining("GetClusterInfo failed on '" + Narrow(Path(bad)) + "' (undefined)"))
            << bad << LoggedAll();
}

TEST_F(ModelClusterTest, MissingArgumentsAreFatal) {
    const char16_t* files[1] = {u"x.mdl"};
    HGrGeoset sets[1];
    uint32_t indices[1], flags[1], count;
    HGrTexture textures[1];
    EXPECT_DEATH(ModelGetClusterInfo(0, files, sets, indices, textures, flags, &count), "fileNameCount");
    EXPECT_DEATH(ModelGetClusterInfo(1, files, nullptr, indices, textures, flags, &count), "geosets");
    EXPECT_DEATH(ModelGetClusterInfo(1, files, sets, indices, textures, flags, nullptr), "textureCount");
}

}  // namespace
