/*
 * Imports Bloated chunks built by the fixture and checks either the terrain that results or the
 * refusal. A test fills a TrnTestTerrain, turns it into separate records, may damage them, joins
 * them and hands the bytes to TrnImport, mostly through Imported, which owns the result. Bad data
 * shows as a null terrain and a logged message, while wrong arguments end the process. Tests that
 * look for a message create their LogCapture before the import.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"
#include "tests/support/testlog.h"

namespace {

const char16_t kNoDeps[] = u"";

// Destroys the terrain at the end of the scope, also when an ASSERT leaves the test early; a
// refused import leaves the pointer null. Instances are built in place, since a copy would destroy
// the same terrain twice.
struct Imported {
    TerrainInstance* terrain = nullptr;
    explicit Imported(const std::vector<uint8_t>& data, const TrnTestTerrain& t, uint32_t flags = 0,
                      const char16_t* deps = kNoDeps) {
        terrain = TrnImport(t.Rect(), flags, (uint32_t)data.size(), data.data(), deps, TrnNoProgress());
    }
    ~Imported() {
        if (terrain)
            TrnDestroy(terrain);
    }
};

TrnTestTerrain ImportTerrain() {
    TrnTestTerrain t;
    // Columns and rows have different slopes, so swapped axes would show. Over chunk 0 and its
    // shared edge, heights run from -320 at column 32, row 0, to 93 at column 0, row 31.
    t.Fill([](uint32_t c, uint32_t r) { return -10.0f * c + 3.0f * r; });
    return t;
}

TEST(TrnImport, ReadsEveryRecordIntoTheMapManager) {
    TrnTestTerrain t = ImportTerrain();
    t.shiny = true;
    LogCapture log;
    Imported in(TrnJoin(TrnBloatedRecords(t)), t);
    ASSERT_TRUE(in.terrain);
    EXPECT_TRUE(LogCapture::Has("0:Terrain: 64 x 32 samples, 2 tiles."));
    const TerrainInstance& trn = *in.terrain;
    EXPECT_EQ(trn.dims.x, 64u);
    EXPECT_EQ(trn.gridDims.x, 2u);
    EXPECT_EQ(trn.gridDims.y, 1u);
    EXPECT_EQ(trn.mapRect.x0, t.Rect().x0);
    const TerrainMapMgr& map = trn.mapMgr;
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 64; ++c) {
            // The data holds the samples chunk by chunk and the map is read by column and row, so
            // a match shows that the import undid the fixture's ChunkOrder.
            ASSERT_EQ(map.heights.At(c, r), t.heights[r * 64 + c]) << c << "," << r;
            ASSERT_EQ(map.tileIds.At(c, r), t.tileIds[r * 64 + c]);
            ASSERT_EQ(map.intensity.At(c, r), t.intensity[r * 64 + c]);
        }
        // The border repeats the last column and row.
        EXPECT_EQ(map.heights.At(64, r), map.heights.At(63, r));
    }
    for (uint32_t c = 0; c <= 64; ++c)
        EXPECT_EQ(map.heights.At(c, 32), map.heights.At(c, 31));
    // Bounds over each chunk's 33 x 33 samples, the shared edge included.
    EXPECT_EQ(map.bounds[0].min, -10.0f * 32);
    // 93, at column 0; row 32 repeats row 31, so the border does not raise it.
    EXPECT_EQ(map.bounds[0].max, 3.0f * 31);
    EXPECT_EQ(map.bounds[1].min, -10.0f * 63);
    EXPECT_EQ(map.bounds[1].max, -10.0f * 32 + 3.0f * 31);
    ASSERT_EQ(map.GetTileCount(), 2u);
    EXPECT_EQ(map.tileTypes[1], 8);
    // 0x85 and 0x05 are both class 5.
    EXPECT_EQ(map.surfaceClasses[0], 5u);
    EXPECT_EQ(map.surfaceClasses[1], 5u);
    EXPECT_EQ(TrnMapGetSurfaceClass(in.terrain, {1, 0}), 5u);
    ASSERT_EQ(map.twoBit.bytes.Count(), t.twoBit.size());
    for (uint32_t i = 0; i < t.twoBit.size(); ++i)
        ASSERT_EQ(map.twoBit.bytes[i], t.twoBit[i]) << i;
    ASSERT_EQ(map.shadows.entries.Count(), 2u);
    // Fill gives chunk 0 an empty code and chunk 1 a single byte, so the second entry is read
    // correctly only if the first one's length of 0 was honoured.
    EXPECT_EQ(map.shadows.entries[0].codeLength, 0u);
    ASSERT_EQ(map.shadows.entries[1].codeLength, 1u);
    EXPECT_EQ(map.shadows.entries[1].code[0], 0x41);
    EXPECT_EQ(map.shadows.entries[1].cells[0], 0x81);
    const TerrainTextureMgr& tex = trn.textureMgr;
    EXPECT_EQ(tex.ambient, 0.5f);
    EXPECT_EQ(tex.diffuse, 0.6f);
    EXPECT_EQ(tex.colour, 0x1234);
    // 25000 units are a little over 8 chunks of 3072 units (32 samples at 96), and the radius is
    // held as 8.
    EXPECT_EQ(trn.update.viewRadius, 8u);
    ASSERT_TRUE(tex.hasShiny);
    EXPECT_EQ(tex.shiny.normalScale, 1.5f);
    // Kept as stored; the programs' constants are made from them.
    EXPECT_EQ(tex.shiny.shinyHeight, 2.0f);
    EXPECT_EQ(tex.shiny.shinyScale, 4.0f);
    EXPECT_EQ(tex.shiny.shinyStrength, 0.25f);
}

TEST(TrnImport, HeaderValuesAtTheirLimits) {
    TrnTestTerrain t = ImportTerrain();
    // The float nearest to half pi is still accepted. The next float up, 1.5707965, is one of the
    // refusals below.
    t.elevation = 1.5707964f;
    t.ambient = 0.0f;
    t.diffuse = -3.0f;
    t.viewRadius = 0.0f;
    Imported in(TrnJoin(TrnBloatedRecords(t)), t);
    ASSERT_TRUE(in.terrain);
    EXPECT_EQ(in.terrain->textureMgr.sunElevation, 1.5707964f);
    EXPECT_EQ(in.terrain->textureMgr.ambient, 0.01f);
    EXPECT_EQ(in.terrain->textureMgr.diffuse, 0.01f);
    EXPECT_EQ(in.terrain->update.viewRadius, 3u);
    EXPECT_FALSE(in.terrain->textureMgr.hasShiny);

    // Only the total number of samples is limited.
    TrnTestTerrain wide;
    wide.dims = {8192, 32};
    wide.Fill([](uint32_t, uint32_t) { return 0.0f; });
    Imported in2(TrnJoin(TrnBloatedRecords(wide)), wide);
    EXPECT_TRUE(in2.terrain);
}

TEST(TrnImport, DependenciesGiveTheShinyTextureAndTheTileList) {
    TrnTestTerrain t = ImportTerrain();
    // Names end with a null, and the literal's own closing null ends the list. With the shiny flag
    // the first name is the shiny texture and two tiles are left; without it all three names are
    // tiles.
    const char16_t deps[] = u"shine\0grass\0rock\0";
    Imported shiny(TrnJoin(TrnBloatedRecords(t)), t, TRN_LOAD_SHINY_TEXTURE, deps);
    ASSERT_TRUE(shiny.terrain);
    const TerrainTextureMgr& tex = shiny.terrain->textureMgr;
    EXPECT_EQ(std::u16string(tex.shinyTexture.Ptr()), u"shine");
    EXPECT_EQ(tex.tileTextures.Count(), 2u);

    Imported plain(TrnJoin(TrnBloatedRecords(t)), t, 0, deps);
    ASSERT_TRUE(plain.terrain);
    EXPECT_EQ(plain.terrain->textureMgr.tileTextures.Count(), 3u);
    EXPECT_EQ(plain.terrain->textureMgr.shinyTexture.Count(), 0u);
}

// A downloaded map's tile names are opened for writing: a disk path must
// never reach the disk, or a plain image there would be rewritten.
TEST(TrnImport, TileNamesThatAreNoArchiveFilesNeverOpenTheDisk) {
    const std::string path = testing::TempDir() + "trnimport_plain.img";
    const std::string plain = "not a tile file, but a player's own file";
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(plain.data(), 1, plain.size(), f);
        fclose(f);
    }
    std::u16string deps(path.begin(), path.end());
    deps += u'\0';
    deps += u"../../etc/passwd";
    deps += u'\0';
    deps += u'\0';
    TrnTestTerrain t = ImportTerrain();
    LogCapture log;
    {
        // The terrain lives in an inner block so that it is destroyed before the file is read
        // back; a write made while destroying it would be caught too.
        Imported in(TrnJoin(TrnBloatedRecords(t)), t, 0, deps.c_str());
        ASSERT_TRUE(in.terrain);
        ASSERT_EQ(in.terrain->textureMgr.tileTextures.Count(), 2u);
        // Both tiles are the solid texture, named by no file.
        EXPECT_EQ(std::u16string(in.terrain->textureMgr.tileTextures[0].Ptr()), u"");
    }
    EXPECT_TRUE(LogCapture::Has("1:Terrain: tile texture 1 is not an archive file, solid texture used"));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string after(256, '\0');
    after.resize(fread(after.data(), 1, after.size(), f));
    fclose(f);
    EXPECT_EQ(after, plain);
    remove(path.c_str());
}

TEST(TrnImport, ReportsEachStepToTheProgress) {
    TrnTestTerrain t = ImportTerrain();
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    struct Seen {
        int pushes = 0, pops = 0;
        float shares = 0;
    } seen;
    TrnProgress progress = {[](void* u, float s) { ((Seen*)u)->pushes++, ((Seen*)u)->shares += s; },
                            [](void* u) { ((Seen*)u)->pops++; }, &seen};
    TerrainInstance* trn =
        TrnImport(t.Rect(), 0, (uint32_t)data.size(), data.data(), kNoDeps, &progress);
    ASSERT_TRUE(trn);
    TrnDestroy(trn);
    EXPECT_EQ(seen.pushes, 11);
    EXPECT_EQ(seen.pops, 11);
    EXPECT_NEAR(seen.shares, 1.04f, 1e-5);
}

// Each case breaks one record of a good chunk; the import refuses it, logs,
// and leaves nothing allocated behind.
struct Refusal {
    const char* name;
    // Runs before the records are built, so their lengths and counts agree with the changed
    // values. Null when a case damages the records alone.
    void (*breakTerrain)(TrnTestTerrain* t);
    void (*breakRecords)(std::vector<std::vector<uint8_t>>* recs);
};

// Offsets count from the record's first byte: in the prefix 0 is the magic and 4 the version; in
// the tagged records 1 is the length and 5 the first data byte. Nothing is checked, so the record
// must reach offset + 4.
void PatchU32(std::vector<uint8_t>* rec, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*rec)[offset + i] = (uint8_t)(v >> (8 * i));
}

// Cases that shorten a tagged record also patch its length, so the next record still starts where
// the reader looks and the size itself is what fails. The wrapping product is 0x80000000 x 64, or
// 2 to the 37th, which is 0 in 32 bits. The shadow code case uses both breakers: chunk 0 gets four
// code bytes, then a length of 0xFFFFFFF0, where adding 16 already wraps to 0.
const Refusal kRefusals[] = {
    {"version 16", nullptr, [](auto* r) { PatchU32(&(*r)[0], 4, 16); }},
    {"wrong magic", nullptr, [](auto* r) { PatchU32(&(*r)[0], 0, 0x87821135); }},
    {"zero width", nullptr, [](auto* r) { PatchU32(&(*r)[1], 5, 0); }},
    {"zero height", nullptr, [](auto* r) { PatchU32(&(*r)[1], 9, 0); }},
    {"width not whole chunks", nullptr, [](auto* r) { PatchU32(&(*r)[1], 5, 48); }},
    {"4128 x 4096 samples", nullptr, [](auto* r) { PatchU32(&(*r)[1], 5, 4128), PatchU32(&(*r)[1], 9, 4096); }},
    {"wrapping product", nullptr, [](auto* r) { PatchU32(&(*r)[1], 5, 0x80000000), PatchU32(&(*r)[1], 9, 64); }},
    {"more samples than the chunk holds", nullptr, [](auto* r) { PatchU32(&(*r)[1], 5, 4096), PatchU32(&(*r)[1], 9, 4096); }},
    {"negative view radius", [](TrnTestTerrain* t) { t->viewRadius = -1.0f; }, nullptr},
    {"view radius not a number", [](TrnTestTerrain* t) { t->viewRadius = NAN; }, nullptr},
    {"negative sun", [](TrnTestTerrain* t) { t->elevation = -0.001f; }, nullptr},
    {"sun past the zenith", [](TrnTestTerrain* t) { t->elevation = 1.5707965f; }, nullptr},
    {"short header", nullptr, [](auto* r) { (*r)[1].resize(5 + 25), PatchU32(&(*r)[1], 1, 25); }},
    {"short heights", nullptr, [](auto* r) { (*r)[2].resize(5 + 100), PatchU32(&(*r)[2], 1, 100); }},
    {"heights past the end", nullptr, [](auto* r) { PatchU32(&(*r)[2], 1, 0x7FFFFFFF); }},
    {"short tile ids", nullptr, [](auto* r) { (*r)[3].resize(5 + 10), PatchU32(&(*r)[3], 1, 10); }},
    {"tile type count beyond the record", nullptr, [](auto* r) { (*r)[4][5] = 9; }},
    {"empty tile type record", nullptr, [](auto* r) { (*r)[4] = {4, 0, 0, 0, 0}; }},
    {"surface class count beyond the record", nullptr, [](auto* r) { (*r)[5][5] = 3; }},
    {"tile id at the tile count", [](TrnTestTerrain* t) { t->tileIds[5] = 2; }, nullptr},
    {"fewer surface classes than tile ids", [](TrnTestTerrain* t) { t->surfaceClasses = {1}; }, nullptr},
    {"short two-bit map", nullptr, [](auto* r) { (*r)[6].resize(5 + 7), PatchU32(&(*r)[6], 1, 7); }},
    {"short intensity", nullptr, [](auto* r) { (*r)[7].resize(5 + 7), PatchU32(&(*r)[7], 1, 7); }},
    {"shadow code past the record",
     [](TrnTestTerrain* t) { t->shadows[0].code.assign(4, 1); },
     [](auto* r) { PatchU32(&(*r)[8], 5, 0xFFFFFFF0); }},
    {"shadow cells cut short", nullptr, [](auto* r) { (*r)[8].resize((*r)[8].size() - 1), PatchU32(&(*r)[8], 1, (uint32_t)(*r)[8].size() - 5); }},
    {"shadow record missing", nullptr, [](auto* r) { r->erase(r->begin() + 8); }},
    {"short shiny record", [](TrnTestTerrain* t) { t->shiny = true; },
     [](auto* r) { (*r)[9].resize(5 + 16), PatchU32(&(*r)[9], 1, 16); }},
    {"end marker missing", nullptr, [](auto* r) { r->pop_back(); }},
    {"records swapped", nullptr, [](auto* r) { std::swap((*r)[3], (*r)[4]); }},
    {"prefix cut", nullptr, [](auto* r) { r->resize(1), (*r)[0].resize(7); }},
};

TEST(TrnImport, RefusesBrokenChunks) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        TrnTestTerrain t = ImportTerrain();
        if (refusal.breakTerrain)
            refusal.breakTerrain(&t);
        auto recs = TrnBloatedRecords(t);
        if (refusal.breakRecords)
            refusal.breakRecords(&recs);
        std::vector<uint8_t> data = TrnJoin(recs);
        LogCapture log;
        Imported in(data, t);
        EXPECT_FALSE(in.terrain);
        EXPECT_TRUE(LogCapture::Has("2:Terrain: Failed to import data."));
    }
}

TEST(TrnImport, RefusesEveryTruncation) {
    TrnTestTerrain t = ImportTerrain();
    t.shiny = true;
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    LogCapture log;
    // Starts at 1 because a length of 0 is a fatal argument, and stops short of the full size,
    // which would import. 97 shares no factor with 4, so the cuts fall at changing offsets within
    // the 4-byte values.
    for (size_t cut = 1; cut < data.size(); cut += 97) {
        // A copy holding just the cut bytes, so a read past its end does not land on the rest of
        // the good chunk.
        std::vector<uint8_t> part(data.begin(), data.begin() + cut);
        Imported in(part, t);
        ASSERT_FALSE(in.terrain) << cut;
    }
}

// googletest runs suites whose names end in DeathTest first. A bad argument is the caller's error
// and ends the process, unlike bad data, which gives null.
TEST(TrnImportDeathTest, ProgramErrorsAreFatal) {
    TrnTestTerrain t = ImportTerrain();
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    EXPECT_DEATH(TrnImport(t.Rect(), 0, 0, data.data(), kNoDeps, TrnNoProgress()), "bloatDataLength");
    // Length 4 is passed from here on so that the length check passes and the argument under test
    // is the one that fails.
    EXPECT_DEATH(TrnImport(t.Rect(), 0, 4, nullptr, kNoDeps, TrnNoProgress()), "bloatData");
    EXPECT_DEATH(TrnImport(t.Rect(), 0, 4, data.data(), nullptr, TrnNoProgress()), "deps");
    EXPECT_DEATH(TrnImport(t.Rect(), 0, 4, data.data(), kNoDeps, nullptr), "progress");
}

}  // namespace

namespace {

// A stored Bloated chunk is read back from disk: its samples must reach the
// map rectangle's far edges, or the altitude query walks cells past them.
TEST(TrnImport, RefusesSamplesShortOfTheMapRectangle) {
    TrnTestTerrain t = ImportTerrain();
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    const MathRect fits = t.Rect();
    // Three more columns: 67 where the chunk has 64 samples a row.
    const MathRect wider = {fits.x0, fits.y0, fits.x1 + 3 * 96.0f, fits.y1};
    // Rows run down from y1, so 40 more rows lower y0: 72 rows against the chunk's 32.
    const MathRect taller = {fits.x0, fits.y0 - 40 * 96.0f, fits.x1, fits.y1};
    for (const MathRect& rect : {wider, taller}) {
        LogCapture log;
        TerrainInstance* terrain =
            TrnImport(rect, 0, (uint32_t)data.size(), data.data(), kNoDeps, TrnNoProgress());
        if (terrain) {
            // What the map's lookups would then do at the far corner.
            float altitude;
            TrnQueryAltitude(terrain, {rect.x1 - 1.0f, rect.y0 + 1.0f, 1.0f}, &altitude, nullptr);
            TrnDestroy(terrain);
        }
        EXPECT_FALSE(terrain);
        // The message differs from the one for broken records, so the test shows that the
        // rectangle was the cause.
        EXPECT_TRUE(LogCapture::Has("2:Terrain: 64 x 32 samples do not cover the map rectangle."));
    }
    // Exactly the map rectangle still imports.
    Imported in(data, t);
    EXPECT_TRUE(in.terrain);
}

}  // namespace
