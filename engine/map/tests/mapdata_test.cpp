// Loading, default maps, freeing and conversion over the recording chunk
// objects: the order of the calls, what each chunk receives, the failures
// and what they leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/map/envapi.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "engine/map/tests/env/envtest.h"
#include "engine/map/tests/mapobjfake.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/tests/maptestfile.h"
#include "engine/model/mdlmtlset.h"
#include "tests/support/testlog.h"

namespace {

// Feeds map files built in memory to the load, default-map and conversion code, with fake chunk
// objects that record the calls made on them. A test edits a MapTestFile, turns it into bytes and
// then checks the map or the converted file, the recorded calls and the log. The fakes keep their
// state in one shared record (calls, planned failures, live objects), which has to be reset before
// each scenario. Maps that load must go back through MapDataFree, because the fixture counts live
// objects after each of its tests.
const char16_t* const NAME = u"maps/test.map";

std::string LoggedLines() {
    std::string all;
    for (const std::string& line : s_logged)
        all += line + "\n";
    return all;
}

class MapData : public testing::Test {
protected:
    MapTestDevice gfx;

    // The fakes' record outlives a single test, so without this reset the exact call lists below
    // would also hold calls from earlier tests.
    void SetUp() override { MapObjFakeReset(); }
    // Runs after the test body but before gfx is destroyed. A test that forgets MapDataFree fails
    // here, even if its own checks passed.
    void TearDown() override { EXPECT_EQ(MapObjFakeGet().live, 0) << "chunk objects left behind"; }

    static MapInstance* Load(const std::vector<uint8_t>& bytes, MsProgress* progress = nullptr) {
        return MapDataLoad(MAP_TYPE_CLIENT, NAME, (uint32_t)bytes.size(), bytes.data(), progress);
    }
    static const MapFakeObject* Obj(const void* object) { return (const MapFakeObject*)object; }
    // Chosen for a typed terrain pointer, which has to go through the fakes' own lookup. Casting a
    // terrain to void* first would pick the plain cast above instead.
    static const MapFakeObject* Obj(const TerrainInstance* terrain) { return MapObjFakeTerrain(terrain); }
    static std::string Text(const MapFakeObject* o) { return std::string(o->data.begin(), o->data.end()); }
    static std::vector<std::string>& Calls() { return MapObjFakeGet().calls; }
    static bool Called(const std::string& call) {
        return std::find(Calls().begin(), Calls().end(), call) != Calls().end();
    }
    // A call that was not made gives Calls().size(), one past the last index.
    static size_t CallIndex(const std::string& call) {
        return std::find(Calls().begin(), Calls().end(), call) - Calls().begin();
    }
};

TEST_F(MapData, LoadsInTheTypesOrderAndCreatesWhatIsMissing) {
    MapTestFile f = MapTestClient();
    // Terrain goes into the file ahead of props, yet the calls below import props first: the load
    // follows the map type's order and not the file's.
    f.Add(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT, "terrain").Add(MAP_CHUNK_PROPS, MAP_STAGE_BLOAT, "props");
    MapInstance* map = Load(f.Bytes());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->type, MAP_TYPE_CLIENT);
    EXPECT_EQ(map->renderFlags, 0xFFFFFFFFu);
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(Text(Obj(map->terrain)), "terrain");
    EXPECT_EQ(Text(Obj(map->props)), "props");
    // No Water chunk: an empty water object.
    ASSERT_TRUE(map->water);
    EXPECT_FALSE(MapObjFakeWater(map->water)->imported);
    EXPECT_FALSE(map->visData);
    // The zones are created before the terrain, so they can only learn of it through the later
    // ZonesSetTerrain call.
    EXPECT_EQ(Obj(map->zones)->terrain, (void*)map->terrain);
    // The map does own an environment, as checked below, but the built-in one is not handed to the
    // zones. EnvironmentReachesTheZones covers the chunk that is.
    EXPECT_EQ(Obj(map->zones)->environment, nullptr);
    const std::vector<std::string> order = {
        "PropsImport", "ZonesCreate", "CollisionCreate", "CubeMapCreate", "TerrainImport", "ZonesSetTerrain",
        "WaterCreate", "PathCreate", "LocationsCreate", "LightCreate", "ShoreCreate",
        "SightCreate", "SoundCreate", "OccludersCreate", "PathEngineCreate"};
    EXPECT_EQ(Calls(), order);
    // No Environment chunk: the built-in global environment alone.
    ASSERT_TRUE(map->environment);
    EXPECT_EQ(map->environment->envArray.Count(), 0u);
    EXPECT_EQ(MapMissionGetStartCountOf(map->mission, 0), 0u);
    // Clearing here leaves only the calls of the free in the list.
    Calls().clear();
    MapDataFree(map);
    // The exact reverse of the order of creation, so an object goes before the ones made ahead of
    // it. ZonesSetTerrain made no object and has no counterpart, which is why 15 calls are undone
    // by 14.
    const std::vector<std::string> freed = {
        "PathEngineDestroy", "OccludersDestroy", "SoundDestroy", "SightDestroy", "ShoreDestroy", "LightDestroy",
        "LocationsDestroy", "PathDestroy", "WaterDestroy", "TerrainDestroy", "CubeMapDestroy",
        "CollisionDestroy", "ZonesDestroy", "PropsDestroy"};
    EXPECT_EQ(Calls(), freed);
    EXPECT_EQ(ModelGetMaterialDetail(), 0u);
}

