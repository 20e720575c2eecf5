/*
 * Logs what the message layer writes to its sockets and plays the server's end of a connection for
 * the tests. A test environment swaps two entries of the socket operation table, so writes land in
 * a mutex-guarded log, and those to fake sockets go no further. Loopback keys a client connection
 * with a server key record, enciphers plain bytes into MsgConnReceive, and deciphers its socket's
 * logged writes from where it last stopped. Records that arrive are copied by the Record handler
 * into the Received passed as the callback parameter.
 */
#include "net/msg/tests/msgtest.h"

#include <cstring>

#include "base/rtl/mem.h"

namespace {

// The size comes from the connection, not from the record, so received->conn must be set before
// anything is fed. The answer is the test's own choice.
int Record(const void* record, void* param) {
    Received* received = static_cast<Received*>(param);
    const uint8_t* bytes = (const uint8_t*)record;
    received->records.emplace_back(bytes, bytes + received->conn->recvRecordBytes);
    return received->answer;
}

std::mutex s_writesLock;
std::vector<SocketWrite> s_writes;
std::vector<std::pair<IoSocket*, bool>> s_nagle;
int (*s_realSend)(IoSocket*, const void*, unsigned);
void (*s_realSetNagle)(IoSocket*, bool);
// Only the addresses matter: each byte stands for one fake socket and is not read or written here.
char s_fakeSockets[8];

bool IsFake(IoSocket* socket) {
    return (char*)socket >= s_fakeSockets && (char*)socket < s_fakeSockets + sizeof(s_fakeSockets);
}

int RecordingSend(IoSocket* socket, const void* data, unsigned bytes) {
    {
        // The inner block drops the lock before the real send runs. The write is logged before its
        // result is known, so a failed send is in the log too.
        std::lock_guard<std::mutex> guard(s_writesLock);
        s_writes.push_back({socket, Bytes((const uint8_t*)data, (const uint8_t*)data + bytes)});
    }
    return IsFake(socket) ? 1 : s_realSend(socket, data, bytes);
}

void RecordingSetNagle(IoSocket* socket, bool enabled) {
    {
        std::lock_guard<std::mutex> guard(s_writesLock);
        s_nagle.emplace_back(socket, enabled);
    }
    if (!IsFake(socket))
        s_realSetNagle(socket, enabled);
}

// Put in place before any test starts the operating-system layer.
class SocketRecorder : public testing::Environment {
public:
    // The table is copied, so the other operations stay as they were. The real functions are saved
    // before IoApiSet, since the recording ones forward to them as soon as they are in place.
    void SetUp() override {
        IoApi api = *IoApiGet();
        s_realSend = api.send;
        s_realSetNagle = api.setNagle;
        api.send = RecordingSend;
        api.setNagle = RecordingSetNagle;
        IoApiSet(api);
    }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS; GoogleTest takes ownership of
// the object.
testing::Environment* const s_recorder = testing::AddGlobalTestEnvironment(new SocketRecorder);

}  // namespace

// With n = 8 the address would lie just past the array, and IsFake would take it for a real
// socket.
IoSocket* FakeSocket(uint32_t n) {
    return reinterpret_cast<IoSocket*>(&s_fakeSockets[n]);
}
IoSocket* const FAKE_SOCKET = FakeSocket(0);
const uint8_t LOOPBACK_KEY[MSG_HANDSHAKE_KEY_BYTES] = {0x3C, 0x11, 0x97, 0x40, 0x05, 0xEE, 0x12, 0x6B, 0x99, 0x01,
                                                       0x7A, 0x5D, 0xC3, 0x28, 0x44, 0xF0, 0x0F, 0xAB, 0x61, 0x2E};

Bytes HexBytes(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            // Stepping back one before the loop adds two skips just the space: in "0f 80" the
            // space at 2 leads on to the pair at 3. A leading space wraps i around and lands on 1.
            // A lone last digit is dropped by the loop condition.
            --i;
            continue;
        }
        out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int ReceivedCallback(void* param, uint32_t code) {
    Received* received = static_cast<Received*>(param);
    received->callbackCodes.push_back(code);
    return received->callbackAnswer;
}

void RegisterTestChannels() {
    // The static's initialiser runs once even if several threads arrive together; the comma
    // expression gives it a value to hold.
    static const bool s_done = (RegisterTestChannelsWith(Record), true);
    (void)s_done;
}

RecordBuilder& RecordBuilder::U32(uint32_t v) {
    uint8_t b[4];
    ByteStoreU32(b, v);
    m_data.insert(m_data.end(), b, b + 4);
    return *this;
}

RecordBuilder& RecordBuilder::F32(float v) {
    // Copies the bit pattern, so values such as -0.0f reach the record unchanged.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return U32(bits);
}

RecordBuilder& RecordBuilder::Raw(const Bytes& bytes) {
    m_data.insert(m_data.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordBuilder& RecordBuilder::Zeros(size_t bytes) {
    m_data.insert(m_data.end(), bytes, 0);
    return *this;
}

RecordBuilder& RecordBuilder::Text(const std::u16string& text, uint32_t units) {
    for (uint32_t i = 0; i < units; ++i) {
        // Text longer than the slot is cut and gets no terminator. Text(u"ab", 4) gives 61 00 62
        // 00 00 00 00 00.
        const char16_t c = i < text.size() ? text[i] : 0;
        m_data.push_back((uint8_t)c);
        m_data.push_back((uint8_t)(c >> 8));
    }
    return *this;
}

AllMessage MakeAllMessage(uint32_t itemCount, uint32_t salt) {
    AllMessage m;
    m.bytes5 = {(uint8_t)salt, 0, 0xFF, 0x80, 7};
    m.bytes3 = {1, (uint8_t)(salt >> 8), 3};
    // Runs from 1 to 8 with the salt: salt 10 gives 3 dwords, so 12 bytes of data and 20 of
    // padding in the record.
    const uint32_t dwords = 1 + salt % 8;  // of 8
    for (uint32_t i = 0; i < dwords * 4; ++i)
        m.array32.push_back((uint8_t)(i * 37 + salt));
    m.array6 = {9, 8, 7};
    m.text = u"Tarnhollow \u00e9\u4e2d " + std::u16string(1 + salt % 10, u'x');
    for (uint32_t i = 0; i < itemCount; ++i) {
        AllMessage::Item item{0xA000u + i + salt, i % 2 ? u"" : u"item\U0001F600", Bytes()};
        // Item arrays hold 0, 2, 4, 6 or 8 bytes in turn, so both an empty and a full 8-byte slot
        // occur once there are five items.
        for (uint32_t k = 0; k < 2 * (i % 5); ++k)
            item.array.push_back((uint8_t)(k + i));
        m.items.push_back(item);
    }

    RecordBuilder r(TEST_ALL);
    r.U32(0xDEADBEEF ^ salt).U32(1234567 + salt).F32(-1.5f).F32(2.25f).F32(1e-30f).F32(3.0f).F32(-0.0f);
    r.F32(4.0f).F32(5.5f).F32(6.0e10f);
    r.U32(0x7F).U32(0xBEEF).U32(0xABCDEF).U32(0x89ABCDEF ^ salt).U32(0x1234);
    r.Raw(m.bytes5).Raw(m.bytes3);
    r.U32(dwords).Raw(m.array32).Zeros(32 - m.array32.size());
    r.U32((uint32_t)m.array6.size()).Raw(m.array6).Zeros(6 - m.array6.size());
    r.Text(m.text, 32);
    r.U32(itemCount);
    for (const AllMessage::Item& item : m.items) {
        r.U32(item.value).Text(item.text, 8);
        r.U32((uint32_t)item.array.size() / 2).Raw(item.array).Zeros(8 - item.array.size());
    }
    m.record = r.Data();

    // Skips the 4-byte id and reads back 60 bytes as 15 dwords, so the floats become arguments as
    // their bit patterns.
    ByteReader fields(m.record.data() + 4, 4 + 4 + 4 + 8 + 8 + 12 + 5 * 4);
    m.args.push_back(TEST_ALL);
    for (int i = 0; i < 15; ++i)
        m.args.push_back(fields.U32());
    // Pointers are taken only now that the vectors are full, as further growth could move the
    // data. They point into this message's own storage, so a copy's args would still refer to the
    // original.
    m.args.push_back((MsgArg)m.bytes5.data());
    m.args.push_back((MsgArg)m.bytes3.data());
    m.args.push_back(dwords);
    m.args.push_back((MsgArg)m.array32.data());
    m.args.push_back(m.array6.size());
    m.args.push_back((MsgArg)m.array6.data());
    m.args.push_back((MsgArg)m.text.c_str());
    m.args.push_back(itemCount);
    for (const AllMessage::Item& item : m.items) {
        m.args.push_back(item.value);
        m.args.push_back((MsgArg)item.text.c_str());
        m.args.push_back(item.array.size() / 2);
        m.args.push_back((MsgArg)item.array.data());
    }
    return m;
}

std::vector<SocketWrite> SocketWrites(IoSocket* socket) {
    std::lock_guard<std::mutex> guard(s_writesLock);
    std::vector<SocketWrite> out;
    for (const SocketWrite& w : s_writes) {
        if (w.socket == socket)
            out.push_back(w);
    }
    return out;
}

std::vector<bool> NagleSettings(IoSocket* socket) {
    std::lock_guard<std::mutex> guard(s_writesLock);
    std::vector<bool> out;
    for (const auto& [s, enabled] : s_nagle) {
        if (s == socket)
            out.push_back(enabled);
    }
    return out;
}

void SocketWritesClear() {
    std::lock_guard<std::mutex> guard(s_writesLock);
    s_writes.clear();
}

Loopback::Loopback(uint32_t key, IoSocket* socket) {
    RegisterTestChannels();
    (void)s_recorder;
    conn = MsgConnCreate(socket, key, ReceivedCallback, 0, nullptr, 0, nullptr);
    // Set before the first receive, because Record reads the size through it.
    received.conn = conn;
    Bytes record(2 + MSG_HANDSHAKE_KEY_BYTES);
    record[0] = MSG_HANDSHAKE_SERVER_KEY;
    record[1] = 2 + MSG_HANDSHAKE_KEY_BYTES;
    memcpy(record.data() + 2, LOOPBACK_KEY, MSG_HANDSHAKE_KEY_BYTES);
    EXPECT_EQ(MsgConnReceive(conn, record.data(), (uint32_t)record.size(), &received), 1);
    MsgCipherInit(&serverSend, LOOPBACK_KEY, sizeof(LOOPBACK_KEY));
    // Both directions start from the same key state, then advance separately: Feed moves
    // serverSend and Sent moves serverRecv.
    serverRecv = serverSend;
    received.callbackCodes.clear();
    // Fake sockets are shared between tests, so writes already in the log are passed over.
    if (socket)
        sentSeen = SocketWrites(socket).size();
}

Loopback::~Loopback() {
    MsgConnDestroy(conn, false, 0);
}

int Loopback::Feed(const Bytes& plain, size_t piece) {
    Bytes wire(plain.size());
    // The whole input is enciphered before it is cut, so the piece size has no effect on the
    // cipher stream. Five bytes in pieces of 2 arrive as 2, 2 and 1.
    MsgCipherProcess(&serverSend, wire.data(), plain.data(), (uint32_t)plain.size());
    if (wire.empty())
        return MsgConnReceive(conn, wire.data(), 0, &received);
    if (!piece)
        piece = wire.size();
    int result = 1;
    for (size_t pos = 0; pos < wire.size(); pos += piece) {
        const size_t n = std::min(piece, wire.size() - pos);
        result = MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, &received);
    }
    return result;
}

Bytes Loopback::Sent() {
    Bytes out;
    std::vector<SocketWrite> writes = SocketWrites(conn->socket);
    // The cipher is a stream, so each write must be deciphered once and in order; sentSeen keeps
    // the place between calls. The writes are joined, and their boundaries are lost.
    for (size_t i = sentSeen; i < writes.size(); ++i) {
        Bytes plain(writes[i].bytes.size());
        MsgCipherProcess(&serverRecv, plain.data(), writes[i].bytes.data(), (uint32_t)plain.size());
        out.insert(out.end(), plain.begin(), plain.end());
    }
    sentSeen = writes.size();
    return out;
}
