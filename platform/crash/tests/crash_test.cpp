/*
 * Checks the crash service through its public calls: guarded memory reads, stack walks with symbol
 * names, the minidump file, UTF-8 conversion and the installed filter. The minidump test parses
 * the file with its own small reader, so the writer is not checked against its own code. Tests
 * that need a real fault or trap run in a child process and report through its exit code, 3 being
 * success. The trap filter and the code that raises the traps share two atomics.
 */
#include "platform/crash/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Little-endian fields of the written file, read by the test itself.
uint32_t U32(const std::string& b, size_t at) {
    // A field past the end reads as 0, so a file that is too short fails a comparison instead of
    // reading outside the string.
    if (at + 4 > b.size())
        return 0;
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

TEST(CrashReadMemory, CopiesOnlyRangesThatAreWhollyReadable) {
    long page = sysconf(_SC_PAGESIZE);
    char* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    memset(pages, 'a', 2 * page);
    // The second page loses its access after both were filled, which puts a readable and an
    // unreadable byte side by side at a known address.
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    const struct {
        const char* source;
        size_t bytes;
        bool readable;
    } cases[] = {
        {pages, 16, true},
        {pages + page - 16, 16, true},   // up to the end of the readable page
        {pages + page - 8, 16, false},   // across into the protected page
        {pages + page, 16, false},
        {reinterpret_cast<const char*>(16), 16, false},
        {pages + page, 0, true},         // nothing to read
    };
    for (const auto& c : cases) {
        char dest[16];
        // The filler differs from the pages' 'a', so the last byte shows whether the copy reached
        // the full length.
        memset(dest, 'z', sizeof(dest));
        EXPECT_EQ(CrashReadMemory(dest, c.source, c.bytes), c.readable) << (c.source - pages);
        if (c.readable && c.bytes) {
            EXPECT_EQ(dest[c.bytes - 1], 'a') << (c.source - pages);
        }
    }
    munmap(pages, 2 * page);
}

// The C linkage keeps the name unmangled for the text comparison in the test below, and noinline
// gives the function a frame of its own to be found.
extern "C" __attribute__((noinline)) unsigned TqCrashTestWalk(CrashFrame* frames, unsigned count) {
    unsigned n = CrashStackWalk(frames, count, 0);
    asm volatile("" ::: "memory");  // not a tail call
    return n;
}

TEST(CrashStackWalk, NamesTheFramesOfTheCallingThread) {
    CrashFrame frames[CRASH_THREAD_FRAMES];
    unsigned n = TqCrashTestWalk(frames, CRASH_THREAD_FRAMES);
    // More than two frames are needed because frames[1] is used as a starting point further down.
    ASSERT_GT(n, 2u);
    bool found = false;
    for (unsigned i = 0; i < n && i < 4; ++i) {
        char name[256];
        // The 18 characters are the 15 of the function name and the "+0x" before the offset; the
        // offset itself varies with the build.
        if (CrashSymbolName(frames[i].pc, name, sizeof(name)))
            found |= strncmp(name, "TqCrashTestWalk+0x", 18) == 0;
    }
    EXPECT_TRUE(found);
    // Starting at a frame drops those above it.
    CrashFrame again[CRASH_THREAD_FRAMES];
    // The third argument was 0 in the first walk; here it is a pc taken from that walk.
    unsigned m = CrashStackWalk(again, CRASH_THREAD_FRAMES, frames[1].pc);
    EXPECT_GT(m, 0u);
    char name[16];
    EXPECT_FALSE(CrashSymbolName(0, name, sizeof(name)));
    EXPECT_NE(CrashModuleBase(), 0u);
}

TEST(CrashMinidump, HeaderDirectoryAndStreamsAgreeWithTheFile) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/tqcrash.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/Crash.dmp";
    CrashContext context;
    // A live context gives a stack pointer that can be read, so the dump contains real stack
    // bytes.
    CrashCaptureContext(&context);
    CrashException exception{};
    exception.code = EXCEPTION_ACCESS_VIOLATION;
    exception.address = 0x1234;
    exception.numParams = 2;
    exception.params[1] = 0x10;
    // Both rounds write the same path, so the second also shows that an existing file is replaced.
    for (bool withException : {false, true}) {
        ASSERT_TRUE(CrashMinidumpWrite(path.c_str(), 77, &context, withException ? &exception : nullptr));
        std::ifstream in(path, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(file.size(), 32u);
        EXPECT_EQ(file.substr(0, 4), "MDMP");
        // The version is the low half of the field; the high half is left out of the comparison.
        EXPECT_EQ(U32(file, 4) & 0xFFFF, 0xA793u);
        uint32_t streams = U32(file, 8);
        uint32_t directory = U32(file, 12);
        ASSERT_EQ(streams, withException ? 3u : 2u);
        bool sawThreads = false, sawModules = false, sawException = false;
        for (uint32_t i = 0; i < streams; ++i) {
            uint32_t type = U32(file, directory + 12 * i);
            uint32_t size = U32(file, directory + 12 * i + 4);
            uint32_t rva = U32(file, directory + 12 * i + 8);
            // Added in 64 bits so that a large offset cannot wrap round and pass. Stopping here
            // also keeps the reads below inside the stream.
            ASSERT_LE((uint64_t)rva + size, file.size()) << type;
            if (type == 3) {  // thread list: one thread, ours
                sawThreads = true;
                EXPECT_EQ(U32(file, rva), 1u);
                EXPECT_EQ(U32(file, rva + 4), 77u);
            } else if (type == 4) {  // module list: at least this program
                sawModules = true;
                EXPECT_GE(U32(file, rva), 1u);
            } else if (type == 6) {
                sawException = true;
                // Offsets in the exception stream: thread id at 0, padding at 4, code at 8, flags
                // at 12, chained record at 16, address at 24 and parameter count at 32.
                EXPECT_EQ(U32(file, rva), 77u);
                EXPECT_EQ(U32(file, rva + 8), EXCEPTION_ACCESS_VIOLATION);
                EXPECT_EQ(U32(file, rva + 24), 0x1234u);
                EXPECT_EQ(U32(file, rva + 32), 2u);
            }
        }
        EXPECT_TRUE(sawThreads && sawModules);
        EXPECT_EQ(sawException, withException);
    }
    // The parent directory does not exist, so the file cannot be created and the call must answer
    // false.
    EXPECT_FALSE(CrashMinidumpWrite((std::string(dir) + "/missing/Crash.dmp").c_str(), 77, &context, nullptr));
    ASSERT_EQ(system(("rm -rf " + std::string(dir)).c_str()), 0);
}

// Module names: the expected units are what Python's codecs give for the
// same bytes (bytes.decode("utf-8", "replace")), one U+FFFD for each
// maximal start of a valid sequence.
TEST(CrashMinidump, ModuleNamesDecodeOnlyValidUtf8) {
    // Literals such as "\x82" "a" are split because a hex escape takes in as many hex digits as
    // follow, and "a" is one.
    const struct {
        const char* bytes;
        std::vector<uint16_t> units;
    } cases[] = {
        {"plain.so", {0x0070, 0x006C, 0x0061, 0x0069, 0x006E, 0x002E, 0x0073, 0x006F}},
        {"\xC3\xA9", {0x00E9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xED\x9F\xBF", {0xD7FF}},
        {"\xEF\xBF\xBD", {0xFFFD}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        // Overlong forms of U+0000, U+007F, U+07FF and U+FFFF.
        {"\xC0\x80", {0xFFFD, 0xFFFD}},
        {"\xC1\xBF", {0xFFFD, 0xFFFD}},
        {"\xE0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xE0\x9F\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF0\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF0\x8F\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // A surrogate, past U+10FFFF, leads that start nothing.
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF5\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // Cut sequences and a lone continuation.
        {"\xE2\x82", {0xFFFD}},
        {"\xE2\x82" "a", {0xFFFD, 0x0061}},
        {"\xF0\x9F\x98", {0xFFFD}},
        {"\x80" "a", {0xFFFD, 0x0061}},
    };
    for (const auto& c : cases) {
        // Sixteen units let the conversion go on until 14 are used; the longest case needs 8, so
        // no case is cut.
        uint16_t out[16];
        const uint32_t n = CrashUtf8ToUtf16(c.bytes, out, 16);
        EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.units) << c.bytes;
    }
}

TEST(CrashDeathTest, FilterSeesTheFaultAndItsAddress) {
    // The write to address 8 must reach the filter, which ends the child with 3 when the code,
    // address and rip fit and with 4 when they do not. A child that dies of the signal fails the
    // test as well.
    EXPECT_EXIT(
        {
            CrashInstallFilter([](CrashPointers* p) {
                bool ok = p->record->code == EXCEPTION_ACCESS_VIOLATION && p->record->params[1] == 8 &&
                          p->context->rip != 0;
                _exit(ok ? 3 : 4);
                return CRASH_EXECUTE_HANDLER;
            });
            EXPECT_TRUE(CrashFilterInstalled());
            volatile uintptr_t address = 8;  // hidden from the optimiser
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        testing::ExitedWithCode(3), "");
}

// Written by the filter and read by the code it interrupted, hence atomic.
std::atomic<uint32_t> g_trapCode{0};
std::atomic<int> g_traps{0};

// Counts a trap and lets the program go on. The int3 instruction is one byte, so the step of 1
// depends on rip pointing at the instruction and not after it.
int RecordTrap(CrashPointers* p) {
    g_trapCode = p->record->code;
    ++g_traps;
    // A breakpoint is stepped over; anything else carries on where it was.
    if (p->record->code == EXCEPTION_BREAKPOINT)
        p->context->rip += 1;
    return CRASH_CONTINUE_EXECUTION;
}

// Only a breakpoint instruction is a breakpoint; a trap the program raises
// is a stop of another kind, and one another process sends is ignored.
TEST(CrashDeathTest, OnlyBreakpointInstructionsAreBreakpoints) {
    // The exit code names the step that failed: 10 for int3, 11 for raise, 12 for the signal from
    // the forked child. The pause before the last check gives a late signal time to arrive and be
    // counted.
    EXPECT_EXIT(
        {
            CrashInstallFilter(RecordTrap);
            __asm__ volatile("int3");
            if (g_traps != 1 || g_trapCode != EXCEPTION_BREAKPOINT)
                _exit(10);
            raise(SIGTRAP);
            if (g_traps != 2 || g_trapCode != EXCEPTION_FATAL_APP_EXIT)
                _exit(11);
            pid_t child = fork();
            if (child == 0) {
                // The signal comes from another process id, which is what sets it apart from the
                // raise above.
                kill(getppid(), SIGTRAP);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            usleep(100000);
            _exit(g_traps == 2 ? 3 : 12);
        },
        testing::ExitedWithCode(3), "");
}

}  // namespace
