/*
 * Runs the disk-file layer against an in-memory back end and checks which transfers it issues, in
 * what order, and what ends up on the fake disk. The layer's calls reach the fake functions
 * through a replaced IoApi table; reads, writes and flushes only join a queue, and a test steps
 * that queue by hand. Completing an entry calls the layer's notify procedure, which may issue the
 * next transfer, so a test can look at the recorded operations between two steps. The fixture must
 * install the table before the first open and drain the queue before putting the old table back.
 * The buffer tests at the end need no back end and call the buffer functions directly.
 */
#include "base/rtl/exe/exefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "tests/support/testasan.h"

namespace {

// A back end that records every transfer and completes it only when the test
// says so, so that the order in which the layer issues them is visible.
struct Pending {
    // For a flush, the offset is the size argument, not a position.
    uint32_t code;
    IoFileTransfer transfer;
    uint64_t offset;
    int result;
};

// For 'f' and 'c' the offset field holds the size passed in and bytes is 0, so a flush that cuts
// to 10 is {'f', 10, 0}.
struct Op {
    char kind;  // 'w' write, 'f' flush, 'r' read, 'c' close
    uint64_t offset;
    uint32_t bytes;
    bool operator==(const Op& o) const { return kind == o.kind && offset == o.offset && bytes == o.bytes; }
};

// It has to sit in the namespace of Op for gtest to find it; a failed comparison then prints
// w(10,10) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Op& op) {
    return os << op.kind << "(" << (int64_t)op.offset << "," << op.bytes << ")";
}

// As the size of a flush or close it leaves the file's length alone.
constexpr uint64_t NONE = IO_FILE_DONT_TRUNCATE;

// Reads are served from content while writes land in disk, so a write is not seen by a later read.
// The size reported at open is a third, separate value: a test sets it to agree with the string it
// uses.
struct FakeDisk {
    char file;  // the fake file's address is its identity
    IoFileNotifyProc proc = nullptr;
    uintptr_t param = 0;
    uint32_t opens = 0;
    uint64_t size = 0;
    std::string content;
    std::vector<Op> ops;
    std::deque<Pending> pending;
    uint32_t nextId = 0;
    int readResult = 0;
    int flushResult = 0;
    std::string disk;  // what the writes left
};

// The back end's functions are plain function pointers with no context argument, so they reach the
// current test's disk through this global.
FakeDisk* g_disk;
IoApi g_saved;

// Every path gets the same fake handle, and a later open replaces the stored procedure and
// parameter.
IoFile* FakeOpen(const char16_t*, IoFileNotifyProc proc, int* error, uint32_t, uintptr_t param, uint64_t* size,
                 uint64_t* time) {
    ++g_disk->opens;
    g_disk->proc = proc;
    g_disk->param = param;
    *error = 0;
    if (size)
        *size = g_disk->size;
    if (time)
        *time = 1234;
    return (IoFile*)&g_disk->file;
}

// A close takes effect at once and is never queued.
void FakeClose(IoFile*, uint64_t size) {
    g_disk->ops.push_back({'c', size, 0});
    if (size != NONE)
        g_disk->disk.resize(size);
}

// Ids count up from 1 in issue order, which FakeWait relies on. The offset is split into halves:
// 0x100000005 gives low 5 and high 1.
uint32_t Queue(uint32_t code, uint64_t offset, void* data, uint32_t bytes, void* user) {
    Pending p{};
    p.code = code;
    p.offset = offset;
    p.transfer.userObject = user;
    p.transfer.itemId = ++g_disk->nextId;
    p.transfer.offsetLow = (uint32_t)offset;
    p.transfer.offsetHigh = (uint32_t)(offset >> 32);
    p.transfer.data = data;
    p.transfer.bytes = bytes;
    g_disk->pending.push_back(p);
    return p.transfer.itemId;
}

uint32_t FakeRead(IoFile*, uint64_t offset, void* buffer, uint32_t bytes, uint32_t, void* user) {
    g_disk->ops.push_back({'r', offset, bytes});
    return Queue(NOTIFY_FILE_READ, offset, buffer, bytes, user);
}

uint32_t FakeWrite(IoFile*, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t, void* user) {
    g_disk->ops.push_back({'w', offset, bytes});
    return Queue(NOTIFY_FILE_WRITE, offset, (void*)buffer, bytes, user);
}

uint32_t FakeFlush(IoFile*, uint64_t size, uint32_t, void* user) {
    g_disk->ops.push_back({'f', size, 0});
    return Queue(NOTIFY_FILE_FLUSH, size, nullptr, 0, user);
}

