// Child processes with their output in pipes: started from an argument list
// (found on the search path, no shell), standard input from the null device,
// standard output and error each into a pipe of its own. The child leads a
// process group of its own, so that a kill reaches whatever it started.
#pragma once

#include <cstdint>

struct OsProcess;

constexpr unsigned OS_PROCESS_STDOUT = 1;
constexpr unsigned OS_PROCESS_STDERR = 2;

// Null when the pipes or the process could not be made; error then holds the
// host's error number (no such program: ENOENT's).
OsProcess* OsProcessStart(const char* const* argv, uint32_t* error);
// Blocking read of one of the two pipes: bytes read, 0 at its end, -1 when
// the read failed or the reads were stopped. Each pipe may be read on a
// thread of its own.
int OsProcessRead(OsProcess* process, unsigned stream, void* buffer, unsigned bytes);
// Ends every read of the process, waiting or to come, with -1: a pipe that
// something outside the process group still holds never reaches its end.
void OsProcessStopReads(OsProcess* process);
// True when the process has ended within the time (0: only a look); its exit
// code then, or 128 plus the signal that ended it.
bool OsProcessWait(OsProcess* process, uint32_t timeoutMs, int* exitCode);
// Ends the process group at once (SIGKILL); the pipes then reach their end
// unless something outside the group holds them.
void OsProcessKill(OsProcess* process);
// Closes the pipes and collects the process; one that still runs is killed
// first. Only after every reader is done.
void OsProcessClose(OsProcess* process);

// Creates a new empty file in the folder (the program's form of a path)
// whose name starts with the prefix; false when none could be made. path
// receives its full name in the program's form.
bool OsTempFileCreate(const char16_t* folder, const char16_t* prefix, char16_t* path, unsigned chars);
