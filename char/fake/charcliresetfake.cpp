/*
 * Counts resets in a process-wide counter that tests read and set back to zero.
 */
#include "char/fake/charcliresetfake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls;

}  // namespace

void CharCliContextReset() {
    ++s_calls;
    LogMsg(LOG_NOTE, "Character client stand-in: reset");
}

uint32_t CharCliResetFakeCalls() {
    return s_calls;
}

void CharCliResetFakeClear() {
    s_calls = 0;
}
