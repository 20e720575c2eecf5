// The world's map with the map's own objects: its Stripped Locations convert
// to the writer's Bloated bytes, the Collision chunk is read for the path
// build only while converting, and a loaded map holds the writer's lights,
// locations, cube-map samples, VisData and occluders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "engine/map/collision/collapi.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/locations/locations.h"
#include "engine/map/mapdata.h"
#include "engine/map/maplight.h"
#include "engine/map/mapvisdata.h"
#include "engine/map/mapwater.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/props/props.h"
#include "engine/map/shore/shoreint.h"
#include "engine/map/sight/sight.h"
#include "engine/map/sound/mapsoundint.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/tests/maptestfile.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

constexpr uint32_t WORLD_FILE_ID = 1010004;

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class MapObjWorld : public testing::Test {
protected:
    MapTestDevice gfx;

    static void SetUpTestSuite() {
        // The conversion looks up the props' models by archive file id: an
        // empty archive in memory, so each prop keeps only its footprint.
        static const FileArchiveApi s_api = TestArchiveApi();
        static HArchive s_archive = [] {
            FileSetArchiveApi(&s_api);
            return ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        }();
        ArchiveSetDefault(s_archive);
        std::string folder = testing::TempDir() + "map_objworld-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        std::string command = std::string(TestPython()) + " '" + TQ_SOURCE_DIR + "/tools/worldlib/mapwriter.py' '" +
                              folder + "/stripped.map' '" + folder + "/bloated.map'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_stripped = Slurp(folder + "/stripped.map");
        s_bloated = Slurp(folder + "/bloated.map");
        std::filesystem::remove_all(folder);
    }
    void SetUp() override { FileIdToName(WORLD_FILE_ID, m_name); }

    static inline std::vector<uint8_t> s_stripped, s_bloated;
    char16_t m_name[3];
};

TEST_F(MapObjWorld, ConversionGivesTheWritersChunks) {
    ASSERT_FALSE(s_stripped.empty());
    TArray<uint8_t> out;
    ASSERT_EQ(MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr),
              1u);
    std::vector<uint8_t> converted(out.Ptr(), out.Term());
    for (uint32_t type : {MAP_CHUNK_LOCATIONS, MAP_CHUNK_COLLISION, MAP_CHUNK_LIGHT, MAP_CHUNK_CUBEMAP,
                          MAP_CHUNK_VISDATA, MAP_CHUNK_OCCLUDERS}) {
        std::vector<uint8_t> chunk = MapTestFile::Chunk(converted, MapChunkId(type, MAP_STAGE_BLOAT));
        EXPECT_FALSE(chunk.empty()) << type;
        EXPECT_EQ(chunk, MapTestFile::Chunk(s_bloated, MapChunkId(type, MAP_STAGE_BLOAT))) << type;
    }
}

TEST_F(MapObjWorld, ALoadedMapHoldsTheWritersObjects) {
    LogCapture log;
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, m_name, (uint32_t)s_bloated.size(), s_bloated.data(), nullptr);
    ASSERT_TRUE(map);
    // The terrain's tile files are not held here; their solid stand-ins are
    // the terrain's business, not this test's. Nor are the ground cover's
    // cluster models, which stand in as white quads.
    for (const std::string& line : s_logged) {
        if (line.rfind("0:", 0) != 0 && line.find("Terrain texture") == std::string::npos &&
            line.find("Model: file '") == std::string::npos)
            ADD_FAILURE() << line;
    }
    ASSERT_TRUE(map->light && map->locations && map->collision && map->cubeMap && map->visData && map->occluders);
    EXPECT_EQ(map->light->lights.Count(), 2u);
    EXPECT_EQ(map->light->records[1].intensity, 0.0f);
    EXPECT_EQ(LocationsGet(map->locations, 0).Count(), 2u);
    EXPECT_EQ(LocationsGet(map->locations, 1)[0].x, 2048.0f);
    // A client map keeps no outlines: they were baked into its path maps.
    EXPECT_EQ(map->collision->shapes.Count(), 0u);
    EXPECT_EQ(map->cubeMap->samples.Count(), 2u);
    EXPECT_EQ(map->visData->heightOffset, 200.0f);
    EXPECT_TRUE(MapVisDataCells(map->visData, 0, 0));
    EXPECT_FALSE(MapVisDataCells(map->visData, 1, 0));
    std::vector<Coord3f> points;
    EXPECT_EQ(OccludersGather(map->occluders, {0, 0, 0}, &points), 2u);
    MapDataFree(map);
}

