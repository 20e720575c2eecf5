// The world's props chunk (tools/worldlib/propsworld.py, Python, written
// apart from the client): its Stripped form converts to exactly its Bloated
// form, which reads back as the world's house, trees, rock, smoking post and
// pen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "engine/map/mapvis.h"
#include "engine/map/props/propsint.h"
#include "engine/map/props/tests/propstestdata.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The world's models' radius is what the model files' first cylinder says;
// their collision shapes (the pen's alone) what their chunk holds. The
// writer hands both over.
std::map<std::u16string, float> g_radius;
std::map<std::u16string, std::vector<uint8_t>> g_shapes;

void WorldModels(const char16_t* name, PropCollisionSource* out) {
    auto it = g_radius.find(name);
    if (it == g_radius.end())
        return;
    out->found = true;
    out->radius = it->second;
    out->vertices = g_shapes[name];
}

class PropsWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string folder = testing::TempDir() + "props_world-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        std::string command = std::string("cd '") + TQ_SOURCE_DIR + "/tools' && " + TestPython() +
                              " -c 'import sys; from worldlib import propsworld; propsworld.main(sys.argv)' '" +
                              folder + "/stripped' '" + folder + "/bloated' '" + folder + "/names' '" + folder +
                              "/radii' '" + folder + "/shapes'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_stripped = Slurp(folder + "/stripped");
        s_bloated = Slurp(folder + "/bloated");
        std::vector<uint8_t> names = Slurp(folder + "/names"), radii = Slurp(folder + "/radii");
        const std::vector<uint8_t> shapes = Slurp(folder + "/shapes");
        size_t shapeAt = 0;
        std::filesystem::remove_all(folder);
        for (size_t k = 0; k + 1 < names.size(); k += 2)
            s_names.push_back((char16_t)ByteLoadU16(&names[k]));
        size_t start = 0, index = 0;
        for (size_t k = 0; k < s_names.size() && s_names[k]; ++k)
            if (!s_names[k + 1]) {
                float r;
                uint32_t bits = ByteLoadU32(&radii[4 * index++]);
                std::memcpy(&r, &bits, 4);
                g_radius[s_names.substr(start, k + 1 - start)] = r;
                ASSERT_LE(shapeAt + 4, shapes.size());
                const size_t bytes = 16 * (size_t)ByteLoadU32(&shapes[shapeAt]);
                ASSERT_LE(shapeAt + 4 + bytes, shapes.size());
                g_shapes[s_names.substr(start, k + 1 - start)].assign(shapes.begin() + shapeAt + 4,
                                                                      shapes.begin() + shapeAt + 4 + bytes);
                shapeAt += 4 + bytes;
                start = k + 2;
                ++k;
            }
    }
    void SetUp() override { PropsSetCollisionReader(WorldModels); }
    void TearDown() override { PropsSetCollisionReader(nullptr); }

    static inline std::vector<uint8_t> s_stripped, s_bloated;
    static inline std::u16string s_names;
};

TEST_F(PropsWorld, StrippedConvertsToTheWritersBloatedChunk) {
    ASSERT_FALSE(s_stripped.empty());
    ASSERT_EQ(g_radius.size(), 6u);
    TArray<uint8_t> out;
    MsProgress progress;
    ASSERT_TRUE(PropsBloat((uint32_t)s_stripped.size(), s_stripped.data(), s_names.c_str(), &progress, &out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), s_bloated);
    EXPECT_EQ(progress.Position(), 1.0f);
}

