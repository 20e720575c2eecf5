// The world's composed character (tools/worldlib/charseqworld.py, written
// apart from these readers) through the client's own path: its skeleton
// expands, combines the motions' files, and the character animations find
// every stance sequence, attack and cast with their hits and the launch
// point a projectile leaves from; the NPCs' class model stands on the same
// sequences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agentview/avanimdata.h"
#include "agentview/avcharanim.h"
#include "agentview/avseq.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

namespace {

// Animations of the character table every stance of the world has.
constexpr uint32_t kStanceAnimations[] = {2, 3, 6, 17, 18, 21, 24, 25, 26, 31, 32, 53, 61, 62, 37, 52};
// The staff's attacks and the kinds of hit each carries.
struct Attack {
    uint32_t animation;
    std::vector<uint32_t> hits;
};
const Attack kAttacks[] = {{41, {1}}, {42, {1, 21}}, {43, {1}}};
constexpr uint32_t kUnarmed = 0, kStaff = 2;  // the staff is item type 2
constexpr uint32_t kLaunchKey = 0xAFF10225;

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class AvWorldCharTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "agentview_worldchar-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        const std::string command = AvTestScript("avworldcharfiles.py", s_folder);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override {
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrTransformStacksInit();
        std::ifstream ids(s_folder + "/ids.txt");
        uint32_t skeleton = 0, motion = 0, motions = 0;
        ids >> skeleton >> m_npcModel;
        ASSERT_TRUE(skeleton && m_npcModel);
        // The motions first: the skeleton's expansion combines them.
        for (; ids >> motion; ++motions)
            ASSERT_TRUE(Expand("sequences-" + std::to_string(motion) + ".bin", motion)) << motion;
        ASSERT_GT(motions, 1u);
        ASSERT_TRUE(Expand("skeleton.bin", skeleton));
        char16_t name[3];
        FileIdToName(skeleton, name);
        const float at[3] = {0, 0, 0};
        m_model = ModelCreate(name, at, 0, nullptr);
        ASSERT_TRUE(m_model && ModelIsLoaded(m_model));
        AvCharAnimStartup();
        m_data = AvCharAnimGet(m_model, true);
        ASSERT_TRUE(m_data);
    }
    void TearDown() override {
        if (m_data)
            AvCharAnimRelease(m_data);
        AvCharAnimShutdown();
        if (m_model)
            HandleClose(m_model);
        ModelShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        AvTestCloseArchive(m_archive);
    }
    bool Expand(const std::string& file, uint32_t id) {
        std::vector<uint8_t> packed = Slurp(s_folder + "/" + file);
        EXPECT_FALSE(packed.empty()) << file;
        int error = 0;
        HFile f = FileOpenArchive(m_archive, id, 0, FILE_OPEN_WRITE, &error);
        EXPECT_TRUE(f);
        FileWrite(f, packed.data(), (uint32_t)packed.size());
        HandleClose(f);
        return MdlBloat(id, packed.data(), (uint32_t)packed.size(), nullptr);
    }
    // The sequence of an animation in a stance: its own stance's, by the
    // table's first hash.
    int32_t OwnSequence(uint32_t stance, uint32_t animation) {
        uint32_t key = 0, index = 0;
        if (!AvCharAnimResolve(m_data, stance, animation, &key, &index))
            return -1;
        EXPECT_EQ(key, AvSeqKey(AvCharAnimGetRow(animation).hash[0], AvSeqStanceLetter(stance))) << animation;
        return (int32_t)index;
    }

    static inline std::string s_folder;
    uint32_t m_npcModel = 0;
    PropContext* m_context = nullptr;
    HArchive m_archive = nullptr;
    HModel m_model = nullptr;
    AvCharAnimData* m_data = nullptr;
};

TEST_F(AvWorldCharTest, EveryStanceHasItsOwnSequences) {
    for (uint32_t stance : {kUnarmed, kStaff})
        for (uint32_t animation : kStanceAnimations) {
            int32_t sequence = OwnSequence(stance, animation);
            ASSERT_GE(sequence, 0) << "stance " << stance << " animation " << animation;
            EXPECT_GT(AvSeqGetLength(m_model, sequence), 0.1f) << animation;
        }
    // A cast releases (kind 1) inside its sequence; the stances' others
    // carry no hit.
    for (uint32_t stance : {kUnarmed, kStaff}) {
        int32_t cast = OwnSequence(stance, 52);
        float release = AvSeqGetTriggerTime(m_model, cast, 1);
        EXPECT_GT(release, 0.0f);
        EXPECT_LT(release, AvSeqGetLength(m_model, cast));
        EXPECT_TRUE(std::isinf(AvSeqGetTriggerTime(m_model, OwnSequence(stance, 2), 1)));
    }
}

TEST_F(AvWorldCharTest, TheStaffSwingsWithItsHitsAndBareHandsBorrowIt) {
    for (const Attack& a : kAttacks) {
        int32_t sequence = OwnSequence(kStaff, a.animation);
        ASSERT_GE(sequence, 0) << a.animation;
        float length = AvSeqGetLength(m_model, sequence), last = 0;
        for (uint32_t kind : a.hits) {
            float t = AvSeqGetTriggerTime(m_model, sequence, kind);
            EXPECT_GT(t, last) << a.animation << " kind " << kind;
            EXPECT_LT(t, length) << a.animation << " kind " << kind;
            last = t;
        }
        // Unarmed has no attack of its own: the fallback over every stance
        // finds the staff's.
        uint32_t key = 0, index = 0;
        ASSERT_TRUE(AvCharAnimResolve(m_data, kUnarmed, a.animation, &key, &index)) << a.animation;
        EXPECT_EQ(key, AvSeqKey(AvCharAnimGetRow(a.animation).hash[0], AvSeqStanceLetter(kStaff)));
    }
}

TEST_F(AvWorldCharTest, AProjectileLeavesFromTheHand) {
    Coord3f p{};
    EXPECT_EQ(AvGetAttachPoint(m_model, kLaunchKey, &p), 1u);
}

// The NPCs' class model (tools/worldlib/npcworld.py) combines the same
// sequences: every stance animation resolves to the composed character's.
TEST_F(AvWorldCharTest, TheNpcsClassModelStandsOnTheSameSequences) {
    ASSERT_TRUE(Expand("npc.bin", m_npcModel));
    char16_t name[3];
    FileIdToName(m_npcModel, name);
    const float at[3] = {0, 0, 0};
    HModel npc = ModelCreate(name, at, 0, nullptr);
    ASSERT_TRUE(npc && ModelIsLoaded(npc));
    AvCharAnimData* data = AvCharAnimGet(npc, true);
    ASSERT_TRUE(data);
    for (uint32_t stance : {kUnarmed, kStaff})
        for (uint32_t animation : kStanceAnimations) {
            uint32_t key = 0, index = 0;
            ASSERT_TRUE(AvCharAnimResolve(data, stance, animation, &key, &index))
                << "stance " << stance << " animation " << animation;
            EXPECT_EQ(key, AvSeqKey(AvCharAnimGetRow(animation).hash[0], AvSeqStanceLetter(stance))) << animation;
            EXPECT_FLOAT_EQ(AvSeqGetLength(npc, (int32_t)index), AvSeqGetLength(m_model, OwnSequence(stance, animation)))
                << animation;
        }
    AvCharAnimRelease(data);
    HandleClose(npc);
}

}  // namespace
