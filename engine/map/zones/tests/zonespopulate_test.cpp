// The population of the world's zones (tools/worldlib/zonesworld.py) on a
// fixture ground, beside a numpy model written apart from the C++
// (znpopref.py): every placement and every collected obstacle, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/zones/tests/zonestestdata.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapterrain.h"
#include "engine/gr/grmat.h"
#include "engine/model/mdlcluster.h"
#include "engine/model/mdlload.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

// Runs a shell command and returns what it wrote to standard output. The exit code goes to status,
// which becomes -1 when the pipe can't be opened or the process did not exit by itself, as when a
// signal ended it. Callers check status before they use the text.
std::string PopRun(const std::string& line, int* status) {
    std::string out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    // The output may hold any bytes and any length, so it is appended by count, not as a C string.
    // The loop ends when fread returns 0, at the end of the output or on a read error.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Reads a file whole. A file that can't be opened gives an empty vector instead of an error, so a
// caller has to test for emptiness; SetUp does that for the bloated chunk.
std::vector<uint8_t> PopRead(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The ground the model also knows: texture flags, heights, normals,
// altitudes and light maps by simple rules.
class PopGround : public ZoneGround {
public:
    // The rule for 2 is tried first, so a tile that meets both rules reports 2 alone: tile (0, 0)
    // gives 0 % 17 == 0 and 0 % 3 == 0, and returns 2. Tile (1, 2) gives 13 and 3, and returns
    // 0x40.
    uint32_t TextureFlags(uint32_t col, uint32_t row) override {
        if ((col * 3 + row * 5) % 17 == 0)
            return 2;
        return (col + row) % 3 == 0 ? 0x40 : 0;
    }
    // Heights run from -40 down to -64 in steps of 2; up is negative z. The remainder is cast to
    // int before it is subtracted, since -40 minus an unsigned value would wrap to a huge positive
    // number.
    float Height(uint32_t col, uint32_t row) override { return (float)(-40 - (int)((col * 7 + row * 11) % 13) * 2); }
    // One normal for each 192-unit square: straight up where m + k is a multiple of 4, otherwise
    // tilted and not of unit length. For example m = 2, k = 7 gives (0, 0, -0.5). Any change here
    // has to be made in the Python model too, or the placements part.
    Coord3f Normal(const Coord2f& p) override {
        int32_t m = MathFloor(p.x / 192.0f), k = MathFloor(p.y / 192.0f);
        if (((m + k) & 3) == 0)
            return {0.0f, 0.0f, -1.0f};
        // The second remainder brings negative squares into 0..4, because % keeps the sign of its
        // left side: m = -1 gives -1, then 4, then 4 - 2 = 2, and so an x of 1.0.
        return {0.5f * (float)(((m % 5) + 5) % 5 - 2), 0.5f * (float)(((k % 5) + 5) % 5 - 2), -0.5f};
    }
    float Altitude(const Coord2f& p) override { return -50.0f - 0.01f * p.x; }
    // Strips 96 units high alternate along y: 0 to 96 is full, 96 to 192 is not. The bit test also
    // holds below zero, where strip -1 has its low bit set and is not full.
    bool LightMapFull(const Coord2f& p) override { return (MathFloor(p.y / 96.0f) & 1) == 0; }
};

// Stands in for reading real models. The bush gets radius 0 on purpose, so that the collection
// tests have a placement of size zero to skip or to keep. Height and the fade flag are left as the
// caller set them.
bool PopModelInfo(const char16_t* name, ZoneModelInfo* info) {
    std::u16string n = name;
    info->radius = n == u"boulder.mdl" ? 80.0f : n == u"bush.mdl" ? 0.0f : n == u"tree.mdl" ? 30.0f
                   : n == u"lily.mdl"  ? 7.0f
                                       : 5.0f;
    info->distance = n == u"tree.mdl" ? 6000.0f : 2500.0f;
    return true;
}

// Prints the bit pattern, so that a comparison of texts is a comparison of bits: 1.0 becomes
// 3f800000, and 0.0 and -0.0 come out different, which a decimal print could hide.
std::string PopHex(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    char text[16];
    snprintf(text, sizeof(text), "%08x", bits);
    return text;
}

// Keeps the low byte of each UTF-16 unit, which is enough for the plain ASCII names the fixture
// uses. The text must end in a zero unit.
std::string PopNarrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out.push_back((char)*s);
    return out;
}

// Writes one line for each placement of a level, row by row: level, cell, sub-position, variant,
// ten floats as bits, model. A cell without a slot writes nothing. The field order and the walk
// order are the format of the model's text, so neither can change on one side alone.
std::string PopLines(const Zones* zones, uint32_t level) {
    std::string out;
    const ZoneLevelCells& cells = zones->levels[level];
    for (int32_t cy = cells.y0; cy < cells.y1; ++cy) {
        for (int32_t cx = cells.x0; cx < cells.x1; ++cx) {
            const ZoneCellSlot* slot = ZoneFindSlot(zones, level, cx, cy);
            if (!slot)
                continue;
            for (const ZoneProp& p : slot->props) {
                out += std::to_string(level) + " " + std::to_string(cx) + " " + std::to_string(cy) + " " +
                       std::to_string(p.subPosition) + " " + std::to_string(p.variant);
                for (float v : {p.position.x, p.position.y, p.position.z, p.forward.x, p.forward.y, p.forward.z,
                                p.up.x, p.up.y, p.up.z, p.scale})
                    out += " " + PopHex(v);
                out += " " + std::to_string(p.model) + "\n";
            }
        }
    }
    return out;
}

// Writes the obstacles in the order they were collected, so a comparison with the model's text
// checks that order as well as the values.
std::string PopObstacles(const std::vector<ZoneObstacle>& list) {
    std::string out;
    for (const ZoneObstacle& o : list) {
        out += PopNarrow(o.name);
        for (float v : {o.position.x, o.position.y, o.position.z, o.forward.x, o.forward.y, o.forward.z, o.up.x,
                        o.up.y, o.up.z, o.size, o.scale})
            out += " " + PopHex(v);
        out += "\n";
    }
    return out;
}

// Equal texts, or the first line where they part (a full dump would bury it).
::testing::AssertionResult PopSame(const std::string& ours, const std::string& model) {
    if (ours == model)
        return ::testing::AssertionSuccess();
    // Walks the common start of both texts and counts its newlines. With ours "a\nbc" and model
    // "a\nbd", at stops at 3 and line is 2.
    size_t at = 0, line = 1;
    while (at < ours.size() && at < model.size() && ours[at] == model[at])
        line += ours[at++] == '\n';
    // The search starts one character before the difference, because the difference may itself be
    // a newline where one text's line ends early, and that newline must not count as the line's
    // start. In the example above it finds the newline at 1, so both lines are printed from 2. One
    // start serves both texts, as they are equal up to there.
    size_t start = ours.rfind('\n', at ? at - 1 : 0);
    start = start == std::string::npos ? 0 : start + 1;
    return ::testing::AssertionFailure() << "line " << line << "\n ours:  " << ours.substr(start, ours.find('\n', at) - start)
                                         << "\n model: " << model.substr(start, model.find('\n', at) - start);
}

// The Python programs run once for the whole suite and leave their results in static members,
// which the tests only read. Each test imports its own zones from those bytes, so what it
// populates or releases can't reach another test.
class ZonesPopulate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zonesworld-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        int status = 0;
        PopRun(std::string(TQ_ZONES_PYTHON3) + " " + TQ_SOURCE_DIR + "/tools/worldlib/zonesworld.py " +
                   (dir / "s").string() + " " + (dir / "b").string() + " " + (dir / "n").string(),
               &status);
        // A failed assertion returns from this function with the static members still empty. SetUp
        // then stops on the empty s_bloated, so no test runs on missing data.
        ASSERT_EQ(status, 0);
        s_stripped = PopRead(dir / "s");
        s_bloated = PopRead(dir / "b");
        std::vector<uint8_t> names = PopRead(dir / "n");
        // The file holds two-byte units, hence the halved size. The length is given explicitly, so
        // zero units inside the table don't cut the copy short.
        s_names.assign((const char16_t*)names.data(), names.size() / 2);
        std::filesystem::remove_all(dir);
        // The model runs twice: "client" prints the lines that PopLines must equal, "collect" the
        // lines that PopObstacles must equal.
        s_client = PopRun(std::string(TQ_ZONES_PYTHON3) + " " + TQ_ZONES_TESTS_DIR + "/znpopref.py " +
                              TQ_SOURCE_DIR + " client",
                          &status);
        ASSERT_EQ(status, 0);
        s_collect = PopRun(std::string(TQ_ZONES_PYTHON3) + " " + TQ_ZONES_TESTS_DIR + "/znpopref.py " +
                               TQ_SOURCE_DIR + " collect",
                           &status);
        ASSERT_EQ(status, 0);
    }

    void SetUp() override {
        ASSERT_FALSE(s_bloated.empty());
        zones = ZonesImport(ZonesTestParams(), 0, (uint32_t)s_bloated.size(), s_bloated.data(), s_names.c_str());
        ASSERT_NE(zones, nullptr);
        ZonesSetGround(zones, &ground);
        ZonesSetModelInfo(zones, PopModelInfo);
    }
    // Runs even when an assertion in SetUp failed, and zones may still be null then. The zones are
    // destroyed here, before the ground member they were given goes away.
    void TearDown() override {
        if (zones)
            ZonesDestroy(zones);
    }

    // Fills the cells from the coarsest level down to minLevel, inclusive. The condition compares
    // before it decrements, so with five levels it visits 4, 3, 2, 1, 0 and stops without using a
    // wrapped unsigned value. The order matters to a test that compares collected obstacles with
    // the model's list.
    void PopulateAll(uint32_t minLevel = 0) {
        for (uint32_t level = ZONE_LEVEL_COUNT; level-- > minLevel;) {
            const ZoneLevelCells& cells = zones->levels[level];
            for (int32_t cy = cells.y0; cy < cells.y1; ++cy)
                for (int32_t cx = cells.x0; cx < cells.x1; ++cx)
                    ZonePopulateCell(zones, level, cx, cy);
        }
    }

    static inline std::vector<uint8_t> s_stripped, s_bloated;
    static inline std::u16string s_names;
    static inline std::string s_client, s_collect;
    Zones* zones = nullptr;
    PopGround ground;
};

