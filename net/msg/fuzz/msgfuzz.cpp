/*
 * Registers the test channels, opens connections without a socket and feeds them input piece by
 * piece, passing the connection itself as the parameter so that the handler knows the record's
 * length.
 */
#include "net/msg/fuzz/msgfuzz.h"

#include "net/msg/tests/msgtestchannel.h"

namespace {

// Volatile, so the compiler can't drop the sum.
volatile uint32_t s_sink;

// Touches the whole record, so that a slot written out of place shows.
int ReadRecord(const void* record, void* param) {
    const MsgConn* conn = static_cast<const MsgConn*>(param);
    const uint8_t* bytes = (const uint8_t*)record;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < conn->recvRecordBytes; ++i)
        sum += bytes[i];
    s_sink = sum;
    return 1;
}

}  // namespace

void MsgFuzzSetUp() {
    static const bool s_done = (RegisterTestChannelsWith(ReadRecord), true);
    (void)s_done;
}

MsgConn* MsgFuzzConnect(uint8_t selector) {
    return MsgConnCreate(nullptr, selector & 1 ? UNIT_CHANNEL_KEY : TEST_CHANNEL_KEY, nullptr, 0, nullptr, 4, "seed");
}

int MsgFuzzFeed(MsgConn* conn, const uint8_t* data, size_t bytes, size_t piece) {
    // A step of zero would never advance. Ten bytes in pieces of 4 go as 4, 4 and 2.
    if (!piece)
        piece = bytes ? bytes : 1;
    for (size_t pos = 0; pos < bytes; pos += piece) {
        const size_t n = bytes - pos < piece ? bytes - pos : piece;
        if (!MsgConnReceive(conn, data + pos, (uint32_t)n, conn))
            return 0;
    }
    return 1;
}
