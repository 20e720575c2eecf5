#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/exeheap.h"
#include "base/os/exe/exethread.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/os/ospath.h"
#include "platform/crash/crash.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh data folder for this test; the crash files land in its
// "Tarnhollow" folder.
// Removes the folders this process made when the test ends.
struct FolderCleanup : testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& info) override {
        std::string key = std::string("ERRDUMP_TEST_DIR_") + info.name();
        if (const char* dir = getenv(key.c_str())) {
            (void)!system(("rm -rf '" + std::string(dir) + "'").c_str());
            unsetenv(key.c_str());
        }
    }
};

const bool s_cleanupInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FolderCleanup);
    return true;
}();

std::string UseFreshDataFolder() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string key = std::string("ERRDUMP_TEST_DIR_") + info->name();
    // A death test's child inherits the parent's folder.
    const char* inherited = getenv(key.c_str());
    std::string dir;
    if (inherited) {
        dir = inherited;
    } else {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/errdump_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            return "/nonexistent/";
        dir = buf.data();
        setenv(key.c_str(), dir.c_str(), 1);
    }
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    return dir + "/Tarnhollow/";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A small pattern match: '#' one or more decimal digits, 'H' one or more
// lower-case hex digits, '?' any character, '%' any run (also empty).
bool Like(const char* s, const char* p) {
    if (!*p)
        return !*s;
    if (*p == '%') {
        for (const char* t = s;; ++t) {
            if (Like(t, p + 1))
                return true;
            if (!*t)
                return false;
        }
    }
    if (*p == '#' || *p == 'H') {
        auto ok = [&](char c) { return *p == '#' ? (c >= '0' && c <= '9') : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')); };
        if (!ok(*s))
            return false;
        const char* t = s;
        while (ok(*t))
            ++t;
        for (; t > s; --t) {
            if (Like(t, p + 1))
                return true;
        }
        return false;
    }
    if (!*s)
        return false;
    return (*p == '?' || *p == *s) && Like(s + 1, p + 1);
}
bool Like(const std::string& s, const char* p) {
    return Like(s.c_str(), p);
}

// A register neighbourhood row of any of the six registers.
bool HasNeighbourhood(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        for (const char* r : {"rax", "rbx", "rcx", "rdx", "rsi", "rdi"}) {
            if (Like(l, (std::string(r) + "-32 0xH  H H H H ").c_str()))
                return true;
        }
    }
    return false;
}

// ---- A small reader of the minidump layout, written from its description.
uint32_t U32(const std::string& d, size_t off) {
    if (off + 4 > d.size())
        return 0;
    return (uint8_t)d[off] | ((uint8_t)d[off + 1] << 8) | ((uint8_t)d[off + 2] << 16) | ((uint32_t)(uint8_t)d[off + 3] << 24);
}
uint64_t U64(const std::string& d, size_t off) {
    return U32(d, off) | ((uint64_t)U32(d, off + 4) << 32);
}

struct Dump {
    bool valid = false;
    uint32_t threadId = 0;
    uint32_t contextFlags = 0;
    uint64_t rip = 0, rsp = 0;
    uint64_t stackStart = 0;
    uint32_t stackBytes = 0;
    std::string stack;
    std::vector<std::string> modules;
    bool hasException = false;
    uint32_t exceptionCode = 0;
    uint64_t exceptionParams[2] = {};
};

std::string Utf16ToAscii(const std::string& d, uint32_t rva) {
    uint32_t bytes = U32(d, rva);
    std::string s;
    for (uint32_t i = 0; i + 1 < bytes && rva + 4 + i + 1 < d.size(); i += 2)
        s += (char)d[rva + 4 + i];
    return s;
}

