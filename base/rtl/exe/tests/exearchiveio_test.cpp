#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/tests/archivefake.h"
#include "base/rtl/log.h"
#include "tests/support/testtext.h"
#include "tests/support/testlog.h"

namespace {

// The full, normalised form the I/O layer takes.
std::u16string Wide(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    char16_t full[MAX_PATH];
    EXPECT_TRUE(PathFromString(full, wide.c_str(), MAX_PATH));
    return full;
}

std::string Text(uint32_t id, uint32_t stream, uint32_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "file " + std::to_string(id) + " stream " + std::to_string(stream) + "; ";
    text.resize(bytes);
    return text;
}

std::vector<uint8_t> ReadDisk(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* fp = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), fp)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(fp);
    }
    return bytes;
}

void WriteDisk(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(fp);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
    std::fclose(fp);
}

// Waits until the archive of `path` is closed: its last transfers are done.
void WaitClosed(const std::u16string& path) {
    for (int i = 0; i < 5000; ++i) {
        {
            FileLayerScope lock;
            if (!IoObjectFind(path.c_str()))
                return;
        }
        ExeSleep(1);
    }
    ADD_FAILURE() << "archive still open";
}

// An archive file of the test, opened through the archive I/O.
struct ArchiveIoTest : ::testing::Test {
    std::string path;
    std::u16string widePath;

    void SetUp() override {
        // Of this process alone: other test runs on the machine use the same folder.
        path = ::testing::TempDir() + "tq_archiveio_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid()) +
               ".dat";
        std::remove(path.c_str());
        widePath = Wide(path);
    }
    void TearDown() override { std::remove(path.c_str()); }

    CIoObject* Open(uint32_t flags, const std::u16string* other = nullptr) {
        int error = -1;
        CIoObject* archive = ArchiveIoOpen((other ? *other : widePath).c_str(), flags, &error, nullptr);
        // The host file of an archive that just closed lets go of its lock
        // when the worker leaves its last item.
        for (int i = 0; !archive && error == FILE_ERROR_SHARING && i < 1000; ++i) {
            ExeSleep(1);
            archive = ArchiveIoOpen((other ? *other : widePath).c_str(), flags, &error, nullptr);
        }
        EXPECT_TRUE(archive) << error;
        EXPECT_EQ(error, 0);
        return archive;
    }

    // The content as a handle sees it: "<none>" when the stream is missing.
    static std::string Lock(CIoObject* archive, uint32_t fileId, uint8_t stream) {
        uint32_t opened = 0;
        if (!ArchiveFileOpen(archive, fileId, stream, FILE_OPEN_READ, &opened) || !opened)
            return "<none>";
        uint32_t bytes = 99;
        void* data = ArchiveFileLock(archive, fileId, stream, opened, &bytes);
        EXPECT_TRUE(data);
        std::string content((const char*)data, bytes);
        EXPECT_EQ(((const uint8_t*)data)[bytes], 0);
        EXPECT_EQ(((const uint8_t*)data)[bytes + 1], 0);
        FileBufferUnlock(data);
        ArchiveFileClose(archive, fileId, stream, &opened);
        EXPECT_EQ(opened, 0u);
        return content;
    }

