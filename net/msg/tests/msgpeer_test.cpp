// The message connection against the scripted test server of tests/peers,
// over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeio.h"
#include "net/msg/tests/msgtest.h"
#include "tests/support/testlog.h"
#include "tests/support/testpeer.h"

namespace {

using namespace std::chrono_literals;

// A connection through the socket layer whose received blocks the test
// takes one at a time.
class PeerClient {
public:
    PeerClient() { s_client = this; }
    ~PeerClient() {
        Close();
        s_client = nullptr;
    }

    bool Connect(uint16_t port) {
        NetAddress address{};
        if (!ExeAddrParse(&address, u"127.0.0.1", port))
            return false;
        uint32_t id = 0;
        // A connect that fails, at once or later, is heard of once through
        // Notify; it is awaited either way, so none comes after this client.
        ExeSocketConnect(&id, &address, Notify, 0, nullptr, 0, 0, 0, 0, 0xFFFF, 0xFFFF);
        std::unique_lock<std::mutex> l(m_lock);
        return m_changed.wait_for(l, 10s, [&] { return m_socket || m_failed; }) && m_socket;
    }

    // The next received block; false when the connection closed or nothing
    // came in time.
    bool NextBlock(Bytes* block) {
        std::unique_lock<std::mutex> l(m_lock);
        if (!m_changed.wait_for(l, 10s, [&] { return !m_blocks.empty() || m_closed; }) || m_blocks.empty())
            return false;
        *block = std::move(m_blocks.front());
        m_blocks.pop_front();
        return true;
    }

    bool WaitClosed() {
        std::unique_lock<std::mutex> l(m_lock);
        return m_changed.wait_for(l, 10s, [&] { return m_closed; });
    }

    void Close() {
        if (!m_socket)
            return;
        bool closed;
        {
            std::lock_guard<std::mutex> l(m_lock);
            closed = m_closed;
        }
        if (!closed)
            ExeSocketClose(m_socket, true);
        EXPECT_TRUE(WaitClosed());
        ExeSocketRelease(m_socket);
        m_socket = nullptr;
    }

    IoSocket* Socket() const { return m_socket; }

private:
    static int Notify(IoSocket* socket, uint32_t code, void* info, uint32_t*) {
        PeerClient* self = s_client;
        std::lock_guard<std::mutex> l(self->m_lock);
        switch (code) {
            case SOCKET_NOTIFY_CONNECT_FAILED:
                self->m_failed = true;
                break;
            case SOCKET_NOTIFY_CONNECTED:
                self->m_socket = socket;
                break;
            case SOCKET_NOTIFY_DATA: {
                SocketDataInfo* data = (SocketDataInfo*)info;
                self->m_blocks.emplace_back(data->bytes, data->bytes + data->count);
                data->consumed = data->count;
                break;
            }
            case SOCKET_NOTIFY_DISCONNECTED:
                self->m_closed = true;
                break;
        }
        self->m_changed.notify_all();
        return 1;
    }

    static inline PeerClient* s_client;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Bytes> m_blocks;
    IoSocket* m_socket = nullptr;
    bool m_failed = false;
    bool m_closed = false;
};

class MsgPeer : public testing::Test {
protected:
    void SetUp() override { RegisterTestChannels(); }
    void TearDown() override {
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_client.Close();
        EXPECT_EQ(m_peer.Wait(), 0) << "the peer's script failed";
    }

    // Starts the peer and connects a message connection to it; callers wrap
    // it in ASSERT_NO_FATAL_FAILURE, so that a peer that never came up ends
    // the test instead of reaching the connection calls with none.
    void Start(const std::string& script, const std::vector<std::string>& options = {},
               const std::vector<uint8_t>& seed = {}) {
        ASSERT_TRUE(m_peer.Start(script, options));
        ASSERT_TRUE(m_client.Connect(m_peer.Port()));
        uint32_t paramBytes;
        const void* params = MsgDhServerParams(&paramBytes);
        m_conn = MsgConnCreate(m_client.Socket(), TEST_CHANNEL_KEY, ReceivedCallback, paramBytes, params,
                               (uint32_t)seed.size(), seed.data());
        ASSERT_NE(m_conn, nullptr);
        m_received.conn = m_conn;
    }

    // Feeds blocks (cut into pieces of `piece` bytes, 0 whole) until `done`
    // holds; the last MsgConnReceive answer, or -1 when the connection
    // closed or went quiet first.
    int Pump(std::function<bool()> done, size_t piece = 0) {
        Bytes block;
        while (!done()) {
            if (!m_client.NextBlock(&block))
                return -1;
            const size_t step = piece ? piece : block.size();
            for (size_t pos = 0; pos < block.size(); pos += step) {
                const uint32_t n = (uint32_t)std::min(step, block.size() - pos);
                if (!MsgConnReceive(m_conn, block.data() + pos, n, &m_received))
                    return 0;
            }
        }
        return 1;
    }

