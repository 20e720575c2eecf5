/*
 * Stubs: start answers 0 and the other calls do nothing.
 */
#include "base/os/ime/ctf.h"

int ImeTsfStart() {
    return 0;
}

void ImeTsfAttach(PlatWindow*) {}

void ImeTsfStop() {}

void ImeTsfEnable() {}

void ImeTsfDisable() {}

void ImeSetUiLess(int) {}
