#include "base/os/exe/w9x/w9xsocket.h"
#include "base/os/exe/exethread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A scripted peer on 127.0.0.1: accepts one connection and runs its script.
class Peer {
public:
    explicit Peer(std::function<void(int)> script, int backlog = 4) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, (sockaddr*)&sa, sizeof(sa)), 0);
        EXPECT_EQ(listen(m_listen, backlog), 0);
        socklen_t len = sizeof(sa);
        getsockname(m_listen, (sockaddr*)&sa, &len);
        m_port = ntohs(sa.sin_port);
        if (script) {
            m_thread = std::thread([this, script] {
                int fd = accept(m_listen, nullptr, nullptr);
                if (fd >= 0) {
                    script(fd);
                    close(fd);
                }
            });
        }
    }
    ~Peer() {
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
    }
    NetAddress Address() const {
        NetAddress a{};
        a.family = NET_ADDRESS_FAMILY;
        a.port = htons(m_port);
        a.ip = htonl(INADDR_LOOPBACK);
        return a;
    }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    int m_listen;
    uint16_t m_port;
    std::thread m_thread;
};

std::string ReadAll(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return out;
        out.append(buf, (size_t)n);
    }
}

void SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

// What the notification procedure saw.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> codes;
    std::string data;
    IoSocket* socket = nullptr;
    SocketConnectInfo connectInfo{};
    std::vector<uint32_t> connectParams;  // of every connect notification, in order
    unsigned fullOffers = 0;              // data notifications holding a full buffer
    std::vector<SocketSendInfo> reports;
    std::string threadName;
    std::function<void(IoSocket*)> onConnected;
    unsigned connectsHandled = 0;  // connect notifications that have returned
    unsigned maxConsume = 0xFFFFFFFF;   // bytes taken per data notification
    std::atomic<bool> stall{false};     // take nothing while set
    int answer = 1;
    bool closeOnData = false;  // answers 0 to the first data notification
    size_t dataAfterClose = 0;  // data notifications after that answer

    bool WaitFor(std::function<bool()> done, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, limit, done);
    }
    // With the lock held (the procedure, WaitFor's conditions).
    size_t CountLocked(uint32_t code) {
        size_t n = 0;
        for (uint32_t c : codes)
            n += c == code;
        return n;
    }
    size_t Count(uint32_t code) {
        std::lock_guard<std::mutex> l(lock);
        return CountLocked(code);
    }
};

Recorder* s_rec;

int Notify(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue) {
    Recorder* r = s_rec;
    EXPECT_TRUE(userValue);
    std::function<void(IoSocket*)> onConnected;
    {
        std::lock_guard<std::mutex> l(r->lock);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        r->threadName = name;
        r->codes.push_back(code);
        switch (code) {
            case SOCKET_NOTIFY_CONNECT_FAILED:
                EXPECT_EQ(socket, nullptr);
                r->connectInfo = *(SocketConnectInfo*)info;
                r->connectParams.push_back(r->connectInfo.param);
                break;
            case SOCKET_NOTIFY_CONNECTED:
                r->socket = socket;
                r->connectInfo = *(SocketConnectInfo*)info;
                r->connectParams.push_back(r->connectInfo.param);
                onConnected = r->onConnected;
                break;
            case SOCKET_NOTIFY_DATA: {
                SocketDataInfo* d = (SocketDataInfo*)info;
                EXPECT_LE(d->count, SOCKET_RECEIVE_BUFFER);
                r->fullOffers += d->count == SOCKET_RECEIVE_BUFFER;
                unsigned take = r->stall ? 0 : std::min(d->count, r->maxConsume);
                r->data.append((const char*)d->bytes, take);
                d->consumed = take;
                if (r->closeOnData) {
                    if (r->CountLocked(SOCKET_NOTIFY_DATA) > 1)
                        ++r->dataAfterClose;
                    r->changed.notify_all();
                    return 0;
                }
                break;
            }
            case SOCKET_NOTIFY_SEND_REPORTED:
                r->reports.push_back(*(SocketSendInfo*)info);
                break;
            case SOCKET_NOTIFY_DISCONNECTED:
                EXPECT_EQ(info, nullptr);
                break;
        }
        r->changed.notify_all();
    }
    if (onConnected)
        onConnected(socket);
    if (code == SOCKET_NOTIFY_CONNECTED) {
        std::lock_guard<std::mutex> l(r->lock);
        ++r->connectsHandled;
        r->changed.notify_all();
    }
    return r->answer;
}