    bool KeyExchange() {
        return Pump([&] { return MsgConnGetMode(m_conn) == MSGCONN_MODE_ENCRYPTED; }) == 1 &&
               m_received.callbackCodes == std::vector<uint32_t>{0};
    }

    size_t Writes() { return SocketWrites(m_client.Socket()).size(); }

    TestPeer m_peer;
    PeerClient m_client;
    MsgConn* m_conn = nullptr;
    Received m_received;
};

bool LoggedStartingWith(const std::string& prefix) {
    for (const std::string& line : s_logged) {
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

Bytes Prefix(const Bytes& record, size_t bytes) {
    return Bytes(record.begin(), record.begin() + std::min(bytes, record.size()));
}

// Every field type, sent as a record and as arguments, comes back as the
// same record, fed whole and one byte per block.
TEST_F(MsgPeer, EchoOfEveryFieldType) {
    ASSERT_NO_FATAL_FAILURE(Start("echo"));
    // Sent before the key exchange: dropped, never written.
    const MsgArg early[] = {TEST_SEQ, 99};
    MsgConnSendArgs(m_conn, early, 2);
    MsgConnFlush(m_conn);
    EXPECT_EQ(Writes(), 1u);  // the public value alone
    ASSERT_TRUE(KeyExchange());
    MsgConnSetNagle(m_conn, false);
    for (size_t piece : {0, 1}) {
        for (uint32_t items = 0; items <= 4; items += 2) {
            const AllMessage m = MakeAllMessage(items, items + (uint32_t)piece * 100);
            m_received.records.clear();
            MsgConnSendStruct(m_conn, (uint32_t)m.record.size(), m.record.data());
            MsgConnSendArgs(m_conn, m.args.data(), (uint32_t)m.args.size());
            MsgConnFlush(m_conn);
            ASSERT_EQ(Pump([&] { return m_received.records.size() == 2; }, piece), 1);
            for (const Bytes& got : m_received.records)
                EXPECT_EQ(ToHex(Prefix(got, m.record.size())), ToHex(m.record)) << items << " " << piece;
        }
    }
    // A message that exactly fills the send buffer leaves in one write.
    RecordBuilder fill(TEST_FILL);
    for (uint32_t i = 0; i < 512 + 512 + 434; ++i)
        fill.Raw({(uint8_t)(i * 13)});
    const size_t before = Writes();
    m_received.records.clear();
    MsgConnSendStruct(m_conn, (uint32_t)fill.Data().size(), fill.Data().data());
    const std::vector<SocketWrite> writes = SocketWrites(m_client.Socket());
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back().bytes.size(), 1460u);
    EXPECT_EQ(m_conn->sendWritePos, 0u);
    ASSERT_EQ(Pump([&] { return m_received.records.size() == 1; }), 1);
    EXPECT_EQ(Prefix(m_received.records[0], fill.Data().size()), fill.Data());
}

// The peer writes one byte at a time with pauses, the key record too.
TEST_F(MsgPeer, SlowServer) {
    ASSERT_NO_FATAL_FAILURE(Start("echo", {"bytewise=1", "keypieces=1", "pause_ms=1"}));
    ASSERT_TRUE(KeyExchange());
    const AllMessage m = MakeAllMessage(3, 5);
    MsgConnSendArgs(m_conn, m.args.data(), (uint32_t)m.args.size());
    MsgConnFlush(m_conn);
    ASSERT_EQ(Pump([&] { return m_received.records.size() == 1; }), 1);
    EXPECT_EQ(ToHex(Prefix(m_received.records[0], m.record.size())), ToHex(m.record));
}

TEST_F(MsgPeer, KeyRecordSplit) {
    ASSERT_NO_FATAL_FAILURE(Start("echo", {"keypieces=5,7", "pause_ms=30"}));
    ASSERT_TRUE(KeyExchange());
    const MsgArg seq[] = {TEST_SEQ, 0x01020304};
    MsgConnSendArgs(m_conn, seq, 2);
    MsgConnFlush(m_conn);
    ASSERT_EQ(Pump([&] { return m_received.records.size() == 1; }), 1);
    EXPECT_EQ(ToHex(Prefix(m_received.records[0], 8)), "0500000004030201");
}

// The key record and eight messages in one block.
TEST_F(MsgPeer, SeveralMessagesInOneBlock) {
    ASSERT_NO_FATAL_FAILURE(Start("burst", {"count=8"}));
    Bytes all, block;
    const size_t total = 22 + 8 * 6;
    while (all.size() < total && m_client.NextBlock(&block))
        all.insert(all.end(), block.begin(), block.end());
    ASSERT_EQ(all.size(), total);
    EXPECT_EQ(MsgConnReceive(m_conn, all.data(), (uint32_t)all.size(), &m_received), 1);
    ASSERT_EQ(m_received.records.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(ByteLoadU32(m_received.records[i].data() + 4), i + 1);
    EXPECT_EQ(m_conn->recvRow, nullptr);
}

struct FaultCase {
    const char* what;
    const char* script;
    std::vector<std::string> options;
    const char* log;
    std::vector<uint32_t> callbackCodes;
    size_t goodMessages;  // dispatched before the fault
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.what;
}

class MsgPeerFault : public MsgPeer, public testing::WithParamInterface<FaultCase> {};

// Each fault ends with MsgConnReceive answering 0, receiving off and a log
// line; the test then closes as the connection layer would.
TEST_P(MsgPeerFault, EndsTheConnection) {
    const FaultCase& c = GetParam();
    LogCapture log;
    const std::vector<uint8_t> seed = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_NO_FATAL_FAILURE(Start(c.script, c.options, seed));
    EXPECT_EQ(Pump([] { return false; }), 0);
    EXPECT_FALSE(MsgConnIsReceiveEnabled(m_conn));
    EXPECT_TRUE(LoggedStartingWith(c.log)) << c.what;
    EXPECT_EQ(m_received.callbackCodes, c.callbackCodes);
    EXPECT_EQ(m_received.records.size(), c.goodMessages);
    const uint8_t more[4] = {};
    EXPECT_EQ(MsgConnReceive(m_conn, more, 4, &m_received), 0);
}

const FaultCase FAULT_CASES[] = {
    {"server error", "server-error", {"code=4242"}, "2:MsgConn: server refused the connection with code 4242",
     {4242}, 0},
    {"client record type", "handshake-bytes", {"hex=0002"}, "2:MsgConn: handshake record of type 0 refused", {}, 0},
    {"type 3", "handshake-bytes", {"hex=030400ff"}, "2:MsgConn: handshake record of type 3 refused", {}, 0},
    {"length 0", "handshake-bytes", {"hex=0100"}, "2:MsgConn: handshake record of type 1 with length 0 refused",
     {}, 0},
    {"key past the block", "handshake-bytes", {"hex=01400102030405"},
     "2:MsgConn: handshake record of type 1 with length 64 refused", {}, 0},
    {"wrong private exponent", "wrong-exponent", {"--seed", "3"}, "2:MsgConn: unknown message id", {0}, 0},
    {"unknown id", "fault", {"kind=unknown-id"}, "2:MsgConn: unknown message id 999 on channel 16", {0}, 1},
    {"string of count units", "fault", {"kind=long-string"},
     "2:MsgConn: message 4 holds a string of 32 units, at most 31", {0}, 1},
    {"array count", "fault", {"kind=array-count"}, "2:MsgConn: message 6 counts 5 elements, at most 4", {0}, 1},
    {"struct count", "fault", {"kind=struct-count"}, "2:MsgConn: message 7 repeats its items 4 times, at most 3",
     {0}, 1},
};

INSTANTIATE_TEST_SUITE_P(Scripts, MsgPeerFault, testing::ValuesIn(FAULT_CASES),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 ch = isalnum((unsigned char)ch) ? ch : '_';
                             return name;
                         });

// A record or message cut off by the server's close: the bytes so far are
// held, nothing is dispatched, and the connection ends cleanly.
TEST_F(MsgPeer, CutOffByClose) {
    ASSERT_NO_FATAL_FAILURE(Start("cut-off", {"bytes=37"}));
    ASSERT_TRUE(KeyExchange());
    EXPECT_EQ(Pump([] { return false; }), -1);
    EXPECT_TRUE(m_client.WaitClosed());
    EXPECT_TRUE(m_received.records.empty());
    EXPECT_TRUE(MsgConnIsReceiveEnabled(m_conn));
    EXPECT_NE(m_conn->recvRow, nullptr);
}

TEST_F(MsgPeer, HandshakeRecordCutOffByClose) {
    ASSERT_NO_FATAL_FAILURE(Start("handshake-bytes", {"hex=02280100", "close=1"}));
    EXPECT_EQ(Pump([] { return false; }), -1);
    EXPECT_TRUE(m_client.WaitClosed());
    EXPECT_TRUE(m_received.callbackCodes.empty());
    EXPECT_EQ(MsgConnGetMode(m_conn), MSGCONN_MODE_HANDSHAKE);
}

}  // namespace
