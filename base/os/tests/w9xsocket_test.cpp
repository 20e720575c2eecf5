/*
 * Drives the socket layer over real loopback TCP connections and checks which notifications
 * arrive, in what order, how often and with what bytes. A scripted peer thread plays the remote
 * end, while the client side goes through the fixture's connect helper. Notifications come in on a
 * thread of the socket layer, so the procedure finds the current test's recorder through a global
 * pointer, writes to it under the recorder's lock and wakes the waiting test. Tests wait for a
 * condition, then often pause briefly so that an unwanted extra notification has time to show up.
 * A connected socket must have reported its disconnect before the test destroys it.
 */
#include "base/os/exe/w9x/w9xsocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A scripted peer on 127.0.0.1: accepts one connection and runs its script.
class Peer {
public:
    // Binds with port 0, so the system picks a free port and getsockname reads it back; parallel
    // runs do not collide on a fixed number. The socket is already listening when the constructor
    // returns, so a client may connect before the thread has reached accept.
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
        // Without a script nothing calls accept, and connections are left to the kernel's listen
        // queue. The connect failure tests use this.
        if (script) {
            // The thread keeps `this` for the listening socket, so the object must stay where it
            // was built until the thread has been joined. The script is copied into the thread,
            // but what the script itself captures by reference must outlive it.
            m_thread = std::thread([this, script] {
                int fd = accept(m_listen, nullptr, nullptr);
                if (fd >= 0) {
                    script(fd);
                    // The connection closes as soon as the script returns, so a script decides by
                    // its length when the client sees the end of the stream.
                    close(fd);
                }
            });
        }
    }
    // Joins before closing the listener because the thread uses it in accept. With a script this
    // waits until a client has connected and the script has returned.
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
    // Lets a test wait for the script earlier than the destructor, for instance before reading
    // data the script wrote. Calling it again does nothing, since a joined thread is no longer
    // joinable.
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    int m_listen;
    uint16_t m_port;
    std::thread m_thread;
};

// Reads until the other side closes. An error ends the loop in the same way, so the caller gets
// what had arrived and cannot tell the two apart.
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
        // send may take only part of the data, hence the running offset. MSG_NOSIGNAL turns a
        // closed connection into an error return; otherwise SIGPIPE could end the whole test
        // process.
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
    W9xSocket* socket = nullptr;
    SocketConnectInfo connectInfo{};
    std::vector<SocketSendInfo> reports;
    std::string threadName;
    // Runs inside the connected notification, on the notifying thread, which lets a test call the
    // socket from there.
    std::function<void(W9xSocket*)> onConnected;
    unsigned maxConsume = 0xFFFFFFFF;   // bytes taken per data notification
    std::atomic<bool> stall{false};     // take nothing while set
    int answer = 1;

    // The condition is evaluated with the lock held, so it may read the recorded fields but must
    // not lock again. On timeout the result is the condition's final value, so a test fails by
    // assertion instead of hanging.
    bool WaitFor(std::function<bool()> done, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, limit, done);
    }
    // Takes no lock itself because it is called from conditions that WaitFor runs under the lock;
    // std::mutex is not recursive.
    size_t Count(uint32_t code) {
        size_t n = 0;
        for (uint32_t c : codes)
            n += c == code;
        return n;
    }
};

Recorder* s_rec;