    // The archive through the file layer, for reading and writing.
    HArchive OpenHandle() {
        int error = -1;
        HArchive handle = ArchiveOpen(widePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        // As in Open: the host file of an archive that just closed.
        for (int i = 0; !handle && error == FILE_ERROR_SHARING && i < 1000; ++i) {
            ExeSleep(1);
            handle = ArchiveOpen(widePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        }
        EXPECT_TRUE(handle) << error;
        return handle;
    }

    void Close(CIoObject* archive, const std::u16string* other = nullptr) {
        ArchiveIoRelease(archive);
        WaitClosed(other ? *other : widePath);
    }

    static void Write(CIoObject* archive, uint32_t fileId, uint8_t stream, const std::string& data,
                      bool raw = false) {
        uint32_t opened = 0;
        ArchiveFileWrite(archive, fileId, stream, data.data(), (uint32_t)data.size(), raw, &opened);
        EXPECT_NE(opened, 0u);
        ArchiveFileClose(archive, fileId, stream, &opened);
    }

    static ArchiveListEntry Entry(CIoObject* archive, uint32_t fileId, uint8_t stream) {
        TArray<ArchiveListEntry> list;
        ArchiveListFiles(archive, &list);
        for (const ArchiveListEntry& entry : list)
            if (entry.lowFileId <= fileId && fileId <= entry.highFileId && entry.stream == stream)
                return entry;
        ADD_FAILURE() << "no entry for " << fileId;
        return {};
    }

    ArchiveHeader DiskHeader() {
        std::vector<uint8_t> bytes = ReadDisk(path);
        ArchiveHeader header = {};
        if (bytes.size() >= ARCHIVE_HEADER_BYTES)
            ArchiveHeaderRead(bytes.data(), &header);
        return header;
    }
};

TEST_F(ArchiveIoTest, TenThousandFilesWithStreamsSurviveCloseAndReopen) {
    const uint32_t FILES = 10000;
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    ArchiveAutoFlush(archive, false);
    for (uint32_t id = 1; id <= FILES; ++id)
        for (uint8_t stream = 0; stream < 3; ++stream)
            Write(archive, id, stream, Text(id, stream, (id * 37 + stream * 101) % 400), true);
    for (uint32_t id = 50; id <= FILES; id += 50)
        ASSERT_TRUE(ArchiveFileLink(archive, 100000 + id, id));
    for (uint32_t id = 3; id <= FILES; id += 3)
        ASSERT_TRUE(ArchiveFileDelete(archive, id));
    ArchiveAutoFlush(archive, true);
    Close(archive);

    LogCapture log;
    archive = Open(FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    // Reads of a batch overlap on the workers; each lock then waits for its own.
    const uint32_t BATCH = 500;
    std::vector<uint32_t> opened(BATCH * 3);
    for (uint32_t first = 1; first <= FILES; first += BATCH) {
        for (uint32_t i = 0; i < BATCH * 3; ++i) {
            opened[i] = 0;
            ArchiveFileOpen(archive, first + i / 3, (uint8_t)(i % 3), FILE_OPEN_READ, &opened[i]);
        }
        for (uint32_t i = 0; i < BATCH * 3; ++i) {
            uint32_t id = first + i / 3;
            uint8_t stream = (uint8_t)(i % 3);
            ASSERT_EQ(opened[i] != 0, id % 3 != 0) << id;
            if (!opened[i])
                continue;
            uint32_t bytes;
            void* data = ArchiveFileLock(archive, id, stream, opened[i], &bytes);
            ASSERT_EQ(std::string((const char*)data, bytes), Text(id, stream, (id * 37 + stream * 101) % 400)) << id;
            FileBufferUnlock(data);
            ArchiveFileClose(archive, id, stream, &opened[i]);
        }
    }
    for (uint32_t id = 1; id <= FILES; ++id) {
        uint32_t low, high;
        if (id % 50 == 0) {
            ASSERT_TRUE(ArchiveFileIdRange(archive, 100000 + id, &low, &high));
            EXPECT_EQ(high, 100000 + id);
            EXPECT_EQ(low, id % 3 ? id : 100000 + id);
            EXPECT_EQ(Lock(archive, 100000 + id, 1), Text(id, 1, (id * 37 + 101) % 400));
        } else if (id % 3) {
            ASSERT_TRUE(ArchiveFileIdRange(archive, id, &low, &high));
            EXPECT_EQ(low, id);
            EXPECT_EQ(high, id);
        } else {
            EXPECT_FALSE(ArchiveFileIdRange(archive, id, &low, &high));
        }
    }
    EXPECT_TRUE(s_logged.empty()) << s_logged.front();
    Close(archive);
}

TEST_F(ArchiveIoTest, ContentIsStoredPackedAndLocksWhole) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    std::string repetitive(5000, 'x'), empty;
    Write(archive, 1, 0, repetitive);
    Write(archive, 1, 1, repetitive, true);
    Write(archive, 2, 0, empty);
    // Read through a handle that was writing: the record keeps the stored form.
    EXPECT_EQ(Lock(archive, 1, 0), repetitive);
    ArchiveListEntry packed = Entry(archive, 1, 0), raw = Entry(archive, 1, 1);
    EXPECT_LT(packed.bytes, 200u);
    EXPECT_EQ(raw.bytes, 5000u);
    EXPECT_TRUE(ArchiveFileExists(archive, 2, 0));
    EXPECT_FALSE(ArchiveFileExists(archive, 2, 1));
    Close(archive);

    archive = Open(FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Lock(archive, 1, 0), repetitive);
    EXPECT_EQ(Lock(archive, 1, 1), repetitive);
    EXPECT_EQ(Lock(archive, 2, 0), "");
    EXPECT_EQ(Lock(archive, 3, 0), "<none>");

    // Two openers share one record; the first lock unpacks it for both.
    uint32_t a = 0, b = 0, bytes;
    ASSERT_TRUE(ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &a));
    ASSERT_TRUE(ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &b));
    EXPECT_EQ(a, b);
    void* first = ArchiveFileLock(archive, 1, 0, a, &bytes);
    EXPECT_EQ(bytes, 5000u);
    void* second = ArchiveFileLock(archive, 1, 0, b, &bytes);
    EXPECT_EQ(first, second);
    EXPECT_EQ(bytes, 5000u);
    FileBufferUnlock(first);
    FileBufferUnlock(second);
    ArchiveFileClose(archive, 1, 0, &a);
    ArchiveFileClose(archive, 1, 0, &b);

