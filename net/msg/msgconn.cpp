/*
 * Runs a connection from key exchange to teardown. Creation sends the client's public value and
 * leaves the connection in handshake mode; received blocks then pass through the handshake walker
 * until the server's key record sets both ciphers, and whatever follows is deciphered in pieces
 * and handed to MsgConnUnpack. Outgoing bytes gather in sendBuffer and are enciphered only when it
 * fills or is flushed. A handshake or unpacking failure turns receiving off for the rest of the
 * connection's life.
 */
#include "net/msg/msgconn.h"

#include <cstring>
#include <new>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "net/gamelib/netrandom.h"
#include "net/msg/msgint.h"

namespace {

// What a block is charged beyond its bytes (the packet headers).
constexpr uint32_t PACKET_OVERHEAD_BYTES = 52;
constexpr uint32_t HANDSHAKE_HEADER_BYTES = 2;
constexpr uint32_t HANDSHAKE_KEY_RECORD_BYTES = HANDSHAKE_HEADER_BYTES + MSG_HANDSHAKE_KEY_BYTES;
constexpr uint32_t HANDSHAKE_ERROR_RECORD_MIN = HANDSHAKE_HEADER_BYTES + 4;

// The receive record shares the connection's allocation, starting at the next multiple of 8 so
// that it is aligned: a size of 4004 gives offset 4008.
size_t RecordOffset() {
    return (sizeof(MsgConn) + 7) & ~(size_t)7;
}

// Returns the 0 that MsgConnReceive answers; with recvEnabled cleared, later blocks are turned
// away before any of their bytes are looked at.
int Refuse(MsgConn* conn) {
    conn->recvEnabled = false;
    return 0;
}

// The header of a handshake record, as soon as it is held: false when no
// such record can be right, whatever follows.
bool HandshakeHeaderValid(const MsgConn* conn) {
    const uint32_t type = conn->handshake[0];
    const uint32_t length = conn->handshake[1];
    if (type >= MSG_HANDSHAKE_TYPES || type == MSG_HANDSHAKE_CLIENT_PUBLIC) {
        LogMsg(LOG_ERROR, "MsgConn: handshake record of type %u refused", type);
        return false;
    }
    // A length below 2 must stop here: Handshake subtracts the 2 bytes already held from it, and
    // the unsigned result would wrap. A key record is exactly 2 + 20 = 22 bytes.
    if (length < HANDSHAKE_HEADER_BYTES || (type == MSG_HANDSHAKE_SERVER_KEY && length != HANDSHAKE_KEY_RECORD_BYTES)) {
        LogMsg(LOG_ERROR, "MsgConn: handshake record of type %u with length %u refused", type, length);
        return false;
    }
    return true;
}

// A whole handshake record: true when the connection goes on.
bool HandshakeRecord(MsgConn* conn, void* param) {
    const uint8_t* record = conn->handshake;
    if (record[0] == MSG_HANDSHAKE_SERVER_KEY) {
        uint8_t sessionKey[MSG_HANDSHAKE_KEY_BYTES];
        // keySeed holds the start of the shared secret by now, so the record's 20 bytes are the
        // session key masked with it.
        for (uint32_t i = 0; i < MSG_HANDSHAKE_KEY_BYTES; ++i)
            sessionKey[i] = conn->keySeed[i] ^ record[HANDSHAKE_HEADER_BYTES + i];
        // Mode and ciphers are set before the callback runs, so the callback can already send
        // messages; in handshake mode Send would drop them.
        conn->mode = MSGCONN_MODE_ENCRYPTED;
        MsgCipherInit(&conn->recvCipher, sessionKey, sizeof(sessionKey));
        conn->sendCipher = conn->recvCipher;
        MemZero(sessionKey, sizeof(sessionKey));
        MemZero(conn->keySeed, sizeof(conn->keySeed));
        if (conn->callback && !conn->callback(param, 0)) {
            LogMsg(LOG_ERROR, "MsgConn: key exchange refused");
            return false;
        }
        return true;
    }
    // A server error record.
    if (record[1] >= HANDSHAKE_ERROR_RECORD_MIN) {
        const uint32_t code = ByteLoadU32(record + HANDSHAKE_HEADER_BYTES);
        LogMsg(LOG_ERROR, "MsgConn: server refused the connection with code %u", code);
        if (conn->callback)
            conn->callback(param, code);
    } else {
        LogMsg(LOG_ERROR, "MsgConn: server error record of %u bytes", record[1]);
    }
    return false;
}

// Walks handshake records until the block ends or the key arrives; a
// record cut across blocks is held for the next one.
bool Handshake(MsgConn* conn, const uint8_t** data, uint32_t* bytes, void* param) {
    // A mode change ends the loop with *data and *bytes at the first enciphered byte, which
    // MsgConnReceive goes on to decipher from the same block.
    while (*bytes && conn->mode == MSGCONN_MODE_HANDSHAKE) {
        // Aims for the 2 header bytes first, then for the length they give. A 22-byte record cut
        // after 1 byte takes 1, then 1 to complete the header, then 20.
        const uint32_t need = conn->handshakeBytes < HANDSHAKE_HEADER_BYTES ? HANDSHAKE_HEADER_BYTES
                                                                            : conn->handshake[1];
        const uint32_t take = need - conn->handshakeBytes < *bytes ? need - conn->handshakeBytes : *bytes;
        MemCopy(conn->handshake + conn->handshakeBytes, *data, take);
        conn->handshakeBytes += take;
        *data += take;
        *bytes -= take;
        if (conn->handshakeBytes < need)
            return true;
        if (need == HANDSHAKE_HEADER_BYTES) {
            if (!HandshakeHeaderValid(conn))
                return false;
            // A 2-byte record is already whole with its header, so it falls through; looping again
            // would take it for a fresh header.
            if (conn->handshake[1] > HANDSHAKE_HEADER_BYTES)
                continue;
        }
        // Only the count is reset; the record's bytes stay in place for HandshakeRecord to read.
        conn->handshakeBytes = 0;
        if (!HandshakeRecord(conn, param))
            return false;
    }
    return true;
}

}  // namespace