int OtherNotify(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue) {
    return Notify(socket, code, info, userValue);
}

class W9xSock : public testing::Test {
protected:
    void SetUp() override { s_rec = &m_rec; }
    void TearDown() override {
        W9xSocketStop();
        s_rec = nullptr;
    }
    uint32_t Connect(const NetAddress& addr, const char* initial = nullptr, uint32_t param = 7,
                     unsigned sendBuffer = 65535, SocketNotifyProc proc = Notify) {
        uint32_t result = W9xSocketConnect(&m_id, &addr, proc, param, initial,
                                           initial ? (unsigned)strlen(initial) : 0, 0, 0, 0, sendBuffer, 65535);
        return result;
    }
    // Until the procedure has returned from the connect notification, and
    // so has made its sends.
    bool WaitConnected() {
        return m_rec.WaitFor([&] { return m_rec.connectsHandled > 0; });
    }
    // Stopping the thread lets it handle everything queued before: what has
    // not been notified by then is not going to be.
    void Settle() { W9xSocketStop(); }
    Recorder m_rec;
    uint32_t m_id = 0;
};

// Where two byte streams first differ, or npos.
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? std::string::npos : n;
}

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// Reads into a string while the test watches its length.
struct PeerReader {
    std::mutex lock;
    std::string data;
    std::atomic<size_t> size{0};
    void Run(int fd) {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                return;
            std::lock_guard<std::mutex> l(lock);
            data.append(buf, (size_t)n);
            size = data.size();
        }
    }
    bool WaitFor(size_t n) {
        for (int i = 0; i < 1000 && size < n; ++i)
            std::this_thread::sleep_for(10ms);
        return size >= n;
    }
};

TEST_F(W9xSock, InitialDataFirstThenSendsInOrder) {
    PeerReader reader;
    std::mutex lock;
    std::condition_variable sent;
    bool allSent = false;
    Peer peer([&](int fd) {
        // Reads nothing until every send was made, so that they back up.
        std::unique_lock<std::mutex> l(lock);
        sent.wait_for(l, 10s, [&] { return allSent; });
        l.unlock();
        reader.Run(fd);
    });
    std::vector<std::string> chunks;
    std::string expected = "INIT";
    m_rec.onConnected = [&](IoSocket* socket) { W9xSocketSend(socket, "CB", 2); };
    expected += "CB";
    for (unsigned i = 0; i < 400; ++i) {
        chunks.push_back(Pattern(1 + (i * 7919) % 9000, i));
        expected += chunks.back();
    }
    uint32_t result = Connect(peer.Address(), "INIT", 7, 4096);
    EXPECT_TRUE(result == 0 || result == WSAEWOULDBLOCK) << result;
    EXPECT_NE(m_id, 0u);
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_rec.connectInfo.param, 7u);
    EXPECT_EQ(m_rec.connectInfo.firstByte, (uint32_t)'I');
    EXPECT_EQ(m_rec.connectInfo.peer.port, htons(peer.m_port));
    EXPECT_EQ(m_rec.connectInfo.peer.ip, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(m_rec.threadName, "W9xSock");
    int listed = 0;
    ThreadsForEach(
        [](const ExeThreadRecord* r, void* p) { *static_cast<int*>(p) += std::u16string(r->name) == u"W9xSock"; },
        &listed);
    EXPECT_EQ(listed, 1);
    IoSocket* socket = m_rec.socket;
    // Sends from two threads in turn while earlier bytes are still buffered.
    std::thread other([&] {
        for (size_t i = 0; i < chunks.size() / 2; ++i)
            EXPECT_EQ(W9xSocketSend(socket, chunks[i].data(), (unsigned)chunks[i].size()), 1);
    });
    other.join();
    for (size_t i = chunks.size() / 2; i < chunks.size(); ++i)
        EXPECT_EQ(W9xSocketSend(socket, chunks[i].data(), (unsigned)chunks[i].size()), 1);
    {
        std::lock_guard<std::mutex> l(lock);
        allSent = true;
        sent.notify_all();
    }
    W9xSocketSetDelay(socket, false);
    ASSERT_TRUE(reader.WaitFor(expected.size()));
    W9xSocketShutdown(socket, true);
    peer.Join();
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    EXPECT_EQ(reader.data.size(), expected.size());
    EXPECT_EQ(FirstDifference(reader.data, expected), std::string::npos);
    Settle();
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    EXPECT_EQ(W9xSocketSend(socket, "x", 1), 0);  // disconnected
    W9xSocketDestroy(socket);
}