    // Flags without read or write ask whether the stream exists; write alone takes nothing.
    uint32_t opened = 0;
    EXPECT_TRUE(ArchiveFileOpen(archive, 1, 1, 0, &opened));
    EXPECT_FALSE(ArchiveFileOpen(archive, 1, 7, 0, &opened));
    EXPECT_TRUE(ArchiveFileOpen(archive, 1, 7, FILE_OPEN_WRITE, &opened));
    EXPECT_FALSE(ArchiveFileOpen(archive, 1, 7, FILE_OPEN_READ, &opened));
    EXPECT_TRUE(ArchiveFileOpen(archive, 1, 7, FILE_OPEN_READ | FILE_OPEN_WRITE, &opened));
    EXPECT_EQ(opened, 0u);
    Close(archive);
}

TEST_F(ArchiveIoTest, AHandleOnADeletedFileKeepsItsOwnContent) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 1, 0, "one");
    uint32_t held = 0;
    ASSERT_TRUE(ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &held));
    ASSERT_TRUE(ArchiveFileDelete(archive, 1));
    // The next file takes the deleted one's table entry.
    Write(archive, 2, 0, "two");
    EXPECT_EQ(Lock(archive, 2, 0), "two");
    uint32_t bytes;
    void* data = ArchiveFileLock(archive, 1, 0, held, &bytes);
    EXPECT_EQ(std::string((const char*)data, bytes), "one");
    FileBufferUnlock(data);
    ArchiveFileClose(archive, 1, 0, &held);
    // Written again, the file is found under its new entry.
    Write(archive, 1, 0, "one again");
    EXPECT_EQ(Lock(archive, 1, 0), "one again");
    EXPECT_EQ(Lock(archive, 2, 0), "two");
    Close(archive);
}

