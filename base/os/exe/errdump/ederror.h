// Assertion failures and crashes: the text report appended to "Kelvasti.log",
// the minidump "Crash.dmp", the dialog that offers to mail the report, and
// the extra report sections that modules register.
#pragma once

#include <cstdint>

#include "base/rtl/rtlassert.h"

// The crash stand-in's records (platform/crash/crash.h); the report writers
// take them by pointer only, so this header does not pass that header on.
struct CrashContext;
struct CrashFrame;
struct CrashPointers;

constexpr uint32_t ERRDUMP_TEXT_BYTES = 0x80000;
constexpr unsigned ERRDUMP_PATH_CHARS = 260;
constexpr unsigned ERRDUMP_DIALOG_TEXTS = 10;

struct ErrDump {
    uint32_t length;
    char16_t logPath[ERRDUMP_PATH_CHARS];
    char text[ERRDUMP_TEXT_BYTES];
    char terminator;
};

struct StackWalker {
    char modulePath[ERRDUMP_PATH_CHARS];
    const char* moduleName;
    // A walk made beforehand (by a stopped thread itself); none: walk the
    // calling thread.
    const CrashFrame* frames;
    unsigned frameCount;
    // Names code without the loader's lock (the deadlock report: a stopped
    // thread may hold it).
    bool withoutLoaderLock;
};

// A thread of the program's thread list, for the deadlock report.
struct ErrDumpThreadInfo {
    uint32_t threadId;
    const char16_t* name;
};

int ExceptionReportWrite(CrashPointers* pointers);
int ErrDumpUnhandledFilter(CrashPointers* pointers);
int ErrDumpBreakpointFilter(CrashPointers* pointers);
// Writes a "Check Deadlock" report of the listed threads to the log file;
// the threads are stopped only while their state is read.
void DeadlockReportWrite(const ErrDumpThreadInfo* threads, unsigned count);
void ErrDumpAddSection(const char* heading, const char* text);
// A section whose text the crashing thread gives while its report is
// written, after the added ones; the procedure answers false to add nothing
// (a thread it has nothing to say about). At most 8.
using ErrDumpSectionProc = bool (*)(char* text, unsigned chars);
void ErrDumpAddSectionProc(const char* heading, ErrDumpSectionProc proc);
void ErrDumpSetText(unsigned index, const char* text);
const char* ErrDumpGetText(unsigned index);
int CrashDumpWrite(ErrDump* report, StackWalker* walker, CrashPointers* pointers, const char* kind,
                   const char* file, int line);

// The folder that receives "Kelvasti.log" and "Crash.dmp" (created when it
// is first resolved).
void ErrDumpGetFolder(char16_t* dest, unsigned chars);

// Report writers.
ErrDump* ErrDumpCreate();
void ErrDumpRelease(ErrDump* report);
void ErrDumpPrintf(ErrDump* report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ErrDumpAppendChars(ErrDump* report, const void* bytes, uint32_t count);
void ErrDumpWriteSystem(ErrDump* report);
void ErrDumpWriteThread(ErrDump* report, StackWalker* walker, uint32_t thread, const char16_t* name,
                        const CrashContext* context, bool neighbourhoods);
void ErrDumpWriteMemory(ErrDump* report, const char* label, uint64_t value);
void ErrDumpWriteTrace(ErrDump* report, StackWalker* walker, const CrashContext* context);
void ErrDumpWriteLogs(ErrDump* report);
bool ErrDumpAppendToLog(ErrDump* report);

// The retained log messages, in order: the text (null at the end) and its
// severity.
using ErrDumpLogNext = const char16_t* (*)(void* cookie, int* severity);
void ErrDumpWriteLogsFrom(ErrDump* report, ErrDumpLogNext next, void* cookie);

void StackWalkerCreate(StackWalker* walker);
