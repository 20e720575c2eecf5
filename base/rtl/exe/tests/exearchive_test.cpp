#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/tests/archivefake.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "tests/support/testtext.h"
#include "tests/support/testlog.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back((uint8_t)std::stoul(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return out;
}

uint32_t Write(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream, const std::string& data, uint32_t extra = 0) {
    uint32_t id = 0;
    ArchiveMgrWriteStream(mgr, fileId, stream, &id, data.data(), (uint32_t)data.size(), extra);
    return id;
}

// The stored bytes of a stream as the archive I/O would read them; "<none>"
// for a missing stream, "<crc>" for bytes that fail their check.
std::string Read(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream) {
    uint32_t id, size, extra;
    if (!ArchiveMgrGetStream(mgr, fileId, stream, &id, &size, &extra))
        return "<none>";
    std::string data(size, '\0');
    uint32_t crc = 0;
    ArchiveMgrReadStream(mgr, id, data.data(), &crc);
    if (Crc32(0, data.data(), size) != crc)
        return "<crc>";
    return data;
}

std::vector<ArchiveListEntry> List(ArchiveMgr* mgr) {
    TArray<ArchiveListEntry> list;
    ArchiveMgrListFiles(mgr, &list);
    return std::vector<ArchiveListEntry>(list.begin(), list.end());
}

uint64_t OffsetOf(ArchiveMgr* mgr, uint32_t fileId, uint32_t stream) {
    uint32_t id;
    EXPECT_TRUE(ArchiveMgrFindStream(mgr, fileId, stream, &id));
    return mgr->m_entryArray[id].offset;
}

struct ArchiveTest : ::testing::Test {
    FakeArchiveFile file;
    void TearDown() override {
        if (file.mgr)
            file.Close();
    }
    ArchiveMgr* OpenNew() {
        ArchiveMgr* mgr = file.Open(true);
        EXPECT_TRUE(mgr);
        file.Run();
        return mgr;
    }
    ArchiveHeader Header() const {
        ArchiveHeader header;
        ArchiveHeaderRead(file.bytes.data(), &header);
        return header;
    }
    // Rewrites MFT entry `index` of the file's current MFT and its CRC.
    void PatchEntry(uint32_t index, const std::function<void(MftEntry*)>& change) {
        ArchiveHeader header = Header();
        uint8_t* mft = file.bytes.data() + header.mftOffset;
        MftEntry entry;
        MftEntryRead(mft + index * MFT_ENTRY_BYTES, &entry);
        change(&entry);
        MftEntryWrite(entry, mft + index * MFT_ENTRY_BYTES);
        FixMftCrc();
    }
    void FixMftCrc() {
        ArchiveHeader header = Header();
        uint8_t* mft = file.bytes.data() + header.mftOffset;
        uint32_t crc = Crc32(0, mft, 72);
        crc = Crc32(crc, mft + 96, header.mftSize - 96);
        MftEntry self;
        MftEntryRead(mft + 72, &self);
        self.crc = crc;
        MftEntryWrite(self, mft + 72);
    }
    MftEntry EntryOnDisk(uint32_t index) const {
        ArchiveHeader header = Header();
        MftEntry entry;
        MftEntryRead(file.bytes.data() + header.mftOffset + index * MFT_ENTRY_BYTES, &entry);
        return entry;
    }
    bool LoadMft() {
        ArchiveMgr mgr;
        mgr.m_io = file.Callbacks(false);
        mgr.m_fileSize = file.bytes.size();
        uint32_t sequence;
        ArchiveHeader header = Header();
        return ArchiveMgrLoadMft(&mgr, header.mftOffset, header.mftSize, file.bytes.size(), &sequence);
    }
};

TEST_F(ArchiveTest, NewArchiveIsLaidOutByteForByte) {
    ArchiveMgr* mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    // Before the first save completes the header says a change is running.
    EXPECT_EQ(Bytes(file.bytes.begin(), file.bytes.begin() + 32),
              Hex("336B561A 20000000 00020000 3FBB811C 0000000000000000 00000000 01000000"));
    file.Run();
    ASSERT_EQ(file.bytes.size(), 512u + 384u);
    EXPECT_EQ(Bytes(file.bytes.begin(), file.bytes.begin() + 32),
              Hex("336B561A 20000000 00020000 3FBB811C 0002000000000000 80010000 00000000"));
    Bytes expected = Hex(
        "4D66741A 01000000 00000000 10000000 0000000000000000"   // descriptor: sequence 1, 16 entries
        "0000000000000000 20000000 0000 03 00 00000000 00000000"  // header entry
        "0000000000000000 00000000 0000 03 00 00000000 00000000"  // empty directory
        "0002000000000000 80010000 0000 03 00 00000000 9F708633"  // the MFT itself
    );
    expected.resize(384, 0);
    EXPECT_EQ(Bytes(file.bytes.begin() + 512, file.bytes.end()), expected);
    EXPECT_EQ(mgr->m_end, 1024u);
    EXPECT_EQ(mgr->m_writeState, ArchiveMgr::STATE_READY);
}

TEST_F(ArchiveTest, StreamsChainAndTakeWholeBlocks) {
    ArchiveMgr* mgr = OpenNew();
    ArchiveMgrSetAutoFlush(mgr, false);
    uint32_t seven = Write(mgr, 100, 7, "seven");
    uint32_t zero = Write(mgr, 100, 0, "");
    uint32_t one = Write(mgr, 100, 1, "x");
    uint32_t two = Write(mgr, 200, 0, std::string(513, 'b'));
    EXPECT_EQ(seven, 16u);
    // Later streams go right after the first entry.
    const MftEntry* e = mgr->m_entryArray.Ptr();
    EXPECT_EQ(e[16].flags, 3);
    EXPECT_EQ(e[16].stream, 7);
    EXPECT_EQ(e[16].nextStream, one);
    EXPECT_EQ(e[one].flags, 1);
    EXPECT_EQ(e[one].nextStream, zero);
    EXPECT_EQ(e[zero].nextStream, 0u);
    // A stream of 0 bytes takes no space and has no CRC.
    EXPECT_EQ(e[zero].offset, 0u);
    EXPECT_EQ(e[zero].crc, 0u);
    EXPECT_EQ(e[seven].offset, 1024u);
    EXPECT_EQ(e[one].offset, 1536u);
    EXPECT_EQ(e[two].offset, 2048u);
    EXPECT_EQ(mgr->m_end, 3072u);

    // Rewriting keeps the unique id.
    EXPECT_EQ(Write(mgr, 100, 7, "SEVEN!"), seven);
    EXPECT_EQ(Read(mgr, 100, 7), "SEVEN!");
    EXPECT_EQ(Read(mgr, 100, 0), "");
    EXPECT_EQ(Read(mgr, 100, 3), "<none>");
    EXPECT_EQ(Read(mgr, 300, 0), "<none>");

    std::vector<ArchiveListEntry> list = List(mgr);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].stream, 7);
    EXPECT_EQ(list[1].stream, 1);
    EXPECT_EQ(list[2].stream, 0);
    EXPECT_EQ(list[3].stream, 0);
    EXPECT_EQ(list[3].bytes, 513u);
    EXPECT_EQ(list[3].lowFileId, 200u);
}

