// The operating-system operation table: every wait, worker-thread, file and
// socket service goes through s_api, so the layers above never call the host
// directly and tests can put a back end of their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeevent.h"

using IoApiProc = void (*)();

struct W9xSocket;

// A back-end file (the file back end's object).
struct IoFile;

// What a queued file item hands its completion procedure. A flush keeps its
// result in offsetLow as well; `result` is the item's file result code (0, or
// what IoErrorFromErrno gives) for reads, writes and flushes alike.
struct IoFileTransfer {
    void* userObject;
    uint32_t itemId;
    uint32_t offsetLow;
    uint32_t offsetHigh;
    void* data;
    uint32_t bytes;
    int result;
};

// Completion codes of queued file items.
constexpr uint32_t NOTIFY_FILE_FLUSH = 0;
constexpr uint32_t NOTIFY_FILE_READ = 1;
constexpr uint32_t NOTIFY_FILE_BARRIER = 2;
constexpr uint32_t NOTIFY_FILE_WRITE = 3;

using IoFileNotifyProc = void (*)(IoFile* file, uint32_t code, IoFileTransfer* transfer, uintptr_t* param);

// Open flags of the back end.
constexpr uint32_t IO_OPEN_WRITE = 1;
constexpr uint32_t IO_OPEN_NO_CREATE = 4;
constexpr uint32_t IO_OPEN_SHARED = 8;

// Read and write flags.
constexpr uint32_t IO_FLAG_NOTIFY = 1;
constexpr uint32_t IO_FLAG_SYNC = 2;

constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~(uint64_t)0;

// Values of the open with explicit access, share and creation values.
constexpr uint32_t IO_ACCESS_READ = 0x80000000;
constexpr uint32_t IO_ACCESS_WRITE = 0x40000000;
constexpr uint32_t IO_SHARE_READ = 1;
constexpr uint32_t IO_SHARE_WRITE = 2;
constexpr uint32_t IO_CREATE_NEW = 1;
constexpr uint32_t IO_CREATE_ALWAYS = 2;
constexpr uint32_t IO_OPEN_EXISTING = 3;
constexpr uint32_t IO_OPEN_ALWAYS = 4;
constexpr uint32_t IO_TRUNCATE_EXISTING = 5;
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
    IoFile* (*openFile)(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t flags,
                        uintptr_t param, uint64_t* size, uint64_t* time);  // 8
    IoFile* (*openFileEx)(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t access,
                          uint32_t creation, uint32_t share, uint32_t attributes, uintptr_t param, uint64_t* size,
                          uint64_t* time);  // 9
    void (*closeFile)(IoFile* file, uint64_t size);  // 10
    uint32_t (*readFile)(IoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                         void* userObject);  // 11
    uint32_t (*writeFile)(IoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                          void* userObject);  // 12
    uint32_t (*flushFile)(IoFile* file, uint64_t size, uint32_t notify, void* userObject);  // 13
    uint32_t (*reserved14)();  // 14
    uint32_t (*waitForItem)(uint32_t id, uint32_t timeoutMs);  // 15
    uint32_t (*barrierFile)(IoFile* file, uint32_t notify, void* userObject);  // 16
    void (*setFileTime)(IoFile* file, uint64_t time);  // 17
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
// Fills the file slots (w9xfile).
void W9xFileApiInit(IoApi* api);

void ExeInitialize();
void ExeRequestShutdown();
void ExeRun();
void ExeSleep(uint32_t ms);
uint32_t ExeWaitForItem(uint32_t id, uint32_t timeoutMs);

// Files (slots 8 to 17). The path must be a full, normalised path. With
// IO_FLAG_SYNC a read or write runs at once and returns its file result code
// (0 on success); otherwise it is queued and returns the item id, never 0.
IoFile* ExeFileOpen(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t flags, uint32_t unused,
                    uintptr_t param, uint64_t* size, uint64_t* time);
void ExeFileClose(IoFile* file, uint64_t size);
uint32_t ExeFileRead(IoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags, void* userObject);
uint32_t ExeFileWrite(IoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                      void* userObject);
uint32_t ExeFileFlush(IoFile* file, uint64_t size, uint32_t notify, void* userObject);
uint32_t ExeFileBarrier(IoFile* file, uint32_t notify, void* userObject);
// Deletes a file by its full path; false when it could not be deleted.
bool ExeFileDelete(const char16_t* fullPath);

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
// The same for the host's error numbers (errno).
unsigned IoErrorFromErrno(int error);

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