// After a relink each handle still closes, locks and writes the record that
// it took: the one on the link's old content, and the one on the file the
// link now names.
TEST_F(ArchiveIoTest, HandlesOnARelinkedFileKeepTheirOwnRecords) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 1, 0, "link");
    Write(archive, 2, 0, "existing");
    uint32_t onLink = 0, onExisting = 0;
    ASSERT_TRUE(ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &onLink));
    ASSERT_TRUE(ArchiveFileOpen(archive, 2, 0, FILE_OPEN_READ, &onExisting));
    ASSERT_TRUE(ArchiveFileLink(archive, 1, 2));
    auto locked = [&](uint32_t fileId, uint32_t opened) {
        uint32_t bytes = 0;
        void* data = ArchiveFileLock(archive, fileId, 0, opened, &bytes);
        std::string content((const char*)data, bytes);
        FileBufferUnlock(data);
        return content;
    };
    EXPECT_EQ(locked(1, onLink), "link");
    EXPECT_EQ(locked(2, onExisting), "existing");
    ArchiveFileWrite(archive, 1, 0, "link again", 10, false, &onLink);
    EXPECT_EQ(locked(1, onLink), "link again");
    EXPECT_EQ(locked(2, onExisting), "existing");
    ArchiveFileClose(archive, 1, 0, &onLink);
    EXPECT_EQ(locked(2, onExisting), "existing");  // its record is still there
    ArchiveFileClose(archive, 2, 0, &onExisting);
    // New handles on both names of one entry: each has a record of its own.
    const std::string shared = Lock(archive, 2, 0);
    EXPECT_EQ(Lock(archive, 1, 0), shared);
    onLink = onExisting = 0;
    ASSERT_TRUE(ArchiveFileOpen(archive, 2, 0, FILE_OPEN_READ, &onExisting));
    ASSERT_TRUE(ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &onLink));
    EXPECT_EQ(locked(1, onLink), shared);
    ArchiveFileClose(archive, 1, 0, &onLink);
    EXPECT_EQ(locked(2, onExisting), shared);
    ArchiveFileClose(archive, 2, 0, &onExisting);
    Close(archive);  // no record left behind: closing with one open is fatal
}

// Two handles on one name, one opened before a relink and one after, hold two
// records: each handle reads, is ready and closes through its own, whichever
// closes first. A write through the earlier one reaches the later one too, as
// it reaches every handle that shares a record, and handles opened later on
// either name read the content the names now share.
TEST_F(ArchiveIoTest, HandlesOpenedBeforeAndAfterARelinkEachKeepTheirRecord) {
    HArchive handle = OpenHandle();
    ASSERT_TRUE(handle);
    int error = -1;
    auto store = [&](uint32_t fileId, const char* text) {
        HFile writer = FileOpenArchive(handle, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(writer);
        FileWrite(writer, text, (uint32_t)strlen(text));
        HandleClose(writer);
    };
    auto content = [](HFile file) {
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::string text((const char*)data, bytes);
        FileUnlock(file, data);
        return text;
    };
    struct Case {
        const char* what;
        bool beforeWrites;       // the earlier handle writes "new" after the relink
        bool beforeClosesFirst;
        const char* left;        // what the handle closed last then reads
        const char* later;       // what a handle opened at the end reads
    } cases[] = {
        {"the earlier handle closes first", false, true, "two", "two"},
        {"the later handle closes first", false, false, "old", "two"},
        {"the earlier handle writes, then closes first", true, true, "new", "new"},
        {"the earlier handle writes, the later closes first", true, false, "new", "new"},
    };
    uint32_t name = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case links a fresh name to a fresh file: a write through a
        // linked name changes the content the names share.
        const uint32_t target = ++name + 100;
        store(name, "old");
        store(target, "two");
        HFile before = FileOpenArchive(handle, name, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(before) << error;
        ASSERT_TRUE(ArchiveFileLink(FileGetIoObject(handle), name, target));
        HFile after = FileOpenArchive(handle, name, 0, FILE_OPEN_READ, &error);
        ASSERT_TRUE(after) << error;
        EXPECT_EQ(content(before), "old");
        EXPECT_EQ(content(after), "two");
        if (c.beforeWrites) {
            FileWrite(before, "new", 3);
            EXPECT_EQ(content(before), "new");
            EXPECT_EQ(content(after), "new");
        }
        HFile first = c.beforeClosesFirst ? before : after, second = c.beforeClosesFirst ? after : before;
        HandleClose(first);
        EXPECT_TRUE(FileIsReady(second));
        EXPECT_EQ(content(second), c.left);
        HandleClose(second);
        HFile later = FileOpenArchive(handle, name, 0, FILE_OPEN_READ, &error);
        ASSERT_TRUE(later) << error;
        EXPECT_EQ(content(later), c.later);
        HandleClose(later);
        later = FileOpenArchive(handle, target, 0, FILE_OPEN_READ, &error);
        ASSERT_TRUE(later) << error;
        EXPECT_EQ(content(later), c.later);
        HandleClose(later);
    }
    HandleClose(handle);  // no record left behind: closing with one open is fatal
    WaitClosed(widePath);
}

// A stream opened for writing but never written has no record: locking it is
// the archive's own "no record" programming error.
TEST_F(ArchiveIoTest, UnwrittenStreamCannotBeLocked) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    uint32_t opened = 0;
    EXPECT_TRUE(ArchiveFileOpen(archive, 7, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &opened));
    EXPECT_EQ(opened, 0u);
    EXPECT_TRUE(ArchiveFileIsReady(archive, 7, 0, opened));
    uint32_t bytes = 0;
    EXPECT_DEATH(ArchiveFileLock(archive, 7, 0, opened, &bytes),
                 "Assertion: file\n[^\n]*base/rtl/exe/exearchiveio\\.cpp");
    Close(archive);
}

