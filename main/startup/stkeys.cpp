// The keys held while start-up runs.
#include "base/os/osinput.h"
#include "main/startup/stint.h"

uint32_t StartupModifiersHeld() {
    // Tested in this order, stopping at the first key that is up; before a
    // window exists the key state reads as nothing held.
    return OsKeyIsDown(KEY_ALT) && OsKeyIsDown(KEY_CONTROL) && OsKeyIsDown(KEY_SHIFT) ? 1 : 0;
}
