/*
 * Counts three of the calls in an array by function number and logs each through one helper; the
 * connect value is just stored and returned, uncounted.
 */
#include "guild/fake/guildclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[3];
uint32_t s_connectValue;

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Guild client stand-in: %s", what);
}

}  // namespace

void GuildCliOnGameConnected() {
    Note(0, "game connected");
}

void GuildCliReset() {
    Note(1, "reset context");
}

void GuildCliResetGame() {
    Note(2, "reset game");
}

uint32_t GuildCliGetConnectValue() {
    return s_connectValue;
}

void GuildCliFakeSetConnectValue(uint32_t value) {
    s_connectValue = value;
}

uint32_t GuildCliFakeCalls(uint32_t function) {
    // The bound keeps a number of 3 or more from reading past the counters.
    return function < 3 ? s_calls[function] : 0;
}

void GuildCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
    s_connectValue = 0;
}
