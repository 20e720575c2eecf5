// Game messages through the game connection's receive (MsgConnReceive with
// the game channel's handlers): a connection keyed by a known key record;
// byte 0 sets the size of the received blocks, the rest is the plain
// message stream, enciphered as the server would before it is received.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/gamelib/gcint.h"
#include "net/gamelib/gctrans.h"
#include "net/msg/msgchannel.h"

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const bool s_registered = (GcGameRegister(), true);
    (void)s_registered;
    GcGameReset();
    GcTransDestroyAll();
    // No parameters: the shared secret is zero and the key material is the
    // session key.
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 4, "seed");
    if (!GcGameReceive(conn, KEY_RECORD, sizeof(KEY_RECORD)))
        __builtin_trap();
    Rc4State server;
    MsgCipherInit(&server, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    std::vector<uint8_t> wire(data + 1, data + size);
    MsgCipherProcess(&server, wire.data(), wire.data(), (uint32_t)wire.size());
    const size_t piece = data[0] ? data[0] : wire.size() + 1;
    for (size_t pos = 0; pos < wire.size(); pos += piece) {
        const size_t n = wire.size() - pos < piece ? wire.size() - pos : piece;
        if (!GcGameReceive(conn, wire.data() + pos, (uint32_t)n))
            break;
    }
    MsgConnDestroy(conn, false, 0);
    return 0;
}
