// The operating-system operation table: every wait, worker-thread, file and
// socket service goes through s_api, so the layers above never call the host
// directly and tests can put a back end of their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeevent.h"

using IoApiProc = void (*)();

struct W9xSocket;
using SocketNotifyProc = int (*)(W9xSocket* socket, uint32_t code, void* info, uint32_t* userValue);
struct NetAddress;

struct IoApi {
    void (*requestShutdown)();            // 0
    void (*run)();                        // 1
    void (*initialize)();                 // 2
    void (*destroy)(uint32_t timeoutMs);  // 3
    void (*sleep)(uint32_t ms);           // 4
    IoApiProc reserved5;                  // 5
    void* (*alloc)(size_t bytes);         // 6
    void (*free)(void* block);            // 7
    // 8 open, 9 open with system values, 10 close, 11 read, 12 write,
    // 13 flush, 14 reserved: the file back end fills these.
    IoApiProc fileSlots[7];
    uint32_t (*waitForItem)(uint32_t id, uint32_t timeoutMs);  // 15
    IoApiProc fileSlots2[2];  // 16 queue notification, 17 set time
    uint32_t (*connect)(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                        uint32_t param, const void* data, unsigned bytes, uint32_t, uint32_t, uint32_t,
                        unsigned sendBufferSize, unsigned receiveBufferSize);  // 18
    void (*cancelConnect)(SocketNotifyProc notifyProc, uint32_t socketId);  // 19
    int (*send)(W9xSocket* socket, const void* data, unsigned bytes);       // 20
    int (*sendReport)(W9xSocket* socket, const void* data, unsigned bytes, uint32_t value);  // 21
    void (*shutdownSocket)(W9xSocket* socket, bool postClose);               // 22
    void (*destroySocket)(W9xSocket* socket);                                // 23
    void (*setNotifyProc)(W9xSocket* socket, SocketNotifyProc notifyProc);   // 24
    IoApiProc reserved25;                                                    // 25
    void (*setNagle)(W9xSocket* socket, bool enabled);                       // 26
    uint32_t (*reserved27)();                                                // 27
    IoApiProc reserved28;                                                    // 28
    IoApiProc reserved29;                                                    // 29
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

// Sockets (slots 18 to 26).
uint32_t ExeSocketConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                          uint32_t param, const void* data, unsigned bytes, uint32_t unused0, uint32_t unused1,
                          uint32_t unused2, unsigned sendBufferSize, unsigned receiveBufferSize);
void ExeSocketCancelAll(SocketNotifyProc notifyProc, uint32_t socketId);
int ExeSocketWrite(W9xSocket* socket, const void* data, unsigned bytes);
void ExeSocketClose(W9xSocket* socket, bool notify);
void ExeSocketRelease(W9xSocket* socket);
// Sets the no-delay option to the negation of the flag.
void ExeSocketSetNoDelay(W9xSocket* socket, bool flag);

constexpr unsigned NUM_IOPERF_COUNTERS = 17;
constexpr unsigned IOPERF_THREADS_RUNNING = 1;
constexpr unsigned IOPERF_THREADS_STARTED = 2;
uint32_t ExePerfCounterGet(unsigned id);
inline uint32_t ExeIoPerfGet(unsigned id) {
    return ExePerfCounterGet(id);
}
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
