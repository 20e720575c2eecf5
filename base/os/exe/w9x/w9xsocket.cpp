/*
 * Runs non-blocking TCP connections on one epoll thread, which alone calls their notification
 * procedures. Other threads connect, send and shut down; they reach the socket thread through the
 * event set and a message queue, both of which name a socket by its ids and not by pointer. The
 * table, the queue and the thread's state are under s_lock, a socket's buffers and commands under
 * its own lock; where both are needed, the socket's lock is taken first. Reference counts keep a
 * socket alive while a thread works on it. Stopping the thread leaves the connections in the table
 * for the next start to adopt.
 */
#include "base/os/exe/w9x/w9xsocket.h"
#include "base/os/exe/w9x/w9xapi.h"
#include "base/os/exe/w9x/w9xreceive.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "base/os/exe/exethread.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

// Bits of IoSocket::flags. They are set and never cleared, so a connection moves one way:
// unconnected, connected, disconnected. A failed connect sets none of them and just leaves the
// table.
constexpr uint32_t FLAG_CONNECTED = 1;
constexpr uint32_t FLAG_DISCONNECTED = 2;
constexpr uint32_t FLAG_SEND_FAILED = 4;  // the send buffer overflowed: no more sends

// The connect command is queued first and popped before FLAG_CONNECTED is set, so only sends are
// left in the queue of a connected socket.
constexpr uint32_t COMMAND_CONNECT = 0;
constexpr uint32_t COMMAND_SEND = 1;

// Messages of the socket thread, as the window of the original took them.
constexpr uint32_t MSG_CONNECT_CHECK = 0x0400;  // WM_USER
constexpr uint32_t MSG_REPORT_SENDS = 0x0401;   // WM_USER + 1
constexpr uint32_t MSG_CLOSE = 0x0010;          // WM_CLOSE
// A message that is none of the three above is handled as a close of its socket.
constexpr uint32_t MSG_SOCKET_FIRST = 0x8000;   // socket events: 0x8000-0xBFFF

constexpr uint32_t FD_CLOSE_EVENT = 0x20;

// While a reader leaves a full receive buffer unconsumed, its bytes are
// offered again at this pace.
constexpr int REOFFER_MS = 20;

}  // namespace

struct SocketCommand {
    uint32_t code;
    uint32_t value;
    // For a send, the caller's pointer, handed back in the report and not read here. For a
    // connect, the first byte of the initial data, stored as a number in the pointer.
    const void* data;
    uint32_t bytes;
};

// One connection. Its first reference belongs to the connection and is dropped once, through
// ReleaseOwner; lookups and running calls add their own. The table's record adds none: it has to
// be removed before the connection's reference is dropped, or Acquire could reach a freed object.
struct IoSocket {
    std::mutex lock;  // the send buffer, the commands and the event mask
    std::deque<SocketCommand> commands;
    std::vector<uint8_t> sendBuffer;
    uint32_t messageId = 0;
    SocketNotifyProc notifyProc = nullptr;
    uint32_t socketId = 0;
    // Owned by the object and closed with the last reference, so that the number can't be reused
    // by another file while a thread still sends or receives on it.
    int handle = -1;
    std::atomic<uint32_t> flags{0};
    W9xReceiveBuffer receive;
    W9xReceiveStage stage;  // socket thread only
    uint32_t userValue = 0;
    bool readPaused = false;  // socket thread only
    // The mask last given to the event set; an equal one saves the system call.
    uint32_t eventMask = 0;
    uint32_t registeredRun = 0;  // the thread run whose event set holds the handle, or 0
    bool removed = false;     // out of the table: no more events
    std::atomic<int> refs{1};
    std::atomic<bool> ownerGone{false};  // the creator's reference was dropped

    bool IsConnected() const { return (flags & FLAG_CONNECTED) != 0; }
    bool IsDisconnected() const { return (flags & FLAG_DISCONNECTED) != 0; }
};