TEST_F(ZonesPopulate, BloatEqualsTheWorldWritersBytes) {
    TArray<uint8_t> out;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)s_stripped.size(), s_stripped.data(), &out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), s_bloated);
}

TEST_F(ZonesPopulate, ClientPlacementsEqualTheModelBitForBit) {
    PopulateAll();
    // The model lists cells coarse level first, each level row by row.
    std::string lines;
    // The levels are printed apart so that an empty one is named in the failure. The fixture world
    // therefore has to place something on every level.
    for (uint32_t level = ZONE_LEVEL_COUNT; level-- > 0;) {
        std::string part = PopLines(zones, level);
        EXPECT_FALSE(part.empty()) << "level " << level;
        lines += part;
    }
    EXPECT_TRUE(PopSame(lines, s_client));
    EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 200);

    // A cell released and filled again holds the same placements.
    std::string before = PopLines(zones, 1);
    const ZoneLevelCells& cells = zones->levels[1];
    for (int32_t cy = cells.y0; cy < cells.y1; ++cy)
        for (int32_t cx = cells.x0; cx < cells.x1; ++cx) {
            // Cells are released and refilled one at a time, with their neighbours and the other
            // levels still populated. The lines don't hold record indices, so a cell may come back
            // in another block and still be equal.
            ZoneReleaseCell(zones, 1, cx, cy);
            ZonePopulateCell(zones, 1, cx, cy);
        }
    EXPECT_TRUE(PopSame(PopLines(zones, 1), before));
}

