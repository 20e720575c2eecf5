// Quitting from a terminal: SIGINT, SIGTERM and SIGHUP (unless ignored when
// the program started) end the program as closing
// its window would. The signal only wakes a thread of its own, which calls
// the procedure outside the signal's context (it may take locks).
#pragma once

#include <spawn.h>

// First of all, before other threads start: the signals wait, blocked, until
// the procedure is installed, rather than end the process at once.
void OsQuitSignalsHold();
// Once, before other threads start; false (logged) when it could not be set.
// Takes the signals from then on, one held before (or blocked by the parent)
// included; when it fails they are no longer held.
bool OsQuitSignalsInstall(void (*quit)());
// For each program started: threads begun while the signals were held keep
// them blocked, and a child would inherit that; it starts with them
// unblocked and at their default action instead.
void OsQuitSignalsChildStart(posix_spawnattr_t* attributes);
// Once shut-down is under way: later signals are taken and dropped, and a
// call of the procedure still running has returned, so nothing reaches the
// layers the process exit takes down.
void OsQuitSignalsStop();
