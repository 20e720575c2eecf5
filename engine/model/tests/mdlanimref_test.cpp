// Bone posing against a numpy model written apart (mdlanimref.py): the
// world's prop, expanded from its packed form, and a random skeleton of 30
// bones read from a disk file, at random times, blends and placements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlfile.h"
#include "tests/support/testarchive.h"

namespace {

// A file that can't be opened gives an empty vector and no error here, so the failure shows up
// later, when the bytes are parsed.
std::vector<uint8_t> RefSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A null pointer from the lock is still handed on to ModelReadNameList together with the size;
// just the unlock is skipped, since no lock is held then.
void RefNames(HRiff riff, uint32_t id, std::vector<std::u16string>* names) {
    uint32_t size = 0;
    const void* data = RiffChunkLock(riff, id, &size);
    ModelReadNameList(data, size, names);
    if (data)
        RiffChunkUnlock(riff, id);
}

// The skeleton of a full container.
bool ReadSkeleton(const std::vector<uint8_t>& bytes, ModelSkel* skel) {
    ModelSkelClear(skel);
    // The container is opened over the caller's own buffer. That buffer has to outlive the handle,
    // which holds because the handle is closed before returning.
    HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)bytes.size(), bytes.data());
    if (!riff)
        return false;
    RefNames(riff, MODEL_CHUNK_SOUND_NAMES, &skel->soundNames);
    RefNames(riff, MODEL_CHUNK_LINEAGE, &skel->lineageNames);
    RefNames(riff, MODEL_CHUNK_SPAWN_NAMES, &skel->spawnNames);
    uint32_t size = 0;
    const void* s = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &size);
    uint32_t code = ModelSkelRead(skel, s, size);
    if (s)
        RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
    HandleClose(riff);
    // The result depends on the skeleton chunk alone. RefNames returns nothing, so a name list
    // that is absent or unreadable does not make this fail.
    return code == MODEL_READ_OK;
}

// One reference case: two animations with a time each, the blend weight, the placement and scale,
// and the expected result. Each entry of bones holds the twelve matrix values of one bone row by
// row, and each entry of attach holds the three coordinates of one point.
struct Pose {
    std::string name;
    uint32_t anim1, anim2;
    int32_t t1, t2;
    float w;
    float p[3], f[3], u[3], scale;
    std::vector<std::vector<double>> bones, attach;
};