// Level 1 is the lowest level asked for, and the last argument of 1 leaves out placements without
// a size. The same list is then reached by two other ways, the sight sources and a collector set
// by hand, and has to agree each time.
TEST_F(ZonesPopulate, CollectedObstaclesEqualTheModelAndComeOnce) {
    std::vector<ZoneObstacle> obstacles;
    ZonesGetPlacements(zones, 1, 1, &obstacles);
    std::string lines = PopObstacles(obstacles);
    EXPECT_TRUE(PopSame(lines, s_collect));
    EXPECT_GT(obstacles.size(), 20u);
    // The unscaled bush has no size and is left out; boulders never block.
    EXPECT_EQ(lines.find("bush.mdl"), std::string::npos);
    EXPECT_EQ(lines.find("boulder.mdl"), std::string::npos);
    EXPECT_NE(lines.find("tree.mdl"), std::string::npos);

    // The sight build gets the same placements, each turned as it is drawn.
    std::vector<SightSource> sources;
    ZonesGetSightSources(zones, &sources);
    // This must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(sources.size(), obstacles.size());
    // Equal directions would prove little if no placement were turned, so at least one forward
    // vector must have an x part.
    bool turned = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i].modelName, obstacles[i].name);
        EXPECT_EQ(sources[i].position.x, obstacles[i].position.x);
        EXPECT_EQ(sources[i].position.y, obstacles[i].position.y);
        EXPECT_EQ(sources[i].position.z, obstacles[i].position.z);
        EXPECT_EQ(sources[i].u.x, obstacles[i].forward.x);
        EXPECT_EQ(sources[i].u.y, obstacles[i].forward.y);
        EXPECT_EQ(sources[i].u.z, obstacles[i].forward.z);
        EXPECT_EQ(sources[i].w.x, obstacles[i].up.x);
        EXPECT_EQ(sources[i].w.y, obstacles[i].up.y);
        EXPECT_EQ(sources[i].w.z, obstacles[i].up.z);
        EXPECT_EQ(sources[i].scale, obstacles[i].scale);
        EXPECT_EQ(sources[i].key, SIGHT_NO_KEY);
        turned = turned || obstacles[i].forward.x != 0.0f;
    }
    EXPECT_TRUE(turned);

    // Filling the same cells twice while collecting adds nothing more.
    std::vector<ZoneObstacle> again;
    // While a collector is set, populating a cell also adds its obstacles to the list. The second
    // pass meets cells that already hold their placements and adds none, so the size stays.
    ZonesSetCollector(zones, &again, true);
    PopulateAll(1);
    size_t first = again.size();
    PopulateAll(1);
    EXPECT_EQ(again.size(), first);
    // The list is local to this test and the zones live until TearDown, so the collector is taken
    // away before the list is gone.
    ZonesSetCollector(zones, nullptr, false);
    EXPECT_TRUE(PopSame(PopObstacles(again), s_collect));
}

// With 0 as the last argument the bush, whose radius is 0, stays in the list with size 0. Boulders
// are still left out: they are excluded for what they are, not for their size.
TEST_F(ZonesPopulate, CollectionWithoutSkippingKeepsZeroSizes) {
    std::vector<ZoneObstacle> obstacles;
    ZonesGetPlacements(zones, 2, 0, &obstacles);
    bool zero = false;
    for (const ZoneObstacle& o : obstacles) {
        zero = zero || o.size == 0.0f;
        EXPECT_NE(std::u16string(o.name), u"boulder.mdl");
    }
    EXPECT_TRUE(zero);
}

// Levels 0 to 4 exist, so 5 is the first value refused. The zones are made by hand instead of by
// the fixture, which keeps this test free of the Python runs.
TEST(ZonesPopulateDeathTest, PlacementsBelowFiveLevelsOnly) {
    Zones* zones = ZonesCreate(ZonesTestParams(), 0);
    std::vector<ZoneObstacle> out;
    EXPECT_DEATH(ZonesGetPlacements(zones, 5, 1, &out), "minMipLevel < ZONE_LEVEL_COUNT");
    ZonesDestroy(zones);
}

}  // namespace

