// The world's model writers (tools/worldlib, Python, written apart from
// these readers) against the readers: their packed files expand and read
// back as written, within the packing's quantisation; their disk file
// reads as it is; each corruption knob is refused where it breaks a rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include "base/rtl/byteio.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdldecompvle.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlload.h"
#include "engine/gr/grclothint.h"
#include "engine/gr/grcloudint.h"
#include "engine/gr/grlightningint.h"
#include "engine/gr/grstreakint.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grtransform.h"
#include "engine/model/tests/mdltestlog.h"
#include "tests/support/testarchive.h"
#include "tests/support/testpython.h"

namespace {

using Words = std::vector<std::string>;

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Read {
    ModelGeom geom;
    ModelSkel skel;
    uint32_t geomCode = 99, skelCode = 99;
};

void Names(HRiff riff, uint32_t id, std::vector<std::u16string>* names) {
    uint32_t size = 0;
    const void* data = RiffChunkLock(riff, id, &size);
    ModelReadNameList(data, size, names);
    if (data)
        RiffChunkUnlock(riff, id);
}

// The geometry and skeleton of a full container.
Read ReadFull(const std::vector<uint8_t>& bytes) {
    Read out;
    ModelSkelClear(&out.skel);
    HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)bytes.size(), bytes.data());
    EXPECT_TRUE(riff);
    if (!riff)
        return out;
    Names(riff, MODEL_CHUNK_TEXTURE_NAMES, &out.geom.textureNames);
    Names(riff, MODEL_CHUNK_BINARY_NAMES, &out.geom.binaryNames);
    Names(riff, MODEL_CHUNK_SOUND_NAMES, &out.skel.soundNames);
    Names(riff, MODEL_CHUNK_LINEAGE, &out.skel.lineageNames);
    Names(riff, MODEL_CHUNK_SPAWN_NAMES, &out.skel.spawnNames);
    uint32_t size = 0;
    const void* g = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &size);
    out.geomCode = ModelGeomRead(&out.geom, g, size);
    if (g)
        RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
    const void* s = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &size);
    out.skelCode = ModelSkelRead(&out.skel, s, size);
    if (s)
        RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
    HandleClose(riff);
    return out;
}

float At(const std::vector<uint8_t>& bytes, size_t offset) {
    float f;
    memcpy(&f, bytes.data() + offset, 4);
    return f;
}

class ModelWorldFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // One folder a process: ctest runs each case as a process of its
        // own, side by side, and each writes the fixtures afresh.
        s_folder = testing::TempDir() + "model_world_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TestPython()) + " '" + std::string(TQ_SOURCE_DIR) + "/tools/mkmodelfixtures.py' '" + s_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(s_folder + "/expected.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            Words w;
            for (std::string word; words >> word;)
                w.push_back(word);
            if (!w.empty())
                s_facts.push_back(w);
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override {
        ASSERT_FALSE(s_facts.empty());
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // The facts of one kind about one file.
    static std::vector<Words> Facts(const std::string& kind, const std::string& name) {
        std::vector<Words> out;
        for (const Words& w : s_facts)
            if (w[0] == kind && (name.empty() || (w.size() > 1 && w[1] == name)))
                out.push_back(w);
        return out;
    }
    // The one fact of a kind about a file, of at least `size` words.
    static void OneFact(const std::string& kind, const std::string& name, size_t size, Words* out) {
        const std::vector<Words> facts = Facts(kind, name);
        ASSERT_EQ(facts.size(), 1u) << kind << " " << name;
        ASSERT_GE(facts[0].size(), size) << kind << " " << name;
        *out = facts[0];
    }
    uint32_t IdOf(const std::string& name) {
        for (const Words& w : Facts("file", name))
            return (uint32_t)std::stoul(w[2]);
        ADD_FAILURE() << "no file " << name;
        return 0;
    }
    // Stores a packed file as stream 0 of its id and expands it.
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
    bool Stream(uint32_t id, uint8_t stream, std::vector<uint8_t>* bytes) {
        return TestArchiveRead(m_archive, id, stream, bytes);
    }
    void Compare(const std::string& name, const Read& r, double normalTolerance, double uvTolerance);
    // The named file expanded under its id and its full form read back.
    void ExpandAndRead(const std::string& name, uint32_t* id, Read* r) {
        *id = IdOf(name);
        ASSERT_TRUE(Expand(name + ".bin", *id)) << LoggedAll();
        std::vector<uint8_t> full;
        ASSERT_TRUE(Stream(*id, 2, &full));
        *r = ReadFull(full);
        ASSERT_EQ(r->geomCode, 0u);
    }
    static HModel CreateAtOrigin(uint32_t id) {
        const float at[3] = {0, 0, 0};
        char16_t name[3];
        FileIdToName(id, name);
        return ModelCreate(name, at, 0, nullptr);
    }
    static void Animate(HModel m, int frames) {
        std::vector<HGrModel> queue;
        for (int frame = 0; frame < frames; ++frame) {
            queue.clear();
            ModelAnimate(m, 0.05f, &queue, 0);
        }
    }
    // The instance's one cloth, with both locked and free points.
    static void OneCloth(const ModelInst* inst, const CIGrCloth** out) {
        ASSERT_EQ(inst->m_cloths.size(), 1u);
        const CIGrCloth* cloth = IGrClothFromHandle(inst->m_cloths[0]);
        ASSERT_GT(cloth->m_numLockedVerts, 0u);
        ASSERT_GT(cloth->m_cps[cloth->m_lodLevel].GetPositionCount(), cloth->m_numLockedVerts);
        *out = cloth;
    }

    static inline std::string s_folder;
    static inline std::vector<Words> s_facts;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
};

