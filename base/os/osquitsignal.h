// Quitting from a terminal: SIGINT and SIGTERM end the program as closing
// its window would. The signal only wakes a thread of its own, which calls
// the procedure outside the signal's context (it may take locks).
#pragma once

// First of all, before other threads start: the signals wait, blocked, until
// the procedure is installed, rather than end the process at once.
void OsQuitSignalsHold();
// Once, before other threads start; false (logged) when it could not be set.
// Takes the signals from then on, one held before (or blocked by the parent)
// included.
bool OsQuitSignalsInstall(void (*quit)());
// Once shut-down is under way: later signals are taken and dropped, and a
// call of the procedure still running has returned, so nothing reaches the
// layers the process exit takes down.
void OsQuitSignalsStop();