class ModelAnimReference : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // The removal below clears what an earlier process with the same id may have left.
        m_folder = testing::TempDir() + "model_anim_ref-" + std::to_string(getpid());
        std::filesystem::remove_all(m_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_ANIMREF + "' '" + m_folder + "' 7";
        // A fatal failure in SetUp makes gtest skip the test body, so no test compares against
        // half-written references. TearDown still removes the folder.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(m_folder + "/poses.txt");
        // The first word of each line tells its kind. A pose line starts a new case, and the bone
        // and attach lines after it belong to that case, so the order of lines in the file
        // matters.
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "file") {
                std::string name;
                uint32_t id;
                words >> name >> id;
                m_ids[name] = id;
            } else if (kind == "pose") {
                Pose p;
                words >> p.name >> p.anim1 >> p.t1 >> p.anim2 >> p.t2 >> p.w;
                for (float* v : {p.p, p.f, p.u})
                    words >> v[0] >> v[1] >> v[2];
                words >> p.scale;
                m_poses.push_back(p);
            } else if (kind == "bone" || kind == "attach") {
                // Calling back() on an empty vector is undefined, so a bone line ahead of the
                // first pose has to stop here.
                ASSERT_FALSE(m_poses.empty());
                size_t k;
                words >> k;
                std::vector<double> values;
                // Reads until the line runs out; the number of values is not checked at this
                // point.
                for (double v; words >> v;)
                    values.push_back(v);
                auto& list = kind == "bone" ? m_poses.back().bones : m_poses.back().attach;
                // The index in the file must equal the number of entries so far: 0, then 1, then
                // 2. A lost or swapped line fails here instead of shifting the later bones by one.
                ASSERT_EQ(list.size(), k);
                list.push_back(values);
            }
        }
        ASSERT_FALSE(m_poses.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The prop as the archive expands it: stream 2 of its id.
    bool ReadProp(ModelSkel* skel) {
        // The archive code is given the address of this local, so it must stay installed no longer
        // than this call: the archive is closed first, then the pointer is reset to null.
        FileArchiveApi api = TestArchiveApi();
        FileSetArchiveApi(&api);
        HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        EXPECT_TRUE(archive);
        ArchiveSetDefault(archive);
        bool ok = true;
        // Each packed file is written to stream 0 of its id and then expanded. The animations go
        // first, so they are already stored when the prop itself is expanded.
        for (const char* name : {"prop-animations", "prop"}) {
            std::vector<uint8_t> packed = RefSlurp(m_folder + "/" + name + ".bin");
            int error = 0;
            HFile f = FileOpenArchive(archive, m_ids[name], 0, FILE_OPEN_WRITE, &error);
            FileWrite(f, packed.data(), (uint32_t)packed.size());
            HandleClose(f);
            ok = ok && MdlBloat(m_ids[name], packed.data(), (uint32_t)packed.size(), nullptr);
        }
        std::vector<uint8_t> full;
        // Failures are gathered in ok rather than returned at once, so that the clean-up below
        // runs in every case.
        ok = ok && TestArchiveRead(archive, m_ids["prop"], 2, &full) && ReadSkeleton(full, skel);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
        return ok;
    }

    // Poses each pose called name and compares the result with the reference. A failed ASSERT
    // leaves just this method and not the calling test, so the caller also compares the count in
    // checked.
    void Check(const ModelSkelData& data, const std::string& name, int* checked) {
        for (const Pose& p : m_poses) {
            if (p.name != name)
                continue;
            // A new ModelAnim for each pose, so that nothing carries over from the one before.
            ModelAnim a;
            MdlAnimInit(&a, &data, nullptr);
            uint32_t count = 0;
            int32_t s1 = MdlSkelFindSequence(&data.m_skel, p.anim1, &count);
            int32_t s2 = MdlSkelFindSequence(&data.m_skel, p.anim2, &count);
            ASSERT_GE(s1, 0);
            ASSERT_GE(s2, 0);
            ASSERT_EQ(data.m_skel.sequences[(size_t)s1].owner, 0);
            a.current = ModelSlot{0, p.t1, (uint32_t)s1};
            a.previous = ModelSlot{0, p.t2, (uint32_t)s2};
            MdlAnimSetPosition(&a, p.p, p.f, p.u);
            // Poses at scale 1 skip the call, which also tests the scale that holds when none was
            // ever set.
            if (p.scale != 1.0f)
                MdlAnimSetScale(&a, p.scale);
            GrMatrix world;
            // Taken after the position and scale are set, because the bones are evaluated against
            // this matrix.
            MdlAnimWorldTransform(&a, &world);
            MdlAnimEvaluateBones(&a, &world, p.w);
            std::string where = name + " at " + std::to_string(p.t1) + "/" + std::to_string(p.t2) + " w " +
                                std::to_string(p.w);
            ASSERT_EQ(a.transforms.size(), p.bones.size()) << where;
            for (size_t k = 0; k < p.bones.size(); ++k)
                for (int i = 0; i < 12; ++i) {
                    // The flat index maps to row i / 4 and column i % 4: entry 7 is m[1][3].
                    double want = p.bones[k][(size_t)i];
                    // The tolerance grows with the value: 2e-4 around zero, 0.02 for an expected
                    // 99. Large translations would otherwise fail on float rounding.
                    ASSERT_NEAR(a.transforms[k].m[i / 4][i % 4], want, 2e-4 * (1 + std::fabs(want)))
                        << where << " bone " << k << " entry " << i;
                }
            ASSERT_EQ(a.attach.size(), p.attach.size()) << where;
            for (size_t k = 0; k < p.attach.size(); ++k)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(a.attach[k].position[c], p.attach[k][(size_t)c], 2e-4 * (1 + std::fabs(p.attach[k][(size_t)c])))
                        << where << " attach " << k;
            // Reached after all comparisons of the pose have passed, so a failed pose is not
            // counted.
            ++*checked;
        }
    }

    std::string m_folder;
    std::map<std::string, uint32_t> m_ids;
    std::vector<Pose> m_poses;
};

TEST_F(ModelAnimReference, WorldPropBonesEqualTheModel) {
    ModelSkelData data;
    ASSERT_TRUE(ReadProp(&data.m_skel));
    ASSERT_EQ(data.m_skel.tracks.size(), 2u);
    int checked = 0;
    Check(data, "prop", &checked);
    // Without the exact count the test would pass if the file held no pose of this name, as Check
    // would then compare nothing.
    EXPECT_EQ(checked, 40);
}

TEST_F(ModelAnimReference, RandomSkeletonBonesEqualTheModel) {
    ModelSkelData data;
    // This skeleton is read straight from the file, without the archive or MdlBloat, so a failure
    // here alone points away from the expansion step.
    ASSERT_TRUE(ReadSkeleton(RefSlurp(m_folder + "/random.mdl"), &data.m_skel));
    ASSERT_EQ(data.m_skel.tracks.size(), 30u);
    int checked = 0;
    Check(data, "random", &checked);
    EXPECT_EQ(checked, 60);
}

}  // namespace