TEST_F(MapData, EnvironmentReachesTheZones) {
    MapTestFile f = MapTestClient();
    EnvChunk env;
    env.locals.push_back({{0, 0, 0, 0, 0, 0, 0, 0}, 100.0f, 100.0f, 50, 200});
    f.Add(MAP_CHUNK_ENVIRONMENT, MAP_STAGE_BLOAT, env.Bytes());
    MapInstance* map = Load(f.Bytes());
    ASSERT_TRUE(map);
    EXPECT_EQ(Obj(map->zones)->environment, (void*)map->environment);
    // Counts the one local environment. The built-in global one is not in this array, which is why
    // a map without the chunk shows 0.
    EXPECT_EQ(map->environment->envArray.Count(), 1u);
    MapDataFree(map);
}

TEST_F(MapData, TheEnvironmentsWaterPatternReachesTheWater) {
    // The environment hands its textures to the water as it binds: the
    // water standing in for the real one must take them as the real one does.
    MapTestFile f = MapTestClient();
    f.Deps(MAP_CHUNK_WATER, MAP_STAGE_BLOAT, {u"a.dds"});
    EnvChunk env;
    env.tables[6][0] = WaterRecord(1, 7, 250.0f, 0, 0xFFFF);
    // The names are put in the file before the environment's data, so the load has to pair the two
    // by chunk id and not by position.
    f.Deps(MAP_CHUNK_ENVIRONMENT, MAP_STAGE_BLOAT, {u"pattern.dds"});
    f.Add(MAP_CHUNK_ENVIRONMENT, MAP_STAGE_BLOAT, env.Bytes());
    MapInstance* map = Load(f.Bytes());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->water->patternName, u"pattern.dds");
    // The pattern goes to its own field and does not join the names from the water's own
    // Dependencies chunk.
    EXPECT_EQ(MapObjFakeWater(map->water)->deps, u"a.dds");
    MapDataFree(map);
}

