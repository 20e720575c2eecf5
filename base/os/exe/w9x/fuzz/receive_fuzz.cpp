// The receive buffer of a connection, fed by receives of random sizes (with
// would-block, failures and the peer's close among them) and read by a
// procedure that takes random amounts, now and then nothing, more than it
// was given, or asks to close. Driven as the socket thread drives it: a full
// buffer pauses reading and is offered again until the reader takes some.
// Every offer must start at the first byte not yet consumed and hold every
// byte received since; no receive may be asked for nothing (which the host
// would answer as a close); by the end every byte received was offered.
// Some inputs read through a stage, as the socket thread does: the host is
// then asked for a stage's worth, and the reader must see the same stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "base/os/exe/w9x/w9xreceive.h"
#include "base/rtl/rtlassert.h"

namespace {

uint8_t StreamByte(uint64_t i) {
    return (uint8_t)(i * 167 + (i >> 8) * 13 + 1);
}

struct Script {
    FuzzedDataProvider* input;
    uint64_t length = 0;     // bytes the peer sends
    uint64_t arrived = 0;    // bytes received so far
    uint64_t consumed = 0;   // bytes the reader took
    uint64_t offeredTo = 0;  // end of the furthest offer
    bool failed = false;     // a receive failed
    bool closeAsked = false;
    uint32_t round = 0;      // events of the socket thread so far
    uint32_t idleRound = 0;  // 1 + the round whose last offer changed nothing
    bool staged = false;
    W9xReceiveStage stage;
};

// Bytes received and handed on to the buffer (not still in the stage).
uint64_t Delivered(const Script* s) {
    return s->arrived - (s->stage.end - s->stage.at);
}

int32_t HostReceive(void* context, uint8_t* into, uint32_t space) {
    Script* s = static_cast<Script*>(context);
    ASSERT(space && space <= (s->staged ? W9X_RECEIVE_STAGE_BYTES : SOCKET_RECEIVE_BUFFER));
    ASSERT(!s->closeAsked);
    uint8_t choice = s->input->remaining_bytes() ? s->input->ConsumeIntegral<uint8_t>() : 0xFF;
    if (choice < 32)
        return W9X_RECEIVE_WOULD_BLOCK;
    if (choice == 32) {
        s->failed = true;
        return W9X_RECEIVE_FAILED;
    }
    uint64_t left = s->length - s->arrived;
    if (!left)
        return 0;
    uint32_t most = left < space ? (uint32_t)left : space;
    uint32_t n = s->input->remaining_bytes() ? s->input->ConsumeIntegralInRange<uint32_t>(1, most) : most;
    for (uint32_t i = 0; i < n; ++i)
        into[i] = StreamByte(s->arrived + i);
    s->arrived += n;
    return (int32_t)n;
}

int32_t Receive(void* context, uint8_t* into, uint32_t space) {
    Script* s = static_cast<Script*>(context);
    ASSERT(space && space <= SOCKET_RECEIVE_BUFFER);
    return s->staged ? W9xReceiveStaged(&s->stage, HostReceive, s, into, space) : HostReceive(s, into, space);
}

bool Offer(void* context, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    Script* s = static_cast<Script*>(context);
    ASSERT(!s->closeAsked);
    ASSERT(count && count <= SOCKET_RECEIVE_BUFFER);
    // Everything held, from the first byte not yet taken.
    ASSERT(s->consumed + count == Delivered(s));
    for (uint32_t i = 0; i < count; ++i)
        ASSERT(bytes[i] == StreamByte(s->consumed + i));
    // A reader that took nothing is not asked again before new bytes or the
    // next event: that would spin.
    ASSERT(s->idleRound != s->round + 1 || Delivered(s) > s->offeredTo);
    if (Delivered(s) > s->offeredTo)
        s->offeredTo = Delivered(s);
    FuzzedDataProvider* in = s->input;
    uint8_t choice = in->remaining_bytes() ? in->ConsumeIntegral<uint8_t>() : 2;
    uint32_t take;
    switch (choice % 8) {
        case 0: take = 0; break;
        case 1: take = count + choice; break;  // claims more than it was given
        case 2: take = count; break;
        default: take = in->ConsumeIntegralInRange<uint32_t>(0, count); break;
    }
    *consumed = take;
    s->consumed += take < count ? take : count;
    s->idleRound = take ? 0 : s->round + 1;
    if (choice >= 0xF8 && choice % 2 == 0) {
        s->closeAsked = true;
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Script s;
    s.input = &input;
    s.length = input.ConsumeIntegralInRange<uint32_t>(0, 6 * SOCKET_RECEIVE_BUFFER);
    s.staged = input.ConsumeBool();
    W9xReceiveBuffer buffer;
    bool paused = false;
    W9xReceiveResult result = W9xReceiveResult::WAIT;
    // Each round is one event of the socket thread: a socket ready to read,
    // or the re-offer to a paused reader. Once the input runs out the reader
    // takes everything and the peer's bytes arrive whole, so the run ends.
    for (;; ++s.round) {
        if (!paused) {
            result = W9xReceiveRead(&buffer, Receive, Offer, &s);
        } else if (!W9xReceiveOffer(&buffer, Offer, &s)) {
            result = W9xReceiveResult::CLOSED;
        } else if (buffer.held < SOCKET_RECEIVE_BUFFER) {
            paused = false;
            result = W9xReceiveRead(&buffer, Receive, Offer, &s);
        } else {
            result = W9xReceiveResult::FULL;
        }
        ASSERT(buffer.held == Delivered(&s) - s.consumed);
        // The thread waits for the kernel after this: nothing may be left
        // in the stage, which no kernel event would ever bring back.
        if (result == W9xReceiveResult::WAIT)
            ASSERT(Delivered(&s) == s.arrived);
        if (result == W9xReceiveResult::FULL) {
            ASSERT(buffer.held == SOCKET_RECEIVE_BUFFER);
            paused = true;
        }
        if (result == W9xReceiveResult::CLOSED)
            ASSERT(s.closeAsked);
        else
            ASSERT(!s.closeAsked);
        if (result == W9xReceiveResult::ENDED || result == W9xReceiveResult::CLOSED)
            break;
    }
    // Nothing received went unseen, and a close came only at the stream's
    // end, from a failed receive, or from the reader.
    ASSERT(s.offeredTo == Delivered(&s));
    if (result == W9xReceiveResult::ENDED)
        ASSERT(Delivered(&s) == s.arrived && (s.failed || s.arrived == s.length));
    return 0;
}