TEST_F(W9xSock, PeerCloseIsReportedOnceAfterItsData) {
    Peer peer([&](int fd) { SendAll(fd, "hello"); });
    Connect(peer.Address());
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    // A close posted after the end changes nothing.
    W9xSocketShutdown(m_rec.socket, true);
    Settle();
    std::lock_guard<std::mutex> l(m_rec.lock);
    EXPECT_EQ(m_rec.data, "hello");
    ASSERT_GE(m_rec.codes.size(), 3u);
    EXPECT_EQ(m_rec.codes.front(), (uint32_t)SOCKET_NOTIFY_CONNECTED);
    EXPECT_EQ(m_rec.codes.back(), (uint32_t)SOCKET_NOTIFY_DISCONNECTED);
    EXPECT_EQ(m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED), 1u);
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, ProcedureAskingToCloseEndsTheConnection) {
    Peer peer([&](int fd) {
        SendAll(fd, "bye");
        ReadAll(fd);
    });
    m_rec.answer = 0;
    Connect(peer.Address());
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    Settle();
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DATA), 0u);  // closed right at the connect
    W9xSocketDestroy(m_rec.socket);
}

// Whether the system refuses at once or reports it later, the procedure hears
// of the refusal exactly once, on the socket thread.
TEST_F(W9xSock, RefusedConnectFailsOnce) {
    uint16_t port;
    {
        Peer closed(nullptr);
        port = closed.m_port;
    }
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY;
    addr.port = htons(port);
    addr.ip = htonl(INADDR_LOOPBACK);
    uint32_t result = Connect(addr, "x", 99);
    if (result != WSAEWOULDBLOCK) {
        EXPECT_EQ(result, WSAECONNREFUSED);
        EXPECT_EQ(m_id, 0u);
    }
    ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.codes.empty(); }));
    W9xSocketCancelConnect(Notify, 0);
    Settle();
    std::lock_guard<std::mutex> l(m_rec.lock);
    ASSERT_EQ(m_rec.codes.size(), 1u);
    EXPECT_EQ(m_rec.codes[0], (uint32_t)SOCKET_NOTIFY_CONNECT_FAILED);
    EXPECT_EQ(m_rec.connectInfo.param, 99u);
    EXPECT_EQ(m_rec.connectInfo.firstByte, (uint32_t)'x');
    EXPECT_EQ(m_rec.threadName, "W9xSock");
}

// Failures that come back from the connect call itself, as on a machine with
// no route: the error and no socket id for the caller, and one code-0
// notification on the socket thread.
int g_hostError;
std::atomic<int> g_hostCalls;
int FailingConnect(int, const sockaddr_in*, socklen_t) {
    ++g_hostCalls;
    errno = g_hostError;
    return -1;
}

TEST_F(W9xSock, ConnectFailingAtOnceIsNotifiedOnce) {
    struct Case {
        int error;
        uint32_t result;
    };
    const Case cases[] = {{ENETUNREACH, 10051}, {EHOSTUNREACH, 10065}, {ECONNREFUSED, WSAECONNREFUSED},
                          {EACCES, 10013}};
    W9xSocketSetHostConnect(FailingConnect);
    Peer unused(nullptr);
    uint32_t param = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        {
            std::lock_guard<std::mutex> l(m_rec.lock);
            m_rec.codes.clear();
            m_rec.threadName.clear();
        }
        g_hostError = c.error;
        m_id = 123;
        EXPECT_EQ(Connect(unused.Address(), "q", ++param), c.result);
        EXPECT_EQ(m_id, 0u);
        ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.codes.empty(); }));
        W9xSocketCancelConnect(Notify, 0);  // nothing left to cancel
        Settle();
        std::lock_guard<std::mutex> l(m_rec.lock);
        ASSERT_EQ(m_rec.codes.size(), 1u);
        EXPECT_EQ(m_rec.codes[0], (uint32_t)SOCKET_NOTIFY_CONNECT_FAILED);
        EXPECT_EQ(m_rec.connectInfo.param, param);
        EXPECT_EQ(m_rec.connectInfo.firstByte, (uint32_t)'q');
        EXPECT_EQ(m_rec.threadName, "W9xSock");
    }
    W9xSocketSetHostConnect(nullptr);
    EXPECT_EQ(g_hostCalls.load(), 4);
}