void ModelWorldFiles::Compare(const std::string& name, const Read& r, double normalTolerance, double uvTolerance) {
    ASSERT_EQ(r.geomCode, 0u) << name;
    ASSERT_EQ(r.skelCode, 0u) << name;
    std::vector<Words> meshes = Facts("mesh", name);
    ASSERT_EQ(r.geom.meshes.size(), meshes.size()) << name;
    for (const Words& w : meshes) {
        const ModelMesh& m = r.geom.meshes.at(std::stoul(w[2]));
        EXPECT_EQ(m.vertexCount, std::stoul(w[3])) << name;
        EXPECT_EQ(m.indexCount[0], std::stoul(w[4])) << name;
        EXPECT_EQ(m.fvf, std::stoul(w[5])) << name;
        EXPECT_EQ(m.stride, std::stoul(w[6])) << name;
        for (int level = 0; level < 3; ++level) {
            EXPECT_LE(m.indexCount[level], m.indexCount[0]);
            EXPECT_EQ(m.indexCount[level] % 3, 0u);
            for (uint16_t i : m.indices[level])
                ASSERT_LT(i, m.vertexCount) << name << " level " << level;
        }
    }
    for (const Words& w : Facts("vertex", name)) {
        const ModelMesh& m = r.geom.meshes.at(std::stoul(w[2]));
        size_t at = (size_t)std::stoul(w[3]) * m.stride;
        size_t normal = (m.fvf & 0x2) ? 16 : 12, uv = m.stride - 8;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(At(m.vertices, at + 4 * k), std::stod(w[4 + k]), 1e-5) << name << " " << w[3];
            EXPECT_NEAR(At(m.vertices, at + normal + 4 * k), std::stod(w[7 + k]), normalTolerance) << name << " " << w[3];
        }
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(At(m.vertices, at + uv + 4 * k), std::stod(w[10 + k]), uvTolerance) << name << " " << w[3];
    }
    for (const Words& w : Facts("indices", name)) {
        const ModelMesh& m = r.geom.meshes.at(std::stoul(w[2]));
        for (size_t k = 3; k < w.size(); ++k)
            EXPECT_EQ(m.indices[0].at(k - 3), std::stoul(w[k])) << name;
    }
    std::vector<Words> sequences = Facts("sequence", name);
    ASSERT_EQ(r.skel.sequences.size(), sequences.size()) << name;
    for (const Words& w : sequences) {
        const ModelSequence& q = r.skel.sequences.at(std::stoul(w[2]));
        EXPECT_EQ(q.owner, std::stoul(w[3])) << name;
        EXPECT_EQ(q.animId, std::stoul(w[4])) << name;
        EXPECT_EQ(q.start, std::stoul(w[5])) << name;
        EXPECT_EQ(q.end, std::stoul(w[6])) << name;
        EXPECT_EQ(q.firstEvent, std::stoul(w[7])) << name;
        EXPECT_EQ(q.endEvent, std::stoul(w[8])) << name;
        EXPECT_EQ(q.loopOffset, std::stoul(w[9])) << name;
        EXPECT_FLOAT_EQ(q.value, std::stof(w[10])) << name;
    }
    std::vector<Words> events = Facts("event", name);
    ASSERT_EQ(r.skel.eventTimes.size(), events.size()) << name;
    for (const Words& w : events) {
        size_t i = std::stoul(w[2]);
        EXPECT_NEAR(r.skel.eventTimes.at(i), std::stod(w[3]) * 0.00001, 1e-6) << name;
        EXPECT_EQ(r.skel.eventKinds.at(i), std::stoul(w[4])) << name;
    }
    for (const Words& w : Facts("rotation", name)) {
        const ModelTrack& t = r.skel.tracks.at(std::stoul(w[2]));
        size_t key = std::stoul(w[3]);
        ASSERT_LT(4 * key + 3, t.rotations.size()) << name;
        double dot = 0;
        for (int k = 0; k < 4; ++k)
            dot += t.rotations[4 * key + k] * std::stod(w[4 + k]);
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4) << name << " track " << w[2] << " key " << key;
    }
    std::vector<Words> sounds = Facts("sound", name);
    ASSERT_EQ(r.skel.sounds.size(), sounds.size()) << name;
    for (const Words& w : sounds) {
        const ModelSound& s = r.skel.sounds.at(std::stoul(w[2]));
        EXPECT_EQ(s.sequence, std::stoul(w[3])) << name;
        EXPECT_EQ(s.time, std::stol(w[4])) << name;
        EXPECT_EQ(s.nameIndex, std::stoul(w[5])) << name;
    }
    for (const Words& w : Facts("lineage", name))
        EXPECT_EQ(r.skel.lineageNames.size(), std::stoul(w[2])) << name;
}

TEST_F(ModelWorldFiles, PackedFilesExpandToWhatTheWriterWrote) {
    LogCapture log;
    uint32_t animations = IdOf("prop-animations"), prop = IdOf("prop");
    // The animation file first: the prop's expansion combines its skeleton.
    ASSERT_TRUE(Expand("prop-animations.bin", animations)) << LoggedAll();
    ASSERT_TRUE(Expand("prop.bin", prop)) << LoggedAll();
    EXPECT_FALSE(LoggedContaining("failed")) << LoggedAll();
    std::vector<uint8_t> full, collision;
    ASSERT_TRUE(Stream(prop, 2, &full));
    ASSERT_TRUE(Stream(prop, 11, &collision));
    Read r = ReadFull(full);
    // A normal is quantised to 16 and 15 bits, its z derived; coordinates
    // to 1/65535 above their integer base.
    Compare("prop", r, 2e-3, 3e-5);
    std::vector<Words> cloths = Facts("cloth", "prop");
    ASSERT_EQ(cloths.size(), 1u);
    ASSERT_EQ(r.geom.cloths.size(), std::stoul(cloths[0][2]));
    const ModelCloth& c = r.geom.cloths[0];
    EXPECT_EQ(c.vertexCount, std::stoul(cloths[0][3]));
    EXPECT_EQ(c.lockCount, std::stoul(cloths[0][4]));
    EXPECT_EQ(c.indexCount, std::stoul(cloths[0][5]));
    // The first mesh asks for both reduced levels and the world's limits
    // make both; the second asks for none.
    const ModelMesh& post = r.geom.meshes.at(0);
    EXPECT_LT(post.indexCount[1], post.indexCount[0]);
    EXPECT_LT(post.indexCount[2], post.indexCount[1]);
    const ModelMesh& cap = r.geom.meshes.at(1);
    EXPECT_EQ(cap.indexCount[1], cap.indexCount[0]);
    EXPECT_EQ(cap.indexCount[2], cap.indexCount[0]);
}

