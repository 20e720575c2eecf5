// The network layer's TCP connections: one connection record per attempt to
// reach the authentication server or a game server, the list of
// authentication server addresses (an explicit one, a remembered one or a
// host-name lookup), the connect with its plain header bytes and retries, and
// the socket procedure that turns socket activity into messages posted to the
// network layer's event context.
#pragma once

#include <cstdint>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeio.h"
#include "net/msg/msgconn.h"

struct GcConn;

enum GcProtocol : uint32_t {
    GC_PROTOCOL_GAME = 0,
    GC_PROTOCOL_AUTH = 3,
};

constexpr uint32_t GC_DEFAULT_PORT = 6112;
constexpr uint32_t GC_AUTH_HEADER_BYTES = 16;
constexpr uint32_t GC_AUTH_HEADER_VERSION = 0x000C0400;
constexpr uint32_t GC_CONNECT_RANDOM_BYTES = 20;

// Messages posted to the network layer's context (event 35).
enum GcConnMsg : uint32_t {
    GC_CONN_MSG_CONNECT_FAILED = 4,  // u32 protocol
    GC_CONN_MSG_CONNECTED = 5,       // GcConnectRecord
    GC_CONN_MSG_CLOSED = 6,          // target: connection id
    GC_CONN_MSG_DESTROY = 7,         // target: connection id
    GC_CONN_MSG_DATA = 8,            // target: connection id; the bytes
    GC_CONN_MSG_LOOKUP_DONE = 9,
};

// Message 5: what the dispatcher needs of a connected socket.
struct GcConnectRecord {
    IoSocket* socket;
    GcConn* conn;
    NetAddress address;
    uint32_t protocol;
    uint32_t connId;
    uint8_t random[GC_CONNECT_RANDOM_BYTES];  // seeds the key exchange
};

// Errors the authentication requests receive.
constexpr int32_t GC_ERROR_NO_AUTH_ADDRESS = 26;
constexpr int32_t GC_ERROR_AUTH_UNREACHABLE = 58;

// On the context that will receive the posted messages.
void GcConnInit(uint32_t port);
// A dotted IPv4 address with an optional port; false (and no explicit
// server) for anything else.
bool GcSetAuthServer(const char16_t* text);
// True when the generation changed. Generation 1 continues the current
// attempt; `requested` is the remembered address to prefer.
bool GcConnAuthStart(uint32_t generation, const NetAddress* requested);
void GcConnAuthConnect();
void GcConnGameStart(uint32_t protocol, const NetAddress* address, const void* data, uint32_t bytes);
// Shuts the sockets, or cancels the pending connects, of every record of
// the protocol.
void GcConnClose(uint32_t protocol);
// -1 while a lookup or an auth connect is in progress; else 58 when auth
// addresses are known, else 26.
int32_t GcConnGetAuthError();
void GcConnRelease(GcConn* conn);
void GcConnShutdown();
void GcConnWaitIdle();

// The remembered authentication server address (archive file 2, stream 2).
const NetAddress* GcAuthAddressLoad();
void GcAuthAddressSave(const NetAddress* address);
const NetAddress* GcGetLastAuthAddress();

int GcConnSocketProc(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue);