TEST_F(ArchiveTest, TablesReloadAsSaved) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 5, 0, "five");
    Write(mgr, 5, 2, "five-two");
    Write(mgr, 0x12345678, 1, std::string(3000, 'q'), 8);
    ArchiveMgrLinkFile(mgr, 6, 5);
    file.Run();
    std::vector<ArchiveListEntry> before = List(mgr);
    uint32_t sequence = mgr->m_descriptor.sequence;
    file.Close();
    EXPECT_EQ(Header().flags, 0u);

    LogCapture log;
    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(s_logged.empty());
    EXPECT_EQ(mgr->m_descriptor.sequence, sequence);
    EXPECT_EQ(Read(mgr, 6, 2), "five-two");
    EXPECT_EQ(Read(mgr, 0x12345678, 1), std::string(3000, 'q'));
    uint32_t id, size, extra;
    ASSERT_TRUE(ArchiveMgrGetStream(mgr, 0x12345678, 1, &id, &size, &extra));
    EXPECT_EQ(extra, 8u);
    std::vector<ArchiveListEntry> after = List(mgr);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].offset, before[i].offset);
        EXPECT_EQ(after[i].highFileId, before[i].highFileId);
    }
}

TEST_F(ArchiveTest, LinkDeleteAndRange) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 10, 0, "shared");
    file.Run();
    size_t queued = file.queue.size();
    EXPECT_TRUE(ArchiveMgrLinkFile(mgr, 10, 10));
    EXPECT_FALSE(ArchiveMgrLinkFile(mgr, 11, 99));
    EXPECT_EQ(file.queue.size(), queued);
    EXPECT_FALSE(mgr->m_dirty);

    EXPECT_TRUE(ArchiveMgrLinkFile(mgr, 12, 10));
    EXPECT_TRUE(ArchiveMgrLinkFile(mgr, 4, 10));
    file.Run();
    uint32_t low, high;
    EXPECT_TRUE(ArchiveMgrGetFileIdRange(mgr, 12, &low, &high));
    EXPECT_EQ(low, 4u);
    EXPECT_EQ(high, 12u);
    EXPECT_FALSE(ArchiveMgrGetFileIdRange(mgr, 13, &low, &high));
    // One list entry for the shared content.
    std::vector<ArchiveListEntry> list = List(mgr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].lowFileId, 4u);
    EXPECT_EQ(list[0].highFileId, 12u);

    // Relinking an id drops its own content when nothing else holds it.
    Write(mgr, 20, 0, "own");
    EXPECT_TRUE(ArchiveMgrLinkFile(mgr, 20, 4));
    EXPECT_EQ(Read(mgr, 20, 0), "shared");
    file.Run();

    EXPECT_TRUE(ArchiveMgrDeleteFile(mgr, 10));
    EXPECT_TRUE(ArchiveMgrDeleteFile(mgr, 4));
    EXPECT_TRUE(ArchiveMgrDeleteFile(mgr, 20));
    EXPECT_EQ(Read(mgr, 12, 0), "shared");
    EXPECT_FALSE(ArchiveMgrDeleteFile(mgr, 10));
    EXPECT_TRUE(ArchiveMgrDeleteFile(mgr, 12));
    EXPECT_TRUE(List(mgr).empty());
    file.Run();
    // Every file entry went back; the MFT shrank to its reserved entries.
    EXPECT_EQ(mgr->m_entryArray.Count(), 16u);
    for (const DirSlot& slot : mgr->m_slots)
        EXPECT_EQ(slot.fileId, 0u);
}

TEST_F(ArchiveTest, AllocationIsBestFitLowestOffsetAfterTheSave) {
    ArchiveMgr* mgr = OpenNew();
    ASSERT_EQ(mgr->m_end, 1024u);
    ArchiveMgrSetAutoFlush(mgr, false);
    const uint32_t blocks[] = {1, 3, 1, 3, 1};
    for (uint32_t i = 0; i < 5; ++i)
        Write(mgr, 1 + i, 0, std::string(blocks[i] * 512, 'a' + i));
    EXPECT_EQ(OffsetOf(mgr, 2, 0), 1536u);
    EXPECT_EQ(OffsetOf(mgr, 4, 0), 3584u);
    EXPECT_EQ(mgr->m_end, 5632u);
    ArchiveMgrDeleteFile(mgr, 2);
    ArchiveMgrDeleteFile(mgr, 4);

    // Freed space is not reused before the save after the free completes.
    Write(mgr, 9, 0, "x");
    EXPECT_EQ(OffsetOf(mgr, 9, 0), 5632u);
    ArchiveMgrDeleteFile(mgr, 9);
    ArchiveMgrSetAutoFlush(mgr, true);  // directory 6144, MFT 6656
    file.Run();
    EXPECT_EQ(mgr->m_end, 7168u);
    ArchiveMgrSetAutoFlush(mgr, false);

    // Holes: 1536 and 3584 of 3 blocks, 5632 of 1.
    Write(mgr, 10, 0, std::string(1536, 'x'));  // equal fits: the lower offset
    EXPECT_EQ(OffsetOf(mgr, 10, 0), 1536u);
    Write(mgr, 11, 0, "y");  // the exact fit beats a lower offset
    EXPECT_EQ(OffsetOf(mgr, 11, 0), 5632u);
    Write(mgr, 12, 0, std::string(1000, 'z'));
    EXPECT_EQ(OffsetOf(mgr, 12, 0), 3584u);
    Write(mgr, 13, 0, "w");  // the remainder of that hole
    EXPECT_EQ(OffsetOf(mgr, 13, 0), 4608u);

    // A rewrite before the save never lands on its own old blocks.
    Write(mgr, 13, 0, "W");
    EXPECT_EQ(OffsetOf(mgr, 13, 0), 7168u);
    EXPECT_EQ(Read(mgr, 13, 0), "W");
    EXPECT_EQ(Read(mgr, 10, 0), std::string(1536, 'x'));
}