// The smoking post: a banner and a cloud whose emitter sits on the post's
// attach point; animated, its smoke rises (up is -z) and its banner hangs.
TEST_F(ModelWorldFiles, TheSmokingPostsCloudRises) {
    LogCapture log;
    uint32_t id = 0;
    Read r;
    ASSERT_NO_FATAL_FAILURE(ExpandAndRead("smoke-prop", &id, &r));
    ASSERT_EQ(r.skelCode, 0u);
    std::vector<Words> emitters = Facts("emitter", "smoke-prop");
    ASSERT_EQ(emitters.size(), 1u);
    ASSERT_EQ(r.geom.clouds.size(), std::stoul(emitters[0][2]));
    ASSERT_EQ(r.geom.emitters.size(), 1u);
    EXPECT_EQ(r.geom.emitters[0].actionPoint, std::stoul(emitters[0][3]));
    EXPECT_FLOAT_EQ(At(std::vector<uint8_t>(r.geom.emitters[0].record, r.geom.emitters[0].record + 80), 24),
                    std::stof(emitters[0][4]));
    EXPECT_EQ(r.geom.cloths.size(), 1u);

    GrTransformStacksInit();
    IGrFxRandomSeed(99);
    HModel m = CreateAtOrigin(id);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_clouds.size(), 1u);
    Animate(m, 20);
    const CIGrCloud* cloud = IGrCloudFromHandle(inst->m_clouds[0].cloud);
    ASSERT_GT(cloud->m_particleArray.Count(), 5u);
    const float top = inst->attach[0].position[2];
    EXPECT_NEAR(top, -90.0f, 1e-3);
    for (const CloudParticle& p : cloud->m_particleArray)
        EXPECT_LT(p.position.z, top + 1.0f);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_PARTICLES);
    // The banner hangs from its locked row at the arm, the rest below it
    // and well above the post's foot; a banner locked along its lowest row
    // would fold onto the ground.
    std::vector<Words> banner = Facts("banner", "smoke-prop");
    ASSERT_EQ(banner.size(), 1u);
    const float arm = std::stof(banner[0][2]), length = std::stof(banner[0][3]);
    const CIGrCloth* cloth = nullptr;
    ASSERT_NO_FATAL_FAILURE(OneCloth(inst, &cloth));
    const ClothPositionSet& set = cloth->m_cps[cloth->m_lodLevel];
    for (uint32_t i = 0; i < set.GetPositionCount(); ++i) {
        const float z = set.current[i].z;
        if (i < cloth->m_numLockedVerts) {
            EXPECT_NEAR(z, arm, 1e-3f) << i;
        } else {
            EXPECT_GT(z, arm) << i;
            // Gravity stretches the cloth a little.
            EXPECT_LE(z, arm + 1.1f * length) << i;
        }
    }
    HandleClose(m);
    ModelShutdown();
}

