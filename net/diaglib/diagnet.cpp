// The network tests: host look-ups, the web request for the external
// address and the connection test. Callbacks run on the look-up and socket
// threads; the run waits for them on its test event.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/osstr.h"
#include "base/rtl/str.h"
#include "net/diaglib/diagint.h"

namespace {

constexpr uint32_t WAIT_MS = 10000;
constexpr uint32_t CANCEL_STEP_MS = 1000;
constexpr unsigned MAX_ADDRESSES = 16;
// The reply of the address service is a small page; more is not kept.
constexpr size_t MAX_REPLY = 65536;

std::string Narrow(const char16_t* text) {
    char buffer[512];
    OsStrToNarrow(buffer, text, sizeof(buffer));
    return buffer;
}

// Look-up.
struct Lookup {
    DiagRun* run;
    NetAddress* addresses;
    unsigned max;
    unsigned count;
};

void LookupProc(void* userData, const char16_t*, unsigned count, const NetAddress* addresses) {
    Lookup* lookup = static_cast<Lookup*>(userData);
    unsigned keep = count < lookup->max ? count : lookup->max;
    if (addresses && keep)
        std::memcpy(lookup->addresses, addresses, keep * sizeof(NetAddress));
    lookup->count = addresses ? keep : 0;
    ExeEventSet(lookup->run->testEvent);
}

struct LookupCancel {
    uint32_t cancelId;
};

void CancelLookup(void* param) {
    ExeLookupCancel(LookupProc, static_cast<LookupCancel*>(param)->cancelId);
}

// The web request; one at a time.
struct WebRequest {
    DiagRun* run;
    std::mutex lock;
    IoSocket* socket = nullptr;  // while connected
    bool closing = false;        // canceled: a late connection closes at once
    std::string reply;
};
WebRequest* s_web;

int WebProc(IoSocket* socket, uint32_t code, void* info, uint32_t*) {
    WebRequest* web = s_web;
    switch (code) {
        case SOCKET_NOTIFY_CONNECT_FAILED:
            web->run->log.Append("Connect failed\n");
            ExeEventSet(web->run->testEvent);
            return 0;
        case SOCKET_NOTIFY_CONNECTED: {
            std::lock_guard<std::mutex> guard(web->lock);
            if (web->closing)
                return 0;
            web->socket = socket;
            return 1;
        }
        case SOCKET_NOTIFY_DATA: {
            SocketDataInfo* data = static_cast<SocketDataInfo*>(info);
            data->consumed = data->count;
            std::lock_guard<std::mutex> guard(web->lock);
            size_t room = MAX_REPLY - web->reply.size();
            web->reply.append((const char*)data->bytes, data->count < room ? data->count : room);
            return web->reply.size() < MAX_REPLY;
        }
        case SOCKET_NOTIFY_DISCONNECTED: {
            std::string reply;
            {
                std::lock_guard<std::mutex> guard(web->lock);
                web->socket = nullptr;
                reply.swap(web->reply);
            }
            ExeSocketRelease(socket);
            web->run->log.Append(DiagBodyText(reply).c_str());
            ExeEventSet(web->run->testEvent);
            return 0;
        }
        default:
            return 1;
    }
}

// A connected service that never ends its reply would hold the run for
// ever: a cancel closes it as well as a pending connect, and a connection
// that the socket thread reports only after the cancel.
void CancelWeb(void*) {
    ExeSocketCancelAll(WebProc, 0);
    std::lock_guard<std::mutex> guard(s_web->lock);
    s_web->closing = true;
    if (s_web->socket)
        ExeSocketClose(s_web->socket, true);
}

// The connection test of one host.
struct Attempt {
    NetAddress address;
};
struct HostTest {
    DiagRun* run;
    std::vector<Attempt> attempts;
    std::atomic<unsigned> pending{0};
};
HostTest* s_host;

void EndAttempt(HostTest* host) {
    if (host->pending.fetch_sub(1) == 1) {
        host->run->log.Append("\n");
        ExeEventSet(host->run->testEvent);
    }
}

void NoteAttempt(HostTest* host, uint32_t index, const char* outcome) {
    if (index >= host->attempts.size())
        return;
    char16_t address[32];
    ExeAddrToString(&host->attempts[index].address, address, 32, 1);
    host->run->log.Printf("%20s - connect %s\n", Narrow(address).c_str(), outcome);
}

int ConnectProc(IoSocket* socket, uint32_t code, void* info, uint32_t*) {
    HostTest* host = s_host;
    switch (code) {
        case SOCKET_NOTIFY_CONNECT_FAILED:
            NoteAttempt(host, static_cast<SocketConnectInfo*>(info)->param, "failed");
            EndAttempt(host);
            return 0;
        case SOCKET_NOTIFY_CONNECTED:
            NoteAttempt(host, static_cast<SocketConnectInfo*>(info)->param, "succeeded");
            return 0;  // closed at once; the attempt ends with it
        case SOCKET_NOTIFY_DISCONNECTED:
            ExeSocketRelease(socket);
            EndAttempt(host);
            return 0;
        default:
            return 0;
    }
}

void CancelConnects(void*) {
    ExeSocketCancelAll(ConnectProc, 0);
}

}  // namespace