TEST_F(ArchiveIoTest, FileLayerHandlesReachTheArchive) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 0x42, 1, Text(0x42, 1, 2000));
    Close(archive);

    HArchive handle = OpenHandle();
    ASSERT_TRUE(handle);
    int error = -1;
    HFile file = FileOpenArchive(handle, 0x42, 1, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    EXPECT_EQ(std::string((const char*)data, bytes), Text(0x42, 1, 2000));
    FileUnlock(file, data);
    FileWrite(file, "new", 3);
    HandleClose(file);
    EXPECT_TRUE(ArchiveHasFile(handle, 0x42, 1));
    EXPECT_FALSE(ArchiveHasFile(handle, 0x42, 2));
    HandleClose(handle);
    WaitClosed(widePath);

    archive = Open(FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Lock(archive, 0x42, 1), "new");
    Close(archive);
}

TEST_F(ArchiveIoTest, SamePathInAnyCaseSharesOneArchive) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    std::u16string upper = widePath;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = (char16_t)(c - 32);
    int error = -1;
    CIoObject* again = ArchiveIoOpen(upper.c_str(), FILE_OPEN_READ, &error, nullptr);
    EXPECT_EQ(again, archive);
    ArchiveIoRelease(again);
    Close(archive);
}

TEST_F(ArchiveIoTest, CorruptExtentLocksEmptyAndIsDroppedAtTheNextOpen) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 0x10, 0, Text(0x10, 0, 3000));
    Write(archive, 0x11, 2, Text(0x11, 2, 3000), true);
    uint64_t offset = Entry(archive, 0x11, 2).offset;
    Close(archive);
    std::vector<uint8_t> bytes = ReadDisk(path);
    ASSERT_GT(bytes.size(), offset + 100);
    bytes[offset + 100] ^= 0x40;
    WriteDisk(path, bytes);

    {
        LogCapture log;
        archive = Open(FILE_OPEN_WRITE);
        ASSERT_TRUE(archive);
        EXPECT_EQ(Lock(archive, 0x11, 2), "");
        EXPECT_EQ(Lock(archive, 0x11, 2), "");
        EXPECT_EQ(LogCapture::Count("2:File 0x11 stream 0x2 is corrupt"), 2);
        EXPECT_EQ(Lock(archive, 0x10, 0), Text(0x10, 0, 3000));
        Close(archive);
    }
    EXPECT_TRUE(DiskHeader().flags & ARCHIVE_FLAG_REPAIR);

    LogCapture log;
    archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    EXPECT_EQ(LogCapture::Count("1:Repairing corrupt archive"), 1);
    EXPECT_FALSE(ArchiveFileExists(archive, 0x11, 2));
    EXPECT_EQ(Lock(archive, 0x10, 0), Text(0x10, 0, 3000));
    Close(archive);
    EXPECT_EQ(DiskHeader().flags, 0u);
}

