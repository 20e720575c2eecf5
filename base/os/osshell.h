// Opening documents and web addresses with the desktop's handler.
#pragma once

// Hands the target to the desktop's opener ("xdg-open") without waiting for
// it; the outcome is not reported.
void OsShellOpen(const char* target);
// The program used in place of "xdg-open"; null restores it. Tests install a
// recorder here.
void OsShellSetOpener(const char* program);