namespace {

// Ids and procedure are copied here so that a search under the table lock needs no socket's lock.
struct SocketRecord {
    uint32_t socketId;
    int handle;
    uint32_t messageId;
    IoSocket* socket;
    SocketNotifyProc notifyProc;
};

// The ids are looked up when the message is taken; if the socket has left the table by then, the
// message is dropped.
struct SocketMessage {
    uint32_t msg;
    uint32_t socketId;
    uint32_t messageId;
    uint32_t event;
};

// Never destroyed: the thread may outlive static destruction at exit.
std::mutex& s_lock = *new std::mutex;  // the table, the queue and the thread
std::vector<SocketRecord>& s_table = *new std::vector<SocketRecord>;
std::deque<SocketMessage>& s_messages = *new std::deque<SocketMessage>;
// Null once a stop has claimed the thread, while s_epoll stays open until that thread has ended.
ExeThreadHandle* s_thread;
int s_epoll = -1;
uint32_t s_run;  // counts the starts of the thread; each has its own event set
int s_wakeFd = -1;
// Skips 0 when it wraps, as 0 stands for no socket in W9xSocketConnect and for every socket in
// W9xSocketCancelConnect.
uint32_t s_nextSocketId = 1;
uint32_t s_messageCount;

int HostConnect(int handle, const sockaddr_in* address, socklen_t bytes) {
    return connect(handle, (const sockaddr*)address, bytes);
}
std::atomic<W9xHostConnect> s_hostConnect{HostConnect};

// Turns an errno into a Winsock code. A connect under way is EINPROGRESS here but WSAEWOULDBLOCK
// in Winsock, and W9xSocketConnect relies on that one value. An errno without a case is added to
// 10000: EBADF, 9 on Linux, gives 10009.
uint32_t WsaError(int error) {
    switch (error) {
        case 0: return 0;
        case EWOULDBLOCK: return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEWOULDBLOCK;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EMSGSIZE: return 10040;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return 10054;
        case ENOBUFS: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return 10058;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case EMFILE: return 10024;
        case EACCES: return 10013;
        case EINVAL: return 10022;
        case EPIPE: return 10058;
        default: return 10000 + (uint32_t)error;
    }
}

// The object was built in place in memory from MEMALLOC, so the destructor is called by hand
// before MemFree.
void Release(IoSocket* socket) {
    if (--socket->refs)
        return;
    if (socket->handle >= 0)
        close(socket->handle);
    socket->handle = -1;
    socket->~IoSocket();
    MemFree(socket);
}

// Drops the reference that the connection holds for its user, once.
void ReleaseOwner(IoSocket* socket) {
    // Both a failed connect and W9xSocketDestroy come here; the exchange lets only the first of
    // them drop the reference.
    if (!socket->ownerGone.exchange(true))
        Release(socket);
}

// Under the table lock.
void Wake() {
    if (s_wakeFd < 0)
        return;  // the next start of the thread takes the queue
    uint64_t one = 1;
    ssize_t n = write(s_wakeFd, &one, sizeof(one));
    (void)n;  // a full counter already wakes the thread
}

// Messages of connections that outlive a stop of the thread wait for its
// next start.
void PostMessage(uint32_t msg, uint32_t socketId, uint32_t messageId, uint32_t event) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_messages.push_back({msg, socketId, messageId, event});
    Wake();
}

// The events the thread waits for; under the socket's lock. A paused reader
// with nothing to send leaves the event set, so that a hang-up, which cannot
// be masked, does not wake the thread over and over.
void UpdateMask(IoSocket* socket) {
    std::lock_guard<std::mutex> guard(s_lock);  // the event set may be closed meanwhile
    // A socket taken out by RemoveRecord must not be added again by a send that is still running
    // on another thread.
    if (socket->removed || s_epoll < 0)
        return;
    // A handle registered in run 1 counts as unregistered once s_run is 2, because the new event
    // set has never seen it; it is then added rather than modified.
    bool registered = socket->registeredRun == s_run;
    uint32_t mask;
    // The end of a non-blocking connect, good or bad, shows as writability.
    if (!socket->IsConnected())
        mask = EPOLLOUT;
    else
        mask = (socket->readPaused ? 0u : (uint32_t)(EPOLLIN | EPOLLRDHUP)) |
               (socket->sendBuffer.empty() ? 0u : (uint32_t)EPOLLOUT);
    if (registered && mask == socket->eventMask)
        return;
    socket->eventMask = mask;
    if (!mask) {
        if (registered)
            epoll_ctl(s_epoll, EPOLL_CTL_DEL, socket->handle, nullptr);
        socket->registeredRun = 0;
        return;
    }
    epoll_event ev{};
    ev.events = mask;
    // The socket id is the low half, the message id the high half: ids 5 and 0x8002 give
    // 0x0000800200000005. The message id is at least 0x8000, so the value is never 0, which marks
    // the wake handle.
    ev.data.u64 = ((uint64_t)socket->messageId << 32) | socket->socketId;
    epoll_ctl(s_epoll, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket->handle, &ev);
    socket->registeredRun = s_run;
}