TEST_F(MapData, FailedLoadsLogTheChunkAndLeaveNothing) {
    struct Case {
        const char* name;
        MapTestFile file;
        // The fake operation told to fail, or null when the bytes alone cause the failure.
        const char* failing;
        const char* log;
        // Null where nothing has to be undone, because the load stops before the props are made.
        const char* lastCall;  // the last call made, a destroy of what loaded
    };
    auto client = [](auto edit) {
        MapTestFile f = MapTestClient();
        edit(f);
        return f;
    };
    // Takes the file by value, so the caller's copy keeps its chunks. The mask drops the top bits
    // of the id, where the stage sits, so a chunk is removed by type whatever its stage. remove_if
    // only moves the kept chunks forward, and erase then cuts the leftover tail.
    auto without = [](MapTestFile f, uint32_t type) {
        f.chunks.erase(std::remove_if(f.chunks.begin(), f.chunks.end(),
                                      [type](const auto& c) { return (c.first & 0xFFFFFF) == type; }),
                       f.chunks.end());
        return f;
    };
    // Five bytes are the full length of an empty list (signature and version), so the size is
    // accepted and the signature has to be what fails.
    std::vector<uint8_t> badDeps = {1, 2, 3, 4, 1};
    const Case cases[] = {
        {"no header", without(MapTestClient(), MAP_CHUNK_HEADER), nullptr,
         "2:Map 'maps/test.map' missing chunk 'Header Bloated Data'", nullptr},
        {"corrupt zones", client([](MapTestFile& f) {
             // The fake zones refuse the text BAD!, so no planned failure is needed. The props are
             // loaded by then and must be destroyed again.
             f.Add(MAP_CHUNK_PROPS, MAP_STAGE_BLOAT, "props").Add(MAP_CHUNK_ZONES, MAP_STAGE_BLOAT, "BAD!");
         }),
         nullptr, "2:Map 'maps/test.map' corrupt chunk 'Zones Bloated Data'", "PropsDestroy"},
        {"corrupt dependencies", client([&](MapTestFile& f) {
             // Pushed directly because Deps would write a well-formed list.
             f.chunks.push_back({MapChunkId(MAP_CHUNK_WATER, MAP_STAGE_BLOAT, true), badDeps});
         }),
         nullptr, "2:Map 'maps/test.map' corrupt chunk 'Water Bloated Dependencies'", "PropsDestroy"},
        {"rectangle off whole chunks", client([](MapTestFile& f) {
             // Index 1 holds the parameters. The rectangle becomes 6072 wide where the usual 6144
             // loads, and the load stops before any props exist.
             f.chunks[1].second = MapTestParams(-3072, -3072, 3000, 3072);
         }),
         nullptr, "2:Map 'maps/test.map' corrupt chunk 'Map Parameters Bloated Data'", nullptr},
        {"light", client([](MapTestFile& f) { f.Add(MAP_CHUNK_LIGHT, MAP_STAGE_BLOAT, "BAD!"); }), nullptr,
         "2:Map 'maps/test.map' corrupt chunk 'Light Bloated Data'", "PropsDestroy"},
        {"path engine", client([](MapTestFile& f) { f.Add(MAP_CHUNK_PATHENGINE, MAP_STAGE_BLOAT, "mesh"); }),
         "PathEngine", "2:Map 'maps/test.map' corrupt chunk 'PathEngine Bloated Data'", "PropsDestroy"},
        {"terrain names without data", client([](MapTestFile& f) {
             // Names alone are enough for water, as NamesWithoutDataStillLoad shows, but terrain
             // with names needs its data too.
             f.Deps(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT, {u"tile.attx"});
         }),
         nullptr, "2:Map 'maps/test.map' corrupt chunk 'Terrain Bloated Data'", "PropsDestroy"},
        {"mission", client([](MapTestFile& f) { f.chunks[2].second.resize(20); }), nullptr,
         "2:Map 'maps/test.map' corrupt chunk 'Mission Bloated Data'", "PropsDestroy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case must clear the calls and planned
        // failures of the one before it.
        MapObjFakeReset();
        if (c.failing)
            MapObjFakeGet().failing.insert(c.failing);
        LogCapture log;
        EXPECT_EQ(Load(c.file.Bytes()), nullptr);
        EXPECT_TRUE(LogCapture::Has(c.log)) << LoggedLines();
        EXPECT_EQ(MapObjFakeGet().live, 0);
        if (c.lastCall) {
            // back() on an empty vector is undefined, so the test has to stop here if no call was
            // recorded.
            ASSERT_FALSE(Calls().empty());
            EXPECT_EQ(Calls().back(), c.lastCall);
        } else {
            EXPECT_TRUE(Calls().empty() || Calls().back().find("Destroy") != std::string::npos);
        }
    }
}

TEST_F(MapData, ZonesFailAfterParametersAndProps) {
    MapTestFile f = MapTestClient();
    f.Add(MAP_CHUNK_PROPS, MAP_STAGE_BLOAT, "props").Add(MAP_CHUNK_ZONES, MAP_STAGE_BLOAT, "BAD!");
    LogCapture log;
    EXPECT_EQ(Load(f.Bytes()), nullptr);
    // ZonesImport is recorded even though it fails, and no ZonesDestroy follows it: a failed
    // import leaves no object to free. Only the props, made earlier, are undone.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"PropsImport", "ZonesImport", "PropsDestroy"}));
}

TEST_F(MapData, NamesWithoutDataStillLoad) {
    MapTestFile f = MapTestClient();
    f.Deps(MAP_CHUNK_WATER, MAP_STAGE_BLOAT, {u"a.dds", u"b.dds"});
    MapInstance* map = Load(f.Bytes());
    ASSERT_TRUE(map);
    // The names alone make the load import the water instead of creating an empty one, and the
    // import then receives no data bytes.
    EXPECT_TRUE(MapObjFakeWater(map->water)->imported);
    EXPECT_TRUE(MapObjFakeWater(map->water)->data.empty());
    EXPECT_EQ(MapObjFakeWater(map->water)->deps, u"a.dds|b.dds");
    MapDataFree(map);
}

TEST_F(MapData, OnlyTheBloatedStageLoads) {
    MapTestFile f = MapTestClient();
    f.Add(MAP_CHUNK_TERRAIN, MAP_STAGE_STRIP, "stripped").Add(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT, "bloated");
    // With only a Stripped water chunk present, the load treats water as absent and creates it
    // empty.
    f.Add(MAP_CHUNK_WATER, MAP_STAGE_STRIP, "stripped water");
    MapInstance* map = Load(f.Bytes());
    ASSERT_TRUE(map);
    EXPECT_EQ(Text(Obj(map->terrain)), "bloated");
    EXPECT_FALSE(MapObjFakeWater(map->water)->imported);
    MapDataFree(map);
}

TEST_F(MapData, AChunkOfNoBytesIsMissing) {
    std::vector<uint8_t> bytes = MapTestClient().Bytes();
    // A chunk header written by hand, the id and then a length of zero, and appended behind the
    // finished file.
    uint8_t empty[8];
    ByteStoreU32(empty, MapChunkId(MAP_CHUNK_WATER, MAP_STAGE_BLOAT));
    ByteStoreU32(empty + 4, 0);
    bytes.insert(bytes.end(), empty, empty + 8);
    MapInstance* map = Load(bytes);
    ASSERT_TRUE(map);
    EXPECT_FALSE(MapObjFakeWater(map->water)->imported);
    EXPECT_TRUE(Called("WaterCreate"));
    MapDataFree(map);
}

// user is the vector given to MsProgress, so that vector has to outlive the load.
void RecordProgress(void* user, float position) {
    ((std::vector<float>*)user)->push_back(position);
}

TEST_F(MapData, ProgressGrowsToOne) {
    std::vector<float> seen;
    MsProgress progress(RecordProgress, &seen);
    MapInstance* map = Load(MapTestClient().Bytes(), &progress);
    ASSERT_TRUE(map);
    // A load that reports more or fewer times than today changes this count, so a new step in the
    // load means a new number here.
    ASSERT_EQ(seen.size(), 19u);
    // Strictly greater, so two reports at the same position fail as well.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.back(), 1.0f);
    MapDataFree(map);
}

TEST_F(MapData, ContainerTypeMustBeOneOrThree) {
    // The values on either side of 3, so a range check in place of the two exact values would be
    // caught.
    for (uint8_t type : {2, 4}) {
        MapTestFile f = MapTestClient();
        f.containerType = type;
        LogCapture log;
        EXPECT_EQ(Load(f.Bytes()), nullptr);
        EXPECT_TRUE(LogCapture::Has("2:Map 'maps/test.map' is not a valid riff type"));
        EXPECT_TRUE(Calls().empty());
    }
    const uint8_t junk[] = {1, 2, 3};
    LogCapture log;
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, NAME, 3, junk, nullptr), nullptr);
    EXPECT_EQ(s_logged.size(), 1u);
    // An empty file is refused the same way.
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, NAME, 0, junk, nullptr), nullptr);
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, NAME, 0, nullptr, nullptr), nullptr);
    TArray<uint8_t> out;
    EXPECT_EQ(MapDataConvert(NAME, 0, nullptr, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, nullptr, &out, nullptr, nullptr), 0u);
    EXPECT_EQ(out.Count(), 0u);
    // Four refusals under this capture: the junk bytes, the two empty loads and the conversion.
    // Those in the loop above went to captures of their own.
    EXPECT_EQ(LogCapture::Count("2:Map 'maps/test.map' is not a valid riff type"), 4);
    // A container type 1 map loads like one of type 3.
    MapTestFile f = MapTestClient();
    f.containerType = 1;
    MapInstance* map = Load(f.Bytes());
    EXPECT_TRUE(map);
    MapDataFree(map);
}