// Runs the oldest pending transfer and calls the completion procedure.
bool CompleteOne() {
    if (g_disk->pending.empty())
        return false;
    // The entry is copied and removed before the procedure runs, because the procedure can queue
    // further transfers.
    Pending p = g_disk->pending.front();
    g_disk->pending.pop_front();
    if (p.code == NOTIFY_FILE_READ) {
        p.transfer.result = g_disk->readResult;
        auto* out = (uint8_t*)p.transfer.data;
        // Bytes past the content, or all of them when the read fails, come out as zero: 7 bytes
        // read at 0 from "hello" end in two zeros.
        for (uint32_t i = 0; i < p.transfer.bytes; ++i)
            out[i] = !g_disk->readResult && p.offset + i < g_disk->content.size() ? g_disk->content[p.offset + i] : 0;
    } else if (p.code == NOTIFY_FILE_WRITE) {
        // The string must reach the end of the write before the replace, which throws if the
        // offset lies past the end. Ten bytes at offset 10 grow a 10-byte disk to 20.
        if (g_disk->disk.size() < p.offset + p.transfer.bytes)
            g_disk->disk.resize(p.offset + p.transfer.bytes);
        g_disk->disk.replace(p.offset, p.transfer.bytes, (const char*)p.transfer.data, p.transfer.bytes);
    } else if (p.code == NOTIFY_FILE_FLUSH) {
        p.transfer.result = g_disk->flushResult;
        p.transfer.offsetLow = (uint32_t)g_disk->flushResult;
        p.transfer.offsetHigh = 0;
        // A failed flush leaves the length as it was.
        if (p.offset != NONE && !g_disk->flushResult)
            g_disk->disk.resize(p.offset);
    }
    g_disk->proc((IoFile*)&g_disk->file, p.code, &p.transfer, &g_disk->param);
    return true;
}

// Also runs the transfers that completions add on the way.
void CompleteAll() {
    while (CompleteOne()) {
    }
}

// Completes in queue order up to and including the id: with 1, 2 and 3 pending, waiting for 2
// leaves 3. An id that is already done returns at once.
uint32_t FakeWait(uint32_t id, uint32_t) {
    while (!g_disk->pending.empty() && g_disk->pending.front().transfer.itemId <= id)
        CompleteOne();
    return 1;
}

void FakeSleep(uint32_t) {}

class ExeFile : public ::testing::Test {
protected:
    void SetUp() override {
        g_disk = &m_disk;
        g_saved = *IoApiGet();
        // Starting from the saved table keeps the entries that are not replaced below.
        IoApi api = g_saved;
        api.openFile = FakeOpen;
        api.closeFile = FakeClose;
        api.readFile = FakeRead;
        api.writeFile = FakeWrite;
        api.flushFile = FakeFlush;
        api.waitForItem = FakeWait;
        api.sleep = FakeSleep;
        IoApiSet(api);
    }
    void TearDown() override {
        // Completions may still call the fakes and g_disk, so the queue is drained before either
        // goes away. The byte count checked last is kept by the layer across tests, so a transfer
        // left uncounted here would disturb the next one.
        CompleteAll();
        IoApiSet(g_saved);
        g_disk = nullptr;
        EXPECT_EQ(FileGetTransferBytes(), 0u);
    }
    CIoObject* Open(uint32_t flags, const char16_t* path = u"\\data\\file.bin") {
        // Preset to a nonzero value, so the check proves that the open stored 0.
        int error = -1;
        CIoObject* file = DiskFileOpen(path, flags, &error);
        EXPECT_EQ(error, 0);
        return file;
    }
    // Callers pass temporary strings that die when this returns, while the fake reads the bytes
    // only at completion; the expected disk contents hold only if the data outlives the temporary.
    void Write(CIoObject* file, const std::string& bytes, bool truncate) {
        DiskFileWrite(file, bytes.data(), (uint32_t)bytes.size(), truncate);
    }
    FakeDisk m_disk;
};

