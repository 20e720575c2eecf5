// The client side of the file servers: host lookups, connections, the choice
// of the current server, requests and acknowledgements, and the packets of
// arriving files. One module lock; it is released around every call back
// into the file client, which calls in here while holding its own lock.
#pragma once

#include <cstdint>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeio.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "net/filecli/filecli.h"

// Packet types, shared by both directions.
constexpr uint8_t FCSRV_MSG_HELLO = 0;
constexpr uint8_t FCSRV_MSG_SERVER_INFO = 2;
constexpr uint8_t FCSRV_MSG_REQUEST = 3;
constexpr uint8_t FCSRV_MSG_FILE_HEADER = 5;
constexpr uint8_t FCSRV_MSG_FILE_DATA = 6;
constexpr uint8_t FCSRV_MSG_ACK = 7;
constexpr uint8_t FCSRV_MSG_KEEPALIVE = 8;
constexpr uint8_t FCSRV_MSG_FLUSH = 15;
constexpr uint8_t FCSRV_MSG_SET_CHUNK = 16;
constexpr uint32_t FCSRV_MSG_TYPES = 16;  // types a server may send lie below

constexpr uint32_t FCSRV_HEADER_BYTES = 4;

// The bytes before every packet's payload, read and written field by field.
struct FcSrvPacketHeader {
    uint8_t sequence;
    uint8_t type;
    uint16_t length;  // of the whole packet, header included
};
constexpr uint32_t FCSRV_MAX_PACKET = 32772;
constexpr uint32_t FCSRV_MAX_IN_PLACE = 1460;  // larger packets are assembled
constexpr uint32_t FCSRV_MAX_FILE_BYTES = 0x3F00000;
constexpr uint32_t FCSRV_MAX_REQUEST_PAIRS = 16;
constexpr uint32_t FCSRV_CONNECT_BLOCK_BYTES = 21;
constexpr uint8_t FCSRV_FIRST_SEQUENCE = 0xF1;

constexpr uint32_t FCSRV_CHUNK_DEFAULT = 16384;
constexpr uint32_t FCSRV_CHUNK_MIN = 512;
constexpr uint32_t FCSRV_CHUNK_MAX = 32768;

constexpr uint16_t FCSRV_PORT_DEFAULT = 6112;
constexpr uint16_t FCSRV_PORT_ALTERNATE = 80;

constexpr uint32_t FCSRV_HOSTS = 12;
constexpr uint32_t FCSRV_DATA_CENTRES = 3;
constexpr uint32_t FCSRV_TICK_MS = 300;

// Server flags.
constexpr uint32_t FCSRV_FLAG_ANSWERED = 1;
constexpr uint32_t FCSRV_FLAG_SWITCH_PORT = 4;

struct FcSrvServer {
    NetAddress address;  // the IPv4 address is the key
    THashLink hashLink;
    TLink allLink;
    TLink dcLink;
    uint32_t dataCentre;
    uint32_t flags;
    uint32_t pendingConnect;  // a connect is in progress
    // Connects refused (or closed unanswered) since the server last answered.
    uint32_t refusals;
    uint32_t latency;
    uint32_t lastAttempt;
    IoSocket* sock;
    uint32_t bytesSinceAck;
    uint32_t lastReceive;
    uint32_t lastSend;
    uint32_t programFileId;
    uint32_t dependencyFileId;
    uint32_t infoValue;
    uint8_t sendSeq;
    uint8_t recvSeq;
    uint32_t fastCount;
    uint32_t slowCount;
    uint32_t seqAdvanced;  // when the send sequence last advanced
    uint32_t announcedChunk;
    uint32_t chunk[2];  // by speed index
    // Packets over FCSRV_MAX_IN_PLACE are assembled here.
    uint8_t* msgAlloc;
    uint32_t msgWrite;
    uint32_t msgEnd;
    bool msgActive;
    // The socket layer's parameter: a 32-bit name for the record.
    uint32_t id;
};

// {file id, delta base} of a request packet.
struct FcSrvRequestPair {
    uint32_t fileId;
    uint32_t deltaBase;
};

void FcSrvStart(uint32_t hostNameFlags);
void FcSrvStop();
uint32_t FcSrvGetState();
void FcSrvGetProgress(FileCliProgress* progress);
void FcSrvSendRequest(uint32_t count, const FcSrvRequestPair* pairs);
void FcSrvSendFlush();
void FcSrvSetBusy(bool busy);
void FcSrvSetSpeed(uint32_t index);
void FcSrvDisconnect();
uint32_t FcSrvGetPort();

// What the module tells the file client; tests put their own in its place
// (null restores the file client's).
struct FcSrvCallbacks {
    void (*onServer)(uint32_t programFileId, uint32_t dependencyFileId, uint32_t infoValue);
    // Takes ownership of `data` (FcDataAlloc); 0 when nobody asked for the file.
    uint32_t (*onFileData)(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                           uint8_t* data);
    void (*onFlushReply)(uint32_t fileId);
};
void FcSrvSetCallbacks(const FcSrvCallbacks* callbacks);

// The platform's procedures, and the pieces tests and fuzzers drive directly.
int FcSrvSocketProc(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue);
void FcSrvLookupProc(void* param, const char16_t* name, unsigned count, const NetAddress* addresses);
int32_t FcSrvTimerProc(void* param);
// Under no lock: adds (or finds) the server of an address in a data centre.
FcSrvServer* FcSrvAddServer(const NetAddress* address, uint32_t dataCentre);
FcSrvServer* FcSrvGetCurrent();
// Sets when the server's last connect attempt was (tests: its latency).
void FcSrvSetLastAttempt(FcSrvServer* server, uint32_t time);
// The server of an IPv4 address (network order), and how many are known.
FcSrvServer* FcSrvFindServer(uint32_t ip);
uint32_t FcSrvServerCount();
// Offers received bytes as the socket thread does: answers 0 when the
// connection must close; `*consumed` tells how many were taken.
int FcSrvReceive(FcSrvServer* server, const uint8_t* bytes, uint32_t count, uint32_t* consumed);
// Replaces the fallback pair of ports (tests use two free ones).
void FcSrvSetPortPair(uint16_t first, uint16_t second);
// The one port to ask the servers at, whatever the archive remembers; 0
// goes back to the fallback pair and the remembered port.
void FcSrvSetPort(uint16_t port);
// The host name of a host-name index (0..11) under the flags.
void FcSrvHostName(uint32_t index, uint32_t hostNameFlags, char16_t* name, unsigned chars);
// Frees every server record at once (fuzzers; no connection may be open).
void FcSrvReset();