TEST_F(MapData, MaterialDetailFollowsTheParameters) {
    for (uint32_t version : {1u, 2u, 3u, 4u}) {
        MapTestFile f = MapTestClient();
        f.chunks[1].second = MapTestParams(-3072, -3072, 3072, 3072, version);
        // Sets the opposite of what the version should give, 1 for versions 1 and 2 and 0 for 3
        // and 4, so a load that leaves the setting alone fails in every round.
        ModelSetMaterialDetail(version < 3);
        MapInstance* map = Load(f.Bytes());
        ASSERT_TRUE(map);
        EXPECT_EQ(ModelGetMaterialDetail(), version >= 3 ? 1u : 0u) << version;
        MapDataFree(map);
    }
}

TEST_F(MapData, DefaultMap) {
    // The map is centred on the origin, so a side of 6144 runs from -3072 to 3072.
    const float dims[2] = {6144, 6144};
    // Starts from 0 so that the 1 found below can only come from creating the map.
    ModelSetMaterialDetail(0);
    MapInstance* map = MapDataCreateDefault(MAP_TYPE_CLIENT, dims, nullptr);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(map->params.y1, 3072.0f);
    EXPECT_EQ(MapParamsVersion(map->params), 3u);
    EXPECT_EQ(ModelGetMaterialDetail(), 1u);
    ASSERT_TRUE(Obj(map->terrain));
    EXPECT_FALSE(Obj(map->terrain)->imported);
    // Together with the terrain above these are the same 14 objects a load makes. The terrain is
    // checked separately because it needs the typed Obj overload.
    for (const void* object : {(const void*)map->zones, (const void*)map->props,
                               (const void*)map->water, (const void*)map->path, (const void*)map->pathEngine,
                               (const void*)map->sight, (const void*)map->locations,
                               (const void*)map->collision, (const void*)map->light, (const void*)map->shore,
                               (const void*)map->sound, (const void*)map->cubeMap, (const void*)map->occluders}) {
        ASSERT_TRUE(object);
        EXPECT_FALSE(Obj(object)->imported);
    }
    // The built-in global environment alone.
    ASSERT_TRUE(map->environment);
    EXPECT_EQ(map->environment->envArray.Count(), 0u);
    EXPECT_FALSE(map->visData);
    EXPECT_EQ(MapMissionGetStartCountOf(map->mission, 2), 1u);
    EXPECT_EQ(map->mission.cameraA.z, -7000.0f);
    EXPECT_EQ(map->renderFlags, 0xFFFFFFFFu);
    MapDataFree(map);
    // Freeing the map puts the setting back to 0, though creating it had raised it to 1.
    EXPECT_EQ(ModelGetMaterialDetail(), 0u);
    // Null is accepted, so a caller can free the result of a failed load without testing it.
    MapDataFree(nullptr);
}