// The smoking post's spark and vane as the client reads and runs them: a
// bolt from the post's top (attach 0) to the arm's far end (attach 1), and
// a streak between the vane's tips (attach 2 and 3), which turn about the
// top's middle, leaving points on their circle.
TEST_F(ModelWorldFiles, TheSmokingPostsSparkArcsToItsArmAndItsVaneTrailsAStreak) {
    LogCapture log;
    uint32_t id = 0;
    Read r;
    ASSERT_NO_FATAL_FAILURE(ExpandAndRead("smoke-prop", &id, &r));
    ASSERT_EQ(r.skelCode, 0u);
    ASSERT_EQ(r.geom.lightnings.size(), 1u);
    const ModelLightning& l = r.geom.lightnings[0];
    ASSERT_EQ(l.starts.size(), 24u);
    ASSERT_EQ(l.ends.size(), 16u);
    EXPECT_EQ(ByteLoadU32(l.starts.data()), 0u);
    EXPECT_EQ(ByteLoadU32(l.ends.data()), 1u);
    ASSERT_EQ(r.geom.streaks.size(), 1u);
    EXPECT_EQ(r.geom.streaks[0].boneIndex, -1);
    ASSERT_EQ(r.geom.segments.size(), 1u);
    EXPECT_EQ(r.geom.segments[0].firstAttach, 2u);
    EXPECT_EQ(r.geom.segments[0].secondAttach, 3u);

    GrTransformStacksInit();
    IGrFxRandomSeed(7);
    HModel m = CreateAtOrigin(id);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_lightnings.size(), 1u);
    ASSERT_EQ(inst->m_streaks.size(), 1u);
    ASSERT_EQ(inst->attach.size(), 4u);
    const CIGrLightning* spark = IGrLightningFromHandle(inst->m_lightnings[0]);
    const CIGrStreak* trail = IGrStreakFromHandle(inst->m_streaks[0]);
    auto near = [](const float* a, const Coord3f& b, float within) {
        return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z) <= within;
    };
    uint32_t bolts = 0;
    float turned = 0, around = 0, bent = 0;
    std::vector<HGrModel> queue;
    float start[3] = {};
    auto angle = [&] { return std::atan2(inst->attach[2].position[1] - 7.5f, inst->attach[2].position[0] - 7.5f); };
    float last = 0;
    for (int frame = 0; frame < 40; ++frame) {
        queue.clear();
        ModelAnimate(m, 0.05f, &queue, 0);
        if (frame == 0) {
            memcpy(start, inst->attach[2].position, sizeof start);
            last = angle();
        }
        // The vane's tips stay 12 from the top's middle, at its height.
        for (uint32_t tip : {2u, 3u}) {
            const float* p = inst->attach[tip].position;
            EXPECT_NEAR(std::hypot(p[0] - 7.5f, p[1] - 7.5f), 12.0f, 0.05f) << frame;
            EXPECT_NEAR(p[2], -96.0f, 0.05f) << frame;
        }
        turned = std::max(turned, std::hypot(inst->attach[2].position[0] - start[0],
                                             inst->attach[2].position[1] - start[1]));
        // The turn summed frame by frame (each well under half a turn): a
        // vane swinging back and forth sums to nothing.
        const float now = angle();
        around += std::remainder(now - last, 2 * 3.14159265f);
        last = now;
        for (const LightningBolt& b : spark->m_bolts) {
            ++bolts;
            // Sources and targets are discs of radius up to 1.
            EXPECT_TRUE(near(inst->attach[0].position, b.start, 1.01f)) << frame;
            EXPECT_TRUE(near(inst->attach[1].position, b.end, 1.01f)) << frame;
            // Its bends are fractions of its length.
            const float length = std::hypot(b.end.x - b.start.x, b.end.y - b.start.y, b.end.z - b.start.z);
            for (uint32_t k = 0; k < spark->m_params.numSegments + 2; ++k)
                bent = std::max(bent, length * std::hypot(b.offsets[2 * k], b.offsets[2 * k + 1]));
        }
    }
    EXPECT_GT(bolts, 0u);
    EXPECT_GT(turned, 10.0f);
    // From the first frame to the last the vane turns 39 frames of the 20
    // a loop takes, one way (within a key and at the loop's seam the speed
    // varies a little).
    EXPECT_NEAR(std::fabs(around), 39.0f / 20 * 2 * 3.14159265f, 0.25f);
    // A bolt keeps within a few units of its line, near the arm.
    EXPECT_GT(bent, 0.5f);
    EXPECT_LT(bent, 10.0f);
    ASSERT_EQ(trail->m_emitters.Count(), 1u);
    const StreakEmitter* e = trail->m_emitters[0];
    ASSERT_GT(e->count, 2u);
    // Points dropped between two frames lie near the chord of the tips'
    // arc: a frame turns the vane 18 degrees, so they sag inside the circle
    // by up to 12 (1 - cos 9 degrees); the curve through the drops may
    // bulge a little outside.
    const float sag = 12.0f * (1.0f - std::cos(9.0f * 3.14159265f / 180.0f));
    for (uint32_t k = 0; k < e->count; ++k) {
        const StreakPoint& p = e->Point(k);
        for (const Coord3f& q : {p.posA, p.posB}) {
            const float radius = std::hypot(q.x - 7.5f, q.y - 7.5f);
            EXPECT_LE(radius, 12.0f + 0.1f) << k;
            EXPECT_GE(radius, 12.0f - sag - 0.01f) << k;
            EXPECT_NEAR(q.z, -96.0f, 0.05f) << k;
        }
    }
    HandleClose(m);
    ModelShutdown();
}