Dump ReadDump(const std::string& d) {
    Dump dump;
    if (d.size() < 32 || U32(d, 0) != 0x504D444D || (U32(d, 4) & 0xFFFF) != 0xA793)
        return dump;
    uint32_t streams = U32(d, 8), dir = U32(d, 12);
    for (uint32_t i = 0; i < streams; ++i) {
        uint32_t type = U32(d, dir + i * 12), size = U32(d, dir + i * 12 + 4), rva = U32(d, dir + i * 12 + 8);
        if (rva + size > d.size())
            return dump;
        if (type == 3) {
            if (U32(d, rva) < 1)
                return dump;
            size_t t = rva + 4;
            dump.threadId = U32(d, t);
            dump.stackStart = U64(d, t + 24);
            dump.stackBytes = U32(d, t + 32);
            uint32_t stackRva = U32(d, t + 36);
            dump.stack = d.substr(stackRva, dump.stackBytes);
            uint32_t ctxSize = U32(d, t + 40), ctxRva = U32(d, t + 44);
            if (ctxSize != 1232)
                return dump;
            dump.contextFlags = U32(d, ctxRva + 0x30);
            dump.rsp = U64(d, ctxRva + 0x98);
            dump.rip = U64(d, ctxRva + 0xF8);
        } else if (type == 4) {
            uint32_t n = U32(d, rva);
            for (uint32_t m = 0; m < n; ++m)
                dump.modules.push_back(Utf16ToAscii(d, U32(d, rva + 4 + m * 108 + 20)));
        } else if (type == 6) {
            dump.hasException = true;
            dump.exceptionCode = U32(d, rva + 8);
            dump.exceptionParams[0] = U64(d, rva + 8 + 32);
            dump.exceptionParams[1] = U64(d, rva + 8 + 40);
        }
    }
    dump.valid = true;
    return dump;
}

std::string SelfName() {
    char path[1024];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[n > 0 ? n : 0] = 0;
    return path;
}

constexpr int FAIL_LINE = __LINE__ + 3;
__attribute__((noinline)) void FailingCall() {
    ErrDumpAddSection("Test Section", "first line\nsecond line");
    ASSERT(strlen("ab") == 3);
}

TEST(ErrDumpDeathTest, AssertionAppendsReportWritesDumpAndExitsWithOne) {
    std::string folder = UseFreshDataFolder();
    // An earlier report stays: the log is appended to.
    (void)!system(("mkdir -p '" + folder + "' && printf 'earlier\\r\\n' > '" + folder + "Kelvasti.log'").c_str());
    EXPECT_EXIT(FailingCall(), testing::ExitedWithCode(1), "Assertion: strlen\\(\"ab\"\\) == 3");

    std::string log = ReadAll(folder + "Kelvasti.log");
    ASSERT_EQ(log.rfind("earlier\r\n", 0), 0u);
    std::vector<std::string> lines = Lines(log.substr(9));
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(lines[0], "*--> Crash <--*");
    EXPECT_EQ(lines[1], "Assertion: strlen(\"ab\") == 3");
    // The source folder is cut off; a compiler cache may hand the compiler a
    // path relative to the build folder instead.
    EXPECT_THAT(lines[2], testing::MatchesRegex("(\\.\\./)*base/os/exe/errdump/tests/ederror_test\\.cpp\\(" +
                                                std::to_string(FAIL_LINE) + "\\)"));
    EXPECT_EQ(lines[3], "App: Tq");
    EXPECT_TRUE(Like(lines[4], "BaseAddr: 0xH")) << lines[4];
    EXPECT_EQ(lines[5], "ProgramId: 1");
    EXPECT_EQ(lines[6], "Build: 37125");
    EXPECT_TRUE(Like(lines[7], "When: #/#/# ##:##:##")) << lines[7];
    EXPECT_EQ(lines[8], "Flags: 0");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "*--> System <--*");
    EXPECT_EQ(lines[11].rfind("Name: ", 0), 0u);
    EXPECT_EQ(lines[12].rfind("IpAddr: ", 0), 0u);
    EXPECT_TRUE(Like(lines[13], "Processors: # [????????????:#:#:#]")) << lines[13];
    EXPECT_TRUE(Like(lines[14], "OSVersion: #.# (64 bit)")) << lines[14];
    EXPECT_TRUE(Like(lines[16], "*--> Thread 0xH <--*")) << lines[16];
    EXPECT_TRUE(HasNeighbourhood(lines));
    for (const char* heading : {"Code", "Trace", "Stack", "Error Logs", "Test Section"})
        EXPECT_NE(log.find(std::string("\r\n*--> ") + heading + " <--*\r\n"), std::string::npos) << heading;
    // Registered sections are copied as they were added, after the logs.
    EXPECT_LT(log.find("*--> Error Logs <--*"), log.find("*--> Test Section <--*\r\nfirst line\nsecond line\r\n"));
    // The trace names the functions it passes through.
    EXPECT_NE(log.find("FailingCall"), std::string::npos);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return Like(l, "Pc:H Fr:H Rt:H ?%"); }));

    Dump dump = ReadDump(ReadAll(folder + "Crash.dmp"));
    ASSERT_TRUE(dump.valid);
    EXPECT_FALSE(dump.hasException);
    EXPECT_NE(dump.threadId, 0u);
    EXPECT_EQ(dump.contextFlags & 0x00100003u, 0x00100003u);
    EXPECT_EQ(dump.stackStart, dump.rsp);
    EXPECT_GT(dump.stackBytes, 256u);
    EXPECT_EQ(dump.stack.size(), dump.stackBytes);
    ASSERT_FALSE(dump.modules.empty());
    EXPECT_EQ(dump.modules[0], SelfName());
}

