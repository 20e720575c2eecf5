// The local world's map (tools/worldlib/mapwriter.py) as the program loads
// it: its terrain converted from the stored map, imported with its note, and
// answering altitudes with the writer's decoded heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grid.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/mapquery.h"
#include "engine/map/tests/maptest.h"
#include "engine/map/tests/maptestlog.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

constexpr uint32_t WORLD_MAP_ID = 1010004;
// The terrain's tiles (tools/worldlib/terraintiles.py), named by base id.
constexpr uint32_t kTileIds[] = {10074, 10075, 10076};

// Samples whose decoded height the writer reports: a hill top, the cliff's
// top, a plain corner.
struct WorldSample {
    uint32_t c, r;
    float height;
};

class MapWorldTerrainTest : public ::testing::Test {
protected:
    MapTestDevice gfx;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive archive = nullptr;
    PropContext* context = nullptr;
    static inline std::vector<uint8_t> s_stored;
    static inline std::vector<std::vector<uint8_t>> s_tiles;
    static inline std::vector<WorldSample> s_samples = {{18, 20, 0}, {50, 5, 0}, {2, 62, 0}};

    static void SetUpTestSuite() {
        std::string folder = testing::TempDir() + "map_world_terrain-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        std::string script =
            "import sys; sys.path.insert(0, sys.argv[1]); from worldlib import mapwriter, terrainwriter; "
            "open(sys.argv[2], 'wb').write(mapwriter.world_map_stored()); "
            "from worldlib import terraintiles; "
            "[open(sys.argv[2] + '.%d' % b, 'wb').write(w()) for b, n, w, d in terraintiles.content()]; "
            "t = terrainwriter.world_terrain(); "
            "print(' '.join(repr(float(t.decoded[int(r)][int(c)])) for c, r in zip(sys.argv[3::2], sys.argv[4::2])))";
        std::string command = std::string(TestPython()) + " -c \"" + script + "\" '" + TQ_SOURCE_DIR + "/tools' '" +
                              folder + "/stored.map'";
        for (const WorldSample& s : s_samples)
            command += " " + std::to_string(s.c) + " " + std::to_string(s.r);
        command += " > '" + folder + "/heights.txt'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream stored(folder + "/stored.map", std::ios::binary);
        s_stored.assign(std::istreambuf_iterator<char>(stored), {});
        for (uint32_t id : kTileIds) {
            std::ifstream tile(folder + "/stored.map." + std::to_string(id), std::ios::binary);
            s_tiles.emplace_back(std::istreambuf_iterator<char>(tile), std::istreambuf_iterator<char>());
        }
        std::ifstream heights(folder + "/heights.txt");
        for (WorldSample& s : s_samples)
            ASSERT_TRUE(heights >> s.height);
        std::filesystem::remove_all(folder);
    }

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

    // The world's files as a download leaves them: the stored map and the
    // tiles its terrain names.
    static void StoreFiles() {
        Store(WORLD_MAP_ID, s_stored);
        for (size_t i = 0; i < std::size(kTileIds); ++i)
            Store(kTileIds[i], s_tiles[i]);
    }
    static void Store(uint32_t id, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty()) << id;
        char16_t stream[4];
        FileIdToNameStream(id, 0, stream);
        int error = 0;
        HFile file = FileOpen(stream, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        ASSERT_TRUE(file) << id;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }

    // The world's map stored under its id, then loaded as at travel.
    void LoadWorld() {
        ASSERT_FALSE(s_stored.empty());
        StoreFiles();
        char16_t name[3];
        FileIdToName(WORLD_MAP_ID, name);
        ASSERT_TRUE(MapLoad(name, nullptr, nullptr));
    }
};

TEST_F(MapWorldTerrainTest, TheWorldsTerrainConvertsAndLoads) {
    ASSERT_FALSE(s_stored.empty());
    StoreFiles();

    LogCapture log;
    char16_t name[3];
    FileIdToName(WORLD_MAP_ID, name);
    ASSERT_TRUE(MapLoad(name, nullptr, nullptr));
    // The world's props name models this archive does not hold; their
    // collision is left out of the conversion, which is not this test's.
    for (const std::string& line : s_logged) {
        const bool propModel = line.find("Prop FileExists") != std::string::npos ||
                               line.find("collision data for model file") != std::string::npos;
        if (line.rfind("2:", 0) == 0 && !propModel)
            ADD_FAILURE() << line;
    }
    EXPECT_TRUE(LogCapture::Has("0:Terrain: 64 x 64 samples, 3 tiles."));
    // The map spans -3072 to 3072: sample (c, r) at (-3072 + 96 c, 3072 - 96 r).
    for (const WorldSample& s : s_samples) {
        float x = -3072.0f + 96.0f * (float)s.c, y = 3072.0f - 96.0f * (float)s.r;
        EXPECT_NEAR(MapGetAltitude({x, y, 0, 0}, 1.0f), s.height, 1.0f) << s.c << ", " << s.r;
    }
    EXPECT_LT(s_samples[0].height, -150.0f);  // the hill stands out
    EXPECT_LT(s_samples[1].height, -200.0f);  // above the cliff
}

