/*
 * Exercises the archive copy between two managers whose files live in memory. Each test fills the
 * source and destination with Put and ArchiveMgrLinkFile, lets both run, and calls Copy, which
 * lists both sides, marks what is to be copied and hands callbacks for the destination to
 * ArchiveCopyRun. The results are then read back through Get and Range, usually after Reopen, so
 * that they come from the stored file. The progress callback records its calls in the fixture, and
 * cancelAfter decides when it asks for a stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchivecopy.h"
#include "base/rtl/exe/tests/archivefake.h"

namespace {

void Put(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, const std::string& data) {
    uint32_t id;
    ArchiveMgrWriteStream(mgr, fileId, stream, &id, data.data(), (uint32_t)data.size(), 0);
}

std::string Get(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream) {
    uint32_t id, size, extra, crc = 0;
    if (!ArchiveMgrGetStream(mgr, fileId, stream, &id, &size, &extra))
        return "<none>";
    std::string data(size, '\0');
    ArchiveMgrReadStream(mgr, id, data.data(), &crc);
    return Crc32(0, data.data(), size) == crc ? data : "<crc>";
}

// Linked ids share one range: with 14 linked to 10 this gives "10..14", and an unlinked 20 gives
// "20..20". "-" means the id has no file.
std::string Range(ArchiveMgr* mgr, uint32_t fileId) {
    uint32_t low, high;
    if (!ArchiveMgrGetFileIdRange(mgr, fileId, &low, &high))
        return "-";
    return std::to_string(low) + ".." + std::to_string(high);
}

// Two archives in memory and the copy between their managers.
struct ArchiveCopyTest : ::testing::Test {
    FakeArchiveFile src, dst;
    std::vector<uint64_t> progress;
    // Number of the progress call that returns false. With 2, the first call compares 1 < 2 and
    // goes on, the second compares 2 < 2 and cancels.
    size_t cancelAfter = SIZE_MAX;

    void SetUp() override {
        ASSERT_TRUE(src.Open(true));
        ASSERT_TRUE(dst.Open(true));
        src.Run();
        dst.Run();
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp has failed, so a manager may be null here.
        if (src.mgr)
            src.Close();
        if (dst.mgr)
            dst.Close();
    }

    // sourceId and destId are separate because the copy can be written under a temporary id. A
    // missing, empty or corrupt stream returns without writing, and the callback has no way to
    // report it.
    static void CopyStream(void* self, uint32_t sourceId, uint32_t destId, uint32_t stream) {
        ArchiveCopyTest* t = static_cast<ArchiveCopyTest*>(self);
        uint32_t id, size, extra, crc = 0;
        if (!ArchiveMgrGetStream(t->src.mgr, sourceId, stream, &id, &size, &extra) || !size)
            return;
        std::vector<uint8_t> data(size);
        ArchiveMgrReadStream(t->src.mgr, id, data.data(), &crc);
        if (Crc32(0, data.data(), size) != crc)
            return;
        // Reuses id for the destination's entry; the source's id is no longer needed once the data
        // is read. extra goes along unchanged with the stored bytes.
        ArchiveMgrWriteStream(t->dst.mgr, destId, stream, &id, data.data(), size, extra);
    }

    uint32_t Copy() {
        TArray<ArchiveListEntry> source, dest;
        ArchiveMgrListFiles(src.mgr, &source);
        ArchiveMgrListFiles(dst.mgr, &dest);
        uint64_t total = ArchiveCopyMark(&source, &dest);
        ArchiveCopyOps ops = {};
        ops.copyStream = CopyStream;
        ops.getFileIdRange = [](void* self, uint32_t id, uint32_t* low, uint32_t* high) {
            return ArchiveMgrGetFileIdRange(static_cast<ArchiveCopyTest*>(self)->dst.mgr, id, low, high);
        };
        ops.deleteFile = [](void* self, uint32_t id) {
            return ArchiveMgrDeleteFile(static_cast<ArchiveCopyTest*>(self)->dst.mgr, id);
        };
        ops.linkFile = [](void* self, uint32_t link, uint32_t existing) {
            return ArchiveMgrLinkFile(static_cast<ArchiveCopyTest*>(self)->dst.mgr, link, existing);
        };
        ops.context = this;
        // Neither 0 nor 1, so a run that never sets the result fails the test's check.
        uint32_t canceled = 7;
        // Stays off for the whole run; it is switched on again before dst.Run(), whether or not
        // the copy was canceled.
        ArchiveMgrSetAutoFlush(dst.mgr, false);
        ArchiveCopyRun(
            source, total, ops,
            [](void* self, uint64_t done, uint64_t all) {
                ArchiveCopyTest* t = static_cast<ArchiveCopyTest*>(self);
                EXPECT_LE(done, all);
                t->progress.push_back(done);
                return t->progress.size() < t->cancelAfter;
            },
            this, &canceled);
        ArchiveMgrSetAutoFlush(dst.mgr, true);
        dst.Run();
        return canceled;
    }

    // The destination as it opens again from its file.
    void Reopen() {
        dst.Close();
        ASSERT_TRUE(dst.Open(true));
        dst.Run();
    }
};

TEST_F(ArchiveCopyTest, CopiesWhatIsMissingAndKeepsLinks) {
    Put(src.mgr, 10, 0, "ten");
    Put(src.mgr, 10, 1, "ten, stream one");
    ArchiveMgrLinkFile(src.mgr, 14, 10);
    Put(src.mgr, 20, 0, "twenty");
    Put(src.mgr, 30, 0, "thirty, also there");
    ArchiveMgrLinkFile(src.mgr, 31, 30);
    Put(dst.mgr, 30, 0, "thirty, kept");
    ArchiveMgrLinkFile(dst.mgr, 31, 30);
    // This link exists only in the destination, so a range still ending at 32 shows that file 30
    // was not replaced.
    ArchiveMgrLinkFile(dst.mgr, 32, 30);
    Put(dst.mgr, 5, 0, "five");
    src.Run();
    dst.Run();

    EXPECT_EQ(Copy(), 0u);
    Reopen();
    EXPECT_EQ(Get(dst.mgr, 10, 0), "ten");
    EXPECT_EQ(Get(dst.mgr, 14, 1), "ten, stream one");
    EXPECT_EQ(Range(dst.mgr, 10), "10..14");
    EXPECT_EQ(Range(dst.mgr, 20), "20..20");
    EXPECT_EQ(Get(dst.mgr, 20, 0), "twenty");
    // Present already: neither copied nor relinked.
    EXPECT_EQ(Get(dst.mgr, 31, 0), "thirty, kept");
    EXPECT_EQ(Range(dst.mgr, 30), "30..32");
    EXPECT_EQ(Get(dst.mgr, 5, 0), "five");
    EXPECT_EQ(Range(dst.mgr, 10 | ARCHIVE_COPY_TEMP_BIT), "-");
    EXPECT_EQ(Range(dst.mgr, 20 | ARCHIVE_COPY_TEMP_BIT), "-");
    ASSERT_FALSE(progress.empty());
    // The bytes of "ten", "ten, stream one" and "twenty", 24 in all. The link 14 adds nothing, nor
    // does file 30, which the destination already has.
    EXPECT_EQ(progress.back(), 3u + 15 + 6);

    // A second copy finds nothing to do.
    progress.clear();
    EXPECT_EQ(Copy(), 0u);
    EXPECT_TRUE(progress.empty());
}

TEST_F(ArchiveCopyTest, AFileMissingItsLastStreamIsRenamedToTheCopy) {
    Put(src.mgr, 40, 0, "forty");
    Put(src.mgr, 40, 1, "forty, one");  // written second: the higher offset
    ArchiveMgrLinkFile(src.mgr, 41, 40);
    Put(dst.mgr, 40, 0, "old forty");
    ArchiveMgrLinkFile(dst.mgr, 41, 40);
    src.Run();
    dst.Run();

    EXPECT_EQ(Copy(), 0u);
    Reopen();
    EXPECT_EQ(Get(dst.mgr, 40, 1), "forty, one");
    EXPECT_EQ(Get(dst.mgr, 41, 1), "forty, one");
    // The old file is replaced as a whole, not merged: the copy carried only the missing stream 1,
    // so stream 0 goes with the old file.
    EXPECT_EQ(Get(dst.mgr, 40, 0), "<none>");
    EXPECT_EQ(Range(dst.mgr, 40), "40..41");
    EXPECT_EQ(Range(dst.mgr, 41 | ARCHIVE_COPY_TEMP_BIT), "-");
}

TEST_F(ArchiveCopyTest, CancelStopsBeforeTheNextEntryAndSavesOnce) {
    for (uint32_t id = 1; id <= 4; ++id)
        Put(src.mgr, id, 0, "file " + std::to_string(id));
    src.Run();
    cancelAfter = 2;
    EXPECT_EQ(Copy(), 1u);
    EXPECT_EQ(progress.size(), 2u);
    ArchiveHeader header;
    // Read straight from the file's bytes before Reopen, so the flag shows what Copy left and not
    // what Close would write.
    ArchiveHeaderRead(dst.bytes.data(), &header);
    EXPECT_FALSE(header.IsModificationInProgress());
    Reopen();
    EXPECT_EQ(Get(dst.mgr, 1, 0), "file 1");
    // The entry that canceled stays under its temporary id.
    EXPECT_EQ(Get(dst.mgr, 2 | ARCHIVE_COPY_TEMP_BIT, 0), "file 2");
    EXPECT_EQ(Get(dst.mgr, 2, 0), "<none>");
    EXPECT_EQ(Get(dst.mgr, 3, 0), "<none>");

    // The next copy finishes and clears the leftover.
    cancelAfter = SIZE_MAX;
    // progress still holds two calls from the canceled run, which does no harm with cancelAfter at
    // its maximum.
    EXPECT_EQ(Copy(), 0u);
    for (uint32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(Get(dst.mgr, id, 0), "file " + std::to_string(id));
    EXPECT_EQ(Range(dst.mgr, 2 | ARCHIVE_COPY_TEMP_BIT), "-");
}

TEST_F(ArchiveCopyTest, SourceIdsInTheTemporaryRangeAreSkipped) {
    uint32_t high = 0x80000005;
    Put(src.mgr, high, 1, "from the source");
    Put(src.mgr, 6, 0, "six");
    Put(dst.mgr, high, 0, "real content");
    src.Run();
    dst.Run();
    EXPECT_EQ(Copy(), 0u);
    Reopen();
    EXPECT_EQ(Get(dst.mgr, high, 0), "real content");
    // Stream 1 is missing here just as for file 40 above, yet an id in this range is neither added
    // to nor replaced.
    EXPECT_EQ(Get(dst.mgr, high, 1), "<none>");
    EXPECT_EQ(Get(dst.mgr, 6, 0), "six");
}

TEST_F(ArchiveCopyTest, CorruptSourceStreamCountsButCopiesNothing) {
    Put(src.mgr, 7, 0, "seven");
    Put(src.mgr, 8, 0, "eight");
    src.Run();
    uint32_t id;
    ASSERT_TRUE(ArchiveMgrFindStream(src.mgr, 7, 0, &id));
    // Flips the first stored byte after src.Run(), leaving the manager's entry as it was, so the
    // CRC check in CopyStream fails for file 7.
    src.bytes[src.mgr->m_entryArray[id].offset] ^= 0xFF;
    EXPECT_EQ(Copy(), 0u);
    // Both five-byte streams count, 5 + 5, although "seven" was never written.
    EXPECT_EQ(progress.back(), 10u);
    EXPECT_EQ(Get(dst.mgr, 7, 0), "<none>");
    EXPECT_EQ(Get(dst.mgr, 8, 0), "eight");
}

}  // namespace