TEST(ErrDumpDeathTest, MissingSourceFileNamesTheHandlersFile) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(AssertFail("no file", nullptr, 7), testing::ExitedWithCode(1), "Assertion: no file");
    std::vector<std::string> lines = Lines(ReadAll(folder + "Kelvasti.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(lines[2], testing::MatchesRegex("(\\.\\./)*base/os/exe/errdump/ederror\\.cpp\\(7\\)"));
}

__attribute__((noinline)) void WriteToLowAddress() {
    // Kept in a variable so the compiler cannot see the address.
    volatile uintptr_t address = 0x10;
    // The faulting store is written out so that rsi surely points at readable
    // memory then, whatever the compiler (or a sanitizer) makes of the rest.
    char buffer[64] = {};
    __asm__ volatile("movl $1, (%1)" : : "S"(buffer), "r"((uintptr_t)address) : "memory");
}

TEST(ErrDumpDeathTest, AccessViolationWritesExceptionReportAndDump) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(WriteToLowAddress(), testing::KilledBySignal(SIGSEGV), "Exception: c0000005");
    std::string log = ReadAll(folder + "Kelvasti.log");
    std::vector<std::string> lines = Lines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "*--> Crash <--*");
    EXPECT_EQ(lines[1], "Exception: c0000005 ");
    EXPECT_EQ(lines[2], "Memory at address 00000010 could not be written");
    EXPECT_EQ(lines[3], "App: Tq");
    EXPECT_NE(log.find("WriteToLowAddress"), std::string::npos);
    EXPECT_TRUE(HasNeighbourhood(lines)) << log;

    Dump dump = ReadDump(ReadAll(folder + "Crash.dmp"));
    ASSERT_TRUE(dump.valid);
    ASSERT_TRUE(dump.hasException);
    EXPECT_EQ(dump.exceptionCode, 0xC0000005u);
    EXPECT_EQ(dump.exceptionParams[0], 1u);
    EXPECT_EQ(dump.exceptionParams[1], 0x10u);
    // The dump's context is the faulting one the report printed.
    char rip[40];
    snprintf(rip, sizeof(rip), "rip=%016llx ", (unsigned long long)dump.rip);
    EXPECT_NE(log.find(rip), std::string::npos) << rip;
    // The report's first stack row and the dump's stack memory are the same
    // bytes, read by two different paths.
    size_t stack = log.find("*--> Stack <--*\r\n");
    ASSERT_NE(stack, std::string::npos);
    unsigned long long rowAddress = 0;
    unsigned words[4] = {};
    ASSERT_EQ(sscanf(log.c_str() + stack + 17, "%llx %x %x %x %x", &rowAddress, &words[0], &words[1], &words[2],
                     &words[3]),
              5);
    EXPECT_EQ(rowAddress, dump.rsp);
    ASSERT_GE(dump.stack.size(), 16u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(U32(dump.stack, i * 4), words[i]) << i;
}