// The lantern post's banner, stepped while its bone sways, hangs from its
// locked top row and stays above the post's foot (up is -z); locked along
// its lowest row it would crumple round the foot, half in the ground.
TEST_F(ModelWorldFiles, TheLanternsBannerHangsFromItsTopRow) {
    LogCapture log;
    ASSERT_TRUE(Expand("prop-animations.bin", IdOf("prop-animations"))) << LoggedAll();
    const uint32_t id = IdOf("prop");
    ASSERT_TRUE(Expand("prop.bin", id)) << LoggedAll();
    std::vector<Words> banner = Facts("banner", "prop");
    ASSERT_EQ(banner.size(), 1u);
    const float top = std::stof(banner[0][2]), length = std::stof(banner[0][3]);
    ASSERT_GT(length, 0.0f);
    GrTransformStacksInit();
    HModel m = CreateAtOrigin(id);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    Animate(m, 40);
    const CIGrCloth* cloth = nullptr;
    ASSERT_NO_FATAL_FAILURE(OneCloth(ModelInstFrom(m), &cloth));
    const ClothPositionSet& set = cloth->m_cps[cloth->m_lodLevel];
    float highest = 1e9f;
    for (uint32_t i = 0; i < cloth->m_numLockedVerts; ++i) {
        // The bone's sway tilts the row about the post's foot.
        EXPECT_NEAR(set.current[i].z, top, 10.0f) << i;
        highest = std::min(highest, set.current[i].z);
    }
    for (uint32_t i = cloth->m_numLockedVerts; i < set.GetPositionCount(); ++i) {
        const float z = set.current[i].z;
        EXPECT_GT(z, highest) << i;
        EXPECT_LT(z, 0.0f) << i;
        // Gravity stretches the cloth a little.
        EXPECT_LE(z, top + 1.1f * length) << i;
    }
    HandleClose(m);
    ModelShutdown();
}