// Finds a live socket and takes a reference to it.
IoSocket* Acquire(uint32_t socketId, uint32_t messageId) {
    // The reference is taken under the lock that guards the table, so the socket can't be freed
    // between the search and the count. A messageId of 0 matches any.
    std::lock_guard<std::mutex> guard(s_lock);
    for (const SocketRecord& r : s_table) {
        if (r.socketId == socketId && (!messageId || r.messageId == messageId)) {
            ++r.socket->refs;
            return r.socket;
        }
    }
    return nullptr;
}

// May run twice for one socket, at the disconnect and again at the destroy; the second call finds
// no record and no registration.
void RemoveRecord(IoSocket* socket) {
    std::lock_guard<std::mutex> socketGuard(socket->lock);
    std::lock_guard<std::mutex> guard(s_lock);
    if (socket->registeredRun == s_run && s_epoll >= 0)
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, socket->handle, nullptr);
    socket->registeredRun = 0;
    socket->removed = true;
    for (size_t i = 0; i < s_table.size(); ++i) {
        if (s_table[i].socket == socket) {
            // The last record fills the gap; the order of the table carries no meaning.
            s_table[i] = s_table.back();
            s_table.pop_back();
            break;
        }
    }
}

// Port and address stay in network byte order, as the kernel gives them. The peer is all zero when
// the socket has none or it is not IPv4.
void FillPeer(int handle, NetAddress* peer) {
    memset(peer, 0, sizeof(*peer));
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    if (getpeername(handle, (sockaddr*)&sa, &len) == 0 && sa.sin_family == AF_INET) {
        peer->family = NET_ADDRESS_FAMILY;
        peer->port = sa.sin_port;
        peer->ip = sa.sin_addr.s_addr;
    }
}

void CloseHandling(IoSocket* socket);

void ReportSends(IoSocket* socket) {
    while (socket->IsConnected() && !socket->IsDisconnected()) {
        SocketCommand command;
        {
            // The lock covers only the pop. The procedure may call W9xSocketSend, which takes the
            // same lock, and a std::mutex can't be taken twice by one thread.
            std::lock_guard<std::mutex> guard(socket->lock);
            if (socket->commands.empty())
                return;
            command = socket->commands.front();
            socket->commands.pop_front();
        }
        if (command.code != COMMAND_SEND)
            ASSERT_SWITCH(command->code);
        SocketSendInfo info{command.value, 0, command.data, command.bytes, 0};
        // A refusal shuts the handle down but the loop goes on, so the remaining reports are still
        // delivered before the disconnect.
        if (!socket->notifyProc(socket, SOCKET_NOTIFY_SEND_REPORTED, &info, &socket->userValue))
            shutdown(socket->handle, SHUT_RDWR);
    }
}

