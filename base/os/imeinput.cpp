/*
 * Claims no message and writes no record, so callers see only negative results.
 */
#include "base/os/imeinput.h"

intptr_t ImeMessageHook(PlatWindow*, uint32_t, uint64_t, int64_t, bool* claimed) {
    *claimed = false;
    return 0;
}

void ImeFocusChanged(bool) {}

bool ImeTranslateMessage(const OsInputMsg*, OsInputRecord*) {
    return false;
}
