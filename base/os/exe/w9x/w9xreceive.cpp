/*
 * Moves a connection's bytes from a receive callback to its reader. W9xReceiveRead fills the free
 * tail of the buffer and runs W9xReceiveOffer after each receive until one side stops it.
 * W9xReceiveStaged has what such a callback needs: it cuts large host receives into pieces that
 * fit.
 */
#include "base/os/exe/w9x/w9xreceive.h"

#include <cstring>

#include "base/rtl/rtlassert.h"

bool W9xReceiveOffer(W9xReceiveBuffer* buffer, W9xOfferProc offer, void* context) {
    while (buffer->held) {
        uint32_t consumed = 0;
        bool keep = offer(context, buffer->bytes, buffer->held, &consumed);
        // Without this cap, held - consumed would wrap below zero and the memmove would run far
        // past the buffer.
        if (consumed > buffer->held)
            consumed = buffer->held;
        memmove(buffer->bytes, buffer->bytes + consumed, buffer->held - consumed);
        buffer->held -= consumed;
        if (!keep)
            return false;
        if (!consumed)
            break;
    }
    return true;
}

W9xReceiveResult W9xReceiveRead(W9xReceiveBuffer* buffer, W9xReceiveProc receive, W9xOfferProc offer,
                                void* context) {
    for (;;) {
        uint32_t space = SOCKET_RECEIVE_BUFFER - buffer->held;
        // Checked before the receive, as a receive into no space could return 0 and pass for the
        // peer's close.
        if (!space)
            return W9xReceiveResult::FULL;
        int32_t n = receive(context, buffer->bytes + buffer->held, space);
        if (n == W9X_RECEIVE_WOULD_BLOCK)
            return W9xReceiveResult::WAIT;
        if (n <= 0)
            return W9xReceiveResult::ENDED;
        buffer->held += (uint32_t)n < space ? (uint32_t)n : space;
        if (!W9xReceiveOffer(buffer, offer, context))
            return W9xReceiveResult::CLOSED;
    }
}

int32_t W9xReceiveStaged(W9xReceiveStage* stage, W9xReceiveProc host, void* hostContext, uint8_t* into,
                         uint32_t space) {
    // A 0 would read as the peer's close, with bytes still staged.
    ASSERT(space);
    if (stage->at == stage->end) {
        if (stage->bytes.empty())
            stage->bytes.resize(W9X_RECEIVE_STAGE_BYTES);
        int32_t n = host(hostContext, stage->bytes.data(), (uint32_t)stage->bytes.size());
        if (n <= 0)
            return n;
        stage->at = 0;
        stage->end = (uint32_t)n < stage->bytes.size() ? (uint32_t)n : (uint32_t)stage->bytes.size();
    }
    // With 2500 bytes staged and a space of 1000, three calls give 1000, 1000 and 500; the fourth
    // asks the host.
    uint32_t n = stage->end - stage->at < space ? stage->end - stage->at : space;
    memcpy(into, stage->bytes.data() + stage->at, n);
    stage->at += n;
    return (int32_t)n;
}
