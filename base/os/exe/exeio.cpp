#include "base/os/exe/exeio.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/w9x/w9xsocket.h"
#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/os/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

namespace {

std::atomic<uint32_t> s_registerExit{1};
CritSect s_ioLock;
std::atomic<uint32_t> s_perf[NUM_IOPERF_COUNTERS];
thread_local uint32_t s_tlsFailWaitCall = 0;

void NotImplemented() {
    FATAL("Not implemented");
}

void Nothing() {}

uint32_t Zero() {
    return 0;
}

void* BackEndAlloc(size_t bytes) {
    return MemAllocDefault(bytes);
}

void BackEndFree(void* block) {
    MemFreeDefault(block);
}

IoApi MakeDefaultApi() {
    IoApi api{};
    api.reserved5 = NotImplemented;
    api.alloc = BackEndAlloc;
    api.free = BackEndFree;
    W9xFileApiInit(&api);
    api.connect = W9xSocketConnect;
    api.cancelConnect = W9xSocketCancelConnect;
    api.send = W9xSocketSend;
    api.sendReport = W9xSocketSendReport;
    api.shutdownSocket = W9xSocketShutdown;
    api.destroySocket = W9xSocketDestroy;
    api.setNotifyProc = W9xSocketSetNotifyProc;
    api.reserved25 = Nothing;
    api.setNagle = W9xSocketSetDelay;
    api.reserved27 = Zero;
    api.reserved28 = Nothing;
    api.reserved29 = Nothing;
    W9xThreadApiInit(&api);
    return api;
}

IoApi& Api() {
    static IoApi s_api = MakeDefaultApi();
    return s_api;
}

void ExeExitHandler() {
    // Every stop is bounded so that a hung thread ends in a deadlock report
    // instead of a process that never exits.
    IoApiGet()->destroy(EXE_EXIT_TIMEOUT_MS);
    ExeTimerShutdown(EXE_EXIT_TIMEOUT_MS);
    ExeLookupShutdown(EXE_EXIT_TIMEOUT_MS);
    ThreadsShutdown(EXE_EXIT_TIMEOUT_MS);
}

}  // namespace

IoApi* IoApiGet() {
    return &Api();
}

void IoApiSet(const IoApi& api) {
    ASSERT(api.initialize && api.destroy && api.sleep);
    Api() = api;
}

void ExeInitialize() {
    if (s_registerExit.exchange(0))
        atexit(ExeExitHandler);
    CritSectScope scope(&s_ioLock);
    IoApiGet()->initialize();
}

void ExeRequestShutdown() {
    IoApiGet()->requestShutdown();
}

void ExeRun() {
    IoApiGet()->run();
}

void ExeSleep(uint32_t ms) {
    IoApiGet()->sleep(ms);
}

uint32_t ExeWaitForItem(uint32_t id, uint32_t timeoutMs) {
    return IoApiGet()->waitForItem(id, timeoutMs);
}

IoFile* ExeFileOpen(const char16_t* fullPath, IoFileNotifyProc proc, int* error, uint32_t flags, uint32_t unused,
                    uintptr_t param, uint64_t* size, uint64_t* time) {
    (void)unused;
    ASSERT(fullPath);
    ASSERT(proc);
    ASSERT(error);
    if (!fullPath || !proc || !error)
        return nullptr;
    char16_t temp[MAX_PATH];
    bool full = PathFromString(temp, fullPath, MAX_PATH);
    ASSERT(full && !StrCmpI(fullPath, temp));
    ExeInitialize();
    return IoApiGet()->openFile(fullPath, proc, error, flags, param, size, time);
}

void ExeFileClose(IoFile* file, uint64_t size) {
    ASSERT(file);
    if (file)
        IoApiGet()->closeFile(file, size);
}

uint32_t ExeFileRead(IoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags, void* userObject) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    return IoApiGet()->readFile(file, offset, buffer, bytes, flags, userObject);
}

uint32_t ExeFileWrite(IoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                      void* userObject) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    return IoApiGet()->writeFile(file, offset, buffer, bytes, flags, userObject);
}

uint32_t ExeFileFlush(IoFile* file, uint64_t size, uint32_t notify, void* userObject) {
    ASSERT(file);
    return IoApiGet()->flushFile(file, size, notify, userObject);
}

uint32_t ExeFileBarrier(IoFile* file, uint32_t notify, void* userObject) {
    ASSERT(file);
    return IoApiGet()->barrierFile(file, notify, userObject);
}

bool ExeFileDelete(const char16_t* fullPath) {
    ASSERT(fullPath);
    char native[4 * MAX_PATH];
    if (!fullPath || !OsPathToNative(fullPath, native, sizeof(native)))
        return false;
    return !unlink(native);
}

uint32_t ExeSocketConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                          uint32_t param, const void* data, unsigned bytes, uint32_t unused0, uint32_t unused1,
                          uint32_t unused2, unsigned sendBufferSize, unsigned receiveBufferSize) {
    ExeInitialize();
    return IoApiGet()->connect(socketId, address, notifyProc, param, data, bytes, unused0, unused1, unused2,
                               sendBufferSize, receiveBufferSize);
}

void ExeSocketCancelAll(SocketNotifyProc notifyProc, uint32_t socketId) {
    IoApiGet()->cancelConnect(notifyProc, socketId);
}

int ExeSocketWrite(W9xSocket* socket, const void* data, unsigned bytes) {
    return IoApiGet()->send(socket, data, bytes);
}

void ExeSocketClose(W9xSocket* socket, bool notify) {
    IoApiGet()->shutdownSocket(socket, notify);
}

void ExeSocketRelease(W9xSocket* socket) {
    IoApiGet()->destroySocket(socket);
}

void ExeSocketSetNoDelay(W9xSocket* socket, bool flag) {
    IoApiGet()->setNagle(socket, flag);
}

uint32_t ExePerfCounterGet(unsigned id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    if (id >= NUM_IOPERF_COUNTERS)
        return 0;
    if (id == IOPERF_LOOKUPS_PENDING || id == IOPERF_LOOKUPS_STARTED)
        return ExeLookupPerfCounter(id);
    return s_perf[id].load();
}

void ExePerfCounterAdd(unsigned id, int32_t delta) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    s_perf[id].fetch_add((uint32_t)delta);
}

unsigned IoErrorFromWin32(uint32_t win32Error) {
    switch (win32Error) {
        case 0:
            return 0;
        case 2:
            return 2;
        case 3:
        case 53:
        case 67:
        case 123:
        case 1231:
        case 1232:
        case 1351:
            return 3;
        case 5:
        case 80:
        case 183:
            return 4;
        case 32:
            return 5;
        default:
            LogMsg(LOG_WARNING, "Unexpected Win32 error [%#x]", win32Error);
            return 3;
    }
}

unsigned IoErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case ENETUNREACH:
        case EHOSTUNREACH:
            return 3;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EROFS:
            return 4;
        case EWOULDBLOCK:
        case ETXTBSY:
        case EBUSY:
            return 5;
        default:
            LogMsg(LOG_WARNING, "Unexpected system error [%#x]", (unsigned)error);
            return 3;
    }
}

void ExeFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, sizeof(text), format, args);
    va_end(args);
    AssertFail(text, nullptr, 0);
}

uint32_t ExeGetFailWaitCall() {
    return s_tlsFailWaitCall;
}

void ExeSetFailWaitCall(uint32_t value) {
    s_tlsFailWaitCall = value;
}

void ExeAssertCanWait() {
    ASSERTMSG(!s_tlsFailWaitCall, "AssertCanWait");
}
