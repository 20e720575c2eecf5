// Outgoing TCP connections of the worker back end: non-blocking sockets
// whose events are turned into calls of a per-connection notification
// procedure, all on the one "W9xSock" thread. These are the socket
// operations of the operation table (connect, cancel connect, send, send and
// report, shut down, destroy, set notification procedure, set delay) and the
// stop step of its destroy operation.
#pragma once

#include <cstdint>

#include "base/os/exe/exeaddr.h"

struct W9xSocket;

enum SocketNotifyCode : uint32_t {
    SOCKET_NOTIFY_CONNECT_FAILED = 0,
    SOCKET_NOTIFY_CONNECTED = 1,
    SOCKET_NOTIFY_DISCONNECTED = 2,
    SOCKET_NOTIFY_DATA = 4,
    SOCKET_NOTIFY_SEND_REPORTED = 5,
};

struct SocketConnectInfo {
    uint32_t param;
    uint32_t reserved0;
    uint8_t reserved1[24];
    NetAddress peer;  // zero when unknown
    uint32_t firstByte;  // the first byte of the initial data, or 0
};

struct SocketDataInfo {
    uint32_t reserved0;
    uint32_t reserved1;
    const uint8_t* bytes;
    uint32_t count;
    uint32_t consumed;  // set by the procedure
};

struct SocketSendInfo {
    uint32_t value;
    uint32_t reserved0;
    const void* data;
    uint32_t bytes;
    uint32_t reserved1;
};

// Returns 0 to have the connection closed.
using SocketNotifyProc = int (*)(W9xSocket* socket, uint32_t code, void* info, uint32_t* userValue);

// The system's error numbers the connection layer knows.
constexpr uint32_t WSAEWOULDBLOCK = 10035;
constexpr uint32_t WSAENOTCONN = 10057;
constexpr uint32_t WSAECONNREFUSED = 10061;

constexpr uint32_t SOCKET_RECEIVE_BUFFER = 2920;

// 0, or the error of the connect (WSAEWOULDBLOCK while it is under way). The
// three unnamed arguments keep their places in the operation table.
uint32_t W9xSocketConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                          uint32_t param, const void* data, unsigned bytes, uint32_t, uint32_t, uint32_t,
                          unsigned sendBufferSize, unsigned receiveBufferSize);
void W9xSocketCancelConnect(SocketNotifyProc notifyProc, uint32_t socketId);
int W9xSocketSend(W9xSocket* socket, const void* data, unsigned bytes);
int W9xSocketSendReport(W9xSocket* socket, const void* data, unsigned bytes, uint32_t value);
void W9xSocketShutdown(W9xSocket* socket, bool postClose);
void W9xSocketDestroy(W9xSocket* socket);
void W9xSocketSetNotifyProc(W9xSocket* socket, SocketNotifyProc notifyProc);
void W9xSocketSetDelay(W9xSocket* socket, bool delay);
// Stops the socket thread (the operation table's destroy).
void W9xSocketStop();
