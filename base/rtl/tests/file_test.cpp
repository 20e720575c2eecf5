#include "base/rtl/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <new>
#include <random>
#include <thread>
#include <vector>
#include <atomic>
#include <string>
#include <utility>

#include "base/os/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "tests/support/testarchive.h"
#include "tests/support/testtext.h"

namespace {

// ---------------------------------------------------------------------------
// A fake archive side: streams kept in memory, the archive file itself opened
// through the shared I/O base so that the open-files rules apply to it.

CIoObject* FakeIoOpen(const char16_t* fullPath, uint32_t flags, int* error, FArchiveProgress) {
    bool created = false;
    return IoObjectOpen(fullPath, flags, IO_KIND_ARCHIVE, error, TestArchive::Create, &created, nullptr);
}

const FileArchiveApi s_fakeApi = TestArchiveApi(FakeIoOpen);

// ---------------------------------------------------------------------------

class FileTest : public ::testing::Test {
protected:
    // A death-test child runs the test again up to its fatal statement and
    // never tears down: it works in a folder inside its parent's (apart from
    // the parent's files, which the parent may hold open), removed with it.
    static constexpr const char* PARENT_DIR = "TQ_FILE_TEST_DIR";

    void SetUp() override {
        FileSetArchiveApi(&s_fakeApi);
        m_child = !GTEST_FLAG_GET(internal_run_death_test).empty() && getenv(PARENT_DIR);
        char16_t temp[MAX_PATH];
        if (m_child)
            OsPathFromNative(getenv(PARENT_DIR), temp, MAX_PATH);
        else
            PathGetTempDir(temp, MAX_PATH);
        char16_t name[64];
        // Test processes run side by side: each takes a folder of its own.
        std::random_device random;
        StrPrintf(name, 64, u"tqfile%08x%08x", (unsigned)random(), (unsigned)random());
        PathMake(m_dir, MAX_PATH, nullptr, temp, name, nullptr);
        ASSERT_EQ(PathCreateDirectory(m_dir, PATH_CREATE_ALL), PATH_CREATE_OK);
        if (!m_child)
            setenv(PARENT_DIR, Native(u"").c_str(), 1);
    }
    void TearDown() override {
        FileSetArchiveApi(nullptr);
        if (m_child)
            return;
        unsetenv(PARENT_DIR);
        std::string native = Native(u"");
        std::string cmd = "rm -rf '" + native + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::u16string Path(const char16_t* name) const {
        char16_t path[MAX_PATH];
        PathMake(path, MAX_PATH, nullptr, m_dir, name, nullptr);
        return path;
    }
    std::string Native(const char16_t* name) const {
        char native[4 * MAX_PATH];
        EXPECT_TRUE(OsPathToNative(Path(name).c_str(), native, sizeof(native)));
        return native;
    }
    void Put(const char16_t* name, const std::string& bytes) const {
        FILE* f = fopen(Native(name).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string Read(HFile file) const {
        uint32_t bytes = 0;
        const char* data = (const char*)FileLock(file, &bytes);
        std::string s(data, bytes);
        EXPECT_EQ(data[bytes], 0);
        EXPECT_EQ(data[bytes + 1], 0);
        FileUnlock(file, data);
        return s;
    }
    char16_t m_dir[MAX_PATH];
    bool m_child = false;
};

TEST(FileNames, IdsRoundTripThroughTheirPaths) {
    struct Case {
        uint32_t id;
        char16_t c0, c1;
    } cases[] = {{1, 0x100, 0x100}, {0xFF00, 0xFFFF, 0x100}, {0xFF01, 0x100, 0x101}, {0xFE010000, 0xFFFF, 0xFFFF}};
    for (const Case& c : cases) {
        char16_t name[3];
        FileIdToName(c.id, name);
        EXPECT_EQ(name[0], c.c0) << c.id;
        EXPECT_EQ(name[1], c.c1) << c.id;
        EXPECT_EQ(name[2], 0);
        EXPECT_EQ(FileIdFromName(name), c.id);
        char16_t withStream[4];
        FileIdToNameStream(c.id, 7, withStream);
        uint8_t stream = 0;
        EXPECT_EQ(ExtractArchiveFileId(withStream, &stream), c.id);
        EXPECT_EQ(stream, 7);
        EXPECT_EQ(withStream[2], 0x107);
        EXPECT_EQ(withStream[3], 0);
    }
}

TEST(FileNames, OnlyWellFormedIdPathsAreArchivePaths) {
    struct Case {
        std::u16string path;
        uint32_t id;
        uint8_t stream;
    } cases[] = {
        {u"\u0100\u0100", 1, 0},          {u"\u0100\u0100\u0105", 1, 5},   {u"\u0100\u0100a", 0, 0},
        {u"\u0100\u0100\u0105x", 0, 0},   {u"\u0100\u0100\u01FF\u0100", 0, 0}, {u"a\u0100", 0, 0},
        {u"\u0100\u00FF", 0, 0},          {u"\u0100", 0, 0},               {u"", 0, 0},
        {u"C:\\data", 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(c.path.c_str(), &stream), c.id) << Narrow(c.path.c_str());
        EXPECT_EQ(stream, c.stream) << Narrow(c.path.c_str());
    }
}

TEST_F(FileTest, DiskFileIsWrittenAndReadWhole) {
    int error = -1;
    HFile file = FileOpen(Path(u"a.txt").c_str(), FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, 0);
    FileWrite(file, "hello world", 11);
    HandleClose(file);

    // Same spelling: the disk's names are case-sensitive once the first
    // object is gone, and whether it is depends on when its write ends.
    file = FileOpen(Path(u"a.txt").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(Read(file), "hello world");
    EXPECT_NE(FileGetTime(file), 0u);
    FileWrite(file, "bye", 3);
    // The same handle sees what it wrote at once.
    EXPECT_EQ(Read(file), "bye");
    HandleClose(file);

    // A fresh open, once the writes are done, reads the disk.
    file = FileOpen(Path(u"a.txt").c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    while (!FileIsReady(file)) {
    }
    EXPECT_EQ(Read(file), "bye");
    HandleClose(file);
}

TEST_F(FileTest, MissingAndBadPathsGiveCodes) {
    int error = -1;
    EXPECT_FALSE(FileOpen(Path(u"missing").c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 2);
    std::u16string tooLong(400, u'x');
    EXPECT_FALSE(FileOpen(tooLong.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 3);
    EXPECT_FALSE(FileDelete(Path(u"missing").c_str(), &error));
    EXPECT_EQ(error, 4);
    // Network roots without a share: refused, not fatal.
    for (const char16_t* path : {u"//x", u"\\\\tmp", u"//", u"\\\\."}) {
        EXPECT_FALSE(FileOpen(path, FILE_OPEN_READ, &error));
        EXPECT_EQ(error, 3);
        EXPECT_FALSE(FileOpen(path, FILE_OPEN_WRITE, &error));
        EXPECT_EQ(error, 3);
    }

    // A file too large to hold is refused for reading (sparse: no disk used).
    FILE* f = fopen(Native(u"huge").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fseek(f, (long)DISK_FILE_MAX_BYTES, SEEK_SET), 0);
    fputc(1, f);
    fclose(f);
    EXPECT_FALSE(FileOpen(Path(u"huge").c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 3);
    HFile file = FileOpen(Path(u"huge").c_str(), FILE_OPEN_WRITE, &error);
    EXPECT_TRUE(file);
    HandleCloseSafe(file);
}

TEST_F(FileTest, LockTextGivesLittleEndianUtf16) {
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {std::string("\xFF\xFE\x41\x00", 4), std::string("\xFF\xFE\x41\x00", 4)},
        {std::string("\xFE\xFF\x00\x41", 4), std::string("\xFF\xFE\x41\x00", 4)},
        {"AB", std::string("\xFF\xFE\x41\x00\x42\x00", 6)},
        {"", "\xFF\xFE"},
        // Two bytes of UTF-8 make one unit; the rest of the buffer is zero.
        {"\xC3\xA9", std::string("\xFF\xFE\xE9\x00\x00\x00", 6)},
        {std::string("A\0B", 3), std::string("\xFF\xFE\x41\x00\x00\x00\x00\x00", 8)},
        // An odd last byte of UTF-16 is dropped: the text stays terminated.
        {std::string("\xFF\xFE\x41\x00\x42", 5), std::string("\xFF\xFE\x41\x00", 4)},
        {std::string("\xFE\xFF\x00\x41\x42", 5), std::string("\xFF\xFE\x41\x00", 4)},
        {std::string("\xFF\xFE\x41", 3), std::string("\xFF\xFE", 2)},
        // A UTF-8 byte-order mark is not text.
        {"\xEF\xBB\xBF[a]", std::string("\xFF\xFE[\x00" "a\x00]\x00", 8)},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::u16string name = u"text" + std::u16string(1, (char16_t)(u'a' + n++));
        Put(name.c_str(), c.bytes);
        int error = -1;
        HFile file = FileOpen(Path(name.c_str()).c_str(), FILE_OPEN_READ, &error);
        ASSERT_TRUE(file);
        uint32_t bytes = 0;
        const char16_t* text = FileLockText(file, &bytes);
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string((const char*)text, bytes), c.expected) << n;
        EXPECT_EQ(text[bytes / 2], 0) << n;
        FileUnlock(file, text);
        HandleClose(file);
    }
}

TEST_F(FileTest, DeletingAnOpenFileIsRefused) {
    Put(u"d.bin", "x");
    int error = -1;
    HFile file = FileOpen(Path(u"d.bin").c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(FileDelete(Path(u"D.BIN").c_str(), &error));
    EXPECT_EQ(error, 5);
    // Once its read is done and the handle is gone, the file is free.
    EXPECT_EQ(Read(file), "x");
    HandleClose(file);
    EXPECT_TRUE(FileDelete(Path(u"d.bin").c_str(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(PathIsFile(Path(u"d.bin").c_str()));
}

TEST_F(FileTest, ArchivePathsGoToTheDefaultArchive) {
    int error = -1;
    HArchive archive = ArchiveOpen(Path(u"test.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive);
    ArchiveSetDefault(archive);
    char16_t name[3];
    FileIdToName(42, name);
    char16_t stream5[4];
    FileIdToNameStream(42, 5, stream5);

    EXPECT_FALSE(FileOpen(name, FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 2);
    HFile file = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, "main", 4);
    HFile other = FileOpen(stream5, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(other);
    FileWrite(other, "five", 4);
    HandleClose(other);
    EXPECT_EQ(Read(file), "main");
    EXPECT_TRUE(ArchiveHasFile(nullptr, 42, 5));
    EXPECT_TRUE(ArchiveHasFileName(archive, stream5));
    EXPECT_FALSE(ArchiveHasFile(archive, 43, 0));
    EXPECT_EQ(FileGetIoObject(file), FileGetIoObject(archive));
    uint32_t lo = 9, hi = 9;
    EXPECT_TRUE(ArchiveGetFileIdRange(nullptr, 42, &lo, &hi));
    EXPECT_EQ(lo, 42u);
    EXPECT_FALSE(ArchiveGetFileIdRange(nullptr, 43, &lo, &hi));
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    ArchiveSetAutoFlush(nullptr, false);
    EXPECT_FALSE(TestArchive::Of(FileGetIoObject(archive))->m_autoFlush);
    HandleClose(file);

    HFile byId = FileOpenArchive(archive, 42, 5, FILE_OPEN_READ, &error);
    ASSERT_TRUE(byId);
    EXPECT_EQ(Read(byId), "five");
    HandleClose(byId);

    // The archive's own file is taken: not as a disk file, not for deletion.
    EXPECT_FALSE(FileOpen(Path(u"TEST.dat").c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 5);
    EXPECT_FALSE(FileDelete(Path(u"test.dat").c_str(), &error));
    EXPECT_EQ(error, 5);

    // Deleting the path deletes every stream of the id.
    EXPECT_TRUE(FileDelete(stream5, &error));
    EXPECT_FALSE(ArchiveHasFile(nullptr, 42, 0));
    EXPECT_FALSE(FileDelete(name, &error));
    EXPECT_EQ(error, 2);
    HandleClose(archive);
}

TEST_F(FileTest, UnwrittenStreamCannotBeLocked) {
    int error = -1;
    HArchive archive = ArchiveOpen(Path(u"t.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive);
    ArchiveSetDefault(archive);
    HFile file = FileOpenId(7, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    // The file layer's own check; the archive's lock check is tested with
    // the real archive (base/rtl/exe).
    EXPECT_DEATH(FileIsReady(file), "Assertion: file\n[^\n]*base/rtl/file\\.cpp");
    HandleClose(file);
    HandleClose(archive);
}

// The child of a death test works inside the parent's folder, which the
// parent removes: no folder is left behind. (The variable set first is the
// parent's.)
TEST_F(FileTest, DeathTestChildrenLeaveNoFolder) {
    setenv("TQ_FILE_TEST_FIRST", Native(u"").c_str(), 0);
    EXPECT_DEATH(
        {
            std::string parent = getenv("TQ_FILE_TEST_FIRST");
            if (Native(u"") != parent && Native(u"").rfind(parent, 0) == 0)
                fprintf(stderr, "inside the parent's folder\n");
            _exit(1);
        },
        "inside the parent's folder");
    unsetenv("TQ_FILE_TEST_FIRST");
}

TEST_F(FileTest, ClosingWithALockOutstandingIsFatal) {
    Put(u"l.bin", "lock");
    int error = -1;
    HFile file = FileOpen(Path(u"l.bin").c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    const void* first = FileLock(file, nullptr);
    const void* second = FileLock(file, nullptr);
    EXPECT_EQ(first, second);
    FileUnlock(file, second);
    EXPECT_DEATH(HandleClose(file), "m_lockCount");
    FileUnlock(file, first);
    HandleClose(file);
}

// Readers on several threads share one file object while another thread keeps
// rewriting the file with the same content; every lock sees the whole of it.
TEST_F(FileTest, ThreadsShareOneFile) {
    std::string content(5000, 'q');
    Put(u"shared.bin", content);
    std::u16string path = Path(u"shared.bin");
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                int error = -1;
                uint32_t flags = t == 0 ? FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE : FILE_OPEN_READ;
                HFile file = FileOpen(path.c_str(), flags, &error);
                if (!file) {
                    ADD_FAILURE() << "open failed with " << error;
                    ++bad;
                    continue;
                }
                uint32_t bytes = 0;
                const char* data = (const char*)FileLock(file, &bytes);
                if (std::string(data, bytes) != content)
                    ++bad;
                FileUnlock(file, data);
                if (t == 0)
                    FileWrite(file, content.data(), (uint32_t)content.size());
                HandleClose(file);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(FileTest, ProgrammingErrorsAreFatal) {
    char16_t name[3];
    FileIdToName(5, name);
    int error = 0;
    EXPECT_DEATH(FileOpen(name, FILE_OPEN_READ, &error), "default archive");
    EXPECT_DEATH(FileOpen(nullptr, FILE_OPEN_READ, &error), "path");
    EXPECT_DEATH(ArchiveOpen(name, FILE_OPEN_READ, &error, nullptr), "ExtractArchiveFileId");
    Put(u"p.bin", "p");
    HFile file = FileOpen(Path(u"p.bin").c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_DEATH(FileWrite(file, "x", 1), "FILE_OPEN_WRITE");
    HandleClose(file);
    file = FileOpen(Path(u"p.bin").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    EXPECT_DEATH(FileLock(file, nullptr), "FILE_OPEN_READ");
    HandleClose(file);
}

TEST_F(FileTest, ReadOnlyArchiveRefusesWriteOpens) {
    int error = -1;
    HArchive archive = ArchiveOpen(Path(u"ro.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive);
    HArchive reader = ArchiveOpen(Path(u"ro.dat").c_str(), 0, &error, nullptr);
    ASSERT_TRUE(reader);
    EXPECT_EQ(FileGetIoObject(reader), FileGetIoObject(archive));
    EXPECT_DEATH(FileOpenArchive(reader, 3, 0, FILE_OPEN_WRITE, &error), "source.m_flags");
    HandleClose(reader);
    HandleClose(archive);
}

}  // namespace