TEST_F(ArchiveTest, FreeingAtTheEndMovesTheEndDown) {
    ArchiveMgr* mgr = OpenNew();
    ArchiveMgrSetAutoFlush(mgr, false);
    Write(mgr, 1, 0, std::string(512, 'a'));        // 1024
    Write(mgr, 2, 0, std::string(512 * 4, 'b'));    // 1536
    Write(mgr, 3, 0, std::string(512 * 2, 'c'));    // 3584
    ArchiveMgrSetAutoFlush(mgr, true);              // directory 4608, MFT 5120
    file.Run();
    ASSERT_EQ(mgr->m_end, 5632u);
    ASSERT_EQ(Header().mftOffset, 5120u);
    ArchiveMgrSetAutoFlush(mgr, false);
    ArchiveMgrDeleteFile(mgr, 2);
    Write(mgr, 4, 0, "d");  // at the end: 5632
    ArchiveMgrSetAutoFlush(mgr, true);  // directory 6144, MFT 6656; file 2 goes back
    file.Run();
    ASSERT_EQ(Header().mftOffset, 6656u);
    EXPECT_EQ(mgr->m_end, 7168u);

    // The next saves put their tables in the holes; the old ones (4608,
    // 5120, 6144, 6656) and file 4 then free the tail down to file 3's end.
    ArchiveMgrSetAutoFlush(mgr, false);
    ArchiveMgrDeleteFile(mgr, 4);
    ArchiveMgrSetAutoFlush(mgr, true);
    file.Run();
    // The tables took the old MFT's block and the start of file 2's hole.
    EXPECT_EQ(mgr->m_entryArray[INDEX_DIRECTORY].offset, 512u);
    EXPECT_EQ(Header().mftOffset, 1536u);
    EXPECT_EQ(mgr->m_end, 7168u);
    Write(mgr, 5, 0, "e");
    file.Run();
    EXPECT_EQ(OffsetOf(mgr, 5, 0), 2048u);
    EXPECT_EQ(mgr->m_end, 4608u);
    EXPECT_EQ(Read(mgr, 3, 0), std::string(1024, 'c'));
}

TEST_F(ArchiveTest, CrashBeforeTheHeaderTailKeepsThePreviousTables) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "old one");
    Write(mgr, 2, 0, "old two");
    file.Run();
    ArchiveMgrSetAutoFlush(mgr, false);
    ArchiveMgrDeleteFile(mgr, 1);
    Write(mgr, 2, 0, "new two");
    Write(mgr, 3, 0, "three");
    ArchiveMgrSetAutoFlush(mgr, true);
    // Carry out the writes up to the flush after the tables, then crash.
    while (!file.queue.empty() && file.queue.front().kind == FakeArchiveFile::WRITE)
        file.Run(1);
    file.Crash();

    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(Read(mgr, 1, 0), "old one");
    EXPECT_EQ(Read(mgr, 2, 0), "old two");
    EXPECT_EQ(Read(mgr, 3, 0), "<none>");
}

TEST_F(ArchiveTest, FailedFlushStopsTheSaveBeforeTheHeader) {
    struct Case {
        const char* name;
        unsigned skipFlushes;  // flushes that succeed before the failing one
    };
    for (const Case& c : {Case{"tables flush", 0}, Case{"header flush", 1}}) {
        SCOPED_TRACE(c.name);
        file = FakeArchiveFile();
        ArchiveMgr* mgr = OpenNew();
        Write(mgr, 1, 0, "old one");
        file.Run();
        ArchiveHeader saved = Header();

        LogCapture log;
        Write(mgr, 1, 0, "new one");
        // Carry out the queue up to the flush that fails.
        for (unsigned flushes = 0;; file.Run(1)) {
            ASSERT_FALSE(file.queue.empty());
            if (file.queue.front().kind != FakeArchiveFile::FLUSH)
                continue;
            if (flushes++ == c.skipFlushes)
                break;
        }
        file.failFlushes = 1;
        file.Run();
        EXPECT_EQ(mgr->m_writeState, (uint32_t)ArchiveMgr::STATE_READY);
        EXPECT_TRUE(mgr->m_header.IsModificationInProgress());
        EXPECT_TRUE(Header().IsModificationInProgress());
        if (c.skipFlushes == 0) {
            EXPECT_TRUE(LogCapture::Has("2:Archive: flush failed; tables not saved"));
            EXPECT_EQ(Header().mftOffset, saved.mftOffset);
        } else {
            EXPECT_TRUE(LogCapture::Has("2:Archive: flush failed; header not saved"));
        }

        // The blocks of the tables the disk may still name stay in use until
        // a save completes: a crash now opens to either content.
        FakeArchiveFile copy;
        copy.bytes = file.bytes;
        ArchiveMgr* other = copy.Open(false);
        ASSERT_TRUE(other);
        std::string now = Read(other, 1, 0);
        EXPECT_TRUE(now == "old one" || now == "new one") << now;
        copy.Close();

        // The next change saves everything.
        Write(mgr, 2, 0, "two");
        file.Run();
        EXPECT_FALSE(Header().IsModificationInProgress());
        file.Close();
        mgr = file.Open(false);
        ASSERT_TRUE(mgr);
        EXPECT_EQ(Read(mgr, 1, 0), "new one");
        EXPECT_EQ(Read(mgr, 2, 0), "two");
        file.Close();
    }
}

TEST_F(ArchiveTest, MarkCorruptRepairsOnNextOpen) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "good");
    Write(mgr, 2, 0, "will rot");
    file.Run();
    uint64_t rotten = OffsetOf(mgr, 2, 0);
    ArchiveMgrMarkCorrupt(mgr);
    file.Run();
    file.Close();
    EXPECT_EQ(Header().flags, ARCHIVE_FLAG_REPAIR);
    file.bytes[rotten] ^= 0xFF;

    LogCapture log;
    static std::vector<std::pair<uint32_t, uint32_t>> s_progress;
    s_progress.clear();
    mgr = file.Open(true, [](uint32_t done, uint32_t total) { s_progress.push_back({done, total}); });
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("1:Repairing corrupt archive"));
    ASSERT_FALSE(s_progress.empty());
    EXPECT_EQ(s_progress.back(), std::make_pair(10u, 10u));  // the MFT search is skipped
    EXPECT_EQ(Read(mgr, 1, 0), "good");
    EXPECT_EQ(Read(mgr, 2, 0), "<none>");
    file.Run();
    EXPECT_EQ(Header().flags, 0u);
}