// A connect that fails before there is a socket thread to report it (no
// descriptor left for the thread's own) says that nothing will report.
[[noreturn]] void ConnectWithoutDescriptors() {
    rlimit none{};
    setrlimit(RLIMIT_NOFILE, &none);
    NetAddress address{};
    address.ip = htonl(INADDR_LOOPBACK);
    address.port = htons(9);
    uint32_t id = 123;
    const uint32_t result = W9xSocketConnect(&id, &address, Notify, 1, nullptr, 0, 0, 0, 0, 0, 0);
    _exit(result == WSANOTINITIALISED && id == 0 ? 0 : 1);
}

TEST_F(W9xSock, AConnectWithoutTheThreadSaysNothingWillReport) {
    EXPECT_EXIT(ConnectWithoutDescriptors(), testing::ExitedWithCode(0), "");
}

// True once the listener's queue of finished handshakes is full.
bool QueueFull(int listener) {
    tcp_info info{};
    socklen_t len = sizeof(info);
    return getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_unacked > info.tcpi_sacked;
}

TEST_F(W9xSock, CancelFailsAnUnfinishedConnect) {
    // A listener whose queue is full drops further handshakes, so connects
    // stay under way.
    Peer peer(nullptr, 0);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    NetAddress a = peer.Address();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = a.port;
    sa.sin_addr.s_addr = a.ip;
    connect(filler, (sockaddr*)&sa, sizeof(sa));
    for (int i = 0; i < 1000 && !QueueFull(peer.m_listen); ++i)
        std::this_thread::sleep_for(10ms);
    if (!QueueFull(peer.m_listen)) {
        close(filler);
        GTEST_SKIP() << "the listener's queue did not fill";
    }
    uint32_t first = 0, second = 0;
    ASSERT_EQ(Connect(peer.Address(), nullptr, 5), WSAEWOULDBLOCK);
    first = m_id;
    ASSERT_EQ(Connect(peer.Address(), nullptr, 6), WSAEWOULDBLOCK);
    second = m_id;
    // Checks run in the order asked for: a wrongly failed first connect
    // would come before the second.
    W9xSocketCancelConnect(OtherNotify, first);  // another procedure: untouched
    W9xSocketCancelConnect(Notify, second);
    ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.codes.empty(); }));
    {
        std::lock_guard<std::mutex> l(m_rec.lock);
        EXPECT_EQ(m_rec.codes[0], (uint32_t)SOCKET_NOTIFY_CONNECT_FAILED);
        EXPECT_EQ(m_rec.connectParams[0], 6u);
    }
    W9xSocketCancelConnect(Notify, 0);  // the first, the only one left
    W9xSocketCancelConnect(Notify, 0);  // nothing
    Settle();
    {
        std::lock_guard<std::mutex> l(m_rec.lock);
        ASSERT_EQ(m_rec.codes.size(), 2u);
        EXPECT_EQ(m_rec.codes[1], (uint32_t)SOCKET_NOTIFY_CONNECT_FAILED);
        EXPECT_EQ(m_rec.connectParams[1], 5u);
    }
    close(filler);
}

TEST_F(W9xSock, CancelAfterTheConnectDoesNothing) {
    PeerReader reader;
    Peer peer([&](int fd) { reader.Run(fd); });
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    W9xSocketCancelConnect(Notify, m_id);
    W9xSocketCancelConnect(Notify, 0);
    // The report is queued after the checks: once it is back, they are done.
    static const char still[] = "still";
    EXPECT_EQ(W9xSocketSendReport(m_rec.socket, still, 5, 1), 1);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.reports.size() == 1; }));
    {
        std::lock_guard<std::mutex> l(m_rec.lock);
        EXPECT_EQ(m_rec.codes, (std::vector<uint32_t>{SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_SEND_REPORTED}));
    }
    ASSERT_TRUE(reader.WaitFor(5));
    W9xSocketShutdown(m_rec.socket, true);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, SlowReaderLosesNoBytes) {
    std::string sent = Pattern(300000, 3);
    Peer peer([&](int fd) { SendAll(fd, sent); });
    m_rec.maxConsume = 700;
    m_rec.stall = true;  // takes nothing at first: the buffer fills up
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    // A full buffer offered again has stayed open in between: it is no close.
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.fullOffers >= 2; }));
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 0u);
    m_rec.stall = false;
    peer.Join();
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }, 20s));
    std::lock_guard<std::mutex> l(m_rec.lock);
    EXPECT_EQ(m_rec.data.size(), sent.size());
    EXPECT_EQ(FirstDifference(m_rec.data, sent), std::string::npos);
    EXPECT_EQ(m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED), 1u);
    W9xSocketDestroy(m_rec.socket);
}