// Settles a connect, once: popping the connect command makes later calls return early. It runs on
// the first event of the socket, on a cancel, on a close message and after a connect that failed
// at once.
void ConnectCheck(IoSocket* socket) {
    SocketCommand command;
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        if (socket->IsConnected() || socket->commands.empty() || socket->commands.front().code != COMMAND_CONNECT)
            return;
        command = socket->commands.front();
        socket->commands.pop_front();
    }
    int soError = 0;
    socklen_t len = sizeof(soError);
    uint32_t error = 0;
    if (getsockopt(socket->handle, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        soError = errno;
    error = WsaError(soError);
    SocketConnectInfo info{};
    info.param = command.value;
    info.firstByte = (uint32_t)(uintptr_t)command.data;
    // No pending error doesn't prove a connection: a connect still under way has none either. It
    // has no peer, though, so getpeername fails with ENOTCONN. That is how a cancel turns a
    // pending connect into a failed one.
    if (!error) {
        sockaddr_in sa{};
        socklen_t saLen = sizeof(sa);
        if (getpeername(socket->handle, (sockaddr*)&sa, &saLen) != 0)
            error = errno == ENOTCONN ? WSAENOTCONN : WsaError(errno);
    }
    if (error) {
        socket->notifyProc(nullptr, SOCKET_NOTIFY_CONNECT_FAILED, &info, &socket->userValue);
        // The record goes before the reference, so that no lookup can find the object after it.
        // The caller of this function still holds a reference of its own.
        RemoveRecord(socket);
        ReleaseOwner(socket);  // the object is gone for the caller
        return;
    }
    FillPeer(socket->handle, &info.peer);
    {
        // Flag and mask change under one lock. A send on another thread either buffers its bytes
        // before this, and the new mask asks for EPOLLOUT, or sees the connection and sends
        // directly.
        std::lock_guard<std::mutex> guard(socket->lock);
        socket->flags |= FLAG_CONNECTED;
        UpdateMask(socket);
    }
    // The procedure has been told of the connect, so a refusal here is followed by the normal
    // disconnect notice.
    if (!socket->notifyProc(socket, SOCKET_NOTIFY_CONNECTED, &info, &socket->userValue)) {
        shutdown(socket->handle, SHUT_RDWR);
        CloseHandling(socket);
    }
}

// Ends a connection and reports it once. Pending send reports go first, as ReportSends does
// nothing after the flag is set. The record is removed and the flag set before the notice, because
// the procedure may destroy the socket from inside it and W9xSocketDestroy asserts the flag. The
// connection's reference stays until that destroy.
void CloseHandling(IoSocket* socket) {
    if (!socket->IsConnected()) {
        ConnectCheck(socket);
        return;
    }
    if (socket->IsDisconnected())
        return;
    ReportSends(socket);
    RemoveRecord(socket);
    socket->flags |= FLAG_DISCONNECTED;
    socket->notifyProc(socket, SOCKET_NOTIFY_DISCONNECTED, nullptr, &socket->userValue);
}

int32_t KernelReceive(void* context, uint8_t* into, uint32_t space) {
    IoSocket* socket = static_cast<IoSocket*>(context);
    for (;;) {
        ssize_t n = recv(socket->handle, into, space, 0);
        if (n >= 0)
            return (int32_t)n;
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK || errno == EAGAIN ? W9X_RECEIVE_WOULD_BLOCK : W9X_RECEIVE_FAILED;
    }
}

int32_t HostReceive(void* context, uint8_t* into, uint32_t space) {
    IoSocket* socket = static_cast<IoSocket*>(context);
    return W9xReceiveStaged(&socket->stage, KernelReceive, socket, into, space);
}

// A procedure that leaves info.consumed alone has consumed nothing, as it starts at 0.
bool OfferToProc(void* context, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    IoSocket* socket = static_cast<IoSocket*>(context);
    SocketDataInfo info{0, 0, bytes, count, 0};
    int keep = socket->notifyProc(socket, SOCKET_NOTIFY_DATA, &info, &socket->userValue);
    *consumed = info.consumed;
    return keep != 0;
}

// Ends the connection at its end, and at once when the procedure asks to
// close on data: bytes still held or still arriving would otherwise be
// offered again, and a full buffer would keep it from ever seeing the end.
void EndConnection(IoSocket* socket) {
    shutdown(socket->handle, SHUT_RDWR);
    CloseHandling(socket);
}

void SetReadPaused(IoSocket* socket, bool paused, std::vector<uint32_t>* pausedIds) {
    std::lock_guard<std::mutex> guard(socket->lock);
    // Only the change to paused adds the id, so that a socket is listed once however often it is
    // set.
    if (paused && !socket->readPaused)
        pausedIds->push_back(socket->socketId);
    socket->readPaused = paused;
    UpdateMask(socket);
}

void ReadData(IoSocket* socket, std::vector<uint32_t>* pausedIds) {
    if (socket->IsDisconnected())
        return;
    switch (W9xReceiveRead(&socket->receive, HostReceive, OfferToProc, socket)) {
        case W9xReceiveResult::WAIT:
            return;
        case W9xReceiveResult::FULL:
            // The reader's backlog, not the peer's close: stop reading until
            // the reader takes some of it.
            SetReadPaused(socket, true, pausedIds);
            return;
        case W9xReceiveResult::ENDED:
        case W9xReceiveResult::CLOSED:
            EndConnection(socket);
            return;
    }
}

void SendBuffered(IoSocket* socket) {
    bool failed = false;
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        if (!socket->IsConnected() || socket->IsDisconnected())
            return;
        size_t taken = 0;
        while (taken < socket->sendBuffer.size()) {
            // MSG_NOSIGNAL makes a broken connection come back as an error; without it SIGPIPE
            // would by default end the process.
            ssize_t n = send(socket->handle, socket->sendBuffer.data() + taken, socket->sendBuffer.size() - taken,
                             MSG_NOSIGNAL);
            if (n > 0) {
                taken += (size_t)n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EWOULDBLOCK || errno == EAGAIN))
                break;
            failed = true;
            break;
        }
        // Drops only what the kernel took: of 1000 bytes with 600 sent, 400 stay and the mask
        // keeps asking for EPOLLOUT.
        socket->sendBuffer.erase(socket->sendBuffer.begin(), socket->sendBuffer.begin() + (ptrdiff_t)taken);
        // The swap gives the memory back, which emptying the vector would not do.
        if (socket->sendBuffer.empty())
            std::vector<uint8_t>().swap(socket->sendBuffer);
        UpdateMask(socket);
    }
    // Outside the lock, because CloseHandling takes it again through ReportSends and RemoveRecord.
    if (failed) {
        shutdown(socket->handle, SHUT_RDWR);
        PostMessage(MSG_SOCKET_FIRST, socket->socketId, socket->messageId, FD_CLOSE_EVENT);
        CloseHandling(socket);
    }
}