// The world's shores and ambient sounds (tools/worldlib/shoresound.py): the
// conversion keeps the chunks as written, and the loaded map holds them.
TEST_F(MapObjWorld, ShoreAndSoundChunks) {
    TArray<uint8_t> out;
    ASSERT_EQ(MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr),
              1u);
    std::vector<uint8_t> converted(out.Ptr(), out.Term());
    for (uint32_t type : {MAP_CHUNK_SHORE, MAP_CHUNK_SOUND}) {
        std::vector<uint8_t> chunk = MapTestFile::Chunk(converted, MapChunkId(type, MAP_STAGE_BLOAT));
        EXPECT_FALSE(chunk.empty()) << type;
        EXPECT_EQ(chunk, MapTestFile::Chunk(s_bloated, MapChunkId(type, MAP_STAGE_BLOAT))) << type;
    }
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, m_name, (uint32_t)s_bloated.size(), s_bloated.data(), nullptr);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->shore && map->sound);
    ASSERT_EQ(map->shore->chains.size(), 2u);
    // The pond's shore on its water line: open where the water runs out of
    // the hollow to the north-west.
    EXPECT_EQ(map->shore->chains[0]->loop, 0u);
    EXPECT_EQ(map->shore->chains[0]->points.size(), 30u);
    EXPECT_EQ(map->shore->chains[1]->loop, 0u);
    // Both draw the world's foam (tools/worldlib/foam.py): base id 10201,
    // its file id 1010201 as an archive path.
    const uint32_t foam = 10201 + 1000000 - 1;
    for (const auto& chain : map->shore->chains)
        EXPECT_EQ(chain->texture, std::u16string({(char16_t)(foam % 0xFF00 + 0x100), (char16_t)(foam / 0xFF00 + 0x100)}));
    ASSERT_EQ(map->sound->sources.size(), 1u);
    EXPECT_EQ(map->sound->sources[0].r1Sq, 600.0f * 600.0f);
    EXPECT_TRUE(map->sound->defaultA && map->sound->defaultB);
    EXPECT_EQ(map->sound->sources[0].nameA, map->sound->sources[0].nameB);
    MapDataFree(map);
}

// The world's water (tools/worldlib/waterwriter.py): the chunk kept as
// written, the high reflection quality, eight noise frames round four times,
// and the pattern the Environment chunk names.
TEST_F(MapObjWorld, WaterChunk) {
    TArray<uint8_t> out;
    ASSERT_EQ(MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr),
              1u);
    std::vector<uint8_t> converted(out.Ptr(), out.Term());
    const std::vector<uint8_t> chunk = MapTestFile::Chunk(converted, MapChunkId(MAP_CHUNK_WATER, MAP_STAGE_BLOAT));
    EXPECT_EQ(chunk, (std::vector<uint8_t>{1, 0, 0, 0, 1}));
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, m_name, (uint32_t)s_bloated.size(), s_bloated.data(), nullptr);
    ASSERT_TRUE(map && map->water);
    EXPECT_EQ(map->water->reflectQuality, 1u);
    ASSERT_EQ(map->water->noiseNames.size(), WATER_NOISE_FRAMES);
    // Base ids 10193 to 10200 as archive paths.
    for (uint32_t i = 0; i < WATER_NOISE_FRAMES; ++i)
        EXPECT_EQ(map->water->noiseNames[i], std::u16string({(char16_t)(10192 + i % 8 + 0x100), u'\x100'})) << i;
    EXPECT_EQ(map->water->patternName, std::u16string({(char16_t)(10191 + 0x100), u'\x100'}));
    MapDataFree(map);
}