TEST_F(ArchiveTest, RepairDropsAStrayEntryThatFailsItsCheck) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "keep");
    Write(mgr, 2, 0, "stray");
    file.Run();
    uint64_t stray = OffsetOf(mgr, 2, 0);
    file.Close();
    // Entry 17 loses its first-stream flag: no chain leads to it any more.
    PatchEntry(17, [](MftEntry* e) { e->flags = MftEntry::FLAG_ENTRY_USED; });
    ArchiveHeader header = Header();
    header.flags |= ARCHIVE_FLAG_REPAIR;
    ArchiveHeaderWrite(header, file.bytes.data());
    file.bytes[stray] ^= 0xFF;

    LogCapture log;
    mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("2:Entry 17 exists in directory but not mft"));
    EXPECT_TRUE(LogCapture::Has("2:Archive: dropping unreachable entry 17"));
    EXPECT_FALSE(mgr->m_entryArray.Count() > 17 && mgr->m_entryArray[17].IsUsed());
    EXPECT_EQ(Read(mgr, 1, 0), "keep");
    file.Run();
}

TEST_F(ArchiveTest, DamagedMftIsFoundAgainByItsOlderCopy) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "first");
    file.Run();
    uint64_t olderMft = Header().mftOffset;
    // Keep the older copy's blocks out of reach: the next writes go at the end.
    ArchiveMgrSetAutoFlush(mgr, false);
    Write(mgr, 2, 0, "second");
    ArchiveMgrSetAutoFlush(mgr, true);
    file.Run();
    file.Close();
    ASSERT_NE(Header().mftOffset, olderMft);
    file.bytes[Header().mftOffset + 30] ^= 1;  // fails its CRC

    LogCapture log;
    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("1:Repairing corrupt archive"));
    EXPECT_EQ(Read(mgr, 1, 0), "first");
    EXPECT_EQ(Read(mgr, 2, 0), "<none>");
}

TEST_F(ArchiveTest, SearchPrefersTheNewerSequenceAcrossTheWrap) {
    ArchiveMgr* mgr = OpenNew();
    mgr->m_descriptor.sequence = 0xFFFFFFFD;
    Write(mgr, 1, 0, "one");  // saved as 0xFFFFFFFE
    file.Run();
    Write(mgr, 2, 0, "two");  // 0xFFFFFFFF
    file.Run();
    Write(mgr, 3, 0, "three");  // 1; the file lands on the first save's MFT
    file.Run();
    ASSERT_EQ(mgr->m_descriptor.sequence, 1u);
    ASSERT_EQ(OffsetOf(mgr, 3, 0), 512u);
    file.Close();
    // Lose the header's pointer: the whole file is searched.
    ArchiveHeader header = Header();
    header.mftSize = 0;
    ArchiveHeaderWrite(header, file.bytes.data());

    LogCapture log;
    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("1:Repairing corrupt archive"));
    EXPECT_EQ(mgr->m_descriptor.sequence, 1u);
    EXPECT_EQ(Read(mgr, 3, 0), "three");
}

TEST_F(ArchiveTest, UnloadableFilesAreRecreatedOrRefused) {
    file.bytes.assign(20, 0xAB);
    EXPECT_FALSE(file.Open(false));
    ArchiveMgr* mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    file.Run();
    EXPECT_EQ(Header().magic, 0x1A566B33u);
    EXPECT_TRUE(List(mgr).empty());
    file.Close();

    // A header whose check fails is searched for its tables: the empty
    // archive's are found; a file without any is not an archive.
    file.bytes[12] ^= 1;
    mgr = file.Open(false);
    EXPECT_TRUE(mgr);
    if (mgr)
        file.Close();
    file.bytes.assign(4096, 0);
    EXPECT_FALSE(file.Open(false));
}

// One flipped bit anywhere in the header's first 16 bytes, or a file cut
// short of its newest tables: the scan finds the tables, the files stay, and
// a writable open puts a sound header back.
TEST_F(ArchiveTest, ADamagedHeadOrACutEndIsFoundByTheScan) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 3, 0, "local preferences");
    file.Run();
    // Keep the tables of this save out of reach of the next one.
    ArchiveMgrSetAutoFlush(mgr, false);
    Write(mgr, 5, 0, std::string(3000, 'x'));
    ArchiveMgrSetAutoFlush(mgr, true);
    file.Run();
    file.Close();
    const Bytes good = file.bytes;
    const uint64_t newest = Header().mftOffset;
    ASSERT_GT(newest, 4096u);

    const struct {
        const char* name;
        uint32_t bit;       // flipped, of bytes 0 to 15; or none
        bool cut;           // the file ends before the newest tables
        const char* five;   // file 5 as found
    } cases[] = {
        {"magic", 3, false, nullptr},
        {"header size", 4 * 8 + 1, false, nullptr},
        {"block size", 8 * 8 + 6, false, nullptr},
        {"header check", 12 * 8 + 7, false, nullptr},
        {"the end cut off", 0xFFFFFFFF, true, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool writable : {false, true}) {
            file.bytes = good;
            if (c.bit != 0xFFFFFFFF)
                file.bytes[c.bit / 8] ^= (uint8_t)(1u << (c.bit % 8));
            if (c.cut)
                file.bytes.resize(newest);
            LogCapture log;
            mgr = file.Open(writable);
            ASSERT_TRUE(mgr) << "writable " << writable;
            EXPECT_TRUE(LogCapture::Has("1:Repairing corrupt archive"));
            EXPECT_EQ(Read(mgr, 3, 0), "local preferences");
            EXPECT_EQ(Read(mgr, 5, 0), c.five ? std::string(c.five) : std::string(3000, 'x'));
            file.Run();
            file.Close();
        }
        // The writable open left a header that needs no scan.
        EXPECT_TRUE(ArchiveHeaderIsValid(Header()));
        LogCapture log;
        mgr = file.Open(false);
        ASSERT_TRUE(mgr);
        EXPECT_FALSE(LogCapture::Has("1:Repairing corrupt archive"));
        EXPECT_EQ(Read(mgr, 3, 0), "local preferences");
        file.Close();
    }
}