// A Stripped client map with a chunk of every kind the client bloats or
// copies, and names for the water.
MapTestFile StrippedMap() {
    MapTestFile f = MapTestClient(MAP_STAGE_STRIP);
    // The order matters to other tests. MapTestClient supplies header, parameters and mission at 0
    // to 2, which puts the zones at index 3, where ConvertsTerrainWithoutZones erases them.
    f.Add(MAP_CHUNK_ZONES, MAP_STAGE_STRIP, "zones").Add(MAP_CHUNK_PROPS, MAP_STAGE_STRIP, "props");
    f.Add(MAP_CHUNK_TERRAIN, MAP_STAGE_STRIP, "terrain").Add(MAP_CHUNK_COLLISION, MAP_STAGE_STRIP, "collision");
    f.Add(MAP_CHUNK_PATH, MAP_STAGE_STRIP, "path").Add(MAP_CHUNK_LOCATIONS, MAP_STAGE_STRIP, "locations");
    f.Add(MAP_CHUNK_SIGHT, MAP_STAGE_STRIP, "sight").Add(MAP_CHUNK_PATHENGINE, MAP_STAGE_STRIP, "mesh");
    // The water's names must stay last: the case with corrupt names in
    // ConvertFailuresLeaveTheOutput reaches them through chunks.back().
    f.Add(MAP_CHUNK_WATER, MAP_STAGE_STRIP, "water").Deps(MAP_CHUNK_WATER, MAP_STAGE_STRIP, {u"w1.dds", u"w2.dds"});
    return f;
}

std::vector<uint8_t> Convert(const std::vector<uint8_t>& bytes, uint32_t* result, MapNameConverter converter = nullptr,
                             uint32_t mapType = MAP_TYPE_CLIENT, uint32_t stage = MAP_STAGE_BLOAT) {
    TArray<uint8_t> out;
    out.Add(0xAB);  // what the caller had stays before the file
    *result = MapDataConvert(NAME, (uint32_t)bytes.size(), bytes.data(), mapType, stage, nullptr, &out, converter,
                             nullptr);
    EXPECT_EQ(out[0], 0xAB);
    // Skips the byte put in beforehand, so an empty result means that the conversion added
    // nothing.
    return std::vector<uint8_t>(out.Ptr() + 1, out.Term());
}