TEST_F(ExeFile, GrowingWithTruncateWritesTailThenFlushThenHead) {
    // Growing from 10 to 20 bytes splits the write at the old size: bytes 10 to 19, a flush that
    // keeps the length, then bytes 0 to 9.
    m_disk.size = 10;
    m_disk.disk = std::string(10, '.');
    CIoObject* file = Open(FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE);
    Write(file, "ABCDEFGHIJKLMNOPQRST", true);
    // The head waits for the tail and the flush between them.
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 10, 10}}));
    CompleteOne();
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 10, 10}, {'f', NONE, 0}}));
    CompleteOne();
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 10, 10}, {'f', NONE, 0}, {'w', 0, 10}}));
    CompleteAll();
    EXPECT_EQ(m_disk.disk, "ABCDEFGHIJKLMNOPQRST");

    // Shrinking: the whole write, then a flush that cuts the file.
    m_disk.ops.clear();
    Write(file, "abcdefghij", true);
    CompleteAll();
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 0, 10}, {'f', 10, 0}}));
    EXPECT_EQ(m_disk.disk, "abcdefghij");
    m_disk.ops.clear();
    DiskFileRelease(file);
    // The flush has already cut the file to 10, so the close has no size to set.
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'c', NONE, 0}}));
}

TEST_F(ExeFile, GrowingAnEmptyFileNeedsNoFlush) {
    CIoObject* file = Open(FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE);
    Write(file, "abc", true);
    CompleteAll();
    // With an old size of 0 there is no head to hold back, so one write from 0 is enough.
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 0, 3}}));
    m_disk.ops.clear();
    // An empty content under truncation is a cut to 0 and nothing else.
    Write(file, "", true);
    CompleteAll();
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'f', 0, 0}}));
    EXPECT_EQ(m_disk.disk, "");
    DiskFileRelease(file);
}

TEST_F(ExeFile, SecondWriteWaitsForTheFirst) {
    CIoObject* file = Open(FILE_OPEN_WRITE);
    Write(file, "first", false);
    Write(file, "second", false);
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 0, 5}}));
    // The queued request holds the object: the handle's reference can go.
    DiskFileRelease(file);
    EXPECT_EQ(m_disk.ops.size(), 1u);
    CompleteOne();
    // The second write is issued from inside the first one's completion. Both start at 0, and 6
    // bytes cover the earlier 5.
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 0, 5}, {'w', 0, 6}}));
    CompleteAll();
    EXPECT_EQ(m_disk.disk, "second");
    // The last transfer released the object, which closed the file.
    EXPECT_EQ(m_disk.ops.back(), (Op{'c', NONE, 0}));
}

TEST_F(ExeFile, ShorterContentWithoutTruncateKeepsTheTailUntilClose) {
    m_disk.size = 10;
    m_disk.disk = "0123456789";
    CIoObject* file = Open(FILE_OPEN_WRITE);
    Write(file, "abcd", false);
    CompleteAll();
    EXPECT_EQ(m_disk.disk, "abcd456789");
    DiskFileRelease(file);
    // Four bytes were written over ten without truncation, so the surplus is cut by the size given
    // at close.
    EXPECT_EQ(m_disk.ops.back(), (Op{'c', 4, 0}));
    EXPECT_EQ(m_disk.disk, "abcd");
}

TEST_F(ExeFile, PathsDifferingInCaseShareOneObjectAndContent) {
    m_disk.size = 5;
    m_disk.content = "hello";
    CIoObject* a = Open(FILE_OPEN_READ, u"\\Data\\File.bin");
    CIoObject* b = Open(FILE_OPEN_READ, u"\\DATA\\file.BIN");
    EXPECT_EQ(a, b);
    EXPECT_EQ(m_disk.opens, 1u);
    // The second open joins the read that the first one started.
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'r', 0, 5}}));
    EXPECT_FALSE(DiskFileIsReady(a));
    uint32_t bytes = 0;
    // Nothing else here completes the read, so the lock itself has to wait for it through
    // FakeWait.
    const char* data = (const char*)DiskFileLock(b, &bytes);
    EXPECT_TRUE(DiskFileIsReady(a));
    EXPECT_EQ(std::string(data, bytes), "hello");
    EXPECT_EQ(data[5], 0);
    EXPECT_EQ(data[6], 0);
    FileBufferUnlock(data);
    // Each open took its own reference, even though both returned the same object.
    DiskFileRelease(a);
    DiskFileRelease(b);
}

TEST_F(ExeFile, AFailedReadLocksAsEmptyAndIsLogged) {
    m_disk.size = 4;
    m_disk.content = "data";
    m_disk.readResult = 3;
    // Static because a lambda without captures is needed to convert to a plain function pointer;
    // cleared since it outlives one run of the test.
    static std::vector<std::u16string> lines;
    lines.clear();
    auto sink = [](int, const char16_t* text) { lines.push_back(text); };
    ASSERT_TRUE(LogSinkInstall(sink));
    CIoObject* file = Open(FILE_OPEN_READ);
    uint32_t bytes = 99;
    const char* data = (const char*)DiskFileLock(file, &bytes);
    // Removed before the ASSERT lines, which would otherwise return with the sink still installed.
    LogSinkRemove(sink);
    EXPECT_EQ(bytes, 0u);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"file.bin failed [3]"), std::u16string::npos);
    FileBufferUnlock(data);
    DiskFileRelease(file);
}