// The peer sends less than one kernel read's worth and then waits with the
// connection open: once the stalled reader takes again, what is left of it
// sits only in the socket's read-ahead, and the kernel has nothing to wake
// the thread for. It must still reach the reader, with no close.
TEST_F(W9xSock, PausedReaderGetsTheReadAheadWhileThePeerIsQuiet) {
    std::string sent = Pattern(20000, 9);
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    Peer peer([&](int fd) {
        SendAll(fd, sent);
        std::unique_lock<std::mutex> l(lock);
        done.wait_for(l, 30s, [&] { return finished; });
    });
    auto releasePeer = [&] {
        std::lock_guard<std::mutex> l(lock);
        finished = true;
        done.notify_all();
    };
    m_rec.maxConsume = 500;
    m_rec.stall = true;
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    bool full = m_rec.WaitFor([&] { return m_rec.fullOffers >= 1; });
    m_rec.stall = false;
    bool whole = full && m_rec.WaitFor([&] { return m_rec.data.size() == sent.size(); }, 5s);
    {
        std::lock_guard<std::mutex> l(m_rec.lock);
        EXPECT_TRUE(full);
        EXPECT_TRUE(whole) << m_rec.data.size() << " of " << sent.size() << " bytes";
        EXPECT_EQ(FirstDifference(m_rec.data, sent), std::string::npos);
        EXPECT_EQ(m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED), 0u);
    }
    releasePeer();
    peer.Join();
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, PeerThatStopsReadingEndsTheConnectionAtTheBufferBound) {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    Peer peer([&](int) {
        // Reads nothing until the test is over.
        std::unique_lock<std::mutex> l(lock);
        done.wait_for(l, 30s, [&] { return finished; });
    });
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    IoSocket* socket = m_rec.socket;
    const std::string chunk = Pattern(65536, 5);
    // The kernel's buffers take some of it; past them the bound holds.
    size_t accepted = 0;
    int result = 1;
    while (result && accepted < 4 * W9X_SEND_BUFFER_MAX_BYTES) {
        result = W9xSocketSend(socket, chunk.data(), (unsigned)chunk.size());
        accepted += result ? chunk.size() : 0;
    }
    EXPECT_EQ(result, 0) << accepted << " bytes accepted";
    EXPECT_GE(accepted, W9X_SEND_BUFFER_MAX_BYTES);
    // A failed send: the connection ends and the owner hears of it once.
    EXPECT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    EXPECT_EQ(W9xSocketSend(socket, "x", 1), 0);
    {
        std::lock_guard<std::mutex> l(lock);
        finished = true;
        done.notify_all();
    }
    peer.Join();
    Settle();
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    W9xSocketDestroy(socket);
}

// Asked to close, a connection offers nothing more, even with bytes left
// over and more arriving, and ends.
TEST_F(W9xSock, NoDataAfterTheProcedureAskedToClose) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full buffer" : "some bytes");
        Recorder rec;
        s_rec = &rec;
        std::string sent = Pattern(200000, 5);
        Peer peer([&](int fd) {
            SendAll(fd, sent);
            ReadAll(fd);
        });
        rec.stall = true;
        rec.closeOnData = true;
        if (full) {
            // Holds back the first offer until the buffer fills.
            rec.closeOnData = false;
            rec.maxConsume = 0;
        }
        Connect(peer.Address());
        if (full) {
            ASSERT_TRUE(rec.WaitFor([&] { return rec.fullOffers >= 1; }));
            std::lock_guard<std::mutex> l(rec.lock);
            rec.codes.clear();
            rec.closeOnData = true;
        }
        ASSERT_TRUE(rec.WaitFor([&] { return rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
        peer.Join();
        Settle();
        std::lock_guard<std::mutex> l(rec.lock);
        EXPECT_EQ(rec.dataAfterClose, 0u);
        EXPECT_EQ(rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED), 1u);
        W9xSocketDestroy(rec.socket);
    }
    s_rec = &m_rec;
}

