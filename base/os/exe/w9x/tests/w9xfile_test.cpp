#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/exe/w9x/w9xfile.h"
#include "base/os/ospath.h"
#include "base/rtl/log.h"

namespace {

// While armed, the next flush to reach the host stays in it until the test
// opens the gate: a stand-in for a slow disk.
struct FsyncGate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool entered = false;
    bool open = false;
};
FsyncGate g_gate;

}  // namespace

extern "C" int fsync(int fd) {
    {
        std::unique_lock<std::mutex> hold(g_gate.lock);
        if (g_gate.armed) {
            g_gate.armed = false;
            g_gate.entered = true;
            g_gate.changed.notify_all();
            g_gate.changed.wait(hold, [] { return g_gate.open; });
        }
    }
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

struct Done {
    uint32_t code;
    uint32_t itemId;
    uint64_t offset;
    uint32_t bytes;
    int result;
    void* userObject;
};

std::mutex g_doneLock;
std::vector<Done> g_done;

void Record(IoFile*, uint32_t code, IoFileTransfer* t, uintptr_t* param) {
    std::lock_guard<std::mutex> guard(g_doneLock);
    EXPECT_EQ(*param, 77u);
    g_done.push_back({code, t->itemId, (uint64_t)t->offsetHigh << 32 | t->offsetLow, t->bytes, t->result,
                      t->userObject});
}

std::vector<std::u16string> g_lines;
void CaptureSink(int, const char16_t* text) {
    g_lines.push_back(text);
}

class W9xFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tqw9xfileXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        chmod(dir, 0755);
        m_dir = dir;
        std::lock_guard<std::mutex> guard(g_doneLock);
        g_done.clear();
    }
    void TearDown() override {
        std::string cmd = "rm -rf " + m_dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string Native(const char* name) const { return m_dir + "/" + name; }
    std::u16string Path(const char* name) const {
        char16_t path[MAX_PATH];
        OsPathFromNative(Native(name).c_str(), path, MAX_PATH);
        return path;
    }
    void Put(const char* name, const std::string& bytes) const {
        FILE* f = fopen(Native(name).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string Get(const char* name) const {
        std::string bytes;
        FILE* f = fopen(Native(name).c_str(), "rb");
        if (!f)
            return "<missing>";
        int c;
        while ((c = fgetc(f)) != EOF)
            bytes += (char)c;
        fclose(f);
        return bytes;
    }
    IoFile* Open(const char* name, uint32_t flags, int* error, uint64_t* size = nullptr) const {
        return ExeFileOpen(Path(name).c_str(), Record, error, flags, 0, 77, size, nullptr);
    }
    std::string m_dir;
};

TEST_F(W9xFile, OpenReportsSizeTimeAndCreatesOnlyForWriting) {
    int error = -1;
    EXPECT_EQ(Open("missing", 0, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(Get("missing"), "<missing>");

    uint64_t size = 99;
    IoFile* file = Open("new", IO_OPEN_WRITE, &error, &size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(size, 0u);
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(Get("new"), "");

    Put("ten", "0123456789");
    uint64_t time = 0;
    file = ExeFileOpen(Path("ten").c_str(), Record, &error, 0, 0, 77, &size, &time);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 10u);
    struct stat st;
    ASSERT_EQ(stat(Native("ten").c_str(), &st), 0);
    EXPECT_EQ(time, 116444736000000000ull + (uint64_t)st.st_mtim.tv_sec * 10000000 + st.st_mtim.tv_nsec / 100);
    ExeFileClose(file, 4);
    EXPECT_EQ(Get("ten"), "0123");
}

TEST_F(W9xFile, DirectoriesAndDevicesAreRefused) {
    mkdir(Native("dir").c_str(), 0755);
    int error = -1;
    EXPECT_EQ(Open("dir", 0, &error), nullptr);
    EXPECT_EQ(error, 2);
    error = -1;
    EXPECT_EQ(Open("dir", IO_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 2);
    error = -1;
    EXPECT_EQ(ExeFileOpen(u"\\dev\\null", Record, &error, 0, 0, 77, nullptr, nullptr), nullptr);
    EXPECT_EQ(error, 2);
}

// Opens of every kind of a name that is not a disk file; how many did not
// fail with 2.
int OpensNotRefused(const std::u16string& path) {
    int failures = 0;
    for (uint32_t flags : {0u, IO_OPEN_SHARED, IO_OPEN_WRITE}) {
        int error = -1;
        if (ExeFileOpen(path.c_str(), Record, &error, flags, 0, 77, nullptr, nullptr) || error != 2)
            ++failures;
    }
    for (uint32_t access : {IO_ACCESS_READ, IO_ACCESS_WRITE, IO_ACCESS_READ | IO_ACCESS_WRITE}) {
        int error = -1;
        if (IoApiGet()->openFileEx(path.c_str(), Record, &error, access, IO_OPEN_EXISTING, IO_SHARE_READ, 0, 77,
                                   nullptr, nullptr) ||
            error != 2)
            ++failures;
    }
    return failures;
}

// A FIFO with no other end: every kind of open is refused at once instead of
// waiting for a writer or reader that never comes.
TEST_F(W9xFile, FifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(Native("fifo").c_str(), 0666), 0);
    std::u16string path = Path("fifo");
    EXPECT_EXIT(
        {
            alarm(10);
            _exit(OpensNotRefused(path));
        },
        ::testing::ExitedWithCode(0), "");
}

// A terminal named as a file is refused, and a program without a terminal
// of its own does not take it as its controlling terminal on the way.
TEST_F(W9xFile, TerminalIsRefusedAndNotTakenAsTheControllingTerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char16_t path[MAX_PATH];
    OsPathFromNative(ptsname(master), path, MAX_PATH);
    std::u16string terminal = path;
    EXPECT_EXIT(
        {
            alarm(10);
            if (setsid() < 0)
                _exit(100);
            int failures = OpensNotRefused(terminal);
            // With a controlling terminal, "/dev/tty" opens.
            int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
            _exit(failures + (tty >= 0 ? 50 : 0));
        },
        ::testing::ExitedWithCode(0), "");
    close(master);
}

// An open that would empty a file another process holds exclusively is
// refused before anything is cut.
TEST_F(W9xFile, RefusedTruncatingOpenKeepsTheHoldersBytes) {
    for (uint32_t creation : {IO_CREATE_ALWAYS, IO_TRUNCATE_EXISTING}) {
        Put("held", "keep me");
        int fd = open(Native("held").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (!child) {
            // flock belongs to the open file description: take it in
            // another process so that ours conflicts.
            int own = open(Native("held").c_str(), O_RDWR);
            if (own < 0 || flock(own, LOCK_EX))
                _exit(1);
            pause();
            _exit(0);
        }
        // Wait until the child holds it.
        for (int i = 0; i < 500 && !flock(fd, LOCK_EX | LOCK_NB); ++i) {
            flock(fd, LOCK_UN);
            usleep(2000);
        }
        close(fd);
        int error = -1;
        IoFile* file = IoApiGet()->openFileEx(Path("held").c_str(), Record, &error, IO_ACCESS_WRITE, creation, 0, 0,
                                              77, nullptr, nullptr);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(error, 5);
        EXPECT_EQ(Get("held"), "keep me") << creation;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // Once free, the same open empties it.
        file = IoApiGet()->openFileEx(Path("held").c_str(), Record, &error, IO_ACCESS_WRITE, creation, 0, 0, 77,
                                      nullptr, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, 0);
        ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
        EXPECT_EQ(Get("held"), "");
    }
}

// A read open of a file this user may only read: the exclusive read-write try
// fails with 4 and the shared read succeeds, keeping the 4.
TEST_F(W9xFile, ReadOnlyFileOpensSharedWithAccessDenied) {
    Put("ro", "abc");
    chmod(Native("ro").c_str(), 0444);
    std::string path = Native("ro");
    EXPECT_EXIT(
        {
            // Root may write anything: check as an ordinary user.
            if (geteuid() == 0 && (setgid(65534) || setuid(65534)))
                _exit(3);
            char16_t wide[MAX_PATH];
            OsPathFromNative(path.c_str(), wide, MAX_PATH);
            int error = -1;
            IoFile* file = IoApiGet()->openFile(wide, Record, &error, 0, 77, nullptr, nullptr);
            if (!file || error != 4)
                _exit(4);
            IoApiGet()->closeFile(file, IO_FILE_DONT_TRUNCATE);
            file = IoApiGet()->openFile(wide, Record, &error, IO_OPEN_WRITE, 77, nullptr, nullptr);
            _exit(!file && error == 4 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// Another process holds the file: a reader leaves us shared reading (error 5
// kept), a writer leaves us nothing.
TEST_F(W9xFile, SharingViolationFromAnotherProcess) {
    Put("shared", "xyz");
    for (int lockOp : {LOCK_SH, LOCK_EX}) {
        int ready[2];
        int release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        std::string path = Native("shared");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (!child) {
            close(release[1]);
            close(ready[0]);
            int fd = open(path.c_str(), lockOp == LOCK_SH ? O_RDONLY : O_RDWR);
            char c = (fd >= 0 && !flock(fd, lockOp)) ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1)
                _exit(1);
            if (read(release[0], &c, 1) < 0)
                _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');

        int error = -1;
        IoFile* file = Open("shared", 0, &error);
        if (lockOp == LOCK_SH) {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(error, 5);
            ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
        } else {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(error, 5);
        }
        error = -1;
        EXPECT_EQ(Open("shared", IO_OPEN_WRITE, &error), nullptr);
        EXPECT_EQ(error, 5);
        error = -1;
        file = Open("shared", IO_OPEN_SHARED, &error);
        EXPECT_EQ(file != nullptr, lockOp == LOCK_SH);
        EXPECT_EQ(error, 5);
        if (file)
            ExeFileClose(file, IO_FILE_DONT_TRUNCATE);

        close(release[1]);
        close(ready[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Once the other process is gone the file opens read-write again.
    int error = -1;
    IoFile* file = Open("shared", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 0);
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(W9xFile, ShortReadIsPaddedWithZeros) {
    std::string content(100, 0);
    for (int i = 0; i < 100; ++i)
        content[i] = (char)(i + 1);
    Put("hundred", content);
    int error = -1;
    IoFile* file = Open("hundred", 0, &error);
    ASSERT_NE(file, nullptr);
    uint8_t sync[100];
    memset(sync, 0xCC, sizeof(sync));
    EXPECT_EQ(ExeFileRead(file, 60, sync, 100, IO_FLAG_SYNC, nullptr), 0u);
    uint8_t queued[100];
    memset(queued, 0xCC, sizeof(queued));
    int user = 0;
    uint32_t id = ExeFileRead(file, 60, queued, 100, IO_FLAG_NOTIFY, &user);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(ExeWaitForItem(id, EXE_INFINITE), 1u);
    for (int i = 0; i < 100; ++i) {
        uint8_t expect = i < 40 ? (uint8_t)(61 + i) : 0;
        EXPECT_EQ(sync[i], expect) << i;
        EXPECT_EQ(queued[i], expect) << i;
    }
    {
        std::lock_guard<std::mutex> guard(g_doneLock);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].code, NOTIFY_FILE_READ);
        EXPECT_EQ(g_done[0].itemId, id);
        EXPECT_EQ(g_done[0].offset, 60u);
        EXPECT_EQ(g_done[0].bytes, 100u);
        EXPECT_EQ(g_done[0].result, 0);
        EXPECT_EQ(g_done[0].userObject, &user);
    }
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A read the host refuses is reported, and hands out zeros, not old memory.
TEST_F(W9xFile, FailedReadReportsAResult) {
    Put("wo", "secret");
    ExeInitialize();
    int error = -1;
    IoFile* file = IoApiGet()->openFileEx(Path("wo").c_str(), Record, &error, IO_ACCESS_WRITE, IO_OPEN_EXISTING, 0,
                                          0, 77, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(LogSinkInstall(CaptureSink));
    g_lines.clear();
    uint8_t bytes[6];
    memset(bytes, 0xCC, sizeof(bytes));
    EXPECT_NE(ExeFileRead(file, 0, bytes, 6, IO_FLAG_SYNC, nullptr), 0u);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);
    uint32_t id = ExeFileRead(file, 0, bytes, 6, IO_FLAG_NOTIFY, nullptr);
    ExeWaitForItem(id, EXE_INFINITE);
    LogSinkRemove(CaptureSink);
    EXPECT_GE(g_lines.size(), 2u);
    std::lock_guard<std::mutex> guard(g_doneLock);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_NE(g_done[0].result, 0);
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// Items of one file run in queue order (their notifications may cross, as
// each comes after the file's lock is given back); a flush truncates first and
// reports its result; a barrier only notifies.
TEST_F(W9xFile, QueuedItemsRunInOrder) {
    int error = -1;
    IoFile* file = Open("order", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> parts;
    for (int i = 0; i < 20; ++i)
        parts.push_back(std::string(1000 - i, (char)('a' + i)));
    std::vector<uint32_t> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(ExeFileWrite(file, 0, parts[i].data(), (uint32_t)parts[i].size(), IO_FLAG_NOTIFY, nullptr));
    uint32_t flush = ExeFileFlush(file, 10, 1, nullptr);
    uint32_t barrier = ExeFileBarrier(file, 1, nullptr);
    uint32_t tail = ExeFileWrite(file, 10, "!", 1, IO_FLAG_NOTIFY, nullptr);
    ids.push_back(flush);
    ids.push_back(barrier);
    ids.push_back(tail);
    // Each wait returns once that item's notification has run.
    for (uint32_t id : ids)
        EXPECT_EQ(ExeWaitForItem(id, EXE_INFINITE), 1u);
    EXPECT_EQ(Get("order"), std::string(10, 't') + "!");
    std::lock_guard<std::mutex> guard(g_doneLock);
    ASSERT_EQ(g_done.size(), ids.size());
    for (const Done& done : g_done) {
        uint32_t expected = done.itemId == flush     ? NOTIFY_FILE_FLUSH
                            : done.itemId == barrier ? NOTIFY_FILE_BARRIER
                                                     : NOTIFY_FILE_WRITE;
        EXPECT_EQ(done.code, expected) << done.itemId;
        EXPECT_EQ(done.result, 0);
        if (done.code == NOTIFY_FILE_FLUSH) {
            EXPECT_EQ(done.offset, 0u);  // the flush's result
        }
    }
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// Reads of one file may run side by side, but never across a write: each
// read sees every write queued before it and none queued after it, also in
// long mixed runs where the workers overlap the reads.
TEST_F(W9xFile, ReadsSeeExactlyTheWritesQueuedBeforeThem) {
    constexpr uint32_t BYTES = 4096;
    constexpr int VERSIONS = 40;
    Put("mixed", std::string(BYTES, 'A'));
    int error = -1;
    IoFile* file = Open("mixed", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> versions;
    for (int v = 0; v < VERSIONS; ++v)
        versions.push_back(std::string(BYTES, (char)('B' + v % 24)));
    struct Read {
        std::vector<char> bytes;
        char expected;
        uint32_t id;
    };
    std::vector<Read> reads;
    reads.reserve(VERSIONS * 3);
    char current = 'A';
    std::vector<uint32_t> writes;
    for (int v = 0; v < VERSIONS; ++v) {
        for (int r = 0; r < 3; ++r) {
            reads.push_back({std::vector<char>(BYTES), current, 0});
            reads.back().id = ExeFileRead(file, 0, reads.back().bytes.data(), BYTES, IO_FLAG_NOTIFY, nullptr);
        }
        writes.push_back(ExeFileWrite(file, 0, versions[v].data(), BYTES, IO_FLAG_NOTIFY, nullptr));
        current = versions[v][0];
    }
    for (Read& read : reads)
        EXPECT_EQ(ExeWaitForItem(read.id, EXE_INFINITE), 1u);
    for (uint32_t id : writes)
        EXPECT_EQ(ExeWaitForItem(id, EXE_INFINITE), 1u);
    for (size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(std::string(reads[i].bytes.begin(), reads[i].bytes.end()), std::string(BYTES, reads[i].expected))
            << "read " << i;
    EXPECT_EQ(Get("mixed"), versions.back());
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A flush that takes long holds up the later items of its own file only: a
// worker waiting for its turn on that file does not keep others from queueing
// work (the archive's filler queues its writes while a save's flush runs).
TEST_F(W9xFile, ASlowFlushDoesNotHoldUpQueueing) {
    int error = -1;
    IoFile* slow = Open("slow", IO_OPEN_WRITE, &error);
    ASSERT_NE(slow, nullptr);
    IoFile* other = Open("other", IO_OPEN_WRITE, &error);
    ASSERT_NE(other, nullptr);
    {
        std::lock_guard<std::mutex> hold(g_gate.lock);
        g_gate.armed = true;
        g_gate.entered = g_gate.open = false;
    }
    uint32_t flush = ExeFileFlush(slow, IO_FILE_DONT_TRUNCATE, 1, nullptr);
    {
        std::unique_lock<std::mutex> hold(g_gate.lock);
        g_gate.changed.wait(hold, [] { return g_gate.entered; });
    }
    // The second worker takes this one and waits for the flush to end.
    uint32_t after = ExeFileWrite(slow, 0, "late", 4, IO_FLAG_NOTIFY, nullptr);
    // Queueing goes on meanwhile, whenever the second worker took its item.
    std::mutex queuedLock;
    std::condition_variable queuedChanged;
    bool queued = false;
    std::vector<uint32_t> ids;
    std::thread queuer([&] {
        for (int i = 0; i < 20; ++i) {
            ids.push_back(ExeFileWrite(other, (uint64_t)i, "x", 1, IO_FLAG_NOTIFY, nullptr));
            std::this_thread::yield();
        }
        std::lock_guard<std::mutex> hold(queuedLock);
        queued = true;
        queuedChanged.notify_all();
    });
    bool queuedWhileFlushing;
    {
        // A bound on a hang, not a speed: the gate opens either way.
        std::unique_lock<std::mutex> hold(queuedLock);
        queuedWhileFlushing = queuedChanged.wait_for(hold, std::chrono::seconds(20), [&] { return queued; });
    }
    {
        std::lock_guard<std::mutex> hold(g_gate.lock);
        g_gate.open = true;
        g_gate.changed.notify_all();
    }
    queuer.join();
    EXPECT_TRUE(queuedWhileFlushing);
    EXPECT_EQ(ExeWaitForItem(flush, EXE_INFINITE), 1u);
    EXPECT_EQ(ExeWaitForItem(after, EXE_INFINITE), 1u);
    for (uint32_t id : ids)
        EXPECT_EQ(ExeWaitForItem(id, EXE_INFINITE), 1u);
    ExeFileClose(slow, IO_FILE_DONT_TRUNCATE);
    ExeFileClose(other, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(Get("slow"), "late");
    EXPECT_EQ(Get("other"), std::string(20, 'x'));
}

TEST_F(W9xFile, SetTimeChangesTheLastWriteTime) {
    Put("t", "x");
    int error = -1;
    IoFile* file = Open("t", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    uint64_t time = 116444736000000000ull + 1234567890ull * 10000000ull;
    IoApiGet()->setFileTime(file, time);
    ExeFileClose(file, IO_FILE_DONT_TRUNCATE);
    struct stat st;
    ASSERT_EQ(stat(Native("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
}

TEST(W9xFileDeathTest, WriteWithSharedReadIsAProgrammingError) {
    int error = 0;
    EXPECT_DEATH(IoApiGet()->openFile(u"\\tmp\\x", Record, &error, IO_OPEN_WRITE | IO_OPEN_SHARED, 0, nullptr,
                                      nullptr),
                 "\\(flags & FLAGS\\) != FLAGS");
}

TEST(W9xFileDeathTest, RelativePathIsAProgrammingError) {
    int error = 0;
    EXPECT_DEATH(ExeFileOpen(u"relative\\name", Record, &error, 0, 0, 0, nullptr, nullptr), "StrCmpI");
}

TEST(W9xFileDeathTest, ZeroBytesIsAProgrammingError) {
    uint8_t b;
    EXPECT_DEATH(ExeFileRead((IoFile*)&b, 0, &b, 0, IO_FLAG_SYNC, nullptr), "bytes");
}

// A small file system of its own in a private mount namespace; false where
// the host allows none.
bool MountSmallFileSystem(const std::string& dir) {
    if (unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS))
        return false;
    return !mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) &&
           !mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k");
}

TEST_F(W9xFile, DiskFullShowsTheMessageAndEnds) {
    pid_t probe = fork();
    ASSERT_GE(probe, 0);
    if (!probe)
        _exit(MountSmallFileSystem(m_dir) ? 0 : 1);
    int status = 0;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no private mounts here";
    std::u16string path = Path("big");
    std::string dir = m_dir;
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (!MountSmallFileSystem(dir))
                _exit(3);
            int error = -1;
            IoFile* file = ExeFileOpen(path.c_str(), Record, &error, IO_OPEN_WRITE, 0, 77, nullptr, nullptr);
            if (!file)
                _exit(4);
            std::vector<uint8_t> bytes(64 * 1024, 7);
            ExeFileWrite(file, 0, bytes.data(), (uint32_t)bytes.size(), IO_FLAG_SYNC, nullptr);
            _exit(5);
        },
        ::testing::ExitedWithCode(1), "Disk full!");
}

}  // namespace