MsgArg MsgArgFloat(float value) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, which
    // WriteU32 later sends unchanged.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The channel reference taken here is held until MsgConnDestroy releases it.
MsgConn* MsgConnCreate(IoSocket* socket, uint32_t channelKey, MsgConnCallback callback, uint32_t paramBytes,
                       const void* params, uint32_t seedBytes, const void* seed) {
    ASSERT(seed || !seedBytes);
    uint32_t recordBytes;
    MsgChannel* channel = MsgChannelAcquire(channelKey, MSG_SIDE_CLIENT, &recordBytes);
    if (!channel) {
        LogMsg(LOG_ERROR, "MsgConn: no channel %u", channelKey);
        return nullptr;
    }
    // Leaves room for the id word even when the channel's largest receive record is smaller.
    if (recordBytes < sizeof(uint32_t))
        recordBytes = sizeof(uint32_t);
    void* block = MEMALLOC(RecordOffset() + recordBytes, MEM_FLAG_ZERO);
    MsgConn* conn = new (block) MsgConn{};
    conn->socket = socket;
    conn->channelKey = channelKey;
    conn->channel = channel;
    conn->recvEnabled = true;
    conn->mode = MSGCONN_MODE_HANDSHAKE;
    conn->callback = callback;
    conn->recvRecordBytes = recordBytes;
    conn->recvRecord = (uint8_t*)block + RecordOffset();

    // A seed over 20 bytes is cut; a shorter one leaves the rest of keySeed zero.
    if (seedBytes)
        MemCopy(conn->keySeed, seed, seedBytes < sizeof(conn->keySeed) ? seedBytes : sizeof(conn->keySeed));
    else
        NetRandomFill(sizeof(conn->keySeed), conn->keySeed);

    uint8_t record[HANDSHAKE_HEADER_BYTES + MSG_HANDSHAKE_MAX_PUBLIC_BYTES];
    uint32_t publicBytes;
    // Replaces keySeed with the secret and writes the public value straight behind the header
    // space, so the whole record goes out in one write.
    MsgConnKeyExchange(conn, paramBytes, params, record + HANDSHAKE_HEADER_BYTES, &publicBytes);
    if (socket) {
        record[0] = MSG_HANDSHAKE_CLIENT_PUBLIC;
        // At most 2 + 64 = 66, so it fits the length byte.
        record[1] = (uint8_t)(HANDSHAKE_HEADER_BYTES + publicBytes);
        ExeSocketWrite(socket, record, HANDSHAKE_HEADER_BYTES + publicBytes);
    }
    return conn;
}

