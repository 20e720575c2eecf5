// A map's terrain chunk as the map loads it: converted from the stored map,
// imported, and answering the map's altitude queries.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/tests/maptest.h"
#include "engine/map/tests/maptestfile.h"
#include "engine/map/tests/maptestlog.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"

namespace {

constexpr uint32_t TERRAIN_MAP_ID = 0x4568;

class MapTerrainLoadTest : public ::testing::Test {
protected:
    MapTestDevice gfx;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive archive = nullptr;
    PropContext* context = nullptr;

    void SetUp() override {
        ResetStandIns();
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void TearDown() override {
        MapUnload();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
        ResetStandIns();
    }
    // Stores a Stripped map of -3072..3072 (64 x 64 samples) with the terrain
    // chunk given, and loads it.
    bool Load(const std::vector<uint8_t>& terrain) {
        MapTestFile f = MapTestClient(MAP_STAGE_STRIP);
        f.Add(MAP_CHUNK_TERRAIN, MAP_STAGE_STRIP, terrain);
        char16_t name[4];
        FileIdToNameStream(TERRAIN_MAP_ID, 0, name);
        int error = 0;
        HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        EXPECT_TRUE(file);
        std::vector<uint8_t> bytes = f.Bytes();
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
        char16_t mapName[3];
        FileIdToName(TERRAIN_MAP_ID, mapName);
        return MapLoad(mapName, nullptr, nullptr);
    }
    static TrnTestTerrain Hill() {
        TrnTestTerrain t;
        t.dims = {64, 64};
        // A ridge rising (z falling) towards the map's east edge.
        t.Fill([](uint32_t c, uint32_t) { return -4.0f * (float)c; });
        return t;
    }
};

TEST_F(MapTerrainLoadTest, ConvertedTerrainAnswersAltitudes) {
    LogCapture log;
    ASSERT_TRUE(Load(TrnJoin(TrnStrippedRecords(Hill()))));
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 0);
    // Sample column c lies at x = -3072 + 96 c.
    EXPECT_NEAR(MapGetAltitude({-3072.0f + 96 * 10, 0, 0, 0}, 1.0f), -40.0f - 4.0f / 96.0f, 1e-3);
    EXPECT_NEAR(MapGetAltitude({-3072.0f + 96 * 40 + 48, 100, 0, 0}, 1.0f), -162.0f - 4.0f / 96.0f, 1e-3);
}

// Rays, segments and lines reach the imported terrain itself: the plane
// z = -4 (x + 3072) / 96, met where it is, not at the stand-in's flat ground.
TEST_F(MapTerrainLoadTest, ImportedTerrainAnswersRaysSegmentsAndLines) {
    ASSERT_TRUE(Load(TrnJoin(TrnStrippedRecords(Hill()))));
    auto ground = [](float x) { return -4.0f * (x + 3072.0f) / 96.0f; };
    Coord3f hit;
    uint32_t plane = 7;
    ASSERT_EQ(MapQueryRay({1000, 250, -900}, {0, 0, 1}, &hit, &plane), 1u);
    EXPECT_NEAR(hit.z, ground(1000), 0.01);
    EXPECT_EQ(plane, 0u);
    float distance = 5000;
    ASSERT_EQ(MapQueryTerrainIntersect({-2000, 250, -900}, {0, 0, 1}, &distance), 1u);
    EXPECT_NEAR(distance, 900 + ground(-2000), 0.01);
    // Seeing through the ground needs the terrain flag.
    float fraction = 1;
    const Coord3f eye = {500, 0, -500}, below = {500, 0, 500};
    EXPECT_EQ(MapQueryLineOfSight(eye, below, MAP_LOS_TERRAIN, &fraction, 0), 1u);
    EXPECT_NEAR(fraction, (500 + ground(500)) / 1000, 1e-4);

    // The line follows the drawn chunks, built once the camera has looked.
    for (uint32_t frame = 0; frame < 50; ++frame)
        MapUpdate(0.016f, {0, 0, -1500}, {0, 0, 0}, {0, 0, -1}, nullptr);
    std::vector<Coord3f> line;
    ASSERT_EQ(MapQueryTerrainLine({-2000, 100, 0}, {2000, 300, 0}, &line), 1u);
    ASSERT_GT(line.size(), 10u);
    EXPECT_EQ(line.front().x, -2000.0f);
    // The start is the highest point within a unit of it.
    EXPECT_NEAR(line.front().z, ground(-2000) - 4.0f / 96.0f, 1e-3);
    EXPECT_NEAR(line.back().x, 2000.0f, 5.0f);
    for (size_t i = 1; i < line.size(); ++i)
        EXPECT_NEAR(line[i].z, ground(line[i].x), 0.02) << line[i].x;
}

TEST_F(MapTerrainLoadTest, ABadTerrainChunkFailsTheMap) {
    TrnTestTerrain wrong = Hill();
    wrong.dims = {32, 64};  // half the map's width
    wrong.Fill([](uint32_t, uint32_t) { return 0.0f; });
    LogCapture log;
    ASSERT_TRUE(Load(TrnJoin(TrnStrippedRecords(wrong))));
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 1);
    EXPECT_TRUE(LogCapture::Has("2:Terrain: 32 x 64 samples do not cover the map rectangle."));
}

}  // namespace