// Records one notification under the lock, then answers with the value the test chose. The info
// pointer means a different structure for each code, so it is cast per case and its contents are
// copied out.
int Notify(W9xSocket* socket, uint32_t code, void* info, uint32_t* userValue) {
    Recorder* r = s_rec;
    EXPECT_TRUE(userValue);
    std::function<void(W9xSocket*)> onConnected;
    {
        std::lock_guard<std::mutex> l(r->lock);
        // Sixteen bytes is the Linux limit for a thread name, terminator included.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        r->threadName = name;
        r->codes.push_back(code);
        switch (code) {
            case SOCKET_NOTIFY_CONNECT_FAILED:
                EXPECT_EQ(socket, nullptr);
                r->connectInfo = *(SocketConnectInfo*)info;
                break;
            case SOCKET_NOTIFY_CONNECTED:
                r->socket = socket;
                r->connectInfo = *(SocketConnectInfo*)info;
                onConnected = r->onConnected;
                break;
            case SOCKET_NOTIFY_DATA: {
                SocketDataInfo* d = (SocketDataInfo*)info;
                EXPECT_LE(d->count, SOCKET_RECEIVE_BUFFER);
                // Taking fewer bytes than offered leaves the rest with the socket, which has to
                // offer them again. With count 1000 and maxConsume 700, 700 bytes are appended and
                // 300 remain; while stalled, consumed is 0.
                unsigned take = r->stall ? 0 : std::min(d->count, r->maxConsume);
                r->data.append((const char*)d->bytes, take);
                d->consumed = take;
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
    // Called on a copy after the lock is released. If the hook led to another notification on this
    // thread while the lock was held, Notify would deadlock on it.
    if (onConnected)
        onConnected(socket);
    return r->answer;
}

// Behaves like Notify but has a different address, so a test can tell whether a cancel matches on
// the procedure.
int OtherNotify(W9xSocket* socket, uint32_t code, void* info, uint32_t* userValue) {
    return Notify(socket, code, info, userValue);
}

class W9xSock : public testing::Test {
protected:
    void SetUp() override { s_rec = &m_rec; }
    // The socket layer is stopped first because Notify dereferences s_rec, and a late notification
    // would find it null.
    void TearDown() override {
        W9xSocketStop();
        s_rec = nullptr;
    }
    // The initial text is passed without its terminator, and a null text has length 0. The
    // connection id lands in m_id, which the cancel tests hand back.
    uint32_t Connect(const NetAddress& addr, const char* initial = nullptr, uint32_t param = 7,
                     unsigned sendBuffer = 65535, SocketNotifyProc proc = Notify) {
        uint32_t result = W9xSocketConnect(&m_id, &addr, proc, param, initial,
                                           initial ? (unsigned)strlen(initial) : 0, 0, 0, 0, sendBuffer, 65535);
        return result;
    }
    bool WaitConnected() {
        return m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_CONNECTED) > 0; });
    }
    Recorder m_rec;
    uint32_t m_id = 0;
};

// Repeatable bytes that make a lost or shifted block visible. Since 31 * 256 is a multiple of 256,
// the first term alone would repeat every 256 bytes; adding i >> 8 changes that. With seed 3, byte
// 0 is 21 and byte 256 is 22.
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
    // Mirrors data.size() and is stored after the append, so the test can poll the progress
    // without taking the lock.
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
    // Polls up to 1000 times at 10 ms, about ten seconds, and then reports whether the length was
    // reached.
    bool WaitFor(size_t n) {
        for (int i = 0; i < 1000 && size < n; ++i)
            std::this_thread::sleep_for(10ms);
        return size >= n;
    }
};

TEST_F(W9xSock, InitialDataFirstThenSendsInOrder) {
    PeerReader reader;
    Peer peer([&](int fd) {
        std::this_thread::sleep_for(200ms);  // let the client's sends back up
        reader.Run(fd);
    });
    std::vector<std::string> chunks;
    std::string expected = "INIT";
    m_rec.onConnected = [&](W9xSocket* socket) { W9xSocketSend(socket, "CB", 2); };
    expected += "CB";
    for (unsigned i = 0; i < 400; ++i) {
        // Lengths spread over 1 to 9000 bytes: i = 0 gives 1, i = 1 gives 7920, i = 2 gives 6839.
        // Many exceed the 4096 byte send buffer requested below, so sends have to be queued.
        chunks.push_back(Pattern(1 + (i * 7919) % 9000, i));
        expected += chunks.back();
    }
    uint32_t result = Connect(peer.Address(), "INIT", 7, 4096);
    // Either result is a good start: the connect may finish at once or go on in the background.
    // The outcome is read from the notification.
    EXPECT_TRUE(result == 0 || result == WSAEWOULDBLOCK) << result;
    EXPECT_NE(m_id, 0u);
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_rec.connectInfo.param, 7u);
    EXPECT_EQ(m_rec.connectInfo.firstByte, (uint32_t)'I');
    EXPECT_EQ(m_rec.connectInfo.peer.port, htons(peer.m_port));
    EXPECT_EQ(m_rec.connectInfo.peer.ip, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(m_rec.threadName, "W9xSock");
    W9xSocket* socket = m_rec.socket;
    // Sends from two threads in turn while earlier bytes are still buffered.
    std::thread other([&] {
        for (size_t i = 0; i < chunks.size() / 2; ++i)
            EXPECT_EQ(W9xSocketSend(socket, chunks[i].data(), (unsigned)chunks[i].size()), 1);
    });
    // Joined before the second half is sent. The two threads thus never send at the same time, and
    // the expected byte order stays fixed.
    other.join();
    for (size_t i = chunks.size() / 2; i < chunks.size(); ++i)
        EXPECT_EQ(W9xSocketSend(socket, chunks[i].data(), (unsigned)chunks[i].size()), 1);
    W9xSocketSetDelay(socket, false);
    // Waits for all the bytes before shutting down, so the comparison does not depend on what a
    // shutdown does with data still queued.
    ASSERT_TRUE(reader.WaitFor(expected.size()));
    W9xSocketShutdown(socket, true);
    // The reader returns when the stream ends; after this join its data can be read without the
    // lock.
    peer.Join();
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    EXPECT_EQ(reader.data.size(), expected.size());
    EXPECT_TRUE(reader.data == expected);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    EXPECT_EQ(W9xSocketSend(socket, "x", 1), 0);  // disconnected
    W9xSocketDestroy(socket);
}

