// The character messages through MsgConnReceive in encrypted mode with a
// known key: the input (after a first byte that sets the size of the
// received blocks) is the plain message stream of a game server.
#include <vector>

#include "char/charmsg.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

volatile uint32_t s_sink;

int Feed(MsgConn* conn, const uint8_t* data, size_t bytes, size_t piece) {
    if (!piece)
        piece = bytes ? bytes : 1;
    for (size_t pos = 0; pos < bytes; pos += piece) {
        const size_t n = bytes - pos < piece ? bytes - pos : piece;
        if (!MsgConnReceive(conn, data + pos, (uint32_t)n, nullptr))
            return 0;
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const bool s_registered = (CharMsgRegisterAll(), true);
    (void)s_registered;
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
    Feed(conn, KEY_RECORD, sizeof(KEY_RECORD), 0);
    Rc4State server;
    MsgCipherInit(&server, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    std::vector<uint8_t> wire(data + 1, data + size);
    MsgCipherProcess(&server, wire.data(), wire.data(), (uint32_t)wire.size());
    Feed(conn, wire.data(), wire.size(), data[0]);
    // Every kept record is read whole.
    uint32_t sum = 0;
    for (uint32_t id = 0; id < 256; ++id) {
        uint32_t bytes;
        if (const uint8_t* record = CharMsgGetLastRecord(id, &bytes)) {
            for (uint32_t i = 0; i < bytes; ++i)
                sum += record[i];
        }
    }
    s_sink = sum;
    MsgConnDestroy(conn, false, 0);
    return 0;
}