// The composed character's cape rides the spine: locked at the shoulders on
// the back, it falls down the back and stays above the floor (up is -z, the
// character faces -y). A cape locked along its lowest row hangs from the
// feet, below the floor.
TEST_F(ModelWorldFiles, TheCharactersCapeHangsFromTheShoulders) {
    LogCapture log;
    uint32_t id = 0;
    Read r;
    ASSERT_NO_FATAL_FAILURE(ExpandAndRead("char-cape", &id, &r));
    Words fact;
    ASSERT_NO_FATAL_FAILURE(OneFact("cape", "char-cape", 6, &fact));
    const uint32_t bone = (uint32_t)std::stoul(fact[2]);
    const float shoulder = std::stof(fact[3]), back = std::stof(fact[4]), length = std::stof(fact[5]);
    ASSERT_EQ(r.geom.cloths.size(), 1u);
    // The record's bone list (after the group counts) names the spine.
    const std::vector<uint8_t>& record = r.geom.cloths[0].record;
    ASSERT_GE(record.size(), 50u);
    EXPECT_EQ(ByteLoadU32(&record[46 + 4 * ByteLoadU32(record.data())]), bone);

    GrTransformStacksInit();
    HModel m = CreateAtOrigin(id);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    Animate(m, 40);
    const CIGrCloth* cloth = nullptr;
    ASSERT_NO_FATAL_FAILURE(OneCloth(ModelInstFrom(m), &cloth));
    const ClothPositionSet& set = cloth->m_cps[cloth->m_lodLevel];
    for (uint32_t i = 0; i < set.GetPositionCount(); ++i) {
        const Coord3f& p = set.current[i];
        EXPECT_GT(p.y, 0.0f) << "in front of the body: " << i;
        EXPECT_LT(p.z, 0.0f) << "below the floor: " << i;
        if (i < cloth->m_numLockedVerts) {
            EXPECT_NEAR(p.z, shoulder, 1e-3f) << i;
            EXPECT_NEAR(p.y, back, 1e-3f) << i;
        } else {
            EXPECT_GT(p.z, shoulder) << i;
            EXPECT_LE(p.z, shoulder + 1.1f * length) << i;
        }
    }
    HandleClose(m);
    ModelShutdown();
}

// The world's chest: the reader finds both its sequences, the lid hangs on
// its own bone, shut while the chest idles and raised (up is -z) once it
// has opened; the open sequence's execute moment is where the view takes it.
TEST_F(ModelWorldFiles, TheChestRaisesItsLidAsItOpens) {
    LogCapture log;
    uint32_t id = 0;
    Read r;
    ASSERT_NO_FATAL_FAILURE(ExpandAndRead("fight-chest", &id, &r));
    Words fact;
    ASSERT_NO_FATAL_FAILURE(OneFact("gadget", "fight-chest", 7, &fact));
    const uint32_t idle = (uint32_t)std::stoul(fact[2]), open = (uint32_t)std::stoul(fact[3]);
    const uint32_t lid = (uint32_t)std::stoul(fact[4]);
    const float raised = std::stof(fact[5]), execute = std::stof(fact[6]);
    uint32_t count = 0;
    const int32_t openIndex = MdlSkelFindSequence(&r.skel, open, &count);
    ASSERT_GE(openIndex, 0);
    EXPECT_EQ(count, 1u);
    ASSERT_GE(MdlSkelFindSequence(&r.skel, idle, &count), 0);
    EXPECT_EQ(count, 1u);
    const std::vector<ModelSequenceEvent> events = MdlSkelSequenceEvents(&r.skel, (uint32_t)openIndex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 1u);
    EXPECT_NEAR(events[0].time, execute, 1e-5f);
    bool onLid = false;
    for (const ModelMesh& m : r.geom.meshes)
        onLid |= m.transformIndices == std::vector<uint32_t>{lid};
    EXPECT_TRUE(onLid);

    // The lid's pose where each sequence is played from: idle's start and
    // open's end (held there once opened).
    GrTransformStacksInit();
    HModel m = CreateAtOrigin(id);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    ModelInst* inst = ModelInstFrom(m);
    const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    const struct {
        uint32_t animation, flags;
        float lift;
    } cases[] = {{idle, 0, 0.0f}, {idle, MODEL_PLAY_FROM_END, 0.0f}, {open, 0, 0.0f},
                 {open, MODEL_PLAY_FROM_END, raised}};
    for (const auto& c : cases) {
        ModelPlayAnim(m, c.animation, c.flags | MODEL_PLAY_NO_FADE);
        MdlAnimEvaluateBones(inst, &identity, 0);
        ASSERT_GT(inst->transforms.size(), lid);
        EXPECT_NEAR(inst->transforms[lid].m[2][3] - inst->transforms[0].m[2][3], c.lift, 1e-3f)
            << std::hex << c.animation << " " << c.flags;
    }
    HandleClose(m);
    ModelShutdown();
}

