#include "trade/fake/tradeclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[1];

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Trade client stand-in: %s", what);
}

}  // namespace

void TradeCliReset() {
    Note(0, "reset");
}

uint32_t TradeCliFakeCalls(uint32_t function) {
    return function < 1 ? s_calls[function] : 0;
}

void TradeCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
}