TEST_F(ExeFile, AFailedFlushIsReportedAndTheQueueGoesOn) {
    m_disk.size = 10;
    m_disk.disk = std::string(10, '.');
    m_disk.flushResult = 4;
    static std::vector<std::u16string> lines;
    lines.clear();
    auto sink = [](int, const char16_t* text) { lines.push_back(text); };
    ASSERT_TRUE(LogSinkInstall(sink));
    CIoObject* file = Open(FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE);
    Write(file, "ABCDEFGHIJKLMNOPQRST", true);
    CompleteAll();
    LogSinkRemove(sink);
    // The head is still written after the flush fails with 4; one log line is the only trace of
    // the failure.
    EXPECT_EQ(m_disk.ops, (std::vector<Op>{{'w', 10, 10}, {'f', NONE, 0}, {'w', 0, 10}}));
    EXPECT_EQ(m_disk.disk, "ABCDEFGHIJKLMNOPQRST");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Flush of \\data\\file.bin failed [4]");
    DiskFileRelease(file);
}

TEST_F(ExeFile, ReadCompletionChecksTheExpectedCrc) {
    m_disk.size = 9;
    m_disk.content = "123456789";
    CIoObject* file = Open(0);
    // The first value is the standard CRC-32 check value of "123456789"; the second differs in the
    // last bit, so the buffer must be marked corrupt and its length drop from 9 to 0.
    for (uint32_t crc : {0xCBF43926u, 0xCBF43927u}) {
        FileLayerScope lock;
        FileBuffer* buffer = FileBufferCreate(9);
        FileBufferRead(buffer, file, file->m_conn, 0, 9, crc);
        FileBufferWaitRead(buffer);
        EXPECT_EQ(buffer->m_corrupt, crc == 0xCBF43926u ? 0u : 1u);
        EXPECT_EQ(buffer->m_totalBytes, crc == 0xCBF43926u ? 9u : 0u);
        EXPECT_EQ(buffer->m_crc, 0u);
        FileBufferRelease(buffer);
    }
    DiskFileRelease(file);
}