// The sound head is written with the tail of the repair's save, after its
// tables are flushed: a crash before that finds the head still damaged and
// searches again, instead of trusting a tail that may name older tables.
TEST_F(ArchiveTest, TheRepairedHeadLandsWithTheSavedTables) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 3, 0, "local preferences");
    file.Run();
    file.Close();
    file.bytes[0] ^= 1;
    const Bytes damaged = file.bytes;

    mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_FALSE(ArchiveHeaderIsValid(Header())) << "nothing sound before the tables are written";
    // A crash now: nothing queued reaches the disk.
    const Bytes onDisk = file.bytes;
    file.Run();
    file.Close();
    EXPECT_TRUE(onDisk == damaged);
    file.bytes = onDisk;

    LogCapture log;
    mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("1:Repairing corrupt archive"));
    file.Run();
    EXPECT_TRUE(ArchiveHeaderIsValid(Header()));
    EXPECT_EQ(Read(mgr, 3, 0), "local preferences");
    file.Close();
}

// A quit stops the scan between pieces: the open fails, nothing is written
// (no new archive in the old one's place), and the next open finds the
// tables as before.
TEST_F(ArchiveTest, AStoppedRepairLeavesTheFileAsItWas) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 3, 0, "local preferences");
    file.Run();
    file.Close();
    ArchiveHeader header = Header();
    header.mftSize = 0;  // the whole file is searched
    ArchiveHeaderWrite(header, file.bytes.data());
    file.bytes.resize(4 << 20);
    const Bytes before = file.bytes;

    static uint32_t s_reports;
    s_reports = 0;
    for (bool alreadyStopped : {false, true}) {
        SCOPED_TRACE(alreadyStopped ? "stopped before the open" : "stopped during the scan");
        LogCapture log;
        ArchiveSetRepairStop(alreadyStopped);
        mgr = file.Open(true, [](uint32_t, uint32_t) {
            if (++s_reports == 2)
                ArchiveSetRepairStop(true);
        });
        EXPECT_FALSE(mgr);
        if (mgr)
            file.Close();
        EXPECT_TRUE(LogCapture::Has("1:Archive: repair stopped"));
        file.Run();
        EXPECT_TRUE(file.bytes == before) << "the file is as it was";
    }
    EXPECT_EQ(s_reports, 2u) << "the scan stopped at its next piece";
    ArchiveSetRepairStop(false);
    mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(Read(mgr, 3, 0), "local preferences");
    file.Run();
}

// A file that holds no archive at all (another program's large file by the
// archive's name) is searched once for tables, not a second time before the
// new archive is made in it.
TEST_F(ArchiveTest, AFileWithoutTablesIsSearchedOnce) {
    file.bytes.resize(6 << 20);
    for (size_t i = 0; i < file.bytes.size(); ++i)
        file.bytes[i] = (uint8_t)(i * 131 + (i >> 9));
    const uint64_t size = file.bytes.size();
    file.rawBytesRead = 0;
    ArchiveMgr* mgr = file.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_LE(file.rawBytesRead, size + 65536);
    Write(mgr, 3, 0, "local preferences");
    file.Run();
    file.Close();
    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(Read(mgr, 3, 0), "local preferences");
    file.Close();
}

TEST_F(ArchiveTest, MftLoadRejectsBrokenTables) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "a");
    Write(mgr, 1, 1, "b");
    Write(mgr, 1, 2, "c");  // chain 16 -> 18 -> 17
    Write(mgr, 2, 0, "d");  // 19
    file.Run();
    file.Close();
    ASSERT_EQ(EntryOnDisk(16).nextStream, 18u);
    ASSERT_EQ(EntryOnDisk(18).nextStream, 17u);
    ASSERT_TRUE(LoadMft());
    const Bytes good = file.bytes;

    const struct {
        const char* name;
        uint32_t index;
        std::function<void(MftEntry*)> change;
    } cases[] = {
        {"chains share an entry", 19, [](MftEntry* e) { e->nextStream = 17; }},
        {"chain holds an unused entry", 17, [](MftEntry* e) { e->flags = 0; }},
        {"first-stream flag later in a chain", 18, [](MftEntry* e) { e->flags = 3; }},
        {"repeated stream", 17, [](MftEntry* e) { e->stream = 0; }},
        {"loop", 17, [](MftEntry* e) { e->nextStream = 16; }},
        {"self loop", 19, [](MftEntry* e) { e->nextStream = 19; }},
        {"next below the first file", 17, [](MftEntry* e) { e->nextStream = 3; }},
        {"next beyond the MFT", 17, [](MftEntry* e) { e->nextStream = 20; }},
        {"directory off a block boundary", 2, [](MftEntry* e) { e->offset += 1; }},
        {"directory beyond the file", 2, [](MftEntry* e) { e->offset = 0xFFFFFFFFFFFFFE00ull; }},
        {"directory overlapping the header", 2, [](MftEntry* e) { e->offset = 0; }},
        {"reserved entry with a stream", 2, [](MftEntry* e) { e->stream = 1; }},
        {"header entry moved", 1, [](MftEntry* e) { e->offset = 512; }},
        {"MFT entry elsewhere", 3, [](MftEntry* e) { e->offset += 512; }},
    };
    for (const auto& c : cases) {
        file.bytes = good;
        PatchEntry(c.index, c.change);
        EXPECT_FALSE(LoadMft()) << c.name;
    }

    // A bad CRC, a descriptor that miscounts and a size off the entry size.
    file.bytes = good;
    file.bytes[Header().mftOffset + 16 * 24] ^= 1;
    EXPECT_FALSE(LoadMft());
    file.bytes = good;
    file.bytes[Header().mftOffset + 12] += 1;
    FixMftCrc();
    EXPECT_FALSE(LoadMft());
    ArchiveMgr probe;
    probe.m_io = file.Callbacks(false);
    uint32_t sequence;
    file.bytes = good;
    EXPECT_FALSE(ArchiveMgrLoadMft(&probe, Header().mftOffset, Header().mftSize - 1, file.bytes.size(), &sequence));
    EXPECT_FALSE(ArchiveMgrLoadMft(&probe, Header().mftOffset, 360, file.bytes.size(), &sequence));
    EXPECT_FALSE(ArchiveMgrLoadMft(&probe, UINT64_MAX - 100, 480, file.bytes.size(), &sequence));
    EXPECT_TRUE(ArchiveMgrLoadMft(&probe, Header().mftOffset, Header().mftSize, file.bytes.size(), &sequence));
}