TEST_F(PropsWorld, TheBloatedChunkReadsAsTheWorldsProps) {
    // The visibility map as on a map's first frame: every cell in view.
    MapVisFillLevels();
    for (uint32_t keep : {0u, 1u}) {
        Props* props = PropsImport(PropsTestParams(3072.0f), (uint32_t)s_bloated.size(), s_bloated.data(),
                                   s_names.c_str(), keep);
        ASSERT_TRUE(props);
        EXPECT_EQ(PropsGetCount(props), 13u);
        EXPECT_EQ(PropsFindById(props, 7001), 0);
        EXPECT_EQ(PropsFindById(props, 7002), 3);
        std::vector<PropSightRecord> sight;
        PropsGetSightList(props, &sight);
        ASSERT_EQ(sight.size(), 13u);
        EXPECT_EQ(sight[2].flags, PROP_FLAG_NO_COLLISION);
        EXPECT_EQ(sight[3].flags, PROP_FLAG_ALWAYS_VISIBLE | PROP_FLAG_HAS_ID);
        EXPECT_EQ(sight[4].flags, PROP_FLAG_NO_COLLISION);
        // The smoking post, known by its model's radius.
        EXPECT_EQ(g_radius[sight[4].modelName], 56.0f);
        EXPECT_EQ(std::u16string(sight[1].modelName), std::u16string(sight[3].modelName));
        EXPECT_EQ(std::u16string(sight[1].modelName), std::u16string(sight[5].modelName));
        EXPECT_EQ(std::u16string(sight[1].modelName), std::u16string(sight[6].modelName));
        EXPECT_EQ(sight[5].flags, 0u);
        EXPECT_EQ(sight[6].flags, 0u);
        EXPECT_EQ(sight[7].flags, 0u);
        // Footprints: 4 + 4 + 3 + 4 + 4 ground vertices kept for the path build;
        // the pen's wall (5), its floor's outline (5) and seed; its portal.
        std::vector<PropCollisionVertex> vertices;
        std::vector<Coord2f> portals;
        PropsGetPathData(props, &vertices, &portals);
        EXPECT_EQ(vertices.size(), keep ? 30u : 0u);
        EXPECT_EQ(portals.size(), keep ? 2u : 0u);
        uint32_t owners = 0;
        const uint16_t* owner = PropsGetPlaneOwners(props, &owners);
        ASSERT_EQ(owners, keep ? 2u : 0u);
        if (keep) {
            EXPECT_EQ(owner[1], 7u);
        }
        // From a corner of the map with a short view: the house, the trees,
        // the rock and the smoking post are out of reach; the landmark is
        // always there.
        PropsUpdate(props, {-3000, -3000, -100}, {-2990, -3000, 0}, 1000.0f);
        std::vector<uint32_t> visible;
        PropsGetVisible(props, 0, &visible);
        EXPECT_EQ(visible, std::vector<uint32_t>{3});
        // From the middle with the full view: all of them, each once.
        PropsUpdate(props, {0, -2400, -1800}, {0, -2399, -1800}, 40000.0f);
        PropsGetVisible(props, 0, &visible);
        EXPECT_EQ(visible.size(), 13u);
        PropsDestroy(props);
    }
}

// The drawn set goes to the log once per change, each prop by its index.
TEST_F(PropsWorld, TheDrawnSetIsLoggedWhenItChanges) {
    MapVisFillLevels();
    Props* props = PropsImport(PropsTestParams(3072.0f), (uint32_t)s_bloated.size(), s_bloated.data(),
                               s_names.c_str(), 1);
    ASSERT_TRUE(props);
    LogCapture log;
    struct Step {
        Coord3f eye;
        float reach;
        const char* line;  // the line written, or null
    };
    const Step steps[] = {
        {{-3000, -3000, -100}, 1000.0f, "0:Props: drawn 3 of 13"},
        {{-3000, -3000, -100}, 1000.0f, nullptr},
        {{0, -2400, -1800}, 40000.0f, "0:Props: drawn 0,1,2,3,4,5,6,7,8,9,10,11,12 of 13"},
        {{-3000, -3000, -100}, 1000.0f, "0:Props: drawn 3 of 13"},
    };
    size_t lines = 0;
    for (const Step& step : steps) {
        PropsUpdate(props, step.eye, {step.eye.x + 10, step.eye.y, step.eye.z + 100}, step.reach);
        PropsLogSight(props);
        if (step.line) {
            ++lines;
            ASSERT_EQ(s_logged.size(), lines);
            EXPECT_EQ(s_logged.back(), step.line);
        }
        EXPECT_EQ(s_logged.size(), lines);
    }
    PropsDestroy(props);
}

}  // namespace

// A dense map's drawn set stays one whole line: the indices that fit, then
// how many more, and the count; none cut in the middle by the log's limit.
TEST(PropsSight, ADenseSetIsCutShortWithItsRestCounted) {
    MapVisFillLevels();
    constexpr uint32_t COUNT = 3000;
    std::vector<BloatedProp> list(COUNT);
    for (uint32_t i = 0; i < COUNT; ++i) {
        list[i].position[0] = (float)(i % 50) * 10.0f;
        list[i].radius = 1.0f;
        list[i].flags = PROP_FLAG_ALWAYS_VISIBLE;
    }
    static const std::u16string names = NameBlock({u"a.mdl"});
    std::vector<uint8_t> bytes = BloatedProps(list);
    Props* props = PropsImport(PropsTestParams(6144.0f), (uint32_t)bytes.size(), bytes.data(), names.c_str(), 0);
    ASSERT_TRUE(props);
    LogCapture log;
    PropsUpdate(props, {0, 0, -100}, {10, 0, 0}, 1000.0f);
    PropsLogSight(props);
    ASSERT_EQ(s_logged.size(), 1u);
    const std::string& line = s_logged[0];
    EXPECT_LT(line.size() + 1, LOG_MAX_CHARS);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(0:Props: drawn ([0-9,]+) \(\+(\d+) more\) of (\d+))"))) << line;
    EXPECT_EQ(m[3], std::to_string(COUNT));
    // The listed ones run from 0 without a gap; with the rest they are all.
    std::vector<std::string> listed;
    std::stringstream items(m[1]);
    for (std::string item; std::getline(items, item, ',');)
        listed.push_back(item);
    for (size_t i = 0; i < listed.size(); ++i)
        ASSERT_EQ(listed[i], std::to_string(i));
    EXPECT_EQ(listed.size() + std::stoul(m[2]), COUNT);
    PropsDestroy(props);
}