void SocketEvent(IoSocket* socket, uint32_t events, std::vector<uint32_t>* pausedIds) {
    if (!socket->IsConnected()) {
        ConnectCheck(socket);
        return;
    }
    if (events & EPOLLOUT)
        SendBuffered(socket);
    // Hang-ups and errors arrive even when not asked for. They go through a read, so that bytes
    // that came before the end are still delivered; a paused reader gets them through Reoffer.
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !socket->readPaused)
        ReadData(socket, pausedIds);
}

void Reoffer(std::vector<uint32_t>* pausedIds) {
    std::vector<uint32_t> ids;
    // The list is emptied first because the calls below add the sockets that stay or become paused
    // again.
    ids.swap(*pausedIds);
    for (uint32_t id : ids) {
        IoSocket* socket = Acquire(id, 0);
        if (!socket)
            continue;
        if (!socket->IsDisconnected() && socket->readPaused) {
            if (!W9xReceiveOffer(&socket->receive, OfferToProc, socket)) {
                EndConnection(socket);
            } else if (socket->receive.held < SOCKET_RECEIVE_BUFFER) {
                SetReadPaused(socket, false, pausedIds);
                // Read at once rather than on the next event: bytes waiting in the stage have
                // already left the kernel, so epoll would not report them.
                ReadData(socket, pausedIds);
            } else {
                pausedIds->push_back(id);
            }
        }
        Release(socket);
    }
}

// Connections that outlived an earlier run of the thread join this one's
// event set, and paused readers its re-offers.
void AdoptSockets(std::vector<uint32_t>* pausedIds) {
    // The sockets are collected under the table lock and updated after it is released, since
    // UpdateMask needs the socket's lock first and the table lock second.
    std::vector<IoSocket*> live;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        for (const SocketRecord& r : s_table) {
            ++r.socket->refs;
            live.push_back(r.socket);
        }
    }
    for (IoSocket* socket : live) {
        {
            std::lock_guard<std::mutex> guard(socket->lock);
            if (socket->readPaused && !socket->removed)
                pausedIds->push_back(socket->socketId);
            UpdateMask(socket);
        }
        Release(socket);
    }
}