TEST_F(ArchiveIoTest, ReadOnlyArchiveLogsCorruptionWithoutMarkingIt) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 5, 0, Text(5, 0, 600), true);
    uint64_t offset = Entry(archive, 5, 0).offset;
    Close(archive);
    std::vector<uint8_t> bytes = ReadDisk(path);
    bytes[offset] ^= 1;
    WriteDisk(path, bytes);
    LogCapture log;
    archive = Open(FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Lock(archive, 5, 0), "");
    EXPECT_EQ(LogCapture::Count("2:File 0x5 stream 0x0 is corrupt"), 1);
    Close(archive);
    EXPECT_EQ(ReadDisk(path), bytes);
}

TEST_F(ArchiveIoTest, ZeroedMftIsRepairedFromTheOlderCopy) {
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 1, 0, "first");
    Close(archive);
    uint64_t older = DiskHeader().mftOffset;
    archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    // Grow the archive past the older tables so that they stay where they are.
    ArchiveAutoFlush(archive, false);
    Write(archive, 2, 0, Text(2, 0, 20000), true);
    ArchiveAutoFlush(archive, true);
    Close(archive);
    ArchiveHeader header = DiskHeader();
    ASSERT_NE(header.mftOffset, older);
    std::vector<uint8_t> bytes = ReadDisk(path);
    std::fill(bytes.begin() + (ptrdiff_t)header.mftOffset,
              bytes.begin() + (ptrdiff_t)(header.mftOffset + header.mftSize), 0);
    WriteDisk(path, bytes);

    LogCapture log;
    archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    EXPECT_EQ(LogCapture::Count("1:Repairing corrupt archive"), 1);
    EXPECT_EQ(Lock(archive, 1, 0), "first");
    Close(archive);
}

// A stored form handed over in a content buffer is kept as that buffer only
// while no one else holds it; a buffer someone else holds may change after the
// write, so the archive keeps a copy, in memory and on disk.
TEST_F(ArchiveIoTest, AStoredFormInAHeldBufferIsCopied) {
    std::string noise(70000, 0);
    uint32_t x = 7;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 24);
    }
    const std::string text = Text(9, 0, 70000);
    struct Case {
        const char* name;
        const std::string* content;
        bool packed;  // the packed form, not the content itself
        bool held;    // the caller's buffer has another holder
    };
    const Case cases[] = {
        {"raw, the caller's alone", &noise, false, false},
        {"raw, held elsewhere too", &noise, false, true},
        {"packed, the caller's alone", &text, true, false},
        {"packed, held elsewhere too", &text, true, true},
    };
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    uint32_t fileId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t size = (uint32_t)c.content->size();
        FileBuffer* buffer = FileBufferCreateFilled(size);
        uint8_t* form = FileBufferData(buffer);
        uint32_t stored = size, extra = 0;
        if (c.packed) {
            stored = ArchiveContentPackOnly(c.content->data(), size, form, &extra);
            ASSERT_GT(stored, 0u);
            ASSERT_EQ(extra, ARCHIVE_TRAILER_BYTES);
        } else {
            memcpy(form, c.content->data(), size);
        }
        if (c.held)
            FileBufferAddRef(buffer);
        uint32_t opened = 0;
        ArchiveFileWriteStored(archive, fileId, 0, form, stored, extra, &opened);
        ASSERT_NE(opened, 0u);
        ArchiveFileClose(archive, fileId, 0, &opened);
        if (c.held) {
            // The other holder goes on using its buffer.
            memset(form, 0x5a, stored);
            FileBufferRelease(buffer);
        }
        FileBufferRelease(buffer);
        EXPECT_EQ(Entry(archive, fileId, 0).bytes, stored);
        EXPECT_TRUE(Lock(archive, fileId, 0) == *c.content);
        ++fileId;
    }
    Close(archive);
    archive = Open(FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    fileId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Lock(archive, fileId++, 0) == *c.content) << "on disk";
    }
    Close(archive);
}

