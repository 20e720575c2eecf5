// The operating-system operation table: every wait, worker-thread, file and
// socket service goes through s_api, so the layers above never call the host
// directly and tests can put a back end of their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeevent.h"

using IoApiProc = void (*)();

struct IoApi {
    void (*requestShutdown)();          // 0
    void (*run)();                      // 1
    void (*initialize)();               // 2
    void (*destroy)(uint32_t timeoutMs);  // 3
    void (*sleep)(uint32_t ms);         // 4
    IoApiProc reserved5;                // 5
    void* (*alloc)(size_t bytes);       // 6
    void (*free)(void* block);          // 7
    // 8 to 14 and 16 to 29: the file and socket back ends fill their slots.
    IoApiProc fileSlots[7];             // 8 open, 9, 10 close, 11 read, 12 write, 13 flush, 14
    uint32_t (*waitForItem)(uint32_t id, uint32_t timeoutMs);  // 15
    IoApiProc fileSlots2[2];            // 16 queue notification, 17
    IoApiProc socketSlots[12];          // 18 to 29
};

// The table in use; filled on first use by the worker back end.
IoApi* IoApiGet();
// Puts another back end in place; only before ExeInitialize (tests).
void IoApiSet(const IoApi& api);
// Fills the thread slots of the worker back end (w9xthread).
void W9xThreadApiInit(IoApi* api);

void ExeInitialize();
void ExeRequestShutdown();
void ExeRun();
void ExeSleep(uint32_t ms);
uint32_t ExeWaitForItem(uint32_t id, uint32_t timeoutMs);

constexpr unsigned NUM_IOPERF_COUNTERS = 17;
enum : unsigned {
    IOPERF_THREADS_RUNNING = 1,
    IOPERF_THREADS_STARTED = 2,
    IOPERF_LOOKUPS_PENDING = 14,
    IOPERF_LOOKUPS_STARTED = 15,
};
uint32_t ExePerfCounterGet(unsigned id);
void ExePerfCounterAdd(unsigned id, int32_t delta);

// File result code for a Windows error code of the file back ends.
unsigned IoErrorFromWin32(uint32_t win32Error);

[[noreturn]] void ExeFatal(const char* format, ...);

// A nonzero value on a thread means that it must not block (idle procedures
// clear it while they run).
uint32_t ExeGetFailWaitCall();
void ExeSetFailWaitCall(uint32_t value);
// Asserts "AssertCanWait" on a thread that must not block.
void ExeAssertCanWait();

// Time the exit handler allows each stop; the workers and named threads that
// miss it produce the deadlock report.
constexpr uint32_t EXE_EXIT_TIMEOUT_MS = 10000;
