// MsgConnReceive from the first byte on: handshake records, then whatever
// follows a key record deciphered and unpacked.
#include "net/msg/fuzz/msgfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    MsgFuzzSetUp();
    // First byte: the channel (bit 0) and the size of the received blocks.
    MsgConn* conn = MsgFuzzConnect(data[0]);
    MsgFuzzFeed(conn, data + 1, size - 1, data[0] >> 1);
    MsgConnDestroy(conn, false, 0);
    return 0;
}
