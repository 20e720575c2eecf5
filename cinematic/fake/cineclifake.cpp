/*
 * Counts and logs each call of CineCliOnGameDisconnect; the count can be read back or zeroed, and
 * an unknown function index reads as 0.
 */
#include "cinematic/fake/cineclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[1];

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Cinematic client stand-in: %s", what);
}

}  // namespace

void CineCliOnGameDisconnect() {
    Note(0, "stop");
}

uint32_t CineCliFakeCalls(uint32_t function) {
    return function < 1 ? s_calls[function] : 0;
}

void CineCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
}