// The sanitizer's own null check would report first.
__attribute__((noinline, no_sanitize("null"))) int ReadNull() {
    volatile uintptr_t address = 0;
    return *reinterpret_cast<volatile int*>(address);
}

TEST(ErrDumpDeathTest, NullReadSaysRead) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(ReadNull(), testing::KilledBySignal(SIGSEGV), "Exception: c0000005");
    std::vector<std::string> lines = Lines(ReadAll(folder + "Kelvasti.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Memory at address 00000000 could not be read");
}

volatile int s_recurseLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = (char)depth;
    if (depth >= s_recurseLimit)
        return pad[0];
    return Recurse(depth + 1) + pad[0];
}

TEST(ErrDumpDeathTest, StackOverflowReportsWithoutNeighbourhoods) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(Recurse(0), testing::KilledBySignal(SIGSEGV), "Exception: c00000fd");
    std::string log = ReadAll(folder + "Kelvasti.log");
    EXPECT_NE(log.find("Exception: c00000fd \r\n"), std::string::npos);
    for (const char* heading : {"Code", "Trace", "Stack"})
        EXPECT_NE(log.find(std::string("*--> ") + heading + " <--*\r\n"), std::string::npos) << heading;
    EXPECT_FALSE(HasNeighbourhood(Lines(log)));
    EXPECT_NE(log.find("Recurse"), std::string::npos);
}

uint32_t RecurseOnNamedThread(ExeThreadRecord*) {
    return (uint32_t)Recurse(0);
}

// A named thread gets its own signal stack, so its overflow is reported too.
TEST(ErrDumpDeathTest, StackOverflowOnANamedThreadIsReported) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(ThreadWaitAndClose(ThreadCreate(RecurseOnNamedThread, nullptr, u"Overflow")),
                testing::KilledBySignal(SIGSEGV), "Exception: c00000fd");
    std::string log = ReadAll(folder + "Kelvasti.log");
    EXPECT_NE(log.find("Exception: c00000fd \r\n"), std::string::npos);
    EXPECT_NE(log.find("Recurse"), std::string::npos);
}

// The sanitizers call these on every allocation and release; without a
// sanitizer there is no hook and the heap tests are skipped.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
extern "C" __attribute__((weak)) void __sanitizer_print_stack_trace();

// 1: the heap is gone, any use of it ends the child with 5 (a real allocator
// would fail again or block on its own lock); 2: the next allocation finds
// the heap corrupt and fails an assertion inside the allocator.
std::atomic<int> g_heapState{0};

void HeapUsed(const char* what) {
    if (write(STDERR_FILENO, what, strlen(what)) < 0) {
    }
    if (__sanitizer_print_stack_trace)
        __sanitizer_print_stack_trace();
    _exit(5);
}
void MallocHook(const volatile void*, size_t) {
    int state = g_heapState.load();
    if (state == 2) {
        g_heapState = 1;
        AssertFail("heap corrupt", "heap.cpp", 12);
    }
    if (state == 1)
        HeapUsed("allocation while the heap is unusable\n");
}
void FreeHook(const volatile void*) {
    if (g_heapState.load() == 1)
        HeapUsed("release while the heap is unusable\n");
}