void SocketThread() {
    std::vector<uint32_t> pausedIds;
    AdoptSockets(&pausedIds);
    epoll_event events[64];
    auto lastOffer = std::chrono::steady_clock::now();
    for (;;) {
        // Without paused readers the thread sleeps until an event or a wake. An interrupted wait
        // returns -1, which skips the event loop and still serves the queue.
        int n = epoll_wait(s_epoll, events, 64, pausedIds.empty() ? -1 : REOFFER_MS);
        if (n < 0 && errno != EINTR) {
            LogMsg(LOG_ERROR, "W9xSock: epoll_wait failed [%u]", (unsigned)errno);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0) {
                // Reading resets the counter; otherwise the wake handle would stay readable and
                // the thread would spin.
                uint64_t count;
                ssize_t r = read(s_wakeFd, &count, sizeof(count));
                (void)r;
                continue;
            }
            uint32_t socketId = (uint32_t)events[i].data.u64;
            uint32_t messageId = (uint32_t)(events[i].data.u64 >> 32);
            IoSocket* socket = Acquire(socketId, messageId);
            if (!socket)
                continue;  // a stale event of a removed socket
            SocketEvent(socket, events[i].events, &pausedIds);
            Release(socket);
        }
        bool stop = false;
        for (;;) {
            SocketMessage m;
            {
                std::lock_guard<std::mutex> guard(s_lock);
                if (s_messages.empty())
                    break;
                m = s_messages.front();
                s_messages.pop_front();
            }
            if (m.msg == MSG_CLOSE) {
                // Messages queued behind the close stay there for the next run.
                stop = true;
                break;
            }
            IoSocket* socket = Acquire(m.socketId, m.messageId);
            if (!socket)
                continue;
            if (m.msg == MSG_CONNECT_CHECK)
                ConnectCheck(socket);
            else if (m.msg == MSG_REPORT_SENDS)
                ReportSends(socket);
            else
                CloseHandling(socket);
            Release(socket);
        }
        if (stop)
            break;
        auto now = std::chrono::steady_clock::now();
        // Events can end the wait early, so the clock sets the pace: an event 5 ms after the last
        // offer brings no new offer, one after 20 ms does.
        if (pausedIds.empty() || now - lastOffer >= std::chrono::milliseconds(REOFFER_MS)) {
            lastOffer = now;
            if (!pausedIds.empty())
                Reoffer(&pausedIds);
        }
    }
}

uint32_t SocketThreadProc(ExeThreadRecord*) {
    SocketThread();
    return 0;
}

// Under the table lock.
bool StartThread() {
    // An open event set counts as running, even while a stop waits for the thread. A socket
    // registered then stays in the table and is adopted by the next run.
    if (s_epoll >= 0)
        return true;
    s_epoll = epoll_create1(EPOLL_CLOEXEC);
    s_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s_epoll < 0 || s_wakeFd < 0) {
        LogMsg(LOG_ERROR, "W9xSock: unable to start [%u]", (unsigned)errno);
        if (s_epoll >= 0)
            close(s_epoll);
        if (s_wakeFd >= 0)
            close(s_wakeFd);
        s_epoll = s_wakeFd = -1;
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(s_epoll, EPOLL_CTL_ADD, s_wakeFd, &ev);
    // 0 is skipped when the count wraps, since a registeredRun of 0 means not registered.
    if (!++s_run)
        ++s_run;
    // Messages posted while no thread ran had no handle to signal, so the new one is raised for
    // them.
    if (!s_messages.empty())
        Wake();
    s_thread = ThreadCreate(SocketThreadProc, nullptr, u"W9xSock");
    return true;
}

}  // namespace

