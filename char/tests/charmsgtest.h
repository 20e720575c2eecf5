// The character message tests' pieces: a connection on the game channel
// keyed as a server would key it, on a socket whose writes are recorded, and
// a codec of the field codes written from the wire rules apart from the
// message layer's own.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "char/tests/charmsgtable.h"
#include "net/msg/msgconn.h"

using Bytes = std::vector<uint8_t>;

class GameLoopback {
public:
    GameLoopback();
    ~GameLoopback();
    // Enciphers plain bytes as the server would and feeds them in pieces of
    // `piece` bytes (0: whole); the last MsgConnReceive answer.
    int Feed(const Bytes& plain, size_t piece = 0);
    // What the connection sent since the last call, deciphered.
    Bytes Sent();
    MsgConn* Conn() const { return m_conn; }

private:
    MsgConn* m_conn;
    Rc4State m_serverSend;
    Rc4State m_serverRecv;
    size_t m_seen = 0;
};

// A message made of random field values: its wire bytes (id included) and
// the record the client should unpack, with a mask of the record bytes that
// the wire decides (slots past a string's terminator or an array's count
// are left to the receiver).
struct WireMessage {
    Bytes wire;
    Bytes record;
    Bytes mask;
};
WireMessage MakeWireMessage(const ExpectedDef& def, std::mt19937* random);

// A decoded client message: its id and each field's values in order (an
// integer, a float's bits, a count, each element, a string's length then
// its units).
struct Decoded {
    uint32_t id = 0;
    std::vector<uint32_t> values;
    size_t bytes = 0;  // wire bytes the message took
};
// False when the bytes do not hold one whole message of the definition.
bool DecodeMessage(const Bytes& wire, size_t offset, const ExpectedDef& def, Decoded* out);
const ExpectedDef* FindSendDef(uint32_t id);
const ExpectedDef* FindRecvDef(uint32_t id);

// The record a server message of the definition unpacks to, from its values
// in wire order as the peers' codec flattens them (a count, then each
// element; a string's length, then each unit; a struct's item count, then
// each item), with the mask of the bytes the wire decides. False when the
// values do not fit the definition.
bool RecordFromValues(const ExpectedDef& def, const std::vector<uint32_t>& values, WireMessage* out);

// Runs the peers' character codec (tests/peers/tqpeer/charcodec.py) with
// the arguments and the input lines; its output lines.
std::vector<std::string> RunPeerCodec(const std::string& args, const std::vector<std::string>& input = {});
std::string ToHex(const Bytes& bytes);
Bytes FromHex(const std::string& hex);
