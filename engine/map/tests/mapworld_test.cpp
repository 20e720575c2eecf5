// The world's map writer (tools/worldlib/mapwriter.py, Python, written apart
// from these readers) against the loader: its Stripped map converts to
// exactly its Bloated map, and both load with the writer's rectangle, GUID
// and start points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/file.h"
#include "engine/map/mapdata.h"
#include "engine/map/tests/mapobjfake.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/tests/maptestfile.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

// The writer's world map: file id 10004 + 1000000, GUID and start points.
constexpr uint32_t WORLD_FILE_ID = 1010004;
const uint32_t WORLD_GUID[4] = {0x5441524E, 0x484F4C4C, 0x4F570001, 0x00000012};

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// No device: the map objects here are the recording stand-ins, and with a
// device the environment would build its cloud alpha from the stand-in's
// terrain, which is no terrain.
class MapWorld : public testing::Test {
protected:

    static void SetUpTestSuite() {
        std::string folder = testing::TempDir() + "map_world-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        std::string command = std::string(TestPython()) + " '" + TQ_SOURCE_DIR + "/tools/worldlib/mapwriter.py' '" +
                              folder + "/stripped.map' '" + folder + "/bloated.map'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_stripped = Slurp(folder + "/stripped.map");
        s_bloated = Slurp(folder + "/bloated.map");
        std::filesystem::remove_all(folder);
    }
    void SetUp() override {
        MapObjFakeReset();
        FileIdToName(WORLD_FILE_ID, m_name);
    }
    void TearDown() override { EXPECT_EQ(MapObjFakeGet().live, 0); }

    static inline std::vector<uint8_t> s_stripped, s_bloated;
    char16_t m_name[3];
};

TEST_F(MapWorld, StrippedConvertsToTheWritersBloatedMap) {
    ASSERT_FALSE(s_stripped.empty());
    TArray<uint8_t> out;
    ASSERT_EQ(MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr),
              1u);
    std::vector<uint8_t> converted(out.Ptr(), out.Term());
    for (uint32_t type : {MAP_CHUNK_HEADER, MAP_CHUNK_PARAMS, MAP_CHUNK_MISSION}) {
        std::vector<uint8_t> chunk = MapTestFile::Chunk(converted, MapChunkId(type, MAP_STAGE_BLOAT));
        EXPECT_FALSE(chunk.empty()) << type;
        EXPECT_EQ(chunk, MapTestFile::Chunk(s_bloated, MapChunkId(type, MAP_STAGE_BLOAT))) << type;
    }
    // The terrain chunk goes through the tests' recording objects here; its
    // real conversion to the writer's bytes is the terrain's own test.
    EXPECT_FALSE(MapTestFile::Chunk(converted, MapChunkId(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT)).empty());
    EXPECT_FALSE(MapTestFile::Chunk(s_bloated, MapChunkId(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT)).empty());
}

TEST_F(MapWorld, BothStagesLoadAsWritten) {
    std::vector<uint8_t> converted;
    {
        TArray<uint8_t> out;
        ASSERT_EQ(MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(), MAP_TYPE_CLIENT,
                                 MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr),
                  1u);
        converted.assign(out.Ptr(), out.Term());
    }
    for (const std::vector<uint8_t>* file : {&s_bloated, &converted}) {
        LogCapture log;
        MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, m_name, (uint32_t)file->size(), file->data(), nullptr);
        ASSERT_TRUE(map);
        EXPECT_TRUE(s_logged.empty());
        EXPECT_EQ(map->params.x0, -3072.0f);
        EXPECT_EQ(map->params.y0, -3072.0f);
        EXPECT_EQ(map->params.x1, 3072.0f);
        EXPECT_EQ(map->params.y1, 3072.0f);
        EXPECT_EQ(map->params.flags, (3u << 24) | MAP_PARAMS_FLAG_DETAIL);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(map->params.guid[i], WORLD_GUID[i]) << i;
        const MapMission& m = map->mission;
        EXPECT_EQ(m.cameraA.y, -2400.0f);
        EXPECT_EQ(m.cameraA.z, -1800.0f);
        EXPECT_EQ(m.cameraB.y, 1.0f);
        ASSERT_EQ(MapMissionGetStartCountOf(m, 0), 3u);
        ASSERT_EQ(MapMissionGetStartCountOf(m, 1), 1u);
        ASSERT_EQ(MapMissionGetStartCountOf(m, 2), 2u);
        EXPECT_EQ(MapMissionGetStart(m, 0, 0)->x, -512.0f);
        EXPECT_EQ(MapMissionGetStart(m, 0, 1)->y, 640.0f);
        EXPECT_FLOAT_EQ(MapMissionGetStart(m, 0, 1)->angle, 64.0f * 3.1415927f / 127.0f);
        EXPECT_EQ(MapMissionGetStart(m, 0, 2)->angle, -3.1415927f);
        EXPECT_EQ(MapMissionGetStart(m, 0, 2)->value, 3u);
        EXPECT_EQ(MapMissionGetStart(m, 1, 0)->angle, 3.1415927f);
        EXPECT_EQ(MapMissionGetStart(m, 1, 0)->value, 7u);
        EXPECT_EQ(MapMissionGetStart(m, 2, 0)->x, -2000.5f);
        EXPECT_EQ(MapMissionGetStart(m, 2, 1)->y, -2500.0f);
        // Everything else of the map is made empty.
        EXPECT_TRUE(map->terrain && map->zones && map->environment && map->water);
        MapDataFree(map);
    }
}

TEST_F(MapWorld, TheGuidKeyIsTheNamesOwn) {
    // Read under another name, the GUID words come out scrambled.
    MapInstance* map =
        MapDataLoad(MAP_TYPE_CLIENT, u"world.map", (uint32_t)s_bloated.size(), s_bloated.data(), nullptr);
    ASSERT_TRUE(map);
    EXPECT_NE(map->params.guid[0], WORLD_GUID[0]);
    EXPECT_EQ(map->params.guid[0] ^ map->params.guid[1], WORLD_GUID[0] ^ WORLD_GUID[1]);
    MapDataFree(map);
}

}  // namespace
