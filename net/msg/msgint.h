// The message layer's records, for its own files and tests.
#pragma once

#include <cstdint>

#include "base/crypt/cptrc4.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

struct MsgChannel {
    uint32_t m_refCount = 0;
    uint32_t m_key = 0;
    uint32_t m_side = 0;
    uint32_t m_largestRecvBytes = 0;
    TArray<MsgSendRow> m_sendMsgs;
    TArray<MsgRecvRow> m_recvMsgs;
    TLink m_link;

    uint32_t GetRefCount() const { return m_refCount; }
};

// Received bytes are deciphered this many at a time.
constexpr uint32_t MSGCONN_RECV_CHUNK_BYTES = 2048;
constexpr uint32_t MSGCONN_HANDSHAKE_RECORD_MAX = 255;

struct MsgConn {
    IoSocket* socket;
    uint32_t channelKey;
    MsgChannel* channel;
    TLink queueLink;
    MsgQueue* queue;

    // Receive state; everything resumes where the last block ended.
    const MsgRecvRow* recvRow;       // the message being read, or null
    const uint32_t* recvField;       // its current field code
    const uint32_t* recvStructField; // first code of the repeated item
    uint32_t recvStructCount;        // items still to read after this one
    uint32_t recvFieldOffset;        // bytes of the current field stored
    uint32_t recvFieldBytes;         // wire bytes of the current variable field
    uint32_t recvFieldMaxBytes;      // its slot size; non-zero once its length is known
    bool recvEnabled;
    uint32_t recvWritePos;
    uint32_t sendWritePos;

    // Header values (ids, lengths, counts) gathered across blocks.
    const uint8_t* bitsIn;
    const uint8_t* bitsEnd;
    uint32_t bits;
    uint32_t bitCount;

    uint32_t mode;
    MsgConnCallback callback;
    uint8_t keySeed[MSG_HANDSHAKE_KEY_BYTES];
    Rc4State recvCipher;
    Rc4State sendCipher;
    uint8_t sendBuffer[MSGCONN_SEND_BUFFER_BYTES];
    // A handshake record cut across blocks.
    uint8_t handshake[MSGCONN_HANDSHAKE_RECORD_MAX];
    uint32_t handshakeBytes;
    uint8_t recvChunk[MSGCONN_RECV_CHUNK_BYTES];
    uint32_t recvRecordBytes;
    uint8_t* recvRecord;
};

struct MsgQueue {
    TListDeclare<MsgConn, &MsgConn::queueLink> conns;
    uint32_t lastFlush;
    uint32_t delayMs;
};

// The key exchange of MsgConnCreate: the key seed becomes the shared
// secret's first bytes; the client's public value goes to `publicValue`
// (at most 64 bytes), its size to `publicBytes`.
void MsgConnKeyExchange(MsgConn* conn, uint32_t paramBytes, const void* params, uint8_t* publicValue,
                        uint32_t* publicBytes);
// Sends the buffered bytes enciphered.
void MsgConnSendBuffer(MsgConn* conn);
void MsgConnWrite(MsgConn* conn, const void* data, uint32_t bytes);
// Unpacks deciphered bytes; 0 on a protocol error.
int MsgConnUnpack(MsgConn* conn, const uint8_t* data, uint32_t bytes, void* param);

// The message layer's record of a property context (slot 9).
struct MsgPropContext {
    TArray<MsgConn*> msgConns;  // by player id
};
MsgPropContext* MsgPropGet();