TEST_F(ArchiveIoTest, TrailersDecideHowContentUnpacks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> trailer;
        std::string expected;
    };
    const std::string body = "plain bytes before the trailer";
    const Case cases[] = {
        {"skipped record", {8, 0, 0x10, 0, 1, 2, 3, 4}, body},
        {"unknown required record", {8, 0, 0x02, 0x80, 0, 0, 0, 0}, ""},
        {"record past the end", {12, 0, 0x10, 0, 0, 0, 0, 0}, ""},
        {"short size record", {6, 0, 0x01, 0x80, 0, 0}, ""},
        {"zero-sized record", {0, 0, 0x10, 0, 0, 0, 0, 0}, ""},
    };
    FakeArchiveFile fake;
    ArchiveMgr* mgr = fake.Open(true);
    ASSERT_TRUE(mgr);
    fake.Run();
    uint32_t fileId = 1;
    for (const Case& c : cases) {
        std::vector<uint8_t> stored(body.begin(), body.end());
        stored.insert(stored.end(), c.trailer.begin(), c.trailer.end());
        uint32_t id;
        ArchiveMgrWriteStream(mgr, fileId++, 0, &id, stored.data(), (uint32_t)stored.size(),
                              (uint32_t)c.trailer.size());
    }
    fake.Run();
    fake.Close();
    WriteDisk(path, fake.bytes);

    LogCapture log;
    CIoObject* archive = Open(FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    fileId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lock(archive, fileId, 0), c.expected);
        EXPECT_EQ(LogCapture::Count("2:File 0x" + std::to_string(fileId) + " stream 0x0 is corrupt"),
                  c.expected.empty() ? 1 : 0);
        ++fileId;
    }
    Close(archive);
}

TEST_F(ArchiveIoTest, CopyFilesKeepsLinksAndStoredForm) {
    std::string destPath = path + ".dest";
    std::remove(destPath.c_str());
    std::u16string wideDest = Wide(destPath);
    CIoObject* source = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(source);
    std::string big(20000, 'k');
    Write(source, 100, 0, big);
    Write(source, 100, 1, Text(100, 1, 700));
    ASSERT_TRUE(ArchiveFileLink(source, 109, 100));
    Write(source, 200, 0, Text(200, 0, 50), true);
    Write(source, 300, 0, "three hundred");
    Close(source);

    CIoObject* dest = Open(FILE_OPEN_WRITE, &wideDest);
    ASSERT_TRUE(dest);
    Write(dest, 300, 0, "kept");
    Write(dest, 7, 0, "seven");
    source = Open(FILE_OPEN_READ);
    ASSERT_TRUE(source);
    TArray<ArchiveListEntry> list;
    ArchiveListFiles(source, &list);
    std::vector<uint64_t> progress;
    uint32_t canceled = 9;
    ArchiveCopyFiles(
        source, dest, &list,
        [](void* context, uint64_t done, uint64_t) {
            static_cast<std::vector<uint64_t>*>(context)->push_back(done);
            return true;
        },
        &progress, &canceled);
    EXPECT_EQ(canceled, 0u);
    EXPECT_EQ(progress.size(), 3u);
    EXPECT_EQ(FileGetThrottle(), 0u);
    ArchiveListEntry stored = Entry(source, 100, 0);
    Close(source);
    Close(dest, &wideDest);

    dest = Open(FILE_OPEN_READ, &wideDest);
    ASSERT_TRUE(dest);
    uint32_t low, high;
    ASSERT_TRUE(ArchiveFileIdRange(dest, 109, &low, &high));
    EXPECT_EQ(low, 100u);
    EXPECT_EQ(high, 109u);
    EXPECT_EQ(Lock(dest, 109, 0), big);
    EXPECT_EQ(Lock(dest, 100, 1), Text(100, 1, 700));
    EXPECT_EQ(Entry(dest, 100, 0).bytes, stored.bytes);
    EXPECT_EQ(Lock(dest, 200, 0), Text(200, 0, 50));
    EXPECT_EQ(Lock(dest, 300, 0), "kept");
    EXPECT_EQ(Lock(dest, 7, 0), "seven");
    EXPECT_FALSE(ArchiveFileExists(dest, 109 | ARCHIVE_COPY_TEMP_BIT, 0));
    Close(dest, &wideDest);
    std::remove(destPath.c_str());
}