TEST_F(W9xSock, ReportedSendsComeBackWithTheirValues) {
    PeerReader reader;
    Peer peer([&](int fd) { reader.Run(fd); });
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    static const char first[] = "first";
    static const char second[] = "second";
    EXPECT_EQ(W9xSocketSendReport(m_rec.socket, first, 5, 77), 1);
    EXPECT_EQ(W9xSocketSendReport(m_rec.socket, second, 6, 78), 1);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.reports.size() == 2; }));
    ASSERT_TRUE(reader.WaitFor(11));
    EXPECT_EQ(reader.data, "firstsecond");
    EXPECT_EQ(m_rec.reports[0].value, 77u);
    EXPECT_EQ(m_rec.reports[0].data, first);
    EXPECT_EQ(m_rec.reports[0].bytes, 5u);
    EXPECT_EQ(m_rec.reports[1].value, 78u);
    W9xSocketShutdown(m_rec.socket, true);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    W9xSocketDestroy(m_rec.socket);
}

// A listener that accepts every connection and holds it open until the end.
class Acceptor {
public:
    Acceptor() : m_peer(nullptr, 128) {
        m_thread = std::thread([this] {
            for (;;) {
                int fd = accept(m_peer.m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;  // the listener was shut down
                m_accepted.push_back(fd);
            }
        });
    }
    ~Acceptor() {
        shutdown(m_peer.m_listen, SHUT_RDWR);
        m_thread.join();
        for (int fd : m_accepted)
            close(fd);
    }
    Peer m_peer;
    std::thread m_thread;
    std::vector<int> m_accepted;
};

// The socket thread wakes at once on a new socket; it must not judge the
// connect before the connect was even asked for.
TEST_F(W9xSock, EveryConnectToAListenerSucceeds) {
    Acceptor acceptor;
    for (int i = 0; i < 200; ++i) {
        uint32_t result = Connect(acceptor.m_peer.Address());
        ASSERT_TRUE(result == 0 || result == WSAEWOULDBLOCK) << result;
        ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.codes.empty(); })) << i;
        IoSocket* socket;
        {
            std::lock_guard<std::mutex> l(m_rec.lock);
            ASSERT_EQ(m_rec.codes[0], (uint32_t)SOCKET_NOTIFY_CONNECTED) << "connect " << i << " failed";
            socket = m_rec.socket;
        }
        W9xSocketShutdown(socket, true);
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) > 0; })) << i;
        W9xSocketDestroy(socket);
        std::lock_guard<std::mutex> l(m_rec.lock);
        m_rec.codes.clear();
        m_rec.socket = nullptr;
    }
}

// A connection made before the thread was stopped goes on working once a
// new connect has started it again, and what was queued for it is not lost.
TEST_F(W9xSock, ConnectionOutlivesARestartOfTheThread) {
    std::mutex lock;
    std::condition_variable go;
    bool send = false;
    Peer peer([&](int fd) {
        std::unique_lock<std::mutex> l(lock);
        go.wait(l, [&] { return send; });
        SendAll(fd, "later");
        ReadAll(fd);
    });
    auto letPeerSend = [&] {
        std::lock_guard<std::mutex> l(lock);
        send = true;
        go.notify_all();
    };
    IoSocket* first = nullptr;
    struct Finally {
        std::function<void()> f;
        ~Finally() { f(); }
    } unblockPeer{[&] {
        letPeerSend();
        if (first)
            W9xSocketShutdown(first, false);
    }};
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    first = m_rec.socket;
    W9xSocketStop();
    W9xSocketStop();  // a second stop finds nothing to do
    static const char report[] = "r";
    EXPECT_EQ(W9xSocketSendReport(first, report, 1, 5), 1);  // reported once the thread runs again
    {
        Acceptor acceptor;
        Connect(acceptor.m_peer.Address());
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_CONNECTED) == 2; }));
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.reports.size() == 1; }));
        EXPECT_EQ(m_rec.reports[0].value, 5u);
        letPeerSend();
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.data == "later"; }));
        IoSocket* second = m_rec.socket;
        W9xSocketShutdown(second, true);
        ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) == 1; }));
        W9xSocketDestroy(second);
    }
    W9xSocketShutdown(first, true);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.CountLocked(SOCKET_NOTIFY_DISCONNECTED) == 2; }));
    peer.Join();
    W9xSocketDestroy(std::exchange(first, nullptr));
}

TEST_F(W9xSock, DestroyingALiveConnectionIsFatal) {
    EXPECT_DEATH(
        {
            s_rec = &m_rec;
            Peer peer([&](int fd) { ReadAll(fd); });
            Connect(peer.Address());
            WaitConnected();
            W9xSocketDestroy(m_rec.socket);
        },
        "IsDisconnected\\(\\) \\|\\| !IsConnected\\(\\)");
    EXPECT_DEATH(W9xSocketSetNotifyProc(nullptr, Notify), "SocketSetNotifyProc");
}

}  // namespace