namespace {

// The map's terrain answers the heights: ground above the water grows
// plants, ground at the water's level none.
TEST(ZonesPopulateTerrain, TerrainHeightsDecideWhereCoverGrows) {
    ZonesTestChunk c;
    ZonesTestDef d;
    d.id = 1;
    ZonesTestLayer stones;
    stones.radius = 12;
    stones.pattern = 4;
    d.layers = {stones};
    c.defs = {d};
    ZonesTestZone z;
    // Level-1 cells are 192 units wide, so the cells used below, with indices 2 and 3, span 384 to
    // 768 and lie wholly inside this square.
    z.vertices = ZonesTestSquare(-1000, -1000, 1000, 1000);
    c.zones = {z};
    std::vector<uint8_t> stripped = ZonesTestStripped(c);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
    std::u16string names = ZonesTestNames({u"stone.mdl"});
    Zones* zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.Ptr(), names.c_str());
    ASSERT_NE(zones, nullptr);
    TerrainInstance* terrain = TerrainCreate(ZonesTestParams(), 0);
    ZonesSetTerrain(zones, terrain);
    // Height 0 comes first and must leave no slot, so the pass at -100 starts from an empty cell.
    // That pass releases the cell at its end, which puts a free block in place for the checks
    // after the loop.
    for (float height : {0.0f, -100.0f}) {
        TrnFakeSetHeight(height);
        ZonePopulateCell(zones, 1, 2, 2);
        const ZoneCellSlot* slot = ZoneFindSlot(zones, 1, 2, 2);
        if (height == 0.0f) {
            EXPECT_EQ(slot, nullptr);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        // Pattern 4 fills every sub-position at its square's far corner.
        EXPECT_EQ(slot->taken, 0x1F);
        // In numbers: 0.6 * 192 + 384 = 499.2 and 0.4 * 192 - 24 + 12 = 64.8, together 564, which
        // is the cell's far edge at 576 less the radius of 12. The sum is written in these steps
        // because the comparison is exact and another grouping could round differently.
        EXPECT_EQ(slot->props[0].position.x, (0.6f * 192.0f + 384.0f) + (0.4f * 192.0f - 24.0f + 12.0f));
        for (const ZoneProp& p : slot->props)
            EXPECT_EQ(p.position.z, -100.0f);
        // The top byte of the slot word holds the number of placements in its upper three bits and
        // the taken sub-positions in its lower five: 5 << 5 | 0x1F is 0xBF. The 24 bits below are
        // the record index.
        EXPECT_EQ(slot->word >> 24, 5u << 5 | 0x1F);
        ZoneReleaseCell(zones, 1, 2, 2);
    }
    // Five placements take a block of five; a released block is the next
    // one handed out, and another cell of five reuses it.
    ZonePopulateCell(zones, 1, 2, 2);
    uint32_t first = ZoneFindSlot(zones, 1, 2, 2)->word & ZONE_SLOT_INDEX_MASK;
    ZonePopulateCell(zones, 1, 3, 2);
    const ZoneCellSlot* second = ZoneFindSlot(zones, 1, 3, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->word & ZONE_SLOT_INDEX_MASK, first + 5);
    // blocks[k] serves blocks of k + 1 records, so five placements use blocks[4]. Two cells of
    // five have taken ten records by now.
    EXPECT_EQ(zones->blocks[4].records, first + 10);
    Coord3f kept = second->props[4].position;
    // Cell (2, 2) gives its block back and cell (2, 3), also with five placements, takes it. The
    // record count stays, because a free block is used before the store grows.
    ZoneReleaseCell(zones, 1, 2, 2);
    ZonePopulateCell(zones, 1, 2, 3);
    EXPECT_EQ(ZoneFindSlot(zones, 1, 2, 3)->word & ZONE_SLOT_INDEX_MASK, first);
    EXPECT_EQ(zones->blocks[4].records, first + 10);
    // The other cell's records stay where they were.
    EXPECT_EQ(ZoneFindSlot(zones, 1, 3, 2)->props[4].position.x, kept.x);
    EXPECT_EQ(ZoneFindSlot(zones, 1, 3, 2)->props.data(), second->props.data());
    // Record indices have 24 bits in the slot word: a full store refuses
    // the block and the cell stays empty instead of corrupting its word.
    zones->blocks[4].records = ZONE_SLOT_INDEX_MASK + 1 - 4;
    {
        LogCapture log;
        ZonePopulateCell(zones, 1, 2, 2);
        EXPECT_EQ(ZoneFindSlot(zones, 1, 2, 2), nullptr);
        EXPECT_EQ(LogCapture::Count("2:Zones: no room for the placements of cell 2,2 of level 1"), 1);
    }
    uint32_t index = 0;
    EXPECT_FALSE(ZoneBlockAlloc(zones, 5, &index));
    // Only the store for blocks of five was filled up; a block of four comes from its own store
    // and is still granted.
    EXPECT_TRUE(ZoneBlockAlloc(zones, 4, &index));
    // The fake's settings are shared by the tests and have to be put back. The zones let go of the
    // terrain before it is destroyed.
    TrnFakeReset();
    ZonesSetTerrain(zones, nullptr);
    TerrainDestroy(terrain);
    ZonesDestroy(zones);
}

// The terrain's tile flags decide where cover grows: a tile flagged 2 takes
// only variants allowed there (0x200), and variants asking for 0x40 grow
// only on tiles flagged 0x40.
TEST(ZonesPopulateTerrain, TerrainTileFlagsDecideWhichVariantsGrow) {
    ZonesTestChunk c;
    ZonesTestDef d;
    d.id = 1;
    ZonesTestLayer stones;
    stones.radius = 12;
    stones.pattern = 4;
    stones.chance = {1.0f};
    d.layers = {stones};
    c.defs = {d};
    ZonesTestZone z;
    z.vertices = ZonesTestSquare(-1000, -1000, 1000, 1000);
    c.zones = {z};
    // Variant bit 0x200 permits growth on a tile flagged 2, and variant bit 0x400 demands a tile
    // flagged 0x40. Both rules must pass: on tile 0x42 a variant with 0x400 fails for the 2, while
    // 0x600 meets both.
    struct Row {
        uint32_t variantFlags, tileFlags;
        bool grows;
    } const rows[] = {
        {0, 0, true},           {0, 2, false},      {0x200, 2, true},    {0x400, 0, false},
        {0x400, 0x40, true},    {0x400, 0x42, false}, {0x600, 0x42, true},
    };
    std::u16string names = ZonesTestNames({u"stone.mdl"});
    for (const Row& row : rows) {
        // The variant's flags are part of the chunk's bytes, so each row has to write, bloat and
        // import its own chunk.
        c.defs[0].layers[0].flags = {row.variantFlags};
        std::vector<uint8_t> stripped = ZonesTestStripped(c);
        TArray<uint8_t> bloated;
        ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
        Zones* zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.Ptr(), names.c_str());
        ASSERT_NE(zones, nullptr);
        // The ground must stand above the water, or nothing would grow whatever the flags are. It
        // is set again for each row because the reset at the end of the loop clears it.
        TrnFakeSetHeight(-100);
        TrnFakeSetTileFlags(row.tileFlags);
        TerrainInstance* terrain = TerrainCreate(ZonesTestParams(), 0);
        ZonesSetTerrain(zones, terrain);
        ZonePopulateCell(zones, 1, 2, 2);
        EXPECT_EQ(ZoneFindSlot(zones, 1, 2, 2) != nullptr, row.grows) << row.variantFlags << " " << row.tileFlags;
        ZonesSetTerrain(zones, nullptr);
        TerrainDestroy(terrain);
        ZonesDestroy(zones);
        TrnFakeReset();
    }
}