TEST_F(ArchiveIoTest, AnotherKindOfOpenIsRefused) {
    WriteDisk(path, std::vector<uint8_t>(100, 0x55));
    int error = -1;
    EXPECT_FALSE(ArchiveIoOpen(widePath.c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, FILE_ERROR_NOT_ARCHIVE);
    CIoObject* disk = DiskFileOpen(widePath.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(disk);
    EXPECT_FALSE(ArchiveIoOpen(widePath.c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    DiskFileRelease(disk);
    // Its last release may come from the I/O thread: the next test of this
    // process must not meet it (a test that swaps the back end would take
    // its close).
    WaitClosed(widePath);
}

TEST_F(ArchiveIoTest, ClosingWithOpenFilesIsFatal) {
    EXPECT_DEATH(
        {
            CIoObject* archive = Open(FILE_OPEN_WRITE);
            Write(archive, 1, 0, "held");
            uint32_t opened = 0;
            ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &opened);
            ArchiveFileClose(archive, 1, 0, &opened);
            opened = 0;
            ArchiveFileOpen(archive, 1, 0, FILE_OPEN_READ, &opened);
            // One release too many: the archive goes while its record is open.
            ArchiveIoRelease(archive);
            ArchiveIoRelease(archive);
            ArchiveIoRelease(archive);
            WaitClosed(widePath);
        },
        "m_hashTable.Head");
}


// Threads that open, lock and close files while another writes and relinks
// them: every lock gives a whole version that was written to that name, large
// contents (whose blocks are reused) included, while the workers' reads of
// one archive overlap and check their CRC side by side.
TEST_F(ArchiveIoTest, ThreadsReadWholeVersionsWhileOneWrites) {
    constexpr uint32_t FILES = 12;
    constexpr int READERS = 3, LOCKS = 150, WRITES = 60;
    auto version = [](uint32_t id, uint32_t generation) {
        std::string text = "file " + std::to_string(id) + " generation " + std::to_string(generation) + ";";
        const size_t bytes = 17000 + (id * 7919 + generation * 104729) % 30000;
        std::string content;
        while (content.size() < bytes)
            content += text + std::to_string(content.size() % 977);
        content.resize(bytes);
        return content;
    };
    CIoObject* archive = Open(FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    for (uint32_t id = 1; id <= FILES; ++id)
        Write(archive, id, 0, version(id, 0), id % 2);
    std::atomic<uint32_t> newest{0};
    std::atomic<int> bad{0};
    auto reader = [&](uint32_t seed) {
        uint32_t state = seed;
        for (int n = 0; n < LOCKS; ++n) {
            state = state * 1103515245u + 12345u;
            const uint32_t id = 1 + (state >> 8) % FILES;
            uint32_t opened = 0;
            if (!ArchiveFileOpen(archive, id, 0, FILE_OPEN_READ, &opened) || !opened) {
                ++bad;
                continue;
            }
            uint32_t bytes = 0;
            const char* data = (const char*)ArchiveFileLock(archive, id, 0, opened, &bytes);
            const std::string content(data, bytes);
            FileBufferUnlock(data);
            ArchiveFileClose(archive, id, 0, &opened);
            // The name and generation it claims, then all of that version.
            uint32_t named = 0, generation = 0;
            if (std::sscanf(content.c_str(), "file %u generation %u;", &named, &generation) != 2 ||
                generation > newest.load() || content != version(named, generation) ||
                (named != id && named != id + FILES))
                ++bad;
        }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < READERS; ++r)
        readers.emplace_back(reader, 17u * (uint32_t)r + 1u);
    for (uint32_t w = 1; w <= WRITES; ++w) {
        newest = w;
        const uint32_t id = 1 + (w * 5) % FILES;
        if (w % 10 == 0) {
            // A name of its own, then the name linked to it.
            Write(archive, id + FILES, 0, version(id + FILES, w), w % 2);
            ASSERT_TRUE(ArchiveFileLink(archive, id, id + FILES));
        } else {
            Write(archive, id, 0, version(id, w), w % 2);
        }
    }
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    Close(archive);
}

}  // namespace