// Bytes still waiting in sendBuffer are not sent, so a caller that needs them delivered calls
// MsgConnFlush first. Player id 0 means the connection is in no player slot.
void MsgConnDestroy(MsgConn* conn, bool closeSocket, uint32_t playerId) {
    ASSERT(conn);
    if (!conn)
        return;
    MsgChannelRelease(conn->channel);
    if (closeSocket && conn->socket)
        ExeSocketClose(conn->socket, true);
    if (playerId) {
        MsgPropContext* prop = MsgPropGet();
        ASSERTMSG(prop && playerId < prop->msgConns.Count() && prop->msgConns[playerId] == conn,
                  "prop->msgConns[playerId] == msgConn");
        prop->msgConns[playerId] = nullptr;
    }
    // The queue must not keep a link into memory that is about to be freed.
    ListUnlink(&conn->queueLink);
    // Before the key arrives the seed is the shared secret.
    MemWipe(conn->keySeed, sizeof(conn->keySeed));
    MemWipe(&conn->recvCipher, sizeof(conn->recvCipher));
    MemWipe(&conn->sendCipher, sizeof(conn->sendCipher));
    // Pairs with the placement new in MsgConnCreate; MemFree then returns the connection and its
    // receive record together.
    conn->~MsgConn();
    MemFree(conn);
}

int MsgConnReceive(MsgConn* conn, const void* data, uint32_t bytes, void* param) {
    ASSERT(conn);
    ASSERT(data || !bytes);
    // Counted before the recvEnabled test, so refused blocks still show in the traffic rate.
    if (PropIsInteractive())
        MsgPerfCount(MSG_PERF_RECV, bytes + PACKET_OVERHEAD_BYTES);
    if (!conn->recvEnabled)
        return 0;
    const uint8_t* in = (const uint8_t*)data;
    // When Handshake succeeds, either the block is used up or the mode is encrypted, so the loop
    // below never deciphers with an unkeyed cipher.
    if (conn->mode == MSGCONN_MODE_HANDSHAKE && !Handshake(conn, &in, &bytes, param))
        return Refuse(conn);
    // Deciphered a bounded piece at a time: the unpacker resumes anywhere.
    while (bytes) {
        // A block of 5000 bytes goes through as 2048, 2048 and 904.
        const uint32_t piece = bytes < MSGCONN_RECV_CHUNK_BYTES ? bytes : MSGCONN_RECV_CHUNK_BYTES;
        MsgCipherProcess(&conn->recvCipher, conn->recvChunk, in, piece);
        if (!MsgConnUnpack(conn, conn->recvChunk, piece, param))
            return Refuse(conn);
        in += piece;
        bytes -= piece;
    }
    return 1;
}

void MsgConnSendBuffer(MsgConn* conn) {
    ASSERTMSG(conn->mode == MSGCONN_MODE_ENCRYPTED, "mc->mode == MSGCONN_MODE_ENCRYPTED");
    const uint32_t bytes = conn->sendWritePos;
    // Enciphers in place and advances the key stream, so the same buffer contents must go through
    // here once only; resetting sendWritePos afterwards ensures that.
    MsgCipherProcess(&conn->sendCipher, conn->sendBuffer, conn->sendBuffer, bytes);
    if (conn->socket)
        ExeSocketWrite(conn->socket, conn->sendBuffer, bytes);
    conn->sendWritePos = 0;
    if (PropIsInteractive())
        MsgPerfCount(MSG_PERF_SEND, bytes + PACKET_OVERHEAD_BYTES);
}

void MsgConnWrite(MsgConn* conn, const void* data, uint32_t bytes) {
    const uint8_t* src = (const uint8_t*)data;
    while (bytes) {
        uint32_t room = MSGCONN_SEND_BUFFER_BYTES - conn->sendWritePos;
        uint32_t n = bytes < room ? bytes : room;
        MemCopy(conn->sendBuffer + conn->sendWritePos, src, n);
        conn->sendWritePos += n;
        src += n;
        bytes -= n;
        // Sending as soon as the buffer is full keeps room above zero at the top of the loop,
        // which would otherwise spin without progress. With 1400 bytes held, a write of 100 fills
        // 60, sends, and leaves 40 in the emptied buffer.
        if (conn->sendWritePos == MSGCONN_SEND_BUFFER_BYTES)
            MsgConnSendBuffer(conn);
    }
}

void MsgConnFlush(MsgConn* conn) {
    ASSERT(conn);
    if (conn->sendWritePos)
        MsgConnSendBuffer(conn);
}

// Leaves the old queue at once but joins the new one only at the next message, when Send links it.
void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue) {
    ASSERT(conn);
    if (conn->queue != queue)
        ListUnlink(&conn->queueLink);
    conn->queue = queue;
}

void MsgConnSetNagle(MsgConn* conn, bool on) {
    ASSERT(conn);
    if (conn->socket)
        ExeSocketSetNoDelay(conn->socket, on);
}

uint32_t MsgConnGetMode(const MsgConn* conn) {
    ASSERT(conn);
    return conn->mode;
}

bool MsgConnIsReceiveEnabled(const MsgConn* conn) {
    ASSERT(conn);
    return conn->recvEnabled;
}