// Points on the map's right or top edge lie off the map. With radius 0 and
// pattern 4, sub-position 0 of level-0 cell (31, 0) falls on x = 3072 and
// sub-position 3 of cell (0, 31) on y = 3072: on a map of half 3072 both are
// refused, on a larger one both grow.
TEST(ZonesPopulateTerrain, CandidatesOnTheMapsRightAndTopEdgesAreRefused) {
    ZonesTestChunk c;
    ZonesTestDef d;
    d.id = 1;
    ZonesTestLayer grass;
    // Level-0 cells are 96 units wide, so cell 31 ends at 32 * 96 = 3072. With radius 0 the
    // candidate isn't drawn back from that edge and lands exactly on it; a positive radius would
    // keep it inside.
    grass.radius = 0;
    grass.pattern = 4;
    d.layers = {grass};
    c.defs = {d};
    // Level-0 cover grows only from the cluster models.
    c.clusterNames = {0};
    c.clusterCodes = {0};
    ZonesTestZone z;
    // The zone reaches past both maps, so a refusal can come from the map's edge and not from the
    // zone's.
    z.vertices = ZonesTestSquare(-5000, -5000, 5000, 5000);
    c.zones = {z};
    const std::vector<uint8_t> stripped = ZonesTestStripped(c);
    const std::u16string names = ZonesTestNames({u"grass.mdl"});
    // The flag picks the coordinate that must lie on the edge: x for the cell at the right, y for
    // the cell at the top.
    struct Cell {
        int32_t cx, cy;
        uint32_t sub;
        bool right;
    } const cells[] = {{31, 0, 0, true}, {0, 31, 3, false}};
    TrnFakeSetHeight(-100);
    for (float half : {3072.0f, 4608.0f}) {
        TArray<uint8_t> bloated;
        ASSERT_TRUE(ZonesBloat(ZonesTestParams(half), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
        Zones* zones = ZonesImport(ZonesTestParams(half), 0, bloated.Count(), bloated.Ptr(), names.c_str());
        ASSERT_NE(zones, nullptr);
        TerrainInstance* terrain = TerrainCreate(ZonesTestParams(half), 0);
        ZonesSetTerrain(zones, terrain);
        for (const Cell& cell : cells) {
            ZonePopulateCell(zones, 0, cell.cx, cell.cy);
            const ZoneCellSlot* slot = ZoneFindSlot(zones, 0, cell.cx, cell.cy);
            // A slot is expected on the small map too: the cell's other sub-positions still grow,
            // and only the one on the edge is missing.
            ASSERT_NE(slot, nullptr) << half;
            const ZoneProp* found = nullptr;
            for (const ZoneProp& p : slot->props)
                if (p.subPosition == cell.sub)
                    found = &p;
            if (half == 3072.0f) {
                EXPECT_EQ(found, nullptr) << cell.cx << "," << cell.cy;
            } else {
                ASSERT_NE(found, nullptr) << cell.cx << "," << cell.cy;
                // Finding the same candidate at exactly 3072 on the larger map shows that it was
                // the edge that refused it before.
                EXPECT_EQ(cell.right ? found->position.x : found->position.y, 3072.0f);
            }
        }
        ZonesSetTerrain(zones, nullptr);
        TerrainDestroy(terrain);
        ZonesDestroy(zones);
    }
    TrnFakeReset();
}

}  // namespace

namespace {

// The first argument is the detail scale, the second the level; radii count cells of that level.
// They don't grow in proportion to the scale: at level 0, scale 1 gives 24 and scale 2 gives 84.
TEST(ZonesMap, WindowRadiiFollowTheDetailScale) {
    EXPECT_EQ(ZoneLevelRadius(1, 0), 24);
    EXPECT_EQ(ZoneLevelRadius(1, 1), 24);
    EXPECT_EQ(ZoneLevelRadius(1, 4), 11);
    EXPECT_EQ(ZoneLevelRadius(2, 0), 84);
}

TEST_F(ZonesPopulate, WindowsFollowTheEyeAndHoldWhatAFullPopulationHolds) {
    // Everything the whole map holds, level by level, for comparison.
    Zones* full = ZonesImport(ZonesTestParams(), 0, (uint32_t)s_bloated.size(), s_bloated.data(), s_names.c_str());
    ASSERT_NE(full, nullptr);
    ZonesSetGround(full, &ground);
    for (uint32_t level = ZONE_LEVEL_COUNT; level-- > 0;) {
        const ZoneLevelCells& cells = full->levels[level];
        for (int32_t cy = cells.y0; cy < cells.y1; ++cy)
            for (int32_t cx = cells.x0; cx < cells.x1; ++cx)
                ZonePopulateCell(full, level, cx, cy);
    }
    // Checks that a level holds exactly the cells of the full population that lie in its window.
    // The first loop finds each held cell in the window and in the full set; the second subtracts
    // the full set's cells in the window, so a cell that was not loaded leaves the count other
    // than zero.
    auto windowMatches = [&](uint32_t level) {
        const ZoneLevelCells& cells = zones->levels[level];
        size_t held = 0;
        for (const auto& [key, slot] : cells.slots) {
            // A key holds cx in its high 32 bits and cy in its low 32. Going through uint32_t
            // gives cy its sign back: low bits 0xFFFFFFFF become -1.
            int32_t cx = (int32_t)(key >> 32), cy = (int32_t)(uint32_t)key;
            EXPECT_TRUE(cells.active.Holds(cx, cy)) << level << ": " << cx << "," << cy;
            const ZoneCellSlot* other = ZoneFindSlot(full, level, cx, cy);
            EXPECT_TRUE(other && other->taken == slot.taken);
            ++held;
        }
        for (const auto& [key, slot] : full->levels[level].slots)
            held -= cells.active.Holds((int32_t)(key >> 32), (int32_t)(uint32_t)key);
        EXPECT_EQ(held, 0u) << "level " << level;
    };

    // The first update fills every window around the eye.
    ZonesUpdate(zones, {-600, -700, -100}, {0, 0, 0});
    const ZoneCellRect first = zones->levels[0].active;
    // The eye is at -600 / 96 = -6.25 and -700 / 96 = -7.29 cells. The window is centred on cell
    // -8 both ways and reaches 24 cells to each side: -32 to 16.
    EXPECT_EQ(first, (ZoneCellRect{-32, -32, 16, 16}));
    EXPECT_EQ(zones->levels[4].active, (ZoneCellRect{-2, -2, 2, 2}));
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        windowMatches(level);

    // Placements come in faded by their distance from the eye.
    uint32_t faded = 0, clear = 0;
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        // A cell is 96 << level units wide, and the reach is one cell short of the window's
        // radius: at level 1 a radius of 24 gives 192 * 23 = 4416.
        float reach = (float)((96u << level) * (uint32_t)(zones->levels[level].radius - 1));
        for (const auto& [key, slot] : zones->levels[level].slots) {
            for (const ZoneProp& p : slot.props) {
                float d = std::hypot(p.position.x + 600.0f, p.position.y + 700.0f);
                // Fading starts at the larger of the layer's and the variant's distance. Between
                // there and the reach no exact opacity is demanded, and the 0.1 percent margins
                // keep rounding at either end from failing the test.
                float start = std::max(p.layer->fadeDistance, p.layer->variantDistances[p.variant]);
                if (d >= reach * 1.001f) {
                    EXPECT_EQ(p.opacity, 0.0f);
                } else if (d <= start * 0.999f) {
                    EXPECT_EQ(p.opacity, 1.0f);
                }
                faded += p.opacity < 1.0f;
                clear += p.opacity == 1.0f;
            }
        }
    }
    EXPECT_GT(faded, 0u);
    EXPECT_GT(clear, 0u);

    // 32 cells east: only the levels whose cell changed move.
    ZoneCellRect level4 = zones->levels[4].active;
    // The eye is now at x = 2472, level-0 cell 25. The window centres on 24 and would span 0 to
    // 48, but the map ends at 32. Level 4 already covers the map's four cells each way, so its
    // clipped window stays the same.
    ZonesUpdate(zones, {-600 + 32 * 96, -700, -100}, {0, 0, 0});
    EXPECT_EQ(zones->levels[0].active, (ZoneCellRect{0, -32, 32, 16}));  // clipped to the map
    EXPECT_EQ(zones->levels[4].active, level4);
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        windowMatches(level);

    // A far move and back: the cells come back as they were.
    ZonesUpdate(zones, {2900, 2900, -100}, {0, 0, 0});
    windowMatches(0);
    windowMatches(2);
    ZonesUpdate(zones, {-600, -700, -100}, {0, 0, 0});
    EXPECT_EQ(zones->levels[0].active, first);
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        windowMatches(level);

    // A round trip taken again reuses the blocks its first run freed: the
    // stores hold no more records, and the cells equal the full population.
    auto roundTrip = [&] {
        ZonesUpdate(zones, {2900, 2900, -100}, {0, 0, 0});
        ZonesUpdate(zones, {-600 + 32 * 96, -700, -100}, {0, 0, 0});
        ZonesUpdate(zones, {-600, -700, -100}, {0, 0, 0});
    };
    roundTrip();
    // Measured after one full run, when the stores have already grown to what the route needs.
    uint32_t held[ZONE_SUBPOSITIONS];
    for (uint32_t k = 0; k < ZONE_SUBPOSITIONS; ++k)
        held[k] = zones->blocks[k].records;
    roundTrip();
    roundTrip();
    for (uint32_t k = 0; k < ZONE_SUBPOSITIONS; ++k)
        EXPECT_EQ(zones->blocks[k].records, held[k]) << k + 1;
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        windowMatches(level);
        for (const auto& [key, slot] : zones->levels[level].slots) {
            const ZoneCellSlot* other = ZoneFindSlot(full, level, (int32_t)(key >> 32), (int32_t)(uint32_t)key);
            ASSERT_TRUE(other && other->props.size() == slot.props.size());
            for (size_t i = 0; i < slot.props.size(); ++i) {
                const ZoneProp &a = slot.props[i], &b = other->props[i];
                EXPECT_TRUE(a.subPosition == b.subPosition && a.variant == b.variant &&
                            a.position.x == b.position.x && a.position.y == b.position.y && a.scale == b.scale)
                    << level << " " << (key >> 32) << " " << i;
            }
        }
    }

    // The obstacle export leaves the windows as they were.
    std::vector<ZoneObstacle> obstacles;
    // The export runs here with only part of the map loaded, and must still give the whole map's
    // obstacles, the same text as from a fresh import.
    ZonesGetPlacements(zones, 1, 1, &obstacles);
    EXPECT_TRUE(PopSame(PopObstacles(obstacles), s_collect));
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        windowMatches(level);
    ZonesDestroy(full);
}

}  // namespace