// The world's parameters are of version 3, which marks them with bit 0x20;
// the terrain still starts lit, not in the overlay mode that bit means to it.
TEST_F(MapWorldTerrainTest, AVersion3MapStartsItsTerrainLit) {
    LoadWorld();
    ASSERT_EQ(MapCurrentChecked()->params.flags >> MAP_PARAMS_VERSION_SHIFT, 3u);
    ASSERT_TRUE(MapCurrentChecked()->params.flags & MAP_PARAMS_FLAG_DETAIL);
    TerrainInstance* real = TrnFakeInstance(MapCurrentChecked()->terrain);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->textureMgr.displayMode, 0u);
    EXPECT_EQ(real->loadFlags & TRN_LOAD_DISPLAY_MODE1, 0u);
}

// The world's terrain names its three tile files; each loads (rewritten as
// a tile file once), and the map's tile colour table is the terrain's: one
// colour sample per tile, none the solid white of a tile that failed.
TEST_F(MapWorldTerrainTest, TheTilesLoadAndGiveTheMapsColours) {
    LogCapture log;
    LoadWorld();
    TerrainInstance* real = TrnFakeInstance(MapCurrentChecked()->terrain);
    ASSERT_TRUE(real);
    for (const std::string& line : s_logged)
        EXPECT_EQ(line.find("Terrain texture"), std::string::npos) << line;
    uint32_t own = 0, count = 0;
    const uint16_t* expected = TrnGetTileColours(real, &own);
    const uint16_t* colours = MapGetTerrainTileColors(&count);
    ASSERT_EQ(own, 3u);
    for (uint32_t i = 0; i < own; ++i)
        EXPECT_NE(expected[i], 0xFFFF) << i;
    EXPECT_NE(expected[0], expected[1]);
    EXPECT_NE(expected[1], expected[2]);
    ASSERT_EQ(count, own);
    EXPECT_EQ(std::vector<uint16_t>(colours, colours + count), std::vector<uint16_t>(expected, expected + own));
}

// Frames over the world's hills: the map's camera drives the terrain's own
// update and work loop, and the map's render hands over a model for every
// chunk, each textured and lit.
TEST_F(MapWorldTerrainTest, FramesBuildAndDrawTheWorldsChunks) {
    LoadWorld();
    TerrainInstance* real = TrnFakeInstance(MapCurrentChecked()->terrain);
    ASSERT_TRUE(real);
    const Coord3f up = {0, 0, -1};
    for (uint32_t frame = 0; frame < 200 && (frame < 2 || real->taskMgr.total); ++frame)
        MapUpdate(0.016f, {-1500, 1500, -1500}, {0, 0, 0}, up, nullptr);
    EXPECT_EQ(real->taskMgr.total, 0u);
    std::vector<HGrModel> models, extra;
    uint32_t clear = 0, colour = 0;
    MapRender(0.016f, &models, &extra, &clear, &colour);
    uint32_t chunks = 0;
    for (TrnChunkIter it(&real->chunkMgr, {0, 0, real->gridDims.x, real->gridDims.y}); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        ASSERT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_BUILT)) << it.X() << "," << it.Y();
        ++chunks;
        EXPECT_TRUE(chunk->handles[TRN_HANDLE_TEXTURE]) << "light map " << it.X() << "," << it.Y();
        EXPECT_TRUE(chunk->handles[TRN_HANDLE_MATERIAL]) << "material " << it.X() << "," << it.Y();
        HGrModel model = (HGrModel)chunk->handles[TRN_HANDLE_MODEL];
        ASSERT_TRUE(model) << it.X() << "," << it.Y();
        EXPECT_EQ(std::count(models.begin(), models.end(), model), 1) << it.X() << "," << it.Y();
    }
    EXPECT_EQ(chunks, 4u);
    // Each frame hands the environment's light to the terrain's materials:
    // the shadowed colour is its ambient light.
    EnvLight light;
    EnvGetLight(MapCurrentChecked()->environment, &light);
    const TArray<GrConstantRegister>& regs = IGrDeviceFromHandle(gfx.device)->m_constants;
    const uint32_t ambient = GrMatConstGetIndex("lightAmbient"), lit = GrMatConstGetIndex("lightDiffusePlusAmbient");
    ASSERT_GT(regs.Count(), std::max(ambient, lit));
    const uint8_t rgb[3] = {light.ambientColor.r, light.ambientColor.g, light.ambientColor.b};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(regs[ambient].v[i], rgb[i] / 255.0f * light.ambientIntensity, 1e-5f) << i;
    EXPECT_EQ(regs[ambient].v[3], 1.0f);
    EXPECT_EQ(regs[lit].v[3], 1.0f);
    EXPECT_GT(regs[lit].v[0] + regs[lit].v[1] + regs[lit].v[2], 0.0f);
}

}  // namespace
