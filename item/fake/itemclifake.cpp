/*
 * Counts and logs the calls that reset the item client or enable its file notices, and lets
 * callers read and clear the counts.
 */
#include "item/fake/itemclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[2];

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Item client stand-in: %s", what);
}

}  // namespace

void ItemCliReset() {
    Note(0, "reset");
}

void ItemCliEnableFileNotify() {
    Note(1, "release notices");
}

uint32_t ItemCliFakeCalls(uint32_t function) {
    // An index without a counter reads as no calls.
    return function < 2 ? s_calls[function] : 0;
}

void ItemCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
}