// Starts a connect. 0 or WSAEWOULDBLOCK means it is under way: *socketId is set and the procedure
// will hear the outcome. Any other error leaves *socketId at 0.
uint32_t W9xSocketConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                          uint32_t param, const void* data, unsigned bytes, uint32_t, uint32_t, uint32_t,
                          unsigned sendBufferSize, unsigned receiveBufferSize) {
    ASSERT(socketId);
    ASSERT(address);
    ASSERT(notifyProc);
    *socketId = 0;
    {
        // Without the thread no notice could ever come: the caller hears
        // that nothing will report, as after the layer's shut-down.
        std::lock_guard<std::mutex> guard(s_lock);
        if (!StartThread())
            return WSANOTINITIALISED;
    }
    uint32_t error = 0;
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    // The object is built even without a handle, so that the failure takes the usual path: in
    // ConnectCheck, getsockopt on -1 fails and the procedure gets the failed connect.
    if (handle < 0)
        error = WsaError(errno);
    if (handle >= 0 && sendBufferSize) {
        int size = (int)sendBufferSize;
        setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }
    if (handle >= 0 && receiveBufferSize) {
        int size = (int)receiveBufferSize;
        setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }

    IoSocket* socket = new (MEMALLOC(sizeof(IoSocket), 0)) IoSocket();
    socket->refs = 2;  // the connection's, and this call's until it returns
    socket->notifyProc = notifyProc;
    socket->handle = handle;
    socket->commands.push_back({COMMAND_CONNECT, param, (const void*)(uintptr_t)(data && bytes ? *(const uint8_t*)data : 0), 0});
    // The initial data is copied and waits in the send buffer; once connected, the mask asks for
    // EPOLLOUT and SendBuffered sends it.
    if (data && bytes)
        socket->sendBuffer.assign((const uint8_t*)data, (const uint8_t*)data + bytes);

    {
        std::lock_guard<std::mutex> guard(s_lock);
        socket->socketId = s_nextSocketId++;
        if (!s_nextSocketId)
            s_nextSocketId = 1;
        // Stays within 0x8000 to 0xBFFF: a count of 5 gives 0x8005, a count of 0x4000 gives 0x8000
        // again.
        socket->messageId = (s_messageCount++ & 0x3FFF) | MSG_SOCKET_FIRST;
    }

    // The thread sees the socket only once the connect is under way: a socket
    // that has not connected yet reads as writable and hung up, which the
    // connect check would take for a failed connect.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = address->port;
    sa.sin_addr.s_addr = address->ip;
    if (!error && s_hostConnect.load()(handle, &sa, sizeof(sa)) != 0)
        error = WsaError(errno);
    bool failed = error && error != WSAEWOULDBLOCK;
    {
        // The record and the caller's id are in place before UpdateMask lets events come, so the
        // first event finds the socket and the procedure can't run ahead of the id.
        std::lock_guard<std::mutex> guard(s_lock);
        s_table.push_back({socket->socketId, handle, socket->messageId, socket, notifyProc});
        if (!failed)
            *socketId = socket->socketId;
    }
    // Copied while this call still holds its reference; after the Release below the socket thread
    // may free the object.
    uint32_t id = socket->socketId;
    uint32_t messageId = socket->messageId;
    if (!failed) {
        std::lock_guard<std::mutex> guard(socket->lock);
        UpdateMask(socket);
    }
    Release(socket);
    // Failed at once: the caller has the error and no socket id, and the
    // procedure hears of it as of any failed connect, once, on the socket
    // thread; posted last, so that it follows this call's return.
    if (failed)
        PostMessage(MSG_CONNECT_CHECK, id, messageId, 0);
    return error;
}

// Queues a connect check for each socket of this procedure, or for just the one given. Connected
// sockets are not affected, as ConnectCheck returns at once for them.
void W9xSocketCancelConnect(SocketNotifyProc notifyProc, uint32_t socketId) {
    std::lock_guard<std::mutex> guard(s_lock);
    for (const SocketRecord& r : s_table) {
        if (r.notifyProc != notifyProc || (socketId && r.socketId != socketId))
            continue;
        // Pushed directly, since PostMessage would take the lock held here.
        s_messages.push_back({MSG_CONNECT_CHECK, r.socketId, r.messageId, 0});
    }
    Wake();
}

// Returns 1 when all bytes were sent or buffered, 0 when the connection takes no more. A 1 does
// not mean that the peer has them.
int W9xSocketSend(IoSocket* socket, const void* data, unsigned bytes) {
    ASSERT(socket);
    if (socket->IsDisconnected() || (socket->flags & FLAG_SEND_FAILED))
        return 0;
    size_t held;
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        // Tested again under the lock, as another sender may have overflowed the buffer since the
        // first test.
        if (socket->flags & FLAG_SEND_FAILED)
            return 0;
        size_t taken = 0;
        // Bytes go straight to the kernel only when none are waiting; otherwise they would
        // overtake the buffered ones. Before the connect completes, everything is buffered.
        if (socket->IsConnected() && socket->sendBuffer.empty()) {
            while (taken < bytes) {
                ssize_t n = send(socket->handle, (const uint8_t*)data + taken, bytes - taken, MSG_NOSIGNAL);
                if (n > 0)
                    taken += (size_t)n;
                else if (!(n < 0 && errno == EINTR))
                    break;
            }
        }
        if (taken == bytes)
            return 1;
        // The unsent rest has to fit as a whole: with 1000 bytes waiting and 500 new ones, held is
        // 1500.
        held = socket->sendBuffer.size() + (bytes - taken);
        if (held <= W9X_SEND_BUFFER_MAX_BYTES) {
            socket->sendBuffer.insert(socket->sendBuffer.end(), (const uint8_t*)data + taken,
                                      (const uint8_t*)data + bytes);
            UpdateMask(socket);
            return 1;
        }
        // A peer that stops reading would make the buffer grow at our send
        // rate: the connection ends as a failed send.
        socket->flags |= FLAG_SEND_FAILED;
        std::vector<uint8_t>().swap(socket->sendBuffer);
        UpdateMask(socket);
    }
    LogMsg(LOG_WARNING, "W9xSock: socket %u closed, its peer left %u bytes untaken", socket->socketId,
           (unsigned)held);
    W9xSocketShutdown(socket, true);
    return 0;
}

