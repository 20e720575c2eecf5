// Outgoing TCP connections of the worker back end: non-blocking sockets
// whose events are turned into calls of a per-connection notification
// procedure, all on the one "W9xSock" thread. These are the socket
// operations of the operation table (connect, cancel connect, send, send and
// report, shut down, destroy, set notification procedure, set delay) and the
// stop step of its destroy operation.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "base/os/exe/exeio.h"

// 0, or the error of the connect (WSAEWOULDBLOCK while it is under way). A
// connect that fails at once answers its error and no socket id, and its
// procedure still hears code 0 once, on the socket thread, as for any failed
// connect. The three unnamed arguments keep their places in the operation
// table.
uint32_t W9xSocketConnect(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                          uint32_t param, const void* data, unsigned bytes, uint32_t, uint32_t, uint32_t,
                          unsigned sendBufferSize, unsigned receiveBufferSize);
void W9xSocketCancelConnect(SocketNotifyProc notifyProc, uint32_t socketId);
// Bytes a connection holds for a peer that does not take them. A send that
// would hold more fails: it answers 0 and the connection ends, its owner
// hearing of it as of a closed connection.
constexpr size_t W9X_SEND_BUFFER_MAX_BYTES = 4 << 20;
int W9xSocketSend(IoSocket* socket, const void* data, unsigned bytes);
int W9xSocketSendReport(IoSocket* socket, const void* data, unsigned bytes, uint32_t value);
void W9xSocketShutdown(IoSocket* socket, bool postClose);
void W9xSocketDestroy(IoSocket* socket);
void W9xSocketSetNotifyProc(IoSocket* socket, SocketNotifyProc notifyProc);
void W9xSocketSetDelay(IoSocket* socket, bool delay);
// The host's connect call; tests put a failing one in its place (null: the
// host's again).
using W9xHostConnect = int (*)(int handle, const sockaddr_in* address, socklen_t bytes);
void W9xSocketSetHostConnect(W9xHostConnect call);
// Stops the socket thread (the operation table's destroy).
void W9xSocketStop();