// The report must reach both files from its reserved buffers alone, whether
// the heap ran out or is damaged.
TEST(ErrDumpDeathTest, ReportNeedsNoHeap) {
    if (!__sanitizer_install_malloc_and_free_hooks)
        GTEST_SKIP() << "no allocator hooks without a sanitizer";
    struct Case {
        const char* name;
        int state;
        const char* expression;
    } cases[] = {{"exhausted", 1, "Out of memory"}, {"corrupt", 2, "heap corrupt"}};
    LogQueue* keeper = LogQueueCreate(0);  // the log keeps its messages while a queue reads
    for (const Case& c : cases) {
        std::string folder = UseFreshDataFolder();
        LogMsg(LOG_ERROR, "before the heap failed");
        EXPECT_EXIT(
            {
                __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
                g_heapState = c.state;
                if (c.state == 1)
                    MemOutOfMemory("heap.cpp", 12);
                MemFree(MemAlloc(32, 0, "heap.cpp", 12));
            },
            testing::ExitedWithCode(1), std::string("Assertion: ") + c.expression);
        std::string log = ReadAll(folder + "Kelvasti.log");
        EXPECT_NE(log.find(std::string("Assertion: ") + c.expression + "\r\nheap.cpp(12)\r\n"), std::string::npos)
            << c.name;
        for (const char* heading : {"System", "Code", "Trace", "Stack", "Error Logs"})
            EXPECT_NE(log.find(std::string("*--> ") + heading + " <--*\r\n"), std::string::npos) << c.name << heading;
        EXPECT_NE(log.find("(2) before the heap failed\r\n"), std::string::npos) << c.name;
        EXPECT_TRUE(ReadDump(ReadAll(folder + "Crash.dmp")).valid) << c.name;
        (void)!system(("rm -rf '" + folder + "'").c_str());
    }
    LogQueueDestroy(keeper);
}

// A trap the program raises is no breakpoint: it is reported, and the
// process ends by it.
TEST(ErrDumpDeathTest, RaisedTrapIsReportedNotSkipped) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(raise(SIGTRAP), testing::KilledBySignal(SIGTRAP), "Exception: 40000015");
    EXPECT_NE(ReadAll(folder + "Kelvasti.log").find("Exception: 40000015 \r\n"), std::string::npos);
}

TEST(ErrDumpTest, BreakpointContinuesWithoutReport) {
    UseFreshDataFolder();
    volatile int after = 0;
    __asm__ volatile("int3");
    after = 1;
    EXPECT_EQ(after, 1);
}

TEST(ErrDumpTest, BreakpointFilterKeepsDeliberateTraps) {
    // int3 followed by ret or another int3 is a deliberate trap: report it.
    static const uint8_t code[][2] = {{0xCC, 0xC3}, {0xCC, 0xCC}, {0xCC, 0x90}};
    const int verdicts[] = {CRASH_EXECUTE_HANDLER, CRASH_EXECUTE_HANDLER, CRASH_CONTINUE_EXECUTION};
    for (int i = 0; i < 3; ++i) {
        CrashException rec{};
        rec.code = EXCEPTION_BREAKPOINT;
        CrashContext ctx{};
        ctx.rip = (uint64_t)(uintptr_t)code[i];
        CrashPointers p{&rec, &ctx};
        EXPECT_EQ(ErrDumpBreakpointFilter(&p), verdicts[i]) << i;
        EXPECT_EQ(ctx.rip, (uint64_t)(uintptr_t)code[i] + (verdicts[i] == CRASH_CONTINUE_EXECUTION ? 1 : 0));
    }
    CrashException rec{};
    rec.code = EXCEPTION_ACCESS_VIOLATION;
    CrashContext ctx{};
    CrashPointers p{&rec, &ctx};
    EXPECT_EQ(ErrDumpBreakpointFilter(&p), CRASH_EXECUTE_HANDLER);
    // Unreadable breakpoint bytes: skip it.
    rec.code = EXCEPTION_BREAKPOINT;
    ctx.rip = 0x10;
    EXPECT_EQ(ErrDumpBreakpointFilter(&p), CRASH_CONTINUE_EXECUTION);
    EXPECT_EQ(ctx.rip, 0x11u);
}

