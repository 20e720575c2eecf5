/*
 * Feeds a connection the handshake's key record in the clear, then the fuzz input enciphered under
 * that same key, so the receive handler deciphers back to the input's own bytes.
 */
#include "net/gamelib/fuzz/gcfuzz.h"

#include <vector>

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

void GcFuzzFeed(uint32_t channel, const uint8_t* data, size_t size, GcFuzzReceive receive) {
    // No parameters: the shared secret is zero and the key material is the
    // session key.
    MsgConn* conn = MsgConnCreate(nullptr, channel, nullptr, 0, nullptr, 4, "seed");
    if (!receive(conn, KEY_RECORD, sizeof(KEY_RECORD)))
        __builtin_trap();
    Rc4State server;
    MsgCipherInit(&server, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    std::vector<uint8_t> wire(data + 1, data + size);
    MsgCipherProcess(&server, wire.data(), wire.data(), (uint32_t)wire.size());
    // A size byte of 0 gives a piece longer than the stream, so everything goes in one block; 4
    // splits 10 bytes into 4, 4 and 2.
    const size_t piece = data[0] ? data[0] : wire.size() + 1;
    for (size_t pos = 0; pos < wire.size(); pos += piece) {
        const size_t n = wire.size() - pos < piece ? wire.size() - pos : piece;
        if (!receive(conn, wire.data() + pos, (uint32_t)n))
            break;
    }
    MsgConnDestroy(conn, false, 0);
}