// One file entry whose extent cannot be right costs that file alone: the
// archive opens, every other file reads back, the damaged one reads as
// corrupt and the next repair drops it.
TEST_F(ArchiveTest, DamagedFileEntryCostsOnlyThatFile) {
    ArchiveMgr* mgr = OpenNew();
    uint32_t first = Write(mgr, 1, 0, "a");
    Write(mgr, 1, 1, "b");
    uint32_t damaged = Write(mgr, 2, 0, "damaged!!");  // nine bytes
    Write(mgr, 3, 0, "c");
    file.Run();
    file.Close();
    const Bytes good = file.bytes;
    uint64_t mftOffset = 0, firstOffset = 0;
    const struct {
        const char* name;
        std::function<void(MftEntry*)> change;
    } cases[] = {
        {"trailer larger than its extent", [](MftEntry* e) { e->extraBytes = 300; }},
        {"extent off a block boundary", [](MftEntry* e) { e->offset += 1; }},
        {"extent beyond the file", [](MftEntry* e) { e->offset = 0xFFFFFFFFFFFFFE00ull; }},
        {"extents overlap", [](MftEntry* e) { e->offset = 0; }},
        {"extents overlap", [&](MftEntry* e) { e->offset = mftOffset; }},
        {"extents overlap", [&](MftEntry* e) { e->offset = firstOffset; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file.bytes = good;
        mftOffset = Header().mftOffset;
        firstOffset = EntryOnDisk(first).offset;
        ASSERT_EQ(EntryOnDisk(damaged).size, 9u);
        PatchEntry(damaged, c.change);
        EXPECT_TRUE(LoadMft());
        LogCapture log;
        mgr = file.Open(true);
        ASSERT_TRUE(mgr);
        file.Run();
        EXPECT_TRUE(LogCapture::Has("2:Archive: entry " + std::to_string(damaged) + " damaged (" + c.name + ")"));
        EXPECT_EQ(Read(mgr, 1, 0), "a");
        EXPECT_EQ(Read(mgr, 1, 1), "b");
        EXPECT_EQ(Read(mgr, 3, 0), "c");
        EXPECT_EQ(Read(mgr, 2, 0), "<crc>");
        uint32_t id, size, extra;
        ASSERT_TRUE(ArchiveMgrGetStream(mgr, 2, 0, &id, &size, &extra));
        uint32_t unpacked;
        EXPECT_FALSE(ArchiveTrailerParse("", size, extra, &unpacked));  // what the read checks
        // The read marks the archive corrupt; the repair drops the file.
        ArchiveMgrMarkCorrupt(mgr);
        file.Run();
        file.Close();
        mgr = file.Open(true);
        ASSERT_TRUE(mgr);
        file.Run();
        EXPECT_EQ(Read(mgr, 2, 0), "<none>");
        EXPECT_EQ(Read(mgr, 1, 1), "b");
        EXPECT_EQ(Read(mgr, 3, 0), "c");
        // A new write takes the id again.
        Write(mgr, 2, 0, "again");
        file.Run();
        EXPECT_EQ(Read(mgr, 2, 0), "again");
        file.Close();
    }
}

// The listing counts each extent once: its size already holds the trailer.
TEST_F(ArchiveTest, ListingCountsTheTrailerOnce) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 5, 0, std::string(100, 'p'), 12);
    std::vector<ArchiveListEntry> list = List(mgr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].bytes, 100u);
    file.Run();
}

TEST(ArchiveFormat, HugeTablesAreRefusedBeforeTheyAreRead) {
    // A file that reads as a descriptor of 80 million entries everywhere.
    ArchiveMgr mgr;
    mgr.m_io.readRaw = [](void*, uint64_t, void* buffer, uint32_t bytes) {
        memset(buffer, 0, bytes);
        MftDescriptorWrite({MftDescriptor::SIGNATURE, 1, 80000000}, static_cast<uint8_t*>(buffer));
        return true;
    };
    mgr.m_fileSize = 1ull << 40;
    uint32_t sequence;
    EXPECT_FALSE(ArchiveMgrLoadMft(&mgr, 512, 80000000u * 24, mgr.m_fileSize, &sequence));
    mgr.m_entryArray.SetCount(16);
    mgr.m_mftArray.SetCount(16);
    EXPECT_FALSE(ArchiveMgrLoadDirectory(&mgr, 512, 0xFFFFFFF8u, 0));
}

TEST_F(ArchiveTest, DirectoryIsCrossCheckedWithTheMft) {
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "a");
    Write(mgr, 2, 0, "b");
    Write(mgr, 2, 1, "b1");
    file.Run();
    file.Close();
    // Point file 1's slot at index 40 (beyond the MFT), file 2's at its
    // second stream, and make an unnamed stray out of nothing.
    MftEntry dir = EntryOnDisk(INDEX_DIRECTORY);
    ASSERT_EQ(dir.size, 16u);
    uint8_t* slots = file.bytes.data() + dir.offset;
    DirSlot slot;
    DirSlotRead(slots, &slot);
    ASSERT_EQ(slot.fileId, 1u);
    DirSlotWrite({1, 40}, slots);
    DirSlotWrite({2, 18}, slots + 8);
    PatchEntry(INDEX_DIRECTORY, [&](MftEntry* e) { e->crc = Crc32(0, slots, 16); });

    LogCapture log;
    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("2:Entry 40 exists in directory but not mft"));
    EXPECT_TRUE(LogCapture::Has("2:Entry 18 exists in directory but not mft"));
    EXPECT_TRUE(LogCapture::Has("2:Entry 16 exists in mft but not directory"));
    EXPECT_TRUE(LogCapture::Has("2:Entry 17 exists in mft but not directory"));
    EXPECT_FALSE(LogCapture::Has("1:Repairing corrupt archive"));
    EXPECT_EQ(Read(mgr, 1, 0), "<none>");
    EXPECT_EQ(Read(mgr, 2, 0), "<none>");
    EXPECT_TRUE(List(mgr).empty());
}

TEST_F(ArchiveTest, RepeatedFileIdRejectsTheDirectory) {
    // The copy of the tables saved before file 2 was written is the newest
    // one left that loads.
    ArchiveMgr* mgr = OpenNew();
    Write(mgr, 1, 0, "a");
    Write(mgr, 2, 0, "b");
    file.Run();
    file.Close();
    MftEntry dir = EntryOnDisk(INDEX_DIRECTORY);
    uint8_t* slots = file.bytes.data() + dir.offset;
    DirSlotWrite({1, 17}, slots + 8);
    PatchEntry(INDEX_DIRECTORY, [&](MftEntry* e) { e->crc = Crc32(0, slots, 16); });
    LogCapture log;
    mgr = file.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(LogCapture::Has("1:Repairing corrupt archive"));
    EXPECT_EQ(Read(mgr, 1, 0), "a");
    EXPECT_EQ(Read(mgr, 2, 0), "<none>");
}

