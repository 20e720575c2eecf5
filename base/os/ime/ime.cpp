/*
 * Empty bodies: every call returns at once and keeps no state.
 */
#include "base/os/ime/ime.h"

void ImeInitialize() {}

void ImeAttachWindow(PlatWindow*) {}

void ImeShutdown(PlatWindow*) {}

void ImeSetUiLess(bool) {}

void ImeCommand(uint32_t, uint32_t, uint32_t) {}
