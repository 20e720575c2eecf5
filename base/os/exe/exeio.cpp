#include "base/os/exe/exeio.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/w9x/w9xsocket.h"
#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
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
    for (auto& slot : api.fileSlots)
        slot = NotImplemented;
    for (auto& slot : api.fileSlots2)
        slot = NotImplemented;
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
