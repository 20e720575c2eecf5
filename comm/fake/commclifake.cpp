/*
 * Counts and logs each reset without freeing anything, so a caller can read the count afterwards
 * and set it back to zero.
 */
#include "comm/fake/commclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[1];

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Comm client stand-in: %s", what);
}

}  // namespace

void CommCliReset() {
    Note(0, "free buffers");
}

uint32_t CommCliFakeCalls(uint32_t function) {
    return function < 1 ? s_calls[function] : 0;
}

void CommCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
}
