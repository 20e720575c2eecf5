// The operating-system operation table: every wait, worker-thread, file and
// socket service goes through it, so the layers above never call the host
// directly and tests can put a back end of their own in its place. Its slots
// hold only the types of this header: the back end's own records hide behind
// the opaque handles IoFile and IoSocket. The back end's initialisers
// (base/os/exe/w9x/w9xapi.h) are included only by the default-table builder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeevent.h"

using IoApiProc = void (*)();

// A back-end file and a back-end connection (the back end's own records).
struct IoFile;
struct IoSocket;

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

enum SocketNotifyCode : uint32_t {
    SOCKET_NOTIFY_CONNECT_FAILED = 0,
    SOCKET_NOTIFY_CONNECTED = 1,
    SOCKET_NOTIFY_DISCONNECTED = 2,
    SOCKET_NOTIFY_DATA = 4,
    SOCKET_NOTIFY_SEND_REPORTED = 5,
};

struct SocketConnectInfo {
    uint32_t param;
    uint32_t reserved0;
    uint8_t reserved1[24];
    NetAddress peer;  // zero when unknown
    uint32_t firstByte;  // the first byte of the initial data, or 0
};

struct SocketDataInfo {
    uint32_t reserved0;
    uint32_t reserved1;
    const uint8_t* bytes;
    uint32_t count;
    uint32_t consumed;  // set by the procedure
};

struct SocketSendInfo {
    uint32_t value;
    uint32_t reserved0;
    const void* data;
    uint32_t bytes;
    uint32_t reserved1;
};

// Called with one of the codes above and its record (SocketConnectInfo,
// SocketDataInfo, SocketSendInfo); returns 0 to have the connection closed.
using SocketNotifyProc = int (*)(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue);

// The system's error numbers the connection layer knows.
constexpr uint32_t WSAEWOULDBLOCK = 10035;
constexpr uint32_t WSAENOTCONN = 10057;
constexpr uint32_t WSAECONNREFUSED = 10061;
constexpr uint32_t WSANOTINITIALISED = 10093;  // connect after the layer shut down

constexpr uint32_t SOCKET_RECEIVE_BUFFER = 2920;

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
    int (*send)(IoSocket* socket, const void* data, unsigned bytes);         // 20
    int (*sendReport)(IoSocket* socket, const void* data, unsigned bytes, uint32_t value);  // 21
    void (*shutdownSocket)(IoSocket* socket, bool postClose);                // 22
    void (*destroySocket)(IoSocket* socket);                                 // 23
    void (*setNotifyProc)(IoSocket* socket, SocketNotifyProc notifyProc);    // 24
    IoApiProc reserved25;                                                    // 25
    void (*setNagle)(IoSocket* socket, bool enabled);                        // 26
    uint32_t (*reserved27)();                                                // 27
    IoApiProc reserved28;                                                    // 28
    IoApiProc reserved29;                                                    // 29
};

// The table in use; filled on first use by the worker back end.
IoApi* IoApiGet();
// Puts another back end in place; only before ExeInitialize (tests).
void IoApiSet(const IoApi& api);

// Starts the back end on first use; false (logged) once the exit handler has
// begun, when nothing may start again.
bool ExeInitialize();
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
int ExeSocketWrite(IoSocket* socket, const void* data, unsigned bytes);
void ExeSocketClose(IoSocket* socket, bool notify);
void ExeSocketRelease(IoSocket* socket);
// Sets the no-delay option to the negation of the flag.
void ExeSocketSetNoDelay(IoSocket* socket, bool flag);

// Time the exit handler allows each stop; the workers and named threads that
// miss it produce the deadlock report.
constexpr uint32_t EXE_EXIT_TIMEOUT_MS = 10000;