TEST(ArchiveFormat, SequenceAfterTheLastIsOne) {
    FakeArchiveFile file;
    ArchiveMgr* mgr = file.Open(true);
    file.Run();
    mgr->m_descriptor.sequence = 0xFFFFFFFF;
    uint32_t id;
    ArchiveMgrWriteStream(mgr, 1, 0, &id, "x", 1, 0);
    file.Run();
    EXPECT_EQ(mgr->m_descriptor.sequence, 1u);
    file.Close();
}

TEST(ArchiveFormat, TrailerRecords) {
    const struct {
        const char* name;
        const char* hex;
        bool ok;
        uint32_t size;
    } cases[] = {
        {"size record", "08000180 10000000", true, 16},
        {"skipped record first", "06001000 AAAA 08000180 20000000", true, 32},
        {"no size", "04000100", true, 0},
        {"unknown high type", "08000280 10000000", false, 0},
        {"size record of 12 bytes", "0C000180 10000000 00000000", false, 0},
        {"record of size 0", "00000100 08000180 10000000", false, 0},
        {"record shorter than its header", "02000100 08000180 10000000", false, 0},
        {"record past the end", "10000100 08000180 10000000", false, 0},
        {"fewer than 4 bytes left", "08000180 10000000 0000", false, 0},
        {"size beyond any content", "08000180 00000080", false, 0},
    };
    for (const auto& c : cases) {
        Bytes content = Hex("DEADBEEF");
        Bytes trailer = Hex(c.hex);
        content.insert(content.end(), trailer.begin(), trailer.end());
        uint32_t size = 99;
        EXPECT_EQ(ArchiveTrailerParse(content.data(), (uint32_t)content.size(), (uint32_t)trailer.size(), &size), c.ok)
            << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
    uint8_t written[ARCHIVE_TRAILER_BYTES];
    ArchiveTrailerWrite(0x1234, written);
    EXPECT_EQ(Bytes(written, written + 8), Hex("08000180 34120000"));
    uint32_t size;
    EXPECT_FALSE(ArchiveTrailerParse(written, 8, 9, &size));
    EXPECT_TRUE(ArchiveTrailerParse(written, 8, 0, &size));
    EXPECT_EQ(size, 0u);
}

TEST(ArchiveFormatDeathTest, MisuseIsFatal) {
    FakeArchiveFile file;
    ArchiveMgr* mgr = file.Open(true);
    file.Run();
    uint32_t id;
    EXPECT_DEATH(ArchiveMgrWriteStream(mgr, 0, 0, &id, "x", 1, 0), "fileId");
    EXPECT_DEATH(ArchiveMgrWriteStream(mgr, 1, 0, &id, "x", 1, 2), "extraBytes <= size");
    EXPECT_DEATH(ArchiveMgrWriteStream(mgr, 1, 256, &id, "x", 1, 0), "stream");
    EXPECT_DEATH(ArchiveMgrSave(mgr), "m_dirty");
    EXPECT_DEATH(ArchiveMgrReadStream(mgr, 3, nullptr, &id), "uniqueStreamId");
    mgr->m_header.flags |= ARCHIVE_FLAG_MODIFYING;
    EXPECT_DEATH(ArchiveMgrBeginChange(mgr), "IsModificationInProgress");
    file.Close();

    FakeArchiveFile readOnly;
    readOnly.bytes = file.bytes;
    mgr = readOnly.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_DEATH(ArchiveMgrWriteStream(mgr, 1, 0, &id, "x", 1, 0), "write");
    readOnly.Close();
}

}  // namespace

// A stream in hand is kept under the same rule: when it and the trailer fit
// in the content's size, else the content goes raw.
TEST(ArchiveFormat, AStreamInHandIsKeptWhenThatSavesATrailer) {
    const std::string content(100, 'c');
    struct Case {
        uint32_t streamBytes;
        bool kept;
    };
    for (const Case& c : {Case{92, true}, Case{10, true}, Case{93, false}, Case{100, false}}) {
        SCOPED_TRACE(c.streamBytes);
        const std::string stream(c.streamBytes, 's');
        std::vector<uint8_t> out(content.size() + 1, 0xEE);
        uint32_t extra = 99;
        uint32_t stored = ArchiveContentPackStream(content.data(), (uint32_t)content.size(), stream.data(),
                                                   c.streamBytes, out.data(), &extra);
        EXPECT_EQ(out[content.size()], 0xEE);
        if (!c.kept) {
            EXPECT_EQ(extra, 0u);
            EXPECT_EQ(std::string((char*)out.data(), stored), content);
            continue;
        }
        EXPECT_EQ(extra, 8u);
        ASSERT_EQ(stored, c.streamBytes + 8);
        EXPECT_EQ(std::string((char*)out.data(), c.streamBytes), stream);
        uint32_t unpacked = 0;
        ASSERT_TRUE(ArchiveTrailerParse(out.data(), stored, extra, &unpacked));
        EXPECT_EQ(unpacked, content.size());
    }
}

TEST(ArchiveFormat, ContentIsPackedWhenThatSavesATrailer) {
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245 + 12345;
        noise.push_back((char)(x >> 24));
    }
    struct Case {
        const char* name;
        std::string data;
        bool raw;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"short", "abcdefgh", false},
        {"repetitive", std::string(1000, 'z'), false},
        {"text", std::string(300, 'a') + "some words, some words, some words" + std::string(20, 'b'), false},
        {"noise", noise, false},
        {"noise with a tail", noise.substr(0, 200) + std::string(12, 'q'), false},
        {"store raw", std::string(1000, 'z'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = (uint32_t)c.data.size();
        std::vector<uint8_t> out(size + 1, 0xEE);
        uint32_t extra = 99;
        uint32_t stored = ArchiveContentPack(c.data.data(), size, c.raw, out.data(), &extra);
        ASSERT_LE(stored, size);
        EXPECT_EQ(out[size], 0xEE);
        // The compressor's own answer decides the form.
        uint32_t packed = 0;
        std::vector<uint8_t> probe(size + 1);
        if (size)
            CmpCompress(probe.data(), &packed, c.data.data(), size, nullptr, 0, 0);
        bool expectPacked = !c.raw && size > 8 && packed < size && size - packed >= 8;
        if (!expectPacked) {
            EXPECT_EQ(extra, 0u);
            EXPECT_EQ(std::string((char*)out.data(), stored), c.data);
            continue;
        }
        EXPECT_EQ(extra, 8u);
        EXPECT_EQ(stored, packed + 8);
        uint32_t unpacked;
        ASSERT_TRUE(ArchiveTrailerParse(out.data(), stored, extra, &unpacked));
        ASSERT_EQ(unpacked, size);
        std::string back(size, '\0');
        ASSERT_TRUE(CmpDecompress(back.data(), size, out.data(), stored - extra, nullptr, 0));
        EXPECT_EQ(back, c.data);
    }
}

