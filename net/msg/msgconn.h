// The message connection: a key exchange in plain handshake records, then
// every byte enciphered both ways; outgoing messages are encoded from their
// definitions into a 1460-byte send buffer, incoming bytes are unpacked by a
// resumable reader that calls the handler of each message. The connection
// never reads its socket: the connection layer hands it each received block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/crypt/cptrc4.h"
#include "base/os/exe/exeio.h"

struct MsgConn;
struct MsgQueue;

enum MsgConnMode : uint32_t {
    MSGCONN_MODE_HANDSHAKE = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};

// Handshake records: u8 type, u8 length of the whole record, payload.
enum MsgHandshakeType : uint8_t {
    MSG_HANDSHAKE_CLIENT_PUBLIC = 0,
    MSG_HANDSHAKE_SERVER_KEY = 1,
    MSG_HANDSHAKE_SERVER_ERROR = 2,
};
constexpr uint32_t MSG_HANDSHAKE_TYPES = 3;
constexpr uint32_t MSG_HANDSHAKE_KEY_BYTES = 20;
constexpr uint32_t MSG_HANDSHAKE_MAX_PUBLIC_BYTES = 64;

constexpr uint32_t MSGCONN_SEND_BUFFER_BYTES = 1460;
// The key-exchange parameter record: u32 version 1, u32 generator, 64-byte
// prime, 64-byte server public value.
constexpr uint32_t MSG_DH_PARAM_BYTES = 136;
constexpr uint32_t MSG_DH_VERSION = 1;
constexpr uint32_t MSG_DH_NUMBER_BYTES = 64;

// Called with code 0 when the key exchange completes (answer 0 to refuse the
// connection) and with the server's code when it refuses.
using MsgConnCallback = int (*)(void* param, uint32_t code);

// One argument of MsgConnSendArgs: a value (its low 32 bits; a float's
// bits) or a pointer to bytes, elements or a zero-terminated string.
using MsgArg = uintptr_t;
MsgArg MsgArgFloat(float value);

// Null when no channel has the key. With a socket the client's public value
// goes out at once. A seed of 0 bytes is drawn from the entropy pool.
MsgConn* MsgConnCreate(IoSocket* socket, uint32_t channelKey, MsgConnCallback callback, uint32_t paramBytes,
                       const void* params, uint32_t seedBytes, const void* seed);
void MsgConnDestroy(MsgConn* conn, bool closeSocket, uint32_t playerId);
// 1 when the block was taken, 0 on a protocol error (receiving then stays
// off for good and the caller drops the connection).
int MsgConnReceive(MsgConn* conn, const void* data, uint32_t bytes, void* param);
// One message as a packed record whose first word is the id.
void MsgConnSendStruct(MsgConn* conn, uint32_t bytes, const void* record);
// One message as arguments, the first being the id.
void MsgConnSendArgs(MsgConn* conn, const MsgArg* args, uint32_t count);
void MsgConnFlush(MsgConn* conn);
void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue);
void MsgConnSetNagle(MsgConn* conn, bool on);
uint32_t MsgConnGetMode(const MsgConn* conn);
bool MsgConnIsReceiveEnabled(const MsgConn* conn);

// Sends the buffers of several connections together after a delay.
MsgQueue* MsgQueueCreate(uint32_t delayMs);
void MsgQueueDestroy(MsgQueue* queue);
void MsgQueueFlush(MsgQueue* queue);
// Seconds until the queue is due: infinity while it is empty, negative when
// overdue.
float MsgQueueGetTimeToFlush(const MsgQueue* queue);
void MsgQueueSetDelay(MsgQueue* queue, uint32_t delayMs);

// Traffic counters: 0 received, 1 sent; rates in bytes per second over the
// last four seconds or so.
enum MsgPerfCounter : uint32_t {
    MSG_PERF_RECV = 0,
    MSG_PERF_SEND = 1,
};
void MsgPerfCount(uint32_t counter, uint32_t bytes);
uint32_t MsgPerfGetRate(uint32_t counter);

// The built-in key-exchange parameter record.
const void* MsgDhServerParams(uint32_t* bytes);

// The session cipher: the key (at most 20 bytes) is mixed, then keys RC4.
void MsgCipherInit(Rc4State* state, const void* key, uint32_t bytes);
void MsgCipherProcess(Rc4State* state, void* out, const void* in, uint32_t bytes);
