/*
 * Sends file, socket and run-loop calls through one table of function pointers, built with default
 * back ends on first use and replaceable with IoApiSet. Opening a file or connecting a socket goes
 * through ExeInitialize first, which registers the exit handler and starts the back end; the other
 * wrappers call the table directly. At exit the handler raises s_exiting under s_ioLock, then
 * stops the back end, timers, lookups and threads in that order. Deleting a file bypasses the
 * table and calls the host.
 */
#include "base/os/exe/exeio.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/w9x/w9xapi.h"
#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/os/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

namespace {

// Starts at 1 and is swapped for 0, so of several threads racing through ExeInitialize just one
// registers the handler.
std::atomic<uint32_t> s_registerExit{1};
// Set when the exit handler begins: nothing starts again after it.
std::atomic<bool> s_exiting;
// Makes the test of s_exiting and the back end's start one step, so that no start slips in after
// the flag is raised.
CritSect s_ioLock;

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

// The table begins zeroed, so a slot that nothing below fills stays null.
IoApi MakeDefaultApi() {
    IoApi api{};
    api.reserved5 = NotImplemented;
    api.alloc = BackEndAlloc;
    api.free = BackEndFree;
    W9xFileApiInit(&api);
    W9xSocketApiInit(&api);
    api.reserved25 = Nothing;
    api.reserved27 = Zero;
    api.reserved28 = Nothing;
    api.reserved29 = Nothing;
    W9xThreadApiInit(&api);
    return api;
}

// A local static is built on the first call, under the language's own guard against racing
// threads.
IoApi& Api() {
    static IoApi s_api = MakeDefaultApi();
    return s_api;
}

void ExeExitHandler() {
    // Every stop is bounded so that a hung thread ends in a deadlock report
    // instead of a process that never exits.
    {
        // Taking the lock waits out a start in progress, so destroy runs after it. The lock is
        // released before the stops begin.
        CritSectScope scope(&s_ioLock);
        s_exiting = true;
    }
    // Each of the four stops gets the full timeout, so the limits add up.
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
    // Just these three slots are checked; the wrappers call the others without a test, so a
    // replacement table must fill each one in use.
    ASSERT(api.initialize && api.destroy && api.sleep);
    Api() = api;
}

bool ExeInitialize() {
    if (s_registerExit.exchange(0))
        atexit(ExeExitHandler);
    CritSectScope scope(&s_ioLock);
    if (s_exiting) {
        LogMsg(LOG_ERROR, "ExeInitialize: the layer has shut down");
        return false;
    }
    // Runs again on every successful pass, for each file open and connect, so a back end's
    // initialize must accept repeated calls.
    IoApiGet()->initialize();
    return true;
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
    // The path must already be in full form: normalising it may change nothing but letter case.
    ASSERT(full && !StrCmpI(fullPath, temp));
    if (!ExeInitialize()) {
        *error = 3;
        return nullptr;
    }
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
    // Any unlink failure becomes false, and the errno value is not translated.
    return !unlink(native);
}

uint32_t ExeSocketConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                          uint32_t param, const void* data, unsigned bytes, uint32_t unused0, uint32_t unused1,
                          uint32_t unused2, unsigned sendBufferSize, unsigned receiveBufferSize) {
    if (!ExeInitialize()) {
        // The id is optional; when given, it is cleared so the caller keeps no stale one after
        // this early return.
        if (socketId)
            *socketId = 0;
        return WSANOTINITIALISED;
    }
    return IoApiGet()->connect(socketId, address, notifyProc, param, data, bytes, unused0, unused1, unused2,
                               sendBufferSize, receiveBufferSize);
}

void ExeSocketCancelAll(SocketNotifyProc notifyProc, uint32_t socketId) {
    IoApiGet()->cancelConnect(notifyProc, socketId);
}

int ExeSocketWrite(IoSocket* socket, const void* data, unsigned bytes) {
    return IoApiGet()->send(socket, data, bytes);
}

void ExeSocketClose(IoSocket* socket, bool notify) {
    IoApiGet()->shutdownSocket(socket, notify);
}

void ExeSocketRelease(IoSocket* socket) {
    IoApiGet()->destroySocket(socket);
}

void ExeSocketSetNoDelay(IoSocket* socket, bool flag) {
    IoApiGet()->setNagle(socket, flag);
}