TEST_F(W9xSock, PeerCloseIsReportedOnceAfterItsData) {
    // The script returns right after sending, which closes the peer's end and starts the
    // disconnect under test.
    Peer peer([&](int fd) { SendAll(fd, "hello"); });
    Connect(peer.Address());
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    // A close posted after the end changes nothing.
    W9xSocketShutdown(m_rec.socket, true);
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> l(m_rec.lock);
    EXPECT_EQ(m_rec.data, "hello");
    // At least three, not exactly: one connected, one disconnected, and one or more data
    // notifications, since TCP may deliver the five bytes in pieces.
    ASSERT_GE(m_rec.codes.size(), 3u);
    EXPECT_EQ(m_rec.codes.front(), (uint32_t)SOCKET_NOTIFY_CONNECTED);
    EXPECT_EQ(m_rec.codes.back(), (uint32_t)SOCKET_NOTIFY_DISCONNECTED);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, ProcedureAskingToCloseEndsTheConnection) {
    // ReadAll keeps the peer's end open until the client closes, so the disconnect must come from
    // the procedure's answer and not from the peer.
    Peer peer([&](int fd) {
        SendAll(fd, "bye");
        ReadAll(fd);
    });
    // Set before connecting, so that already the connected notification is answered with 0.
    m_rec.answer = 0;
    Connect(peer.Address());
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DATA), 0u);  // closed right at the connect
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, RefusedConnectFailsOnce) {
    uint16_t port;
    {
        // Borrows a port the system just handed out and closes its listener at the end of the
        // block, which leaves a port where nobody listens.
        Peer closed(nullptr);
        port = closed.m_port;
    }
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY;
    addr.port = htons(port);
    addr.ip = htonl(INADDR_LOOPBACK);
    uint32_t result = Connect(addr, "x", 99);
    // The refusal can arrive in two ways: later, as exactly one failure notification, or directly
    // as the return value. Each branch also checks that the other way was not used.
    if (result == WSAEWOULDBLOCK || result == 0) {
        ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.codes.empty(); }));
        std::this_thread::sleep_for(50ms);
        std::lock_guard<std::mutex> l(m_rec.lock);
        ASSERT_EQ(m_rec.codes.size(), 1u);
        EXPECT_EQ(m_rec.codes[0], (uint32_t)SOCKET_NOTIFY_CONNECT_FAILED);
        EXPECT_EQ(m_rec.connectInfo.param, 99u);
        EXPECT_EQ(m_rec.connectInfo.firstByte, (uint32_t)'x');
    } else {
        // Refused at once: the error comes back and nothing is notified.
        EXPECT_EQ(result, WSAECONNREFUSED);
        EXPECT_EQ(m_id, 0u);
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(m_rec.codes.empty());
    }
}

