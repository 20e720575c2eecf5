// The program's log written out as lines, a file a user can read: "Tq.log"
// in the user data folder, or the file the environment variable TQ_LOG
// names. Lines logged before start-up knows the folder are kept and written
// then; a run that never gets there (-exit, a bad command line) writes none.
#pragma once

void MainLogOpen();
// Start-up's call once the user data folder is known.
void MainLogUseFolder(const char16_t* folder);
// Tells on the standard error stream where the log is, when there is one.
void MainLogTellWhere();