// The world map's Stripped sight chunk (its prefix alone) converts, with no
// model files at hand, to the writer's Bloated chunk (one empty root), which
// the loaded map imports; a prefix of another kind fails the conversion.
TEST_F(MapObjWorld, TheWorldsSightChunkConvertsAndLoads) {
    const uint32_t strippedId = MapChunkId(MAP_CHUNK_SIGHT, MAP_STAGE_STRIP);
    const uint32_t bloatedId = MapChunkId(MAP_CHUNK_SIGHT, MAP_STAGE_BLOAT);
    std::vector<uint8_t> prefix(8);
    ByteStoreU32(prefix.data(), SIGHT_CHUNK_MAGIC);
    ByteStoreU32(prefix.data() + 4, SIGHT_CHUNK_VERSION);
    ASSERT_EQ(MapTestFile::Chunk(s_stripped, strippedId), prefix);
    TArray<uint8_t> out;
    ASSERT_EQ(MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr),
              1u);
    std::vector<uint8_t> converted(out.Ptr(), out.Term());
    const std::vector<uint8_t> chunk = MapTestFile::Chunk(converted, bloatedId);
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(chunk, MapTestFile::Chunk(s_bloated, bloatedId));
    for (const std::vector<uint8_t>* file : {&converted, &s_bloated}) {
        MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, m_name, (uint32_t)file->size(), file->data(), nullptr);
        ASSERT_TRUE(map && map->sight);
        // Imported, not created empty: a query sets the fraction.
        float fraction = 0.5f;
        EXPECT_EQ(SightQueryLine(map->sight, {0, 0, -100}, {4000, 4000, -100}, 0, &fraction, 0), 0u);
        EXPECT_EQ(fraction, 1.0f);
        MapDataFree(map);
    }

    // The same map with the chunk's magic changed.
    std::vector<uint8_t> other = s_stripped;
    size_t at = 5;
    while (at + 8 <= other.size() && ByteLoadU32(&other[at]) != strippedId)
        at += 8 + ByteLoadU32(&other[at + 4]);
    ASSERT_LE(at + 16, other.size());
    ByteStoreU32(&other[at + 8], SIGHT_CHUNK_MAGIC + 1);
    LogCapture log;
    TArray<uint8_t> refused;
    EXPECT_EQ(MapDataConvert(m_name, (uint32_t)other.size(), other.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, nullptr,
                             &refused, nullptr, nullptr),
              0u);
}

// With the house's model file at hand (its sight solids a box over its
// plate), the world map's own Stripped sight chunk converts to a tree that
// blocks a line through the house and none above it.
TEST_F(MapObjWorld, TheWorldsHouseBlocksALineOfSight) {
    constexpr uint32_t HOUSE = 10071;
    const std::string path = testing::TempDir() + "map_objworld-house-" + std::to_string(getpid());
    const std::string command = std::string("cd '") + TQ_SOURCE_DIR + "/tools' && " + TestPython() +
                                " -c 'import sys; from worldlib import propsworld as p; open(sys.argv[1], \"wb\")"
                                ".write([c for c in p.content() if c[0] == p.HOUSE][0][2]())' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> house = Slurp(path);
    std::filesystem::remove(path);
    HFile file = FileOpenArchive(nullptr, HOUSE, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, house.data(), (uint32_t)house.size());
    HandleClose(file);

    TArray<uint8_t> out;
    LogCapture log;
    const uint32_t converted = MapDataConvert(m_name, (uint32_t)s_stripped.size(), s_stripped.data(),
                                              MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr);
    // The program's log says so, once.
    EXPECT_EQ(LogCapture::Count("0:Sight: tree built, placements: 1"), 1);
    // The other tests convert with no model files at hand.
    ArchiveDeleteFile(nullptr, HOUSE);
    ASSERT_EQ(converted, 1u);
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, m_name, out.Count(), out.Ptr(), nullptr);
    ASSERT_TRUE(map && map->sight);
    // The house stands at (2000, -2000), turned a quarter and scaled by
    // 1.2529: its box reaches x 1924.8 .. 2075.2 and 88 units up.
    EXPECT_EQ(SightGetPlacementCount(map->sight), 1u);
    // It stands on the ground under its origin (up is -z).
    std::vector<PropSightRecord> placed;
    PropsGetSightList(map->props, &placed);
    ASSERT_FALSE(placed.empty());
    const float ground = placed[0].position[2];
    EXPECT_EQ(placed[0].position[0], 2000.0f);
    float fraction = 7;
    EXPECT_EQ(SightQueryLine(map->sight, {1500, -2000, ground - 10}, {2500, -2000, ground - 10}, 0, &fraction, 0), 1u);
    EXPECT_NEAR(fraction, (2000 - 60 * 1.2529296875 - 1500) / 1000.0, 1e-4);
    EXPECT_EQ(SightQueryLine(map->sight, {1500, -2000, ground - 100}, {2500, -2000, ground - 100}, 0, &fraction, 0),
              0u);
    // Its prop id names it for the gadgets' state changes.
    SightSetPlacementState(map->sight, 7001, 2);
    EXPECT_EQ(SightGetPlacementState(map->sight, 0), 2u);
    MapDataFree(map);
}

}  // namespace