TEST_F(W9xSock, CancelFailsAnUnfinishedConnect) {
    // A listener whose queue is full drops the handshake, so the connect
    // stays under way.
    Peer peer(nullptr, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connects beyond the queue get no answer and would otherwise hang
        // the test here.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        NetAddress a = peer.Address();
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // Port and address are copied as they are; Address() already gives them in network byte
        // order.
        sa.sin_port = a.port;
        sa.sin_addr.s_addr = a.ip;
        connect(fd, (sockaddr*)&sa, sizeof(sa));
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);
    uint32_t result = Connect(peer.Address(), nullptr, 5);
    ASSERT_EQ(result, WSAEWOULDBLOCK);
    std::this_thread::sleep_for(200ms);
    // Whether a full queue holds back the handshake is up to the kernel. If a notification has
    // already come there is no pending connect to cancel, so the test is skipped.
    if (!m_rec.codes.empty()) {
        for (int fd : fillers)
            close(fd);
        GTEST_SKIP() << "the handshake was not held back";
    }
    W9xSocketCancelConnect(OtherNotify, m_id);  // another procedure: untouched
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_rec.codes.empty());
    W9xSocketCancelConnect(Notify, m_id);
    ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.codes.empty(); }));
    // The connect has already failed, so this further cancel must not add a second failure; the
    // count of one below checks that.
    W9xSocketCancelConnect(Notify, 0);
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard<std::mutex> l(m_rec.lock);
        ASSERT_EQ(m_rec.codes.size(), 1u);
        EXPECT_EQ(m_rec.codes[0], (uint32_t)SOCKET_NOTIFY_CONNECT_FAILED);
        EXPECT_EQ(m_rec.connectInfo.param, 5u);
    }
    for (int fd : fillers)
        close(fd);
}

TEST_F(W9xSock, CancelAfterTheConnectDoesNothing) {
    PeerReader reader;
    Peer peer([&](int fd) { reader.Run(fd); });
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    W9xSocketCancelConnect(Notify, m_id);
    W9xSocketCancelConnect(Notify, 0);
    std::this_thread::sleep_for(50ms);
    // Only the connected notification may be there: neither cancel may add a failure or a
    // disconnect. The send that follows shows that the connection still works.
    EXPECT_EQ(m_rec.codes.size(), 1u);
    EXPECT_EQ(W9xSocketSend(m_rec.socket, "still", 5), 1);
    ASSERT_TRUE(reader.WaitFor(5));
    W9xSocketShutdown(m_rec.socket, true);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, SlowReaderLosesNoBytes) {
    std::string sent = Pattern(300000, 3);
    Peer peer([&](int fd) { SendAll(fd, sent); });
    // At 700 bytes a time, 300000 bytes need at least 429 data notifications, so the leftover
    // handling runs many times.
    m_rec.maxConsume = 700;
    m_rec.stall = true;  // takes nothing at first: the buffer fills up
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    // Several data notifications while nothing is consumed show that refused bytes are offered
    // again.
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DATA) >= 3; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 0u);  // a full buffer is no close
    m_rec.stall = false;
    // The peer has now sent everything and closed, perhaps with bytes still undelivered. The
    // disconnect must wait until those have been handed over.
    peer.Join();
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DISCONNECTED) > 0; }, 20s));
    std::lock_guard<std::mutex> l(m_rec.lock);
    EXPECT_EQ(m_rec.data.size(), sent.size());
    EXPECT_TRUE(m_rec.data == sent);
    EXPECT_EQ(m_rec.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, ReportedSendsComeBackWithTheirValues) {
    PeerReader reader;
    Peer peer([&](int fd) { reader.Run(fd); });
    Connect(peer.Address());
    ASSERT_TRUE(WaitConnected());
    static const char first[] = "first";
    static const char second[] = "second";
    // The lengths leave out the terminators, so the peer receives 5 + 6 = 11 bytes. The values 77
    // and 78 tell the reports apart and show that they come back in send order.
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
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.Count(SOCKET_NOTIFY_DISCONNECTED) > 0; }));
    peer.Join();
    W9xSocketDestroy(m_rec.socket);
}

TEST_F(W9xSock, DestroyingALiveConnectionIsFatal) {
    // The statement runs in a child process, so the connection is built entirely in there and its
    // abort leaves this process alone. The peer keeps reading, which holds the connection open
    // until the destroy. The expected text is a regular expression, hence the escaped brackets and
    // bars.
    EXPECT_DEATH(
        {
            s_rec = &m_rec;
            Peer peer([&](int fd) { ReadAll(fd); });
            Connect(peer.Address());
            WaitConnected();
            W9xSocketDestroy(m_rec.socket);
        },
        "IsDisconnected\\(\\) \\|\\| !IsConnected\\(\\)");
    // A null socket must end the process with a message that contains this name.
    EXPECT_DEATH(W9xSocketSetNotifyProc(nullptr, Notify), "SocketSetNotifyProc");
}

}  // namespace
