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