std::string Str(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

TEST_F(MapData, ConvertBloatsCopiesAndLoads) {
    const std::vector<uint8_t> source = StrippedMap().Bytes();
    uint32_t ok = 0;
    const std::vector<uint8_t> out = Convert(source, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(out[4], 3);  // a client map's container
    // The fake bloat puts a plus sign before the data, which shows whether a chunk was bloated or
    // copied: zones come out as +zones, collision unchanged.
    auto chunk = [&](uint32_t type) { return Str(MapTestFile::Chunk(out, MapChunkId(type, MAP_STAGE_BLOAT))); };
    EXPECT_EQ(chunk(MAP_CHUNK_ZONES), "+zones");
    EXPECT_EQ(chunk(MAP_CHUNK_PROPS), "+props");
    EXPECT_EQ(chunk(MAP_CHUNK_TERRAIN), "+terrain");
    EXPECT_EQ(chunk(MAP_CHUNK_PATH), "+path");
    EXPECT_EQ(chunk(MAP_CHUNK_LOCATIONS), "+locations");
    EXPECT_EQ(chunk(MAP_CHUNK_SIGHT), "+sight");
    EXPECT_EQ(chunk(MAP_CHUNK_COLLISION), "collision");
    EXPECT_EQ(chunk(MAP_CHUNK_PATHENGINE), "mesh");
    EXPECT_EQ(chunk(MAP_CHUNK_WATER), "water");
    // Parameters and mission keep their bytes, and only the stage in their ids changes.
    EXPECT_EQ(MapTestFile::Chunk(out, MapChunkId(MAP_CHUNK_PARAMS, MAP_STAGE_BLOAT)),
              MapTestFile::Chunk(source, MapChunkId(MAP_CHUNK_PARAMS, MAP_STAGE_STRIP)));
    EXPECT_EQ(MapTestFile::Chunk(out, MapChunkId(MAP_CHUNK_MISSION, MAP_STAGE_BLOAT)),
              MapTestFile::Chunk(source, MapChunkId(MAP_CHUNK_MISSION, MAP_STAGE_STRIP)));
    // Nothing for chunks the source lacks; the names follow their data.
    std::vector<uint32_t> ids = MapTestFile::Ids(out);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MapChunkId(MAP_CHUNK_ENVIRONMENT, MAP_STAGE_BLOAT)), 0);
    auto water = std::find(ids.begin(), ids.end(), MapChunkId(MAP_CHUNK_WATER, MAP_STAGE_BLOAT));
    ASSERT_NE(water, ids.end());
    // Guards the dereference below, since the water's data could be the last chunk in the file.
    ASSERT_NE(water + 1, ids.end());
    EXPECT_EQ(*(water + 1), MapChunkId(MAP_CHUNK_WATER, MAP_STAGE_BLOAT, true));
    for (uint32_t id : ids)
        EXPECT_EQ(id >> 28, (uint32_t)MAP_STAGE_BLOAT);
    // The conversion's own objects are gone; the zones saw the terrain.
    EXPECT_EQ(MapObjFakeGet().live, 0);
    // The zones are read before any terrain exists and are given it afterwards, as in a load.
    EXPECT_LT(CallIndex("ZonesImport"), CallIndex("ZonesSetTerrain"));
    EXPECT_TRUE(Called("PropsBloatedImport"));
    EXPECT_TRUE(Called("CollisionBloatedImport"));

    // The converted file is loaded again to show that the load finds its chunks and names at the
    // stage they were written.
    Calls().clear();
    MapInstance* map = Load(out);
    ASSERT_TRUE(map);
    EXPECT_EQ(Text(Obj(map->terrain)), "+terrain");
    EXPECT_EQ(MapObjFakeWater(map->water)->deps, u"w1.dds|w2.dds");
    ASSERT_TRUE(map->environment);
    EXPECT_EQ(map->environment->envArray.Count(), 0u);
    MapDataFree(map);
}

// chars counts the whole buffer including the terminator, so at most chars - 1 units are copied
// and longer names are cut: with 4, w1.dds gives W1. and the zero. It must be at least 1, because
// the terminator is written in any case.
const char16_t* Upper(const char16_t* name, uint32_t chars, char16_t* buffer, void*) {
    uint32_t i = 0;
    for (; name[i] && i + 1 < chars; ++i)
        buffer[i] = (name[i] >= u'a' && name[i] <= u'z') ? (char16_t)(name[i] - 32) : name[i];
    buffer[i] = 0;
    return buffer;
}

