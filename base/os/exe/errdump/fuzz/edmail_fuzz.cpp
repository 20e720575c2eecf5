// Mail server replies arrive in pieces of any size; the reply matcher must
// keep within its receive buffer whatever they hold.
#include <cstring>

#include "base/os/exe/errdump/edmail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t BUFFER = 1460;
    char buf[BUFFER];
    size_t have = 0;
    size_t at = 0;
    unsigned state = 0;
    while (at < size) {
        // The first byte of each piece says how long it is.
        size_t piece = data[at++] % 64 + 1;
        if (piece > size - at)
            piece = size - at;
        if (piece > BUFFER - have)
            piece = BUFFER - have;
        if (!piece)
            break;
        memcpy(buf + have, data + at, piece);
        have += piece;
        at += piece;
        while (ErrMailTakeReply(buf, &have, state == 4 ? "354 " : "2?? ")) {
            if (have > BUFFER)
                __builtin_trap();
            state = state < 5 ? state + 1 : 5;
        }
        if (have > BUFFER)
            __builtin_trap();
    }
    return 0;
}
