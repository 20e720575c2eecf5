/*
 * Keeps one call count per stubbed function, slot 0 for game connected and slot 1 for reset game;
 * an index of 2 or more reads as 0 instead of past the array.
 */
#include "account/fake/accountclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[2];

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Account client stand-in: %s", what);
}

}  // namespace

void AccountCliOnGameConnected() {
    Note(0, "game connected");
}

void AccountCliResetGame() {
    Note(1, "reset game");
}

uint32_t AccountCliFakeCalls(uint32_t function) {
    return function < 2 ? s_calls[function] : 0;
}

void AccountCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
}