// Large content that is noise is stored raw without packing the whole; noise
// with anything packable in it, at either end, spread through it or
// repeating, is still packed.
TEST(ArchiveFormat, LargeContentIsJudgedBeforeItIsPacked) {
    auto noise = [](uint32_t bytes, uint32_t seed) {
        std::string out;
        uint32_t x = seed;
        while (out.size() < bytes) {
            x = x * 1103515245 + 12345;
            out.push_back((char)(x >> 24));
        }
        return out;
    };
    std::string words;
    while (words.size() < 64 * 1024)
        words += "the river runs past the mill and the mill wheel turns; ";
    const std::string block = noise(1024, 7);
    std::string repeating;
    while (repeating.size() < 200 * 1024)
        repeating += block;
    // Every byte value eight times: flat, so only its repeats tell it apart.
    std::string flatBlock;
    for (int i = 0; i < 2048; i++)
        flatBlock.push_back((char)(i & 0xFF));
    uint32_t shuffle = 99;
    for (size_t i = flatBlock.size() - 1; i > 0; i--) {
        shuffle = shuffle * 1103515245 + 12345;
        std::swap(flatBlock[i], flatBlock[(shuffle >> 8) % (i + 1)]);
    }
    std::string flatRepeating;
    while (flatRepeating.size() < 200 * 1024)
        flatRepeating += flatBlock;
    std::string interleaved;
    for (int i = 0; i < 40; i++)
        interleaved += noise(4000, 100 + i) + words.substr(0, 1000);
    struct Case {
        const char* name;
        std::string data;
        bool packed;
    };
    const Case cases[] = {
        {"noise, 100 KB", noise(100000, 1), false},
        {"noise, 2 MB", noise(2 << 20, 2), false},
        {"noise just under the trial", noise(64 * 1024 - 1, 3), false},
        {"words after 1 MB of noise", noise(1 << 20, 4) + words.substr(0, 4096), true},
        {"words before 1 MB of noise", words.substr(0, 4096) + noise(1 << 20, 5), true},
        {"words between noise", noise(60000, 6) + words.substr(0, 30000) + noise(60000, 8), true},
        {"words spread through noise", interleaved, true},
        {"a noise block repeating", repeating, true},
        {"a flat block repeating", flatRepeating, true},
        {"words", words, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that fails stops only itself.
        [&] {
            const uint32_t size = (uint32_t)c.data.size();
            std::vector<uint8_t> out(size + 1, 0xEE);
            uint32_t extra = 99;
            uint32_t stored = ArchiveContentPack(c.data.data(), size, false, out.data(), &extra);
            ASSERT_LE(stored, size);
            EXPECT_EQ(out[size], 0xEE);
            if (!c.packed) {
                EXPECT_EQ(extra, 0u);
                EXPECT_EQ(stored, size);
                EXPECT_TRUE(std::string((char*)out.data(), stored) == c.data);
                return;
            }
            ASSERT_EQ(extra, 8u);
            EXPECT_LT(stored, size);
            uint32_t unpacked = 0;
            ASSERT_TRUE(ArchiveTrailerParse(out.data(), stored, extra, &unpacked));
            ASSERT_EQ(unpacked, size);
            std::string back(size, '\0');
            ASSERT_TRUE(CmpDecompress(back.data(), size, out.data(), stored - extra, nullptr, 0));
            EXPECT_TRUE(back == c.data);
        }();
    }
}

// Noise that repeats a block somewhere inside it, at a distance the
// compressor reaches, packs; the judgement before packing may skip the
// compressor, never change its answer: the stored bytes are what packing the
// whole gives.
TEST(ArchiveFormat, LargeContentIsStoredAsPackingTheWholeWouldStoreIt) {
    auto noise = [](uint32_t bytes, uint32_t seed) {
        std::string out;
        uint32_t x = seed;
        while (out.size() < bytes) {
            x = x * 1103515245 + 12345;
            out.push_back((char)(x >> 24));
        }
        return out;
    };
    // `region` bytes of a `period`-byte block repeating, amid noise.
    auto repeating = [&](uint32_t total, uint32_t region, uint32_t period, uint32_t seed) {
        const std::string block = noise(period, seed);
        std::string rep;
        while (rep.size() < region)
            rep += block;
        rep.resize(region);
        return noise(total / 2, seed + 1) + rep + noise(total - total / 2, seed + 2);
    };
    const std::string once = noise(40000, 9);
    struct Case {
        const char* name;
        std::string data;
        bool packed;
    };
    const Case cases[] = {
        {"100 KB, 20 KB of a 6 KB block in the middle", repeating(100000, 20000, 6000, 10), true},
        {"100 KB, 60 KB of a 30 KB block in the middle", repeating(100000, 60000, 30000, 20), true},
        {"1 MB, 60 KB of a 12 KB block in the middle", repeating(1 << 20, 60000, 12000, 30), true},
        {"4 MB, 120 KB of a 6 KB block in the middle", repeating(4 << 20, 120000, 6000, 40), true},
        {"a block again 20 KB on", once.substr(0, 30000) + once.substr(10000, 8000) + noise(60000, 11), true},
        {"a block again farther than the compressor looks back",
         once + noise(50000, 12) + once.substr(0, 8000), false},
        {"noise, 300 KB", noise(300000, 13), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t size = (uint32_t)c.data.size();
        std::vector<uint8_t> stream(size);
        uint32_t streamBytes = 0;
        CmpCompress(stream.data(), &streamBytes, c.data.data(), size, nullptr, 0, 0);
        std::vector<uint8_t> whole(size);
        uint32_t wholeExtra = 0;
        whole.resize(ArchiveContentPackStream(c.data.data(), size, stream.data(), streamBytes, whole.data(),
                                              &wholeExtra));
        ASSERT_EQ(wholeExtra, c.packed ? 8u : 0u);  // the case is what it says
        std::vector<uint8_t> out(size);
        uint32_t extra = 99;
        out.resize(ArchiveContentPack(c.data.data(), size, false, out.data(), &extra));
        EXPECT_EQ(extra, wholeExtra);
        EXPECT_EQ(out.size(), whole.size());
        EXPECT_TRUE(out == whole);
    }
}