TEST_F(MapData, ConvertRenamesDependencies) {
    uint32_t ok = 0;
    const std::vector<uint8_t> out = Convert(StrippedMap().Bytes(), &ok, Upper);
    ASSERT_EQ(ok, 1u);
    TArray<char16_t> names;
    std::vector<uint8_t> deps = MapTestFile::Chunk(out, MapChunkId(MAP_CHUNK_WATER, MAP_STAGE_BLOAT, true));
    ASSERT_EQ(MapPath((uint32_t)deps.size(), deps.data(), &names), 1u);
    // Each name takes 6 units and a terminator, 14 in all. The length is passed because the string
    // would otherwise end at the first zero.
    EXPECT_EQ(std::u16string(names.Ptr(), names.Count()), std::u16string(u"W1.DDS\0W2.DDS\0", 14));
}

TEST_F(MapData, ConvertToAnEarlierStageCopiesEverything) {
    MapTestFile f = MapTestClient(MAP_STAGE_RAW);
    f.Add(MAP_CHUNK_TERRAIN, MAP_STAGE_RAW, "terrain");
    uint32_t ok = 0;
    const std::vector<uint8_t> out = Convert(f.Bytes(), &ok, nullptr, MAP_TYPE_CLIENT, MAP_STAGE_STRIP);
    ASSERT_EQ(ok, 1u);
    // There is no plus sign, so the data was copied under the new stage. Bloating belongs to the
    // step to the Bloated stage alone.
    EXPECT_EQ(Str(MapTestFile::Chunk(out, MapChunkId(MAP_CHUNK_TERRAIN, MAP_STAGE_STRIP))), "terrain");
    EXPECT_EQ(MapObjFakeGet().bloats, 0u);
}

