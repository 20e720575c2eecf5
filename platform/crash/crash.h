// Signal handlers on an alternate stack, the machine state they see, memory
// reads that survive bad addresses, stack walks and "Crash.dmp".
#pragma once

#include <cstddef>
#include <cstdint>

// Integer, control and segment registers of one thread (x86-64).
struct CrashContext {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

constexpr uint32_t CRASH_EXCEPTION_PARAMS = 15;

// Faults are described with the codes crash tools know them by.
constexpr uint32_t EXCEPTION_BREAKPOINT = 0x80000003;
constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr uint32_t EXCEPTION_FATAL_APP_EXIT = 0x40000015;

struct CrashException {
    uint32_t code;
    uint32_t flags;
    uint64_t address;
    uint32_t numParams;
    uint64_t params[CRASH_EXCEPTION_PARAMS];
    int signal;
};

struct CrashPointers {
    CrashException* record;
    CrashContext* context;
};

// Filter verdicts.
constexpr int CRASH_CONTINUE_EXECUTION = -1;
constexpr int CRASH_CONTINUE_SEARCH = 0;
constexpr int CRASH_EXECUTE_HANDLER = 1;

using CrashFilter = int (*)(CrashPointers* pointers);

// Installs the filter for the fault signals, with an alternate stack for the
// calling thread. Safe to call again; the last filter wins.
bool CrashInstallFilter(CrashFilter filter);
// True once a filter is installed: every thread should then have an
// alternate stack of its own (CrashAttachThread).
bool CrashFilterInstalled();
// Gives the calling thread its own alternate signal stack, so that a stack
// overflow on it can still be reported.
bool CrashAttachThread();
// Releases the stack CrashAttachThread made for the calling thread; called
// as the thread ends.
void CrashDetachThread();

// Pages straight from the system, outside the program's heap.
void* CrashReserve(size_t bytes);
void CrashRelease(void* block, size_t bytes);

// The calling thread's registers at the call.
void CrashCaptureContext(CrashContext* context);
uint32_t CrashThreadId();
void CrashSetThreadId(uint32_t id);

// Copies memory that may be unmapped; false when any byte of the range
// cannot be read (the readable start of the range may have been copied).
bool CrashReadMemory(void* dest, const void* source, size_t bytes);

struct CrashFrame {
    uint64_t pc;
    uint64_t frame;  // canonical frame address
};

// Walks the calling thread's stack; when startPc is found among the frames,
// the walk begins there (the frames of the reporting code are dropped).
unsigned CrashStackWalk(CrashFrame* frames, unsigned maxFrames, uint64_t startPc);
// "symbol+0x12" or "module+0x1234"; false when nothing is known.
bool CrashSymbolName(uint64_t pc, char* dest, unsigned bytes);
// The same without the loader's lock, which a stopped (or deadlocked) thread
// may hold: the program's own functions by name, other modules' code as
// "module+0x1234".
bool CrashSymbolNameUnlocked(uint64_t pc, char* dest, unsigned bytes);
// Start address of the loaded image holding the program's code.
uint64_t CrashModuleBase();

constexpr unsigned CRASH_THREAD_FRAMES = 100;

// One thread stopped for a report: its registers and its stack walk.
struct CrashThreadState {
    uint32_t threadId;
    bool captured;
    CrashContext context;
    CrashFrame frames[CRASH_THREAD_FRAMES];
    unsigned frameCount;
};

// Stops each listed thread of this process (not the caller) inside a signal
// handler that records its state; a thread that does not answer within the
// wait stays uncaptured. CrashResumeThreads lets them all go on.
void CrashSuspendThreads(CrashThreadState* threads, unsigned count, unsigned waitMs);
void CrashResumeThreads();

// A module's file name as the minidump stores it: UTF-16 units (no
// terminator), at most max - 2 of them; every invalid sequence is one
// U+FFFD. Answers the count.
uint32_t CrashUtf8ToUtf16(const char* s, uint16_t* out, uint32_t max);

// Writes a minidump of the calling thread (its context and stack), the
// loaded modules and, when given, the exception. False on a write failure.
bool CrashMinidumpWrite(const char* nativePath, uint32_t threadId, const CrashContext* context,
                        const CrashException* exception);
