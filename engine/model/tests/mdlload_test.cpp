/*
 * Checks how models load from disk files and from an in-memory archive, and how long loaded
 * geometry and skeleton objects stay cached. The fixture installs an archive layer, a default
 * archive, a test clock and a temporary directory, and undoes them in TearDown. Tests build a
 * packed model, have MdlBloat write its full form to stream 2 or leave that to the loader, and
 * pass a disk path or archive name to ModelLoadFiles. The outcome is read from the returned
 * objects, the object count, the archive streams and the captured log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestpacked.h"
#include "tests/support/testarchive.h"

namespace {

// Shared by the tests and not reset between them, so a test moves it forward by an amount and does
// not rely on its absolute value.
uint32_t s_clock = 1000;
uint32_t TestClock() {
    return s_clock;
}

// The geometry holds a single mesh, which is why the tests expect meshes.size() to be 1. The
// sequences come from the skel argument; the default one gives two.
std::vector<uint8_t> PackedModelBytes(const PackedSkel& skel = PackedSkel()) {
    PackedGeom geom;
    geom.meshes.push_back(GridMesh(4));
    TestBytes names;
    names.U32(1).U32(1).Wide(u"bark.dds");
    return TestContainer().Chunk(3000, geom.Build()).Chunk(3001, skel.Build()).Chunk(3003, names.b).Build();
}

// An archive whose open files keep the content they were opened over, as a
// file layer may: a rewritten stream shows only through a new open.
struct SnapshotArchive {
    static inline const FileArchiveApi base = TestArchiveApi();
    static inline std::map<uint32_t, FileBuffer*> held;
    static inline uint32_t next = 100;

    // Lets the base layer open the stream, then takes a reference on the buffer found at that
    // moment and hands out a number of its own as the key to it. A zero in *opened with a true
    // result leaves nothing to hold and is passed through unchanged.
    static bool Open(CIoObject* a, uint32_t id, uint8_t stream, uint32_t flags, uint32_t* opened) {
        if (!base.fileOpen(a, id, stream, flags, opened))
            return false;
        if (*opened) {
            FileLayerScope lock;
            FileBuffer* b = TestArchive::Of(a)->Find(id, stream);
            FileBufferAddRef(b);
            *opened = next++;
            held[*opened] = b;
        }
        return true;
    }
    // Gives back the reference taken in Open before the close goes on to the base layer. A number
    // that is not in the map skips the release.
    static void Close(CIoObject* a, uint32_t id, uint8_t stream, uint32_t* opened) {
        auto it = held.find(*opened);
        if (it != held.end()) {
            FileLayerScope lock;
            FileBufferRelease(it->second);
            held.erase(it);
        }
        base.fileClose(a, id, stream, opened);
    }
    // A held number yields the buffer kept since Open, whatever the archive stores under that id
    // by now. Other numbers fall through to the base layer.
    static void* Lock(CIoObject* a, uint32_t id, uint8_t stream, uint32_t opened, uint32_t* bytes) {
        auto it = held.find(opened);
        if (it == held.end())
            return base.fileLock(a, id, stream, opened, bytes);
        FileLayerScope lock;
        FileBufferPin(it->second);
        *bytes = it->second->m_totalBytes;
        return FileBufferData(it->second);
    }
    static FileArchiveApi Api() {
        // Starting from a copy of the base table keeps the calls that are not replaced here
        // working on the same in-memory archive.
        FileArchiveApi api = base;
        api.fileOpen = Open;
        api.fileClose = Close;
        api.fileLock = Lock;
        return api;
    }
};

class ModelLoad : public testing::Test {
protected:
    void SetUp() override {
        // The layer must be in place before ArchiveOpen, so the choice cannot be left to the test
        // body and is made from the test's name.
        FileSetArchiveApi(SnapshotTest() ? &s_snapshotApi : &s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        ModelDataSetClock(TestClock);
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tqmodelloadXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
    }
    void TearDown() override {
        // Cached model objects go first, while the archive and its layer are still there; the
        // layer is reset after the archive handle is closed.
        ModelShutdown();
        ModelDataSetClock(nullptr);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
        // rmdir removes an empty directory and nothing else, so a test that writes a file there
        // must add its path to m_files.
        for (const std::string& f : m_files)
            unlink(f.c_str());
        rmdir(m_dir.c_str());
    }
    // A failed ASSERT_TRUE leaves this helper but not the calling test, which carries on with the
    // failure recorded.
    void Store(uint32_t id, uint8_t stream, const std::vector<uint8_t>& bytes) {
        int error = 0;
        HFile f = FileOpenArchive(m_archive, id, stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
    }
    bool Has(uint32_t id, uint8_t stream) {
        std::vector<uint8_t> bytes;
        return TestArchiveRead(m_archive, id, stream, &bytes);
    }
    // The name is at most two UTF-16 units and a terminator, and the returned string ends at that
    // terminator.
    std::u16string Name(uint32_t id) {
        char16_t n[3];
        FileIdToName(id, n);
        return n;
    }
    // The full form of a packed model, as a disk file holds it.
    std::u16string WriteDisk(const std::string& name, const std::vector<uint8_t>& packed) {
        // Id 900 is scratch space: the packed bytes go to stream 0, MdlBloat puts the full form in
        // stream 2, and that is copied to disk. Tests that use this helper should keep their own
        // archive ids off 900.
        Store(900, 0, packed);
        EXPECT_TRUE(MdlBloat(900, packed.data(), (uint32_t)packed.size(), nullptr));
        std::vector<uint8_t> full;
        EXPECT_TRUE(TestArchiveRead(m_archive, 900, 2, &full));
        std::string path = m_dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(full.data(), 1, full.size(), f);
        fclose(f);
        m_files.push_back(path);
        // Widening char by char is right for ASCII paths alone, so the name argument must be
        // ASCII.
        return std::u16string(path.begin(), path.end());
    }

    // Expands a good model, keeps the result, then overwrites stream 2 with a broken one. The load
    // must log the failure, expand again from the packed stream 0 and end with usable objects.
    // Each caller passes its own id.
    void BrokenSkeletonRetried(uint32_t id) {
        Store(id, 0, PackedModelBytes());
        // A full form whose skeleton has version 37.
        std::vector<uint8_t> packed = PackedModelBytes();
        ASSERT_TRUE(MdlBloat(id, packed.data(), (uint32_t)packed.size(), nullptr));
        std::vector<uint8_t> full;
        ASSERT_TRUE(TestArchiveRead(m_archive, id, 2, &full));
        TestBytes bad;
        bad.U32(37).Zeros(100);
        Store(id, 2, TestContainer().Chunk(4001, bad.b).Build());
        char display[16];
        // The width of 8 counts the 0x prefix, so id 502 prints as '0x0001f6' with its quotes, ten
        // characters in a buffer of 16.
        snprintf(display, sizeof(display), "'%#08x'", id);
        LogCapture log;
        ModelGeomData* geom = nullptr;
        ModelSkelData* skel = nullptr;
        std::u16string name = Name(id);
        ModelLoadFiles(name.c_str(), &geom, &skel, nullptr);
        EXPECT_TRUE(LoggedContaining(std::string("Model: load failed on ") + display + " (6)")) << LoggedAll();
        EXPECT_TRUE(LoggedContaining(std::string("Model: rebloating ") + display));
        // The archive now holds a good stream 2 again; the second read of the
        // skeleton reads it through a fresh open.
        std::vector<uint8_t> again;
        ASSERT_TRUE(TestArchiveRead(m_archive, id, 2, &again));
        // Expanding the same packed bytes twice must give identical output, so the first full form
        // serves as the expected value.
        EXPECT_EQ(again, full);
        // The second read sees the new expansion, not the broken stream.
        EXPECT_FALSE(skel->m_skel.sequences.empty());
        EXPECT_EQ(geom->m_geom.meshes.size(), 1u);
    }

    // Any test with "Snapshot" in its name runs over SnapshotArchive; renaming such a test
    // silently changes the layer it covers.
    static bool SnapshotTest() {
        return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()).find("Snapshot") !=
               std::string::npos;
    }

    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    // Api() copies SnapshotArchive::base, which must be initialised first; it is, being defined
    // earlier in this file.
    static inline const FileArchiveApi s_snapshotApi = SnapshotArchive::Api();
    HArchive m_archive = nullptr;
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(ModelLoad, DiskFileReadOnceWhateverTheCase) {
    std::u16string path = WriteDisk("Tree.mdl", PackedModelBytes());
    ModelGeomData* geom = nullptr;
    ModelSkelData* skel = nullptr;
    // Taken before the load, so that the two new objects, one geometry and one skeleton, show as
    // before + 2.
    uint32_t before = ModelDataCount();
    LogCapture log;
    ModelLoadFiles(path.c_str(), &geom, &skel, nullptr);
    ASSERT_TRUE(geom && skel);
    EXPECT_EQ(geom->m_geom.meshes.size(), 1u) << LoggedAll();
    EXPECT_TRUE(geom->m_geom.geometryFlags & MODEL_GEOMETRY_FLAG_DISK_FILE);
    EXPECT_EQ(skel->m_skel.sequences.size(), 2u);
    EXPECT_EQ(ModelDataCount(), before + 2);
    std::u16string upper = path;
    // "Tree.mdl" is the last 8 characters of the path, so this replaces "Tree" and leaves the
    // directory alone. On a case-sensitive file system no TREE.mdl exists, so the second load can
    // succeed only by finding the cached objects.
    upper.replace(upper.size() - 8, 4, u"TREE");
    ModelGeomData* geom2 = nullptr;
    ModelSkelData* skel2 = nullptr;
    ModelLoadFiles(upper.c_str(), &geom2, &skel2, nullptr);
    EXPECT_EQ(geom2, geom);
    EXPECT_EQ(skel2, skel);
    EXPECT_EQ(ModelDataCount(), before + 2);
    // Objects nobody acquired go with the shutdown only when unused; take
    // and drop them so that they do.
    ModelDataAcquire(geom);
    // Passing true drops the object at once when its last user goes; with false it would stay
    // counted until it expires.
    ModelDataRelease(geom, true);
    ModelDataAcquire(skel);
    ModelDataRelease(skel, true);
    EXPECT_EQ(ModelDataCount(), before);
}

TEST_F(ModelLoad, ArchiveModelExpandsOnFirstUse) {
    // Just the packed stream 0 is stored, so streams 2 and 11 found after the load must come from
    // the loader's own expansion.
    Store(500, 0, PackedModelBytes());
    ModelGeomData* geom = nullptr;
    ModelSkelData* skel = nullptr;
    std::u16string name = Name(500);
    ModelLoadFiles(name.c_str(), &geom, &skel, nullptr);
    EXPECT_TRUE(Has(500, 2));
    EXPECT_TRUE(Has(500, 11));
    EXPECT_EQ(geom->m_geom.meshes.size(), 1u);
    EXPECT_EQ(geom->m_geom.geometryFlags & MODEL_GEOMETRY_FLAG_DISK_FILE, 0u);
    ModelDataAcquire(geom);
    ModelDataAcquire(skel);
    ModelDataRelease(geom, true);
    ModelDataRelease(skel, true);

    // Nothing stored at all: the open failure is logged and the objects
    // stay empty.
    LogCapture log;
    name = Name(501);
    // Both pointers are replaced by new, empty objects. Id 501 is 0x1f5, which the log pads to six
    // digits.
    ModelLoadFiles(name.c_str(), &geom, &skel, nullptr);
    EXPECT_TRUE(LoggedContaining("Model: file '0x0001f5' could not be opened")) << LoggedAll();
    EXPECT_TRUE(geom->m_geom.meshes.empty());
    EXPECT_TRUE(ModelFileOpen(name.c_str(), MODEL_OPEN_NO_EXPAND) == nullptr);
}

// The same case where open files keep what they were opened over.
TEST_F(ModelLoad, BrokenSkeletonIsExpandedOnceMoreOverSnapshots) {
    // A handle opened before the second expansion would still return the version 37 skeleton here,
    // so this passes only if the loader opens stream 2 anew.
    BrokenSkeletonRetried(502);
}

TEST_F(ModelLoad, BrokenSkeletonIsExpandedOnceMore) {
    BrokenSkeletonRetried(503);
}

// A valid full model gets a lineage chunk naming an absolute path. The load must log the failed
// path check and leave the skeleton without sequences, even though the rest of the file is intact.
TEST_F(ModelLoad, AbsoluteLineageIsRefused) {
    std::vector<uint8_t> full;
    {
        std::vector<uint8_t> packed = PackedModelBytes();
        ASSERT_TRUE(MdlBloat(903, packed.data(), (uint32_t)packed.size(), nullptr));
        ASSERT_TRUE(TestArchiveRead(m_archive, 903, 2, &full));
    }
    TestBytes lineage;
    lineage.U32(1).Wide(u"/abs/anim.mdl");
    HRiff riff = RiffOpenMemory(RIFF_CREATE_WRITE, (uint32_t)full.size(), full.data());
    ASSERT_TRUE(riff);
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, MODEL_CHUNK_LINEAGE);
    chunk->Append(lineage.b.data(), (uint32_t)lineage.Size());
    RiffChunkWriteEnd(riff, MODEL_CHUNK_LINEAGE);
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HandleClose(riff);
    std::string path = m_dir + "/lineage.mdl";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(saved.Ptr(), 1, saved.Count(), f);
    fclose(f);
    m_files.push_back(path);
    LogCapture log;
    ModelSkelData* skel = nullptr;
    std::u16string wide(path.begin(), path.end());
    ModelLoadFiles(wide.c_str(), nullptr, &skel, nullptr);
    EXPECT_TRUE(LoggedContaining("PathIsRelative(pathName)")) << LoggedAll();
    EXPECT_TRUE(skel->m_skel.sequences.empty());
    // The refused skeleton keeps its default values, among them this cylinder radius.
    EXPECT_EQ(skel->m_skel.cylinders[0].radius, 36.0f);
}

TEST_F(ModelLoad, UnusedObjectsWaitBeforeTheyGo) {
    std::u16string path = WriteDisk("wait.mdl", PackedModelBytes());
    ModelGeomData* geom = nullptr;
    ModelLoadFiles(path.c_str(), &geom, nullptr, nullptr);
    uint32_t count = ModelDataCount();
    ModelDataAcquire(geom);
    ModelDataRelease(geom, false);
    // Acquired again before the expiry: the same object comes back.
    ModelDataAcquire(geom);
    ModelDataRelease(geom, false);
    // An object released at 1000 is still kept at 1125 and goes at 1126: the wait must exceed 125
    // ticks, not just reach them.
    s_clock += 125;
    ModelDataExpireUnused();
    EXPECT_EQ(ModelDataCount(), count);
    s_clock += 1;
    ModelDataExpireUnused();
    // From here geom points at a removed object, so it has to be loaded again before further use.
    EXPECT_EQ(ModelDataCount(), count - 1);
    // The keep switch decides whether the last instance empties the list.
    ModelLoadFiles(path.c_str(), &geom, nullptr, nullptr);
    ModelDataAcquire(geom);
    ModelDataRelease(geom, false);
    ModelSetKeepUnused(1);
    ModelDataLastInstanceGone();
    EXPECT_EQ(ModelDataCount(), count);
    ModelSetKeepUnused(0);
    ModelDataLastInstanceGone();
    EXPECT_EQ(ModelDataCount(), count - 1);
}

TEST_F(ModelLoad, ReleasingAnUnusedObjectIsFatal) {
    std::u16string path = WriteDisk("twice.mdl", PackedModelBytes());
    ModelGeomData* geom = nullptr;
    ModelLoadFiles(path.c_str(), &geom, nullptr, nullptr);
    ModelDataAcquire(geom);
    ModelDataRelease(geom, false);
    // The second release runs in a child process that must exit with code 1 and print the failed
    // check. In this process the object stays released once, and TearDown's shutdown deals with
    // it.
    EXPECT_EXIT(ModelDataRelease(geom, false), testing::ExitedWithCode(1), "s_unused.IsLinked");
}

}  // namespace