namespace {

// The world's zones name its plant models (tools/worldlib/plantsworld.py) in
// their dependencies: each opens from the archive and gives its footprint,
// so the map's first population reads every size instead of logging a
// model it cannot open.
// On a small map a first eye past its edge shares its level-3 cell with the
// eye stored before any update; every window the map has still opens at the
// first update (a 1000-unit map has no level-4 cell).
TEST(ZonesWindows, TheFirstUpdateOpensEveryWindowOnASmallMap) {
    // No zones are needed: the windows follow from the map's bounds and the eye alone. The loop
    // stops before level 4, whose window has to stay empty on this map.
    Zones* zones = ZonesCreate(ZonesTestParams(500.0f), 0);
    ZonesUpdate(zones, {-1000, 1000, -100}, {0, 0, 0});
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT - 1; ++level)
        EXPECT_FALSE(zones->levels[level].active.Empty()) << "level " << level;
    EXPECT_TRUE(zones->levels[4].active.Empty());
    ZonesDestroy(zones);
}

TEST(ZonesModels, TheWorldsZonesNamePlantModelsThatOpen) {
    std::string folder = testing::TempDir() + "zones_plants-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // Writes one record per plant: the name's length in characters, the name in UTF-16, the
    // footprint radius, the data's size and the data. The reading loop below has to follow the
    // same order and widths.
    const char* script =
        "import struct, sys\n"
        "from worldlib import plantsworld, zonesworld\n"
        "models = {m[0]: (m[4], w()) for m, (_, _, w, _) in zip(plantsworld.MODELS, plantsworld.content())}\n"
        "out = bytearray()\n"
        "for path, name in zip(plantsworld.NAMES, zonesworld.NAMES):\n"
        "    radius, data = models[name]\n"
        "    out += struct.pack(\"<I\", len(path)) + path.encode(\"utf-16-le\")\n"
        "    out += struct.pack(\"<fI\", radius, len(data)) + data\n"
        "open(sys.argv[1], \"wb\").write(out)\n";
    // The script is passed to the shell in single quotes, so it must not contain one itself.
    // Changing to the tools folder first lets Python find worldlib.
    std::string command = std::string("cd '") + TQ_SOURCE_DIR + "/tools' && " + TestPython() + " -c '" + script +
                          "' '" + folder + "/plants'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(folder + "/plants", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove_all(folder);

    // Static, because the file system is given a pointer to it and not the object's own lifetime.
    static const FileArchiveApi api = TestArchiveApi();
    FileSetArchiveApi(&api);
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    // The model loads below give only a name, so the archive has to be the default one for them to
    // find the files.
    ArchiveSetDefault(archive);
    std::vector<std::pair<std::u16string, float>> names;
    ByteReader r(bytes.data(), bytes.size());
    while (r.Remaining()) {
        std::u16string name(r.U32(), u'\0');
        for (char16_t& c : name)
            c = (char16_t)r.U16();
        float radius = r.F32();
        std::vector<uint8_t> data(r.U32());
        for (uint8_t& b : data)
            b = r.U8();
        // Checked before anything is stored, so that a record cut short isn't written to the
        // archive as a model.
        ASSERT_TRUE(r.Ok());
        names.emplace_back(name, radius);
        int error = 0;
        HFile f = FileOpenArchive(archive, FileIdFromName(name.c_str()), 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, data.data(), (uint32_t)data.size());
        HandleClose(f);
    }
    EXPECT_GT(names.size(), 10u);
    Zones* zones = ZonesCreate(ZonesTestParams(), 0);
    for (const auto& [name, radius] : names) {
        ZoneModelInfo info = ZonesGetModelInfo(zones, name.c_str());
        EXPECT_GT(radius, 0.0f);
        EXPECT_NEAR(info.radius, radius, 0.01f) << (uint32_t)name[0];
        EXPECT_GE(info.distance, 3000.0f);
    }
    // Plants cover the frame where they stand: no material adds its texture
    // to what lies behind (the ground would show through, pale).
    for (size_t k = 0; k < names.size(); ++k) {
        ModelGeomData* g = nullptr;
        ModelLoadFiles(names[k].first.c_str(), &g, nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        ModelDataAcquire(g);
        ASSERT_FALSE(g->m_geom.layeredMtls.empty());
        for (const ModelMtl& m : g->m_geom.layeredMtls) {
            // The material names its first stage by index, so the index is checked before it is
            // used. Only that stage decides how the material meets what is already drawn.
            ASSERT_LT(m.firstStage, g->m_geom.layeredStages.size());
            const uint32_t op = g->m_geom.layeredStages[m.firstStage].op;
            EXPECT_TRUE(op == GR_TEXOP_LOAD || op == GR_TEXOP_BLEND) << "op " << op << " of plant " << k;
        }
        ModelDataRelease(g, false);
    }
    // The level-0 plants are cluster models: merged, not drawn as white
    // stand-ins.
    const char* listScript = "import sys\n"
                             "from worldlib import plantsworld, zonesworld\n"
                             "print(\" \".join(str(i) for i, _ in zonesworld.CLUSTERS))\n";
    std::string list = std::string("cd '") + TQ_SOURCE_DIR + "/tools' && " + TestPython() + " -c '" + listScript + "'";
    FILE* pipe = popen(list.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // These pointers borrow the texts held in names, which must not change until the cluster call
    // is done.
    std::vector<const char16_t*> clusters;
    for (int index = 0; std::fscanf(pipe, "%d", &index) == 1;) {
        // The cast turns a negative index into a huge one, so one comparison refuses both ends.
        ASSERT_LT((size_t)index, names.size());
        clusters.push_back(names[(size_t)index].first.c_str());
    }
    pclose(pipe);
    ASSERT_EQ(clusters.size(), 3u);
    // Parallel arrays with one entry per model. The texture array has room for one each, and
    // textureCount tells how many entries were filled.
    std::vector<HGrGeoset> sets(clusters.size());
    std::vector<uint32_t> indices(clusters.size()), flags(clusters.size());
    std::vector<HGrTexture> textures(clusters.size());
    uint32_t textureCount = 0;
    ModelGetClusterInfo((uint32_t)clusters.size(), clusters.data(), sets.data(), indices.data(), textures.data(),
                        flags.data(), &textureCount);
    EXPECT_GE(textureCount, 1u);
    for (size_t i = 0; i < clusters.size(); ++i) {
        EXPECT_NE(sets[i], nullptr) << i;
        if (sets[i])
            HandleClose(sets[i]);
    }
    // The caller owns the returned geosets and textures and closes them, and for textures only the
    // first textureCount entries hold a handle.
    for (uint32_t t = 0; t < textureCount; ++t)
        HandleClose(textures[t]);
    ZonesDestroy(zones);
    HandleClose(archive);
    FileSetArchiveApi(nullptr);
}

TEST(ZonesModels, InfoFollowsTheBoundingCylinders) {
    // Each slot number goes with three floats in cylinders. The distance is twice the radius *
    // 5.2083335 / 0.767327, held between 3000 and 16000: radius 10 gives about 136 and is raised,
    // 1000 gives about 13575, 2000 gives about 27151 and is cut. In "several" the slot-1 cylinder
    // supplies both radius 7 and height 40. In "not finite" the top of 40 beside the NaN radius is
    // dropped too.
    struct Case {
        const char* what;
        std::vector<uint32_t> slots;
        std::vector<float> cylinders;  // radius, top, bottom
        uint32_t flags;
        ZoneModelInfo info;
    } cases[] = {
        {"none", {}, {}, 0, {0.0f, 0.0f, 3000.0f, false}},
        {"small", {0}, {10, 50, 0}, 0x40, {0.0f, 50.0f, 3000.0f, true}},
        {"wide", {0}, {1000, 100, 0}, 0, {0.0f, 100.0f, (float)(2000.0 * 5.2083335 / 0.767327), false}},
        {"huge", {0}, {2000, 100, 0}, 0, {0.0f, 100.0f, 16000.0f, false}},
        // The first slot-0 cylinder sets the height, the last the distance;
        // slot 1 gives the footprint.
        {"several", {0, 1, 0}, {10, 60, 0, 7, 40, 0, 1000, 90, 0}, 0,
         {7.0f, 40.0f, (float)(2000.0 * 5.2083335 / 0.767327), false}},
        {"not finite", {1, 0}, {std::nanf(""), 40, 0, 10, INFINITY, 0}, 0, {0.0f, 0.0f, 3000.0f, false}},
    };
    for (const Case& c : cases) {
        ZoneModelInfo info =
            ZoneModelInfoFromShapes(c.slots.data(), c.cylinders.data(), (uint32_t)c.slots.size(), c.flags);
        EXPECT_EQ(info.radius, c.info.radius) << c.what;
        EXPECT_EQ(info.height, c.info.height) << c.what;
        EXPECT_EQ(info.distance, c.info.distance) << c.what;
        EXPECT_EQ(info.neverFade, c.info.neverFade) << c.what;
    }
}

}  // namespace