struct ReportFixture : testing::Test {
    ErrDump* report = nullptr;
    void SetUp() override {
        UseFreshDataFolder();
        report = ErrDumpCreate();
        ASSERT_NE(report, nullptr);
    }
    void TearDown() override { ErrDumpRelease(report); }
    std::string Text() const { return std::string(report->text, report->length); }
};

TEST_F(ReportFixture, PrintfBlanksBareLineFeedsAndKeepsPairs) {
    ErrDumpPrintf(report, "a\nb\r\nc%s", "\n\n");
    EXPECT_EQ(Text(), "a b\r\nc  ");
    EXPECT_EQ(report->text[report->length], 0);
}

TEST_F(ReportFixture, FullBufferTruncatesPrintfAndDropsWholeRuns) {
    std::string big(ERRDUMP_TEXT_BYTES - 10, 'x');
    ErrDumpPrintf(report, "%s", big.c_str());
    ASSERT_EQ(report->length, ERRDUMP_TEXT_BYTES - 10);
    ErrDumpAppendChars(report, "0123456789", 10);  // does not fit whole
    EXPECT_EQ(report->length, ERRDUMP_TEXT_BYTES - 10);
    ErrDumpAppendChars(report, "\x01\x7F" "ab", 4);
    EXPECT_EQ(Text().substr(report->length - 4), "..ab");
    ErrDumpPrintf(report, "%s", "0123456789");
    EXPECT_EQ(report->length, ERRDUMP_TEXT_BYTES - 1);
    EXPECT_EQ(Text().substr(report->length - 5), "01234");
    EXPECT_EQ(report->text[report->length], 0);
    ErrDumpPrintf(report, "more");
    EXPECT_EQ(report->length, ERRDUMP_TEXT_BYTES - 1);
}

struct LogFeed {
    std::vector<std::pair<int, std::u16string>> items;
    size_t next = 0;
    static const char16_t* Next(void* cookie, int* severity) {
        auto* feed = static_cast<LogFeed*>(cookie);
        if (feed->next >= feed->items.size())
            return nullptr;
        *severity = feed->items[feed->next].first;
        return feed->items[feed->next++].second.c_str();
    }
};

TEST_F(ReportFixture, LogsSkipRepeatsOfTheLastFour) {
    LogFeed feed;
    feed.items = {{0, u"one"}, {1, u"two"}, {0, u"one"}, {2, u"three"}, {0, u"four"}, {0, u"five"},
                  {3, u"two"}, {0, u"one"}, {0, u""}};
    ErrDumpWriteLogsFrom(report, &LogFeed::Next, &feed);
    // After "five" the ring holds two, three, four, five: "two" is skipped,
    // "one" (pushed out) is written again; an empty text matches the ring's
    // initial entries only until four texts were written.
    EXPECT_EQ(Text(),
              "*--> Error Logs <--*\r\n(0) one\r\n(1) two\r\n(2) three\r\n(0) four\r\n(0) five\r\n(0) one\r\n"
              "(0) \r\n\r\n");
}

