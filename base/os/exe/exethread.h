// Named threads: every long-lived thread of the program is started here, kept
// in the live-thread list for the crash and deadlock reports, and waited for
// at exit. The deadlock watchdog lets a tester force a deadlock report.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"

constexpr unsigned THREAD_NAME_CHARS = 16;  // terminator included

struct ExeThreadHandle;
struct ExeThreadRecord;
using ExeThreadProc = uint32_t (*)(ExeThreadRecord* record);

struct ExeThreadRecord {
    TLink link;
    ExeThreadProc proc;
    ExeThreadHandle* handle;
    void* data;
    char16_t name[THREAD_NAME_CHARS];
    uint32_t threadId;  // the system's id, 0 until the thread runs
};

ExeThreadHandle* ThreadCreate(ExeThreadProc proc, void* data, const char16_t* name);
// True when the thread ended within the time.
bool ThreadWait(ExeThreadHandle* handle, uint32_t timeoutMs);
// Releases the handle; a thread still running goes on without it.
void ThreadClose(ExeThreadHandle* handle);
void ThreadWaitAndClose(ExeThreadHandle* handle);
// Stops the watchdog and waits (each wait at most the time, and at most 10 s)
// for it and for the named threads; threads still listed then produce
// "Deadlock on shutdown".
void ThreadsShutdown(uint32_t timeoutMs);

// Calls visit for every live named thread, under the thread lock.
void ThreadsForEach(void (*visit)(const ExeThreadRecord* record, void* param), void* param);

// The deadlock report of all named threads ("Check Deadlock" in the crash
// log); the process goes on. Tests may put another report in its place.
using DeadlockReportProc = void (*)(const char* reason);
void ThreadsSetDeadlockReport(DeadlockReportProc proc);
void ThreadsDeadlockReport(const char* reason);

// Enable flags: bit 0 allows the report key combination (and SIGUSR2).
constexpr uint32_t WATCHDOG_ENABLE_KEYS = 1;
void DeadlockWatchdogStart(uint32_t enable, uint32_t disable);
// The input layer answers whether D, L, Alt, Shift and Control are all down.
using DeadlockKeysProc = bool (*)();
void DeadlockWatchdogSetKeyProc(DeadlockKeysProc proc);