bool DiagWait(DiagRun* run, void (*cancelProc)(void* param), void* param) {
    ExeEvent* events[2] = {run->testEvent, run->cancelEvent};
    if (ExeEventWaitAny(events, 2, WAIT_MS) == 0)
        return true;
    cancelProc(param);
    while (!ExeEventWait(run->testEvent, CANCEL_STEP_MS)) {
    }
    return false;
}

unsigned DiagLookup(DiagRun* run, const char16_t* host, unsigned port, NetAddress* addresses, unsigned max) {
    Lookup lookup{run, addresses, max, 0};
    LookupCancel cancel{0};
    ExeEventReset(run->testEvent);
    ExeLookupStart(&cancel.cancelId, LookupProc, host, port, &lookup);
    DiagWait(run, CancelLookup, &cancel);
    if (!lookup.count)
        run->log.Printf("%s - address lookup failed\n", Narrow(host).c_str());
    for (unsigned i = 0; i < lookup.count; ++i)
        ExeAddrSetPort(&addresses[i], port);
    return lookup.count;
}

void DiagTestExternalAddress(DiagRun* run) {
    NetAddress addresses[MAX_ADDRESSES];
    const char16_t* host = DiagTargetHost(DIAG_TARGET_DIAG);
    if (!DiagLookup(run, host, run->ports[1], addresses, MAX_ADDRESSES))
        return;
    WebRequest web;
    web.run = run;
    s_web = &web;
    char request[512];
    std::snprintf(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", Narrow(host).c_str());
    uint32_t socketId = 0;
    ExeEventReset(run->testEvent);
    // A connect the socket layer will never report fails here, or the wait
    // (after its cancel too) would never end.
    if (ExeSocketConnect(&socketId, &addresses[0], WebProc, 0, request, (unsigned)std::strlen(request), 0, 0, 0, 0,
                         0) == WSANOTINITIALISED) {
        run->log.Append("Connect failed\n");
        ExeEventSet(run->testEvent);
    }
    DiagWait(run, CancelWeb, nullptr);
    s_web = nullptr;
}

void DiagTestConnectivity(DiagRun* run) {
    const unsigned ports = run->ports[0] == run->ports[1] ? 1 : 2;
    for (unsigned target = 0; target < DIAG_TARGETS && !run->canceled; ++target) {
        const char16_t* name = DiagTargetHost(target);
        NetAddress addresses[MAX_ADDRESSES];
        unsigned count = DiagLookup(run, name, run->ports[0], addresses, MAX_ADDRESSES);
        run->log.Printf("%s\n", Narrow(name).c_str());
        // No attempts: the test's own count is the last, and its blank line
        // still ends the host's lines.
        if (!count) {
            run->log.Append("\n");
            continue;
        }
        HostTest host;
        host.run = run;
        for (unsigned p = 0; p < ports; ++p) {
            for (unsigned i = 0; i < count; ++i) {
                Attempt attempt{addresses[i]};
                ExeAddrSetPort(&attempt.address, run->ports[p]);
                host.attempts.push_back(attempt);
            }
        }
        s_host = &host;
        // The test holds one count while it starts the attempts, so that the
        // blank line comes after the last.
        host.pending = (unsigned)host.attempts.size() + 1;
        ExeEventReset(run->testEvent);
        for (uint32_t i = 0; i < host.attempts.size(); ++i) {
            uint32_t socketId = 0;
            if (ExeSocketConnect(&socketId, &host.attempts[i].address, ConnectProc, i, nullptr, 0, 0, 0, 0, 0, 0) ==
                WSANOTINITIALISED) {
                NoteAttempt(&host, i, "failed");
                EndAttempt(&host);
            }
        }
        EndAttempt(&host);
        DiagWait(run, CancelConnects, nullptr);
        s_host = nullptr;
    }
}