// The section reads what the log holds, as a queue kept open since start-up
// makes it hold messages.
TEST_F(ReportFixture, LogsSectionHoldsTheLogsMessagesInOrder) {
    LogQueue* keeper = LogQueueCreate(0);
    LogMsg(LOG_ERROR, "report probe %d", 1);
    LogMsg(LOG_WARNING, "report probe %d", 2);
    LogMsg(LOG_ERROR, "report probe %d", 1);  // a repeat of the last four
    ErrDumpWriteLogs(report);
    LogQueueDestroy(keeper);
    std::string text = Text();
    ASSERT_EQ(text.rfind("*--> Error Logs <--*\r\n", 0), 0u) << text;
    size_t first = text.find("(2) report probe 1\r\n");
    size_t second = text.find("(1) report probe 2\r\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_EQ(text.find("report probe 1", second), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

std::atomic<bool> s_stopWorkers{false};

__attribute__((noinline)) void SpinWorker(std::atomic<uint32_t>* tid, std::atomic<uint64_t>* counter) {
    *tid = CrashThreadId();
    while (!s_stopWorkers) {
        counter->fetch_add(1);
        usleep(100);
    }
}

TEST(ErrDumpTest, DeadlockCheckReportsEachThreadInOrderAndLeavesThemRunning) {
    UseFreshDataFolder();
    // The report folder is decided once per process: use the one in force.
    char16_t wide[MAX_PATH];
    ErrDumpGetFolder(wide, MAX_PATH);
    char native[MAX_PATH * 4];
    ASSERT_TRUE(OsPathToNative(wide, native, sizeof(native)));
    std::string folder = std::string(native) + "/";
    (void)!system(("mkdir -p '" + folder + "' && rm -f '" + folder + "Kelvasti.log' '" + folder + "Crash.dmp'").c_str());
    std::atomic<uint32_t> tidA{0}, tidB{0};
    std::atomic<uint64_t> countA{0}, countB{0};
    s_stopWorkers = false;
    std::thread a(SpinWorker, &tidA, &countA);
    std::thread b(SpinWorker, &tidB, &countB);
    while (!tidA || !tidB)
        usleep(1000);
    // Listed B first: the report follows the list.
    ErrDumpThreadInfo threads[] = {{tidB, u"WorkerB"}, {tidA, u"WorkerA"}, {CrashThreadId(), u"Main"}};
    DeadlockReportWrite(threads, 3);
    uint64_t before = countA + countB;
    usleep(20000);
    EXPECT_GT(countA + countB, before);
    s_stopWorkers = true;
    a.join();
    b.join();

    std::string log = ReadAll(folder + "Kelvasti.log");
    std::vector<std::string> lines = Lines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "*--> Crash <--*");
    EXPECT_EQ(lines[1], "Check Deadlock");
    EXPECT_EQ(lines[2], "App: Tq");
    char heading[64];
    snprintf(heading, sizeof(heading), "*--> WorkerBThread %#x <--*", (unsigned)tidB);
    size_t atB = log.find(heading);
    snprintf(heading, sizeof(heading), "*--> WorkerAThread %#x <--*", (unsigned)tidA);
    size_t atA = log.find(heading);
    snprintf(heading, sizeof(heading), "*--> MainThread %#x <--*", (unsigned)CrashThreadId());
    size_t atMain = log.find(heading);
    ASSERT_NE(atB, std::string::npos);
    ASSERT_NE(atA, std::string::npos);
    ASSERT_NE(atMain, std::string::npos);
    EXPECT_LT(atB, atA);
    EXPECT_LT(atA, atMain);
    // Each stopped thread's own walk names the function it was in.
    size_t traceA = log.find("*--> Trace <--*", atA);
    EXPECT_LT(log.find("SpinWorker", traceA), log.find("*--> Stack <--*", traceA));
    size_t traceB = log.find("*--> Trace <--*", atB);
    EXPECT_LT(log.find("SpinWorker", traceB), log.find("*--> Stack <--*", traceB));
    // No dialog, no dump.
    EXPECT_TRUE(ReadAll(folder + "Crash.dmp").empty());
    // The folder may belong to an earlier test that already cleaned up.
    std::string root = folder.substr(0, folder.rfind("/Tarnhollow/"));
    if (root.rfind("/errdump_") != std::string::npos)
        (void)!system(("rm -rf '" + root + "'").c_str());
}

// A thread loads a library whose loading waits for the report to end, so it
// holds the loader's lock all through the report.
#if defined(__SANITIZE_THREAD__)
constexpr bool THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool THREAD_SANITIZER = true;
#else
constexpr bool THREAD_SANITIZER = false;
#endif
#else
constexpr bool THREAD_SANITIZER = false;
#endif

[[noreturn]] void ReportWhileAThreadLoads() {
    alarm(30);
    int inside[2];
    int release[2];
    if (pipe(inside) != 0 || pipe(release) != 0)
        _exit(3);
    setenv("TQ_LOADBLOCK_INSIDE", std::to_string(inside[1]).c_str(), 1);
    setenv("TQ_LOADBLOCK_RELEASE", std::to_string(release[0]).c_str(), 1);
    std::atomic<uint32_t> tid{0};
    std::thread loader([&tid] {
        tid = CrashThreadId();
        dlopen(TQ_LOADBLOCK_LIBRARY, RTLD_NOW);
    });
    char c = 0;
    if (read(inside[0], &c, 1) != 1)
        _exit(4);
    ErrDumpThreadInfo threads[] = {{tid.load(), u"Loader"}};
    DeadlockReportWrite(threads, 1);
    fprintf(stderr, "report written\n");
    if (write(release[1], &c, 1) != 1)
        _exit(5);
    loader.join();
    _exit(0);
}

// The report must neither wait for the loader's lock nor leave the threads
// stopped; the library's code is still named by its module.
TEST(ErrDumpDeathTest, DeadlockReportDoesNotWaitForTheLoader) {
    std::string folder = UseFreshDataFolder();
    EXPECT_EXIT(ReportWhileAThreadLoads(), testing::ExitedWithCode(0), "report written");
    std::string log = ReadAll(folder + "Kelvasti.log");
    size_t at = log.find("*--> LoaderThread ");
    ASSERT_NE(at, std::string::npos) << log;
    // ThreadSanitizer holds signals back from a thread blocked in a call;
    // elsewhere the loading thread must answer.
    if (THREAD_SANITIZER && log.find("<--*\r\n(no answer)\r\n", at) == log.find("<--*\r\n", at))
        return;
    size_t trace = log.find("*--> Trace <--*", at);
    ASSERT_NE(trace, std::string::npos);
    EXPECT_LT(log.find("errdump_loadblock.so+0x", trace), log.find("*--> Stack <--*", trace)) << log.substr(trace);
}

TEST(ErrDumpTest, SetTextIgnoresIndexTenAndUp) {
    EXPECT_STREQ(ErrDumpGetText(1), "Don't send");
    ErrDumpSetText(10, "ignored");
    ErrDumpSetText(1, "Nicht senden");
    EXPECT_STREQ(ErrDumpGetText(1), "Nicht senden");
    EXPECT_STREQ(ErrDumpGetText(8), "Cancel send:%u");
    EXPECT_STREQ(ErrDumpGetText(10), "");
    ErrDumpSetText(1, "Don't send");
}

TEST_F(ReportFixture, MemoryRowsLeaveOutUnreadableRows) {
    alignas(16) uint32_t words[32];
    for (uint32_t i = 0; i < 32; ++i)
        words[i] = 0x11111111u * (i % 16);
    ErrDumpWriteMemory(report, "rbx", (uint64_t)(uintptr_t)&words[8] + 2);
    std::vector<std::string> lines = Lines(Text());
    ASSERT_EQ(lines.size(), 6u);
    char expect[128];
    snprintf(expect, sizeof(expect), "rbx-32 %p  00000000 11111111 22222222 33333333 ", (void*)&words[0]);
    EXPECT_EQ(lines[0], expect);
    snprintf(expect, sizeof(expect), "rbx+48 %p  44444444 55555555 66666666 77777777 ", (void*)&words[20]);
    EXPECT_EQ(lines[5], expect);
    report->length = 0;
    ErrDumpWriteMemory(report, "rax", 0);
    EXPECT_EQ(report->length, 0u);
}

}  // namespace
