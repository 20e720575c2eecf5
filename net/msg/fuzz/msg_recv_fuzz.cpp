// MsgConnReceive in encrypted mode with a known key: the input is the plain
// message stream, enciphered as the server would before it is received.
#include <vector>

#include "net/msg/fuzz/msgfuzz.h"

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    MsgFuzzSetUp();
    MsgConn* conn = MsgFuzzConnect(data[0]);
    MsgFuzzFeed(conn, KEY_RECORD, sizeof(KEY_RECORD), 0);
    Rc4State server;
    MsgCipherInit(&server, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    std::vector<uint8_t> wire(data + 1, data + size);
    MsgCipherProcess(&server, wire.data(), wire.data(), (uint32_t)wire.size());
    MsgFuzzFeed(conn, wire.data(), wire.size(), data[0] >> 1);
    MsgConnDestroy(conn, false, 0);
    return 0;
}
