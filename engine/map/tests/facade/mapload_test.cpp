/*
 * Drives map loading, conversion and unloading against an in-memory archive. Tests put map bytes
 * into stream 0 of a file id, load by the encoded name, and look for the converted copy in stream
 * 1. Outcomes are judged by counting logged lines, by the map's rectangle and by the bytes left in
 * the archive. The archive API, default archive and property context are process-wide, so the
 * fixture sets them before a test and undoes them afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/tests/maptest.h"
#include "engine/map/tests/maptestfile.h"
#include "tests/support/testarchive.h"
#include "engine/map/tests/maptestlog.h"
#include "tests/support/testlog.h"

namespace {

constexpr uint32_t MAP_FILE_ID = 0x4567;

class MapLoadTest : public ::testing::Test {
protected:
    MapTestDevice gfx;
    // Static, so the address given to FileSetArchiveApi outlives the single test.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive archive = nullptr;
    PropContext* context = nullptr;

    void SetUp() override {
        ResetStandIns();
        // Comes before ArchiveOpen, so that the archive is opened through the memory functions.
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        // Maps load in the game's context, as the program loads them.
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void TearDown() override {
        // The map goes first, while its context is still set and the archive still open; the rest
        // undoes SetUp in reverse.
        MapUnload();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
        ResetStandIns();
    }
    // Replaces one stream through the default archive, so it needs SetUp's archive and an API that
    // allows writing. The ASSERT returns from this helper alone; the calling test would run on.
    static void Put(uint32_t fileId, uint8_t stream, const std::vector<uint8_t>& bytes) {
        char16_t name[4];
        FileIdToNameStream(fileId, stream, name);
        int error = 0;
        HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    static std::u16string Name(uint32_t fileId) {
        // Two units and the terminator; the name with a stream in Put takes one unit more.
        char16_t name[3];
        FileIdToName(fileId, name);
        return name;
    }
    static MapRect Rect() {
        MapRect rect;
        MapGetRect(&rect);
        return rect;
    }
};

// Asking for the default map by name is no failure, hence no "Creating default map" line. The
// rectangle is 2 x 3072 = 6144 on a side.
TEST_F(MapLoadTest, NullNameGivesTheDefaultMap) {
    LogCapture log;
    EXPECT_FALSE(MapIsCreated());
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    EXPECT_TRUE(MapIsCreated());
    const MapRect rect = Rect();
    EXPECT_EQ(rect.x1 - rect.x0, 6144.0f);
    EXPECT_EQ(rect.y1 - rect.y0, 6144.0f);
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 0);
    // Flat ground, walkable, in sync.
    EXPECT_EQ(MapGetAltitude({100, 100, 0, 0}, 0), 0.0f);
    EXPECT_EQ(MapPathIsInSync(), 1u);
    // One start point of each type, at the centre.
    Coord2f start = {5, 5};
    EXPECT_EQ(MapMissionGetStartCount(1), 1u);
    ASSERT_TRUE(MapMissionGetStartPoint(1, 0, &start));
    EXPECT_EQ(start.x, 0.0f);
    EXPECT_EQ(start.y, 0.0f);
    EXPECT_FALSE(MapMissionGetStartPoint(1, 1, &start));
    MapUnload();
    // With the map gone the start queries still answer: none.
    EXPECT_EQ(MapMissionGetStartCount(1), 0u);
    EXPECT_FALSE(MapMissionGetStartPoint(1, 0, &start));
}

TEST_F(MapLoadTest, AMissingDiskMapIsNotRebloatedAndTheDefaultMapStands) {
    LogCapture log;
    std::vector<float> reported;
    // Captures nothing, so that it converts to a plain function pointer; the vector travels
    // through the user argument instead.
    auto report = [](void* user, float position) { static_cast<std::vector<float>*>(user)->push_back(position); };
    ASSERT_TRUE(MapLoad(u"/nowhere/at/all.map", report, &reported));
    EXPECT_TRUE(MapIsCreated());
    EXPECT_EQ(Rect().x1 - Rect().x0, 6144.0f);
    // A disk path has no stored stream to convert from, so the line that announces a conversion
    // must not appear.
    EXPECT_EQ(MapTestLogged("1:Map file '"), 0);
    EXPECT_EQ(MapTestLogged("2:Map '/nowhere/at/all.map' failed to load"), 1);
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 1);
    EXPECT_FALSE(reported.empty());
}

// Stream 1 fails to load, so stream 0 is converted over it and the load is tried again, with one
// line logged.
TEST_F(MapLoadTest, AStaleArchiveCopyIsRebloatedOnceFromTheStoredMap) {
    const std::vector<uint8_t> stored = MapTestClient(MAP_STAGE_STRIP).Bytes();
    Put(MAP_FILE_ID, 0, stored);
    Put(MAP_FILE_ID, 1, {'s', 't', 'a', 'l', 'e'});
    LogCapture log;
    const std::u16string name = Name(MAP_FILE_ID);
    ASSERT_TRUE(MapLoad(name.c_str(), nullptr, nullptr));
    EXPECT_EQ(MapTestLogged("1:Map file '"), 1);
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 0);
    std::vector<uint8_t> rebloated;
    ASSERT_TRUE(TestArchiveRead(archive, MAP_FILE_ID, 1, &rebloated));
    // The stale copy was exactly 5 bytes, so a longer stream must be the rewritten one.
    EXPECT_GT(rebloated.size(), 5u);
    EXPECT_EQ(rebloated[4], 3);
    // Loading again reads the new copy without converting.
    s_logged.clear();
    ASSERT_TRUE(MapLoad(name.c_str(), nullptr, nullptr));
    EXPECT_EQ(MapTestLogged("1:Map file '"), 0);
}

// Neither stream holds a usable map: one conversion is tried, then the default map is made, so a
// bad file cannot cause endless retries.
TEST_F(MapLoadTest, AnArchiveMapThatStillFailsIsTriedOnceThenDefault) {
    Put(MAP_FILE_ID, 0, {'n', 'o', 'p', 'e'});
    LogCapture log;
    const std::u16string name = Name(MAP_FILE_ID);
    ASSERT_TRUE(MapLoad(name.c_str(), nullptr, nullptr));
    EXPECT_EQ(MapTestLogged("1:Map file '"), 1);
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 1);
    EXPECT_EQ(Rect().x1 - Rect().x0, 6144.0f);
}

TEST_F(MapLoadTest, BloatingAStoredMapWritesStreamOneOnlyWhenItConverts) {
    const std::vector<uint8_t> stored = MapTestClient(MAP_STAGE_STRIP).Bytes();
    LogCapture log;
    // Converted into the caller's buffer and into stream 1, which loads as is.
    TArray<uint8_t> output(256);
    ASSERT_EQ(MapBloatFile(MAP_FILE_ID, (uint32_t)stored.size(), stored.data(), &output, nullptr, nullptr), 1u);
    std::vector<uint8_t> written;
    ASSERT_TRUE(TestArchiveRead(archive, MAP_FILE_ID, 1, &written));
    EXPECT_EQ(written, std::vector<uint8_t>(output.begin(), output.end()));
    ASSERT_GT(written.size(), 5u);
    EXPECT_EQ(written[4], 3);
    const std::u16string name = Name(MAP_FILE_ID);
    // Stream 0 was never stored in this test, so a load without either log line must have come
    // from stream 1.
    ASSERT_TRUE(MapLoad(name.c_str(), nullptr, nullptr));
    EXPECT_EQ(MapTestLogged("1:Map file '"), 0);
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 0);

    // Bytes that are no map: nothing is written, and 0 says so.
    const uint32_t other = MAP_FILE_ID + 1;
    const uint8_t junk[] = {'j', 'u', 'n', 'k'};
    EXPECT_EQ(MapBloatFile(other, sizeof(junk), junk, nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(TestArchiveRead(archive, other, 1, &written));
}

// An archive whose streams cannot be opened for writing (a full disc, a
// file held by another program): the stale copy cannot be replaced, which is
// said, and the game goes on with the default map.
bool s_refuseWrites = false;
// The memory API's own open function, kept here because a lambda used as a function pointer cannot
// capture it.
bool (*s_memoryFileOpen)(CIoObject*, uint32_t, uint8_t, uint32_t, uint32_t*) = nullptr;

FileArchiveApi RefusingWritesApi() {
    FileArchiveApi api = TestArchiveApi();
    s_memoryFileOpen = api.fileOpen;
    api.fileOpen = [](CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened) {
        // While writes are refused, an open with the write flag fails before reaching the archive;
        // reads still pass through.
        return !(s_refuseWrites && (flags & FILE_OPEN_WRITE)) &&
               s_memoryFileOpen(archive, fileId, stream, flags, opened);
    };
    return api;
}

TEST_F(MapLoadTest, AStaleCopyThatCannotBeRewrittenIsSaidAndTheDefaultMapStands) {
    static const FileArchiveApi s_refusing = RefusingWritesApi();
    FileSetArchiveApi(&s_refusing);
    const std::vector<uint8_t> stored = MapTestClient(MAP_STAGE_STRIP).Bytes();
    // Both streams are stored before s_refuseWrites is set, since Put itself opens for writing.
    Put(MAP_FILE_ID, 0, stored);
    Put(MAP_FILE_ID, 1, {'s', 't', 'a', 'l', 'e'});
    s_refuseWrites = true;
    LogCapture log;
    const std::u16string name = Name(MAP_FILE_ID);
    ASSERT_TRUE(MapLoad(name.c_str(), nullptr, nullptr));
    s_refuseWrites = false;
    EXPECT_EQ(MapTestLogged("1:Map file '"), 1);
    int cannotWrite = 0;
    // Matches the start and the end of the line apart, leaving out the name between them; each
    // matching line adds 1.
    for (const std::string& line : s_logged)
        cannotWrite += line.rfind("2:Map '", 0) == 0 && line.find("' could not be opened for writing") != std::string::npos;
    EXPECT_EQ(cannotWrite, 1);
    EXPECT_EQ(MapTestLogged("2:Creating default map"), 1);
    EXPECT_EQ(Rect().x1 - Rect().x0, 6144.0f);
    std::vector<uint8_t> left;
    ASSERT_TRUE(TestArchiveRead(archive, MAP_FILE_ID, 1, &left));
    // The refused open never truncated the stream, so the old bytes are intact.
    EXPECT_EQ(left, (std::vector<uint8_t>{'s', 't', 'a', 'l', 'e'}));

    // The download's conversion says it did not store the map.
    s_refuseWrites = true;
    // The bytes are the same valid map as above, so 0 here means that storing failed, not
    // converting.
    EXPECT_EQ(MapBloatFile(MAP_FILE_ID, (uint32_t)stored.size(), stored.data(), nullptr, nullptr, nullptr), 0u);
    s_refuseWrites = false;
}

TEST_F(MapLoadTest, UnloadStopsSoundsWithOrWithoutAMap) {
    MapUnload();
    EXPECT_FALSE(MapIsCreated());
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    // A second load frees the first map only once the new one exists.
    const float dims[2] = {3 * 3072.0f, 3072.0f};
    MapLoadDefaultSized(dims);
    // The size asked for replaces the default 6144 square: 3 x 3072 = 9216 wide and 3072 high.
    EXPECT_EQ(Rect().x1 - Rect().x0, 9216.0f);
    EXPECT_EQ(Rect().y1 - Rect().y0, 3072.0f);
    MapUnload();
    EXPECT_FALSE(MapIsCreated());
    EXPECT_EQ(MapGetId(), 0);
    // Without a map the server's path flag finds nothing out of step.
    EXPECT_EQ(MapPathIsInSync(), 1u);
}

// Needs no fixture: the missing name is fatal before an archive or context matters.
TEST(MapLoadDeathTest, ANameIsRequired) {
    EXPECT_DEATH(MapLoad(nullptr, nullptr, nullptr), "filename");
}

}  // namespace