// The report is queued whatever the send returned, and is delivered only if the connection is
// still up when the thread gets to it. It may come while bytes still wait in the send buffer.
int W9xSocketSendReport(IoSocket* socket, const void* data, unsigned bytes, uint32_t value) {
    int result = W9xSocketSend(socket, data, bytes);
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        // Queued before the message is posted, so that the thread finds the command when it wakes.
        socket->commands.push_back({COMMAND_SEND, value, data, bytes});
    }
    PostMessage(MSG_REPORT_SENDS, socket->socketId, socket->messageId, 0);
    return result;
}

void W9xSocketShutdown(IoSocket* socket, bool postClose) {
    ASSERT(socket);
    // Shuts both directions but keeps the handle open; Release closes it. The posted close also
    // reaches a paused reader, whose handle may be out of the event set.
    shutdown(socket->handle, SHUT_RDWR);
    if (postClose)
        PostMessage(MSG_SOCKET_FIRST, socket->socketId, socket->messageId, FD_CLOSE_EVENT);
}

void W9xSocketDestroy(IoSocket* socket) {
    if (!socket)
        return;
    ASSERTMSG(socket->IsDisconnected() || !socket->IsConnected(), "IsDisconnected() || !IsConnected()");
    // After this no new lookup finds the socket; a thread already working on it keeps it alive
    // until its own Release.
    RemoveRecord(socket);
    ReleaseOwner(socket);
}

// The procedure stays the one given at connect, which the table's record copies as well.
void W9xSocketSetNotifyProc(IoSocket*, SocketNotifyProc) {
    FATAL("SocketSetNotifyProc");
}

void W9xSocketSetDelay(IoSocket* socket, bool delay) {
    ASSERT(socket);
    // TCP_NODELAY is the opposite of the argument: delay leaves Nagle's algorithm on.
    int noDelay = delay ? 0 : 1;
    setsockopt(socket->handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

// Ends the thread and its event set but no connection. Until the next start, messages pile up in
// the queue and mask changes are left to AdoptSockets.
void W9xSocketStop() {
    ExeThreadHandle* thread;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_epoll < 0 || !s_thread)
            return;  // not running, or another stop is under way
        s_messages.push_back({MSG_CLOSE, 0, 0, 0});
        Wake();
        thread = s_thread;
        // Claims the thread, so that a second stop returns at the test above instead of waiting
        // for the same handle.
        s_thread = nullptr;
    }
    // Waits without the table lock, which the thread needs to take the close message.
    ThreadWaitAndClose(thread);
    std::lock_guard<std::mutex> guard(s_lock);
    // Closed under the lock, as UpdateMask and Wake use these handles under it from other threads.
    close(s_epoll);
    close(s_wakeFd);
    s_epoll = s_wakeFd = -1;
}

void W9xSocketSetHostConnect(W9xHostConnect call) {
    // Null brings back the system's connect.
    s_hostConnect = call ? call : HostConnect;
}

void W9xSocketApiInit(IoApi* api) {
    api->connect = W9xSocketConnect;
    api->cancelConnect = W9xSocketCancelConnect;
    api->send = W9xSocketSend;
    api->sendReport = W9xSocketSendReport;
    api->shutdownSocket = W9xSocketShutdown;
    api->destroySocket = W9xSocketDestroy;
    api->setNotifyProc = W9xSocketSetNotifyProc;
    api->setNagle = W9xSocketSetDelay;
}