// The world's far waymarker: two meshes and a skeleton that allows an
// impostor at its distance, which the loader keeps.
TEST_F(ModelWorldFiles, TheFarWaymarkerKeepsItsImpostor) {
    LogCapture log;
    const uint32_t id = IdOf("far-marker");
    ASSERT_TRUE(Expand("far-marker.bin", id)) << LoggedAll();
    Words fact;
    ASSERT_NO_FATAL_FAILURE(OneFact("impostor", "far-marker", 3, &fact));
    const float distance = std::stof(fact[2]);
    GrTransformStacksInit();
    HModel m = CreateAtOrigin(id);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    const ModelInst* inst = ModelInstFrom(m);
    EXPECT_EQ(inst->m_geomData->m_geom.meshes.size(), 2u);
    EXPECT_TRUE(inst->m_skelData->m_skel.skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR);
    EXPECT_NE(inst->m_impostorId, 0u);
    EXPECT_FLOAT_EQ(inst->m_impostorDistance, distance * distance);
    HandleClose(m);
    ModelShutdown();
}

TEST_F(ModelWorldFiles, ADiskFileInFullFormReadsAsWritten) {
    Read r = ReadFull(Slurp(s_folder + "/disk.mdl"));
    Compare("disk", r, 2e-7, 2e-7);
}

TEST_F(ModelWorldFiles, EachCorruptionIsRefusedWhereItBreaksARule) {
    std::vector<Words> broken = Facts("broken", "");
    ASSERT_GE(broken.size(), 6u);
    uint32_t id = 500;
    for (const Words& w : broken) {
        SCOPED_TRACE(w[1]);
        LogCapture log;
        ++id;
        uint32_t chunk = (uint32_t)std::stoul(w[2]), code = (uint32_t)std::stoul(w[3]);
        bool expanded = Expand("broken-" + w[1] + ".bin", id);
        std::vector<uint8_t> full;
        if (chunk) {
            EXPECT_FALSE(expanded);
            EXPECT_TRUE(LoggedContaining("chunk " + std::to_string(chunk) + " ")) << LoggedAll();
            // Nothing is stored: the next load expands again.
            EXPECT_FALSE(Stream(id, 2, &full));
        } else {
            ASSERT_TRUE(expanded) << LoggedAll();
            ASSERT_TRUE(Stream(id, 2, &full));
            EXPECT_EQ(ReadFull(full).skelCode, code);
        }
    }
}

TEST_F(ModelWorldFiles, DeltaCodesOfTheWriterDecodeToTheirValues) {
    auto bytes = [](const std::string& hex) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    std::vector<Words> times = Facts("times", ""), words = Facts("word", "");
    ASSERT_GE(times.size(), 20u);
    ASSERT_GE(words.size(), 50u);
    for (const Words& w : times) {
        std::vector<uint8_t> code = bytes(w[1]);
        std::vector<uint32_t> decoded(w.size() - 2);
        uint32_t* cursor = decoded.data();
        ByteReader r(code.data(), code.size());
        ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &r, (uint32_t)decoded.size())) << w[1];
        EXPECT_EQ(r.Remaining(), 0u) << w[1];
        for (size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], std::stoul(w[2 + i])) << w[1];
    }
    for (const Words& w : words) {
        std::vector<uint8_t> code = bytes(w[1]);
        ByteReader r(code.data(), code.size());
        uint16_t value = 0;
        ASSERT_TRUE(ExpandSignedDeltaVLEToWord(&r, &value, (uint16_t)std::stoul(w[2]))) << w[1];
        EXPECT_EQ(r.Remaining(), 0u) << w[1];
        EXPECT_EQ(value, std::stoul(w[3])) << w[1];
    }
}

}  // namespace
