// The archive over the model disk: power cuts at every item of seeded
// workloads, kills followed by a run and a cut, and a failure injected at
// every write and flush with completions in the order the workers deliver
// them. Every file must hold at least the content of its last completed save.
// A bounded seed set; the longer sweep is bench/archive_sweep.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/rtl/crc.h"
#include "base/rtl/exe/tests/archivefake.h"
#include "base/rtl/exe/tests/archivemodel.h"
#include "tests/support/testlog.h"

namespace {

TEST(ArchiveDurability, PowerCutAtEveryItemKeepsCompletedSaves) {
    ArchiveModelSweep sweep;
    for (uint32_t seed : {1u, 2u, 3u})
        sweep.PowerCuts(seed, 24);
    // The workloads complete saves, or the checks would ask for nothing.
    EXPECT_GT(sweep.saves, 500u);
    EXPECT_EQ(sweep.faults, 0u) << "of " << sweep.runs << "; first: " << sweep.first;
}

// A killed process leaves its writes with the system; the next run must not
// write where the tables on the disk still point before those are flushed.
TEST(ArchiveDurability, KilledRunThenPowerCutKeepsCompletedSaves) {
    ArchiveModelSweep sweep;
    for (uint32_t seed : {4u, 9u})
        sweep.KillsThenCuts(seed, 16, {2, 4});
    EXPECT_EQ(sweep.faults, 0u) << "of " << sweep.runs << "; first: " << sweep.first;
}

// A failed flush drops what the cache held, so a kill right after it may
// leave nothing at all; the next run makes a new archive there, and neither
// run leaves its host file open once released and drained.
TEST(ArchiveDurability, KilledRunAfterAFailureLeavesNothingBehind) {
    LogCapture log;
    ArchiveModelSweep sweep;
    for (uint32_t seed : {1u, 6u})
        sweep.FailuresThenKills(seed, 16, 4, 10, 2 + seed % 3);
    EXPECT_EQ(sweep.faults, 0u) << "of " << sweep.runs << "; first: " << sweep.first;
}

TEST(ArchiveDurability, FailedWriteOrFlushNeverCostsASavedFile) {
    LogCapture log;
    ArchiveModelSweep sweep;
    for (uint32_t seed : {6u, 7u})
        sweep.Failures(seed, 24);
    EXPECT_GT(sweep.runs, 100u);
    EXPECT_EQ(sweep.faults, 0u) << "of " << sweep.runs << "; first: " << sweep.first;
}

// The generation stream 0 of `id` holds whole; -1 when absent or torn.
int64_t StoredGeneration(CIoObject* archive, uint32_t id) {
    uint32_t opened = 0;
    if (!ArchiveFileOpen(archive, id, 0, FILE_OPEN_READ, &opened) || !opened)
        return -1;
    uint32_t bytes = 0;
    const uint8_t* p = (const uint8_t*)ArchiveFileLock(archive, id, 0, opened, &bytes);
    std::vector<uint8_t> data(p, p + bytes);
    FileBufferUnlock(p);
    ArchiveFileClose(archive, id, 0, &opened);
    return GenerationOf(data, id, 0);
}

// Opens what a power cut left and expects the generation of each file.
void ExpectGenerationsLeft(ModelDiskTable* table, const std::vector<uint8_t>& left,
                           const std::map<uint32_t, int64_t>& expected) {
    ModelDisk after;
    after.platter = left;
    table->disks[u"\\model\\left.dat"] = &after;
    int error = 0;
    CIoObject* archive = ArchiveIoOpen(u"\\model\\left.dat", FILE_OPEN_READ, &error, nullptr);
    ASSERT_TRUE(archive);
    for (const auto& [id, generation] : expected)
        EXPECT_EQ(StoredGeneration(archive, id), generation) << id;
    ArchiveIoRelease(archive);
    after.Drain();
    table->disks.erase(u"\\model\\left.dat");
}

// A save whose header flush fails, its barrier delivered first as the workers
// mostly do: the save must not count as complete. A save whose tables flush
// fails loses what the cache held: the next save writes it again before its
// tables name it. Either way a cut keeping only the platter opens to whole
// content.
TEST(ArchiveDurability, FailedFlushOfASaveIsMatchedAndItsWritesGoOutAgain) {
    struct Case {
        const char* name;
        uint32_t failFlush;  // of the second save: 1 the tables flush, 2 the header flush
    };
    for (const Case& c : {Case{"tables flush", 1}, Case{"header flush", 2}}) {
        SCOPED_TRACE(c.name);
        ModelDiskTable table;
        ModelDisk disk;
        const char16_t* path = u"\\model\\flush.dat";
        table.disks[path] = &disk;
        disk.barrierFirst = true;
        int error = 0;
        CIoObject* archive = ArchiveIoOpen(path, FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive);
        auto write = [&](uint32_t id, uint32_t generation) {
            std::vector<uint8_t> data = Content(id, 0, generation, 3000);
            uint32_t opened = 0;
            ArchiveFileWrite(archive, id, 0, data.data(), (uint32_t)data.size(), true, &opened);
            ArchiveFileClose(archive, id, 0, &opened);
        };
        write(1, 1);
        disk.Drain();
        uint32_t saved = ArchiveIoManager(archive)->m_savedSequence;
        disk.failFlush = disk.flushes + c.failFlush;
        LogCapture log;
        write(1, 2);
        disk.Drain();
        EXPECT_EQ(ArchiveIoManager(archive)->m_savedSequence, saved);
        EXPECT_TRUE(ArchiveIoManager(archive)->m_dirty);
        EXPECT_GE(LogCapture::Count("2:Archive: writes lost before a flush; writing them again"), 1);

        // The next change saves; then the power goes.
        write(2, 3);
        disk.Drain();
        EXPECT_NE(ArchiveIoManager(archive)->m_savedSequence, saved);
        std::vector<uint8_t> platter = disk.platter;
        ArchiveIoRelease(archive);
        disk.Drain();

        ExpectGenerationsLeft(&table, platter, {{1, 2}, {2, 3}});
    }
}

// Writes held for a flush that no save brings (a long batch, as a copy runs)
// get a flush of their own once they pass 16 MiB; the manager never sees it.
TEST(ArchiveDurability, HeldWritesGetAFlushOfTheirOwn) {
    ModelDiskTable table;
    ModelDisk disk;
    const char16_t* path = u"\\model\\batch.dat";
    table.disks[path] = &disk;
    int error = 0;
    CIoObject* archive = ArchiveIoOpen(path, FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive);
    disk.Drain();
    uint32_t flushes = disk.flushes;
    uint32_t saved = ArchiveIoManager(archive)->m_savedSequence;
    ArchiveAutoFlush(archive, false);
    std::vector<uint8_t> data(4u << 20, 0x5A);
    for (uint32_t id = 1; id <= 3; ++id) {
        uint32_t opened = 0;
        ArchiveFileWrite(archive, id, 0, data.data(), (uint32_t)data.size(), true, &opened);
        ArchiveFileClose(archive, id, 0, &opened);
    }
    disk.Drain();
    EXPECT_EQ(disk.flushes, flushes);
    uint32_t opened = 0;
    ArchiveFileWrite(archive, 4, 0, data.data(), (uint32_t)data.size(), true, &opened);
    ArchiveFileClose(archive, 4, 0, &opened);
    disk.Drain();
    EXPECT_EQ(disk.flushes, flushes + 1);
    EXPECT_EQ(ArchiveIoManager(archive)->m_savedSequence, saved);
    ArchiveAutoFlush(archive, true);
    disk.Drain();
    EXPECT_NE(ArchiveIoManager(archive)->m_savedSequence, saved);
    EXPECT_FALSE(ArchiveIoManager(archive)->m_dirty);
    ArchiveIoRelease(archive);
    disk.Drain();
}

// Writes through a file that is then released with its transfers queued;
// gives back the flushes the disk carried out.
uint32_t WriteAndRelease(bool archive, uint32_t failFlush) {
    ModelDiskTable table;
    ModelDisk disk;
    const char16_t* path = u"\\model\\released.dat";
    table.disks[path] = &disk;
    disk.platter.assign(10, 'x');
    int error = 0;
    if (archive) {
        CIoObject* object = ArchiveIoOpen(path, FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(object);
        disk.Drain();
        disk.failFlush = failFlush ? disk.flushes + failFlush : 0;
        uint32_t opened = 0;
        ArchiveFileWrite(object, 1, 0, "content", 7, true, &opened);
        ArchiveFileClose(object, 1, 0, &opened);
        ArchiveIoRelease(object);
    } else {
        disk.failFlush = failFlush;
        CIoObject* object = DiskFileOpen(path, FILE_OPEN_WRITE, &error);
        EXPECT_TRUE(object);
        DiskFileWrite(object, "abc", 3, true);  // a write, then a flush that cuts the file
        DiskFileRelease(object);
    }
    uint32_t before = disk.flushes;
    disk.Drain();
    return disk.flushes - before;
}

// The last transfer of a released file is a failed flush: its completion
// frees the object, and the failure is still told by the object's name.
TEST(ArchiveDurability, FailedLastFlushOfAReleasedFileIsLoggedSafely) {
    for (bool archive : {true, false}) {
        SCOPED_TRACE(archive ? "archive" : "disk file");
        uint32_t flushes = WriteAndRelease(archive, 0);
        ASSERT_GT(flushes, 0u);
        LogCapture log;
        WriteAndRelease(archive, flushes);
        EXPECT_EQ(LogCapture::Count("2:Flush of \\model\\released.dat failed [5]"), 1);
    }
}

void Put(ArchiveMgr* mgr, uint32_t fileId, const std::string& data) {
    uint32_t id;
    ArchiveMgrWriteStream(mgr, fileId, 0, &id, data.data(), (uint32_t)data.size(), 0);
}

std::string Get(ArchiveMgr* mgr, uint32_t fileId) {
    uint32_t id, size, extra, crc = 0;
    if (!ArchiveMgrGetStream(mgr, fileId, 0, &id, &size, &extra))
        return "<none>";
    std::string data(size, '\0');
    ArchiveMgrReadStream(mgr, id, data.data(), &crc);
    return Crc32(0, data.data(), size) == crc ? data : "<crc>";
}

TEST(ArchiveRecreate, NewArchiveOutranksTablesLeftInTheFile) {
    FakeArchiveFile file;
    ASSERT_TRUE(file.Open(true));
    file.Run();
    // An archive of many saves whose later tables lie past anything the new
    // archive writes.
    for (uint32_t i = 0; i < 8; ++i) {
        Put(file.mgr, 1 + i % 2, std::string(3000, (char)('a' + i)));
        file.Run();
    }
    file.Close();
    // The whole header of another kind of archive (a damaged one would be
    // searched for its tables): the next open makes a new archive in the
    // same file.
    ArchiveHeader foreign;
    ArchiveHeaderRead(file.bytes.data(), &foreign);
    foreign.magic ^= 0xFF;
    foreign.headerCrc = ArchiveHeaderCrc(foreign);
    ArchiveHeaderWrite(foreign, file.bytes.data());
    ASSERT_TRUE(file.Open(true));
    file.Run();
    EXPECT_EQ(Get(file.mgr, 1).substr(0, 6), "<none>");
    Put(file.mgr, 3, "new three");
    file.Run();
    Put(file.mgr, 4, "new four");
    file.Run();
    file.Close();

    // The new archive's tables go bad: the search finds its previous copy,
    // not the old archive's.
    ArchiveHeader header;
    ArchiveHeaderRead(file.bytes.data(), &header);
    std::fill(file.bytes.begin() + (ptrdiff_t)header.mftOffset,
              file.bytes.begin() + (ptrdiff_t)(header.mftOffset + header.mftSize), 0);
    LogCapture log;
    ASSERT_TRUE(file.Open(false));
    EXPECT_EQ(LogCapture::Count("1:Repairing corrupt archive"), 1);
    EXPECT_EQ(Get(file.mgr, 3), "new three");
    // The old archive's files stay gone (shown by their first bytes).
    EXPECT_EQ(Get(file.mgr, 1).substr(0, 6), "<none>");
    EXPECT_EQ(Get(file.mgr, 2).substr(0, 6), "<none>");
    file.Close();
}

}  // namespace
