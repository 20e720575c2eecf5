// Shared pieces of the message layer's tests: the test channels, a record
// writer, a recorder of socket writes and a connection keyed as a server
// would key it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgint.h"
#include "net/msg/tests/msgtestchannel.h"

using Bytes = std::vector<uint8_t>;

Bytes HexBytes(const std::string& hex);
std::string ToHex(const Bytes& bytes);

// Death tests of the program's own calls, forked without running the
// program again: nothing else runs in these tests' processes.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// What the handlers of the test channels saw.
struct Received {
    std::vector<Bytes> records;  // each the receive record's full size
    int answer = 1;              // what the handlers answer
    MsgConn* conn = nullptr;     // whose record the handlers copy
    std::vector<uint32_t> callbackCodes;
    int callbackAnswer = 1;
};
int ReceivedCallback(void* param, uint32_t code);

// Registers both channels once per process.
void RegisterTestChannels();

// A packed record built field by field.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t id) { U32(id); }
    RecordBuilder& U32(uint32_t v);
    RecordBuilder& F32(float v);
    RecordBuilder& Raw(const Bytes& bytes);
    RecordBuilder& Zeros(size_t bytes);
    // A string slot of `units` units, zero-padded.
    RecordBuilder& Text(const std::u16string& text, uint32_t units);
    const Bytes& Data() const { return m_data; }

private:
    Bytes m_data;
};

// The fields of a TEST_ALL message, as a record and as arguments.
struct AllMessage {
    Bytes record;
    std::vector<MsgArg> args;
    // Storage the argument pointers point into.
    Bytes bytes5, bytes3, array32, array6;
    std::u16string text;
    struct Item {
        uint32_t value;
        std::u16string text;
        Bytes array;
    };
    std::vector<Item> items;
};
AllMessage MakeAllMessage(uint32_t itemCount, uint32_t salt);

// Socket writes as the operation table saw them. A fake socket takes the
// place of a real one where the bytes only need to be seen.
extern IoSocket* const FAKE_SOCKET;
// Further fake sockets, n below 8.
IoSocket* FakeSocket(uint32_t n);
struct SocketWrite {
    IoSocket* socket;
    Bytes bytes;
};
std::vector<SocketWrite> SocketWrites(IoSocket* socket);
void SocketWritesClear();
// The Nagle settings the operation table was given for a socket, in order
// (true: Nagle's delay on).
std::vector<bool> NagleSettings(IoSocket* socket);

// A connection without socket or parameters (so its key seed is zero),
// keyed by a server key record: the session key is then the record's key
// material, which `server` also holds.
struct Loopback {
    explicit Loopback(uint32_t key = UNIT_CHANNEL_KEY, IoSocket* socket = nullptr);
    ~Loopback();
    // Enciphers plain bytes as the server would and feeds them in pieces of
    // `piece` bytes (0: whole); answers the last MsgConnReceive result.
    int Feed(const Bytes& plain, size_t piece = 0);
    // Deciphers what the connection wrote to its socket since the last call.
    Bytes Sent();

    Received received;
    MsgConn* conn;
    Rc4State serverSend;
    Rc4State serverRecv;
    size_t sentSeen = 0;
};

// The key material Loopback's key record carries.
extern const uint8_t LOOPBACK_KEY[MSG_HANDSHAKE_KEY_BYTES];