TEST_F(MapData, ConvertFailuresLeaveTheOutput) {
    struct Case {
        const char* name;
        MapTestFile file;
        const char* failing;
        const char* log;
    };
    auto stripped = [](auto edit) {
        MapTestFile f = StrippedMap();
        edit(f);
        return f;
    };
    // Edits the file in place, as the lambdas given to stripped expect.
    auto drop = [](MapTestFile& f, uint32_t type) {
        f.chunks.erase(std::remove_if(f.chunks.begin(), f.chunks.end(),
                                      [type](const auto& c) { return (c.first & 0xFFFFFF) == type; }),
                       f.chunks.end());
    };
    // The log names the chunk at its source stage, Stripped, even when it is the bloated result
    // that cannot be read back. ZonesBloat fails the bloating itself, while Zones fails the import
    // that follows. Removing the props shows up as a corrupt Path chunk, because converting the
    // path needs them. The names are cut to 4 bytes, below the 5 a list needs for its signature
    // and version.
    const Case cases[] = {
        {"bloat fails", StrippedMap(), "ZonesBloat", "2:Map 'maps/test.map' corrupt chunk 'Zones Stripped Data'"},
        {"converted zones unreadable", StrippedMap(), "Zones",
         "2:Map 'maps/test.map' corrupt chunk 'Zones Stripped Data'"},
        {"no header", stripped([&](MapTestFile& f) { drop(f, MAP_CHUNK_HEADER); }), nullptr,
         "2:Map 'maps/test.map' missing chunk 'Header Stripped Data'"},
        {"path without props", stripped([&](MapTestFile& f) { drop(f, MAP_CHUNK_PROPS); }), nullptr,
         "2:Map 'maps/test.map' corrupt chunk 'Path Stripped Data'"},
        {"parameters off whole chunks", stripped([](MapTestFile& f) {
             // Makes the rectangle 5072 high in place of 6144.
             f.chunks[1].second = MapTestParams(-3072, -3072, 3072, 2000);
         }),
         nullptr, "2:Map 'maps/test.map' corrupt chunk 'Map Parameters Stripped Data'"},
        {"corrupt names", stripped([](MapTestFile& f) { f.chunks.back().second.resize(4); }), nullptr,
         "2:Map 'maps/test.map' corrupt chunk 'Water Stripped Dependencies'"},
        {"container type", stripped([](MapTestFile& f) { f.containerType = 5; }), nullptr,
         "2:Map 'maps/test.map' is not a valid riff type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapObjFakeReset();
        if (c.failing)
            MapObjFakeGet().failing.insert(c.failing);
        LogCapture log;
        uint32_t ok = 1;
        // Empty means that the caller's array still holds just its first byte, with no partial
        // file behind it.
        EXPECT_TRUE(Convert(c.file.Bytes(), &ok).empty());
        EXPECT_EQ(ok, 0u);
        EXPECT_TRUE(LogCapture::Has(c.log)) << LoggedLines();
        EXPECT_EQ(MapObjFakeGet().live, 0);
    }
}

TEST_F(MapData, ConvertsTerrainWithoutZones) {
    MapTestFile f = StrippedMap();
    f.chunks.erase(f.chunks.begin() + 3);  // the Zones chunk
    uint32_t ok = 0;
    const std::vector<uint8_t> out = Convert(f.Bytes(), &ok);
    ASSERT_EQ(ok, 1u);
    // A conversion does not create zones the source lacks, unlike a load, so there is nothing to
    // hand the terrain to.
    EXPECT_FALSE(Called("ZonesSetTerrain"));
    EXPECT_TRUE(MapTestFile::Chunk(out, MapChunkId(MAP_CHUNK_ZONES, MAP_STAGE_BLOAT)).empty());
    MapInstance* map = Load(out);
    ASSERT_TRUE(map);
    // The load fills the gap with created zones.
    EXPECT_FALSE(Obj(map->zones)->imported);
    MapDataFree(map);
}

TEST(MapDataText, ChunkErrorLine) {
    LogCapture log;
    MapDataLogChunkError(2, u"x.map", u"missing", u"Terrain", MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA);
    EXPECT_TRUE(LogCapture::Has("2:Map 'x.map' missing chunk 'Terrain Bloated Data'"));
    EXPECT_EQ(Narrow(MapChunkName(MAP_CHUNK_PATHENGINE)), "PathEngine");
    EXPECT_EQ(MapGetTypeInfo(MAP_TYPE_SERVER).entries[3].flags, MAP_ENTRY_NO_DEPENDENCIES);
    // Compares pointers: both edit types share a single entry table, so a change to one applies to
    // the other.
    EXPECT_EQ(MapGetTypeInfo(MAP_TYPE_EDIT_BLOAT).entries, MapGetTypeInfo(MAP_TYPE_EDIT).entries);
}

TEST(MapDataDeathTest, TheProgramsOwnMistakes) {
    // These tests use no fixture, so nothing else resets the fakes.
    MapObjFakeReset();
    MapTestFile f = MapTestClient();
    f.Add(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT, "terrain");
    // Type 1 is a container the load accepts, so the abort has to come from the map type asked
    // for.
    f.containerType = 1;
    const std::vector<uint8_t> bytes = f.Bytes();
    // EXPECT_DEATH runs its statement in a child process and matches the text against what that
    // process printed, so nothing done there changes the fakes or the array here.
    EXPECT_DEATH(MapDataLoad(MAP_TYPE_SERVER, NAME, (uint32_t)bytes.size(), bytes.data(), nullptr),
                 "Clients cannot create server maps");
    TArray<uint8_t> out;
    // The pattern is a regular expression, so the bars of the asserted condition have to be
    // escaped. Editor maps may only be written at the Raw stage.
    EXPECT_DEATH(MapDataConvert(NAME, (uint32_t)bytes.size(), bytes.data(), MAP_TYPE_EDIT, MAP_STAGE_BLOAT, nullptr,
                                &out, nullptr, nullptr),
                 "mapType != MAP_TYPE_EDIT \\|\\| mapStage == MAP_STAGE_RAW");
    MapTestFile s = StrippedMap();
    s.containerType = 1;
    const std::vector<uint8_t> server = s.Bytes();
    EXPECT_DEATH(MapDataConvert(NAME, (uint32_t)server.size(), server.data(), MAP_TYPE_SERVER, MAP_STAGE_BLOAT,
                                nullptr, &out, nullptr, nullptr),
                 "Only servers can bloat server maps");
    EXPECT_DEATH(MapDataLogChunkError(2, u"x", u"corrupt", u"Header", 3, 0), "stage < MAP_STAGES");
    EXPECT_DEATH(MapDataLoad(MAP_TYPES, NAME, (uint32_t)bytes.size(), bytes.data(), nullptr), "mapType < MAP_TYPES");
}

}  // namespace
