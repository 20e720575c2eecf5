// The receive buffer of a connection of the socket back end: the bytes the
// socket delivered that the notification procedure has not consumed yet,
// offered to it after every receive. A full buffer is the reader's backlog,
// never the peer's close: reading pauses until the reader takes some.
// Kept apart from the socket thread so that the byte handling can be
// driven by itself (receives of any size, readers taking any amount).
#pragma once

#include <cstdint>
#include <vector>

#include "base/os/exe/exeio.h"

struct W9xReceiveBuffer {
    uint8_t bytes[SOCKET_RECEIVE_BUFFER];
    uint32_t held = 0;
};

// Receives at most `space` bytes (never 0) into `into`: the count, 0 when the
// peer closed, W9X_RECEIVE_WOULD_BLOCK or W9X_RECEIVE_FAILED.
constexpr int32_t W9X_RECEIVE_WOULD_BLOCK = -1;
constexpr int32_t W9X_RECEIVE_FAILED = -2;
using W9xReceiveProc = int32_t (*)(void* context, uint8_t* into, uint32_t space);

// What one receive from the host took beyond what the buffer had room for.
// The host is asked for this much at a time, so that a stream costs one call
// per 64 KB rather than one per buffer's worth; the reader still sees
// receives of at most the buffer's free space, in the same order.
constexpr uint32_t W9X_RECEIVE_STAGE_BYTES = 65536;
struct W9xReceiveStage {
    std::vector<uint8_t> bytes;  // sized at the first receive
    uint32_t at = 0;
    uint32_t end = 0;
};

// A receive for W9xReceiveRead: staged bytes first; only when none are left
// is the host asked (and its 0, would-block or failure passed on).
int32_t W9xReceiveStaged(W9xReceiveStage* stage, W9xReceiveProc host, void* hostContext, uint8_t* into,
                         uint32_t space);

// Hands held bytes to the reader, which sets `*consumed`; false asks for the
// connection to be closed.
using W9xOfferProc = bool (*)(void* context, const uint8_t* bytes, uint32_t count, uint32_t* consumed);

// Offers the held bytes, again while the reader takes some and some are
// left, so that a reader taking a little at a time keeps up. Consumed bytes
// leave the front (all of them when it claims more than it was given).
// False when the reader asked to close; its consumed bytes are gone then too.
bool W9xReceiveOffer(W9xReceiveBuffer* buffer, W9xOfferProc offer, void* context);

enum class W9xReceiveResult {
    WAIT,    // nothing more to read for now
    FULL,    // the reader leaves a full buffer: pause reading, offer again later
    ENDED,   // the peer closed, or the receive failed
    CLOSED,  // the reader asked to close
};

// Receives and offers until one of the results above.
W9xReceiveResult W9xReceiveRead(W9xReceiveBuffer* buffer, W9xReceiveProc receive, W9xOfferProc offer,
                                void* context);