TEST_F(ExeFile, ThrottleHoldsNewTransfersUntilPendingBytesDrop) {
    m_disk.size = 100;
    m_disk.content = std::string(100, 'x');
    CIoObject* reader = Open(FILE_OPEN_READ);
    // The open has already queued the whole-file read, so 100 bytes are pending against the limit
    // of 50 set next.
    EXPECT_EQ(FileGetTransferBytes(), 100u);
    FileSetThrottle(50);
    std::atomic<bool> done{false};
    // The sleep of this back end does nothing, so the waiting thread spins on
    // the lock; the read's completion below lets it through.
    std::thread writer([&] {
        int error = 0;
        CIoObject* other = DiskFileOpen(u"\\data\\other.bin", FILE_OPEN_WRITE, &error);
        done = true;
        DiskFileRelease(other);
    });
    for (int i = 0; i < 50 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // EXPECT, not ASSERT: returning here with the thread unjoined would end the process through
    // std::terminate.
    EXPECT_FALSE(done);
    {
        // The fake disk has no lock of its own, so the layer's lock is held while the writer
        // thread is live. Completing the read takes the pending bytes from 100 to 0, below the
        // limit.
        FileLayerScope lock;
        CompleteOne();
    }
    writer.join();
    EXPECT_TRUE(done);
    // The limit is not tied to a file, so it is reset before later tests open anything.
    FileSetThrottle(0);
    DiskFileRelease(reader);
}

TEST_F(ExeFile, DeletingAnOpenFileIsRefused) {
    CIoObject* file = Open(FILE_OPEN_WRITE);
    int error = 0;
    // The path differs in case from the one opened, so the refusal also depends on matching names
    // without regard to case.
    EXPECT_FALSE(DiskFileDelete(u"\\DATA\\FILE.BIN", &error));
    EXPECT_EQ(error, 5);
    DiskFileRelease(file);
}

TEST_F(ExeFile, ADiskFileOpenAsAnArchiveIsRefused) {
    int error = -1;
    bool created = false;
    CIoObject* archive = IoObjectOpen(u"\\data\\arch.dat", FILE_OPEN_READ, IO_KIND_ARCHIVE, &error,
                                      [] { return new (MEMALLOC(sizeof(CIoObject), 0)) CIoObject; }, &created,
                                      nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(created);
    // The same name in another case finds the archive object, whose kind does not match, so the
    // open yields null and leaves the archive to be released by its owner.
    EXPECT_EQ(DiskFileOpen(u"\\data\\ARCH.dat", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, 5);
    archive->Release();
}

// Blocks of large buffers are handed out again once freed. A block that held
// other bytes still gives a cleared buffer where one was asked for, and every
// buffer, old block or new, ends in its two zero bytes.
TEST(ExeFileBuffer, ReusedBlocksAreClearedAndEndInTwoZeros) {
    struct Case {
        uint32_t first, second;
        bool filled;  // the second is created for a caller that fills it
    } cases[] = {
        {100000, 100000, false}, {100000, 99999, false}, {100000, 99990, true},
        {20000, 19999, true},    {1000, 999, false},     {16384, 16300, true},
    };
    for (const Case& c : cases) {
        FileBuffer* dirty = FileBufferCreateFilled(c.first);
        uint8_t* bytes = FileBufferData(dirty);
        // The two end bytes are overwritten as well. Going from 100000 to 99990, a reused block
        // holds 0xA5 at 99990 and 99991, where the new buffer must have zeros.
        std::memset(bytes, 0xA5, c.first + 2);
        FileBufferRelease(dirty);
        FileBuffer* buffer = c.filled ? FileBufferCreateFilled(c.second) : FileBufferCreate(c.second);
        const uint8_t* data = FileBufferData(buffer);
        EXPECT_EQ(buffer->m_totalBytes, c.second);
        EXPECT_GE(buffer->m_allocBytes, c.second);
        EXPECT_EQ(data[c.second], 0) << c.first << " " << c.second;
        EXPECT_EQ(data[c.second + 1], 0) << c.first << " " << c.second;
        // A buffer made for filling promises nothing about its content before the end bytes, so
        // only the other kind is counted.
        if (!c.filled) {
            EXPECT_EQ(std::count(data, data + c.second, 0), (std::ptrdiff_t)c.second) << c.first << " " << c.second;
        }
        EXPECT_EQ(buffer->m_op, OP_READY);
        EXPECT_EQ(buffer->m_crc, 0u);
        EXPECT_EQ(buffer->m_corrupt, 0u);
        EXPECT_EQ(buffer->m_extraBytes, 0u);
        FileBufferRelease(buffer);
    }
}

// A disk file is read whole up to DISK_FILE_MAX_BYTES: a buffer of any size up
// to that is made, however blocks are kept for reuse.
TEST(ExeFileBuffer, BuffersUpToTheLargestDiskFileAreMade) {
    // The first size is 32 MiB. The filled variant is used, so just the two end bytes have a known
    // value to check.
    for (uint32_t bytes : {0x2000000u, (uint32_t)DISK_FILE_MAX_BYTES}) {
        FileBuffer* buffer = FileBufferCreateFilled(bytes);
        ASSERT_TRUE(buffer) << bytes;
        EXPECT_EQ(buffer->m_totalBytes, bytes);
        EXPECT_GE(buffer->m_allocBytes, bytes);
        EXPECT_EQ(FileBufferData(buffer)[bytes], 0);
        EXPECT_EQ(FileBufferData(buffer)[bytes + 1], 0);
        FileBufferRelease(buffer);
    }
}

#ifdef TQ_TEST_ASAN
// A block kept for reuse is no content any more: touching it is reported, as
// touching a freed one is.
TEST(ExeFileBufferDeathTest, AKeptBlockIsReportedWhenUsed) {
    // The block stays allocated but poisoned, hence this report and not a heap-use-after-free. The
    // volatile pointer keeps the compiler from dropping the store.
    EXPECT_DEATH(
        {
            FileBuffer* buffer = FileBufferCreate(100000);
            auto* data = (volatile uint8_t*)FileBufferData(buffer);
            FileBufferRelease(buffer);
            data[50000] = 1;
        },
        "use-after-poison");
}
#endif

TEST(ExeFileDeathTest, UnlockWithoutLockIsAProgrammingError) {
    FileBuffer* buffer = FileBufferCreate(4);
    // The statement runs in a child process, so the parent's buffer is untouched and still has to
    // be released.
    EXPECT_DEATH(FileBufferUnlock(FileBufferData(buffer)), "m_lockCount");
    FileBufferRelease(buffer);
}

}  // namespace
