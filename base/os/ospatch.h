// Replacing the program's own executable while it runs, and starting an
// installed copy. A new image is written beside the target under the name
// with the extension ".tmp" (or ".000" to ".999"), started, and on start-up
// copies itself over the real program and starts it; the real program then
// removes the temporary files. The lock "KV-Mutex-OsPatch" keeps a user's
// patching processes from overlapping.
#pragma once

#include <cstdint>

// False (logged) when the lock file cannot be opened.
bool OsPatchLock();
bool OsPatchRun(const char16_t* path, bool addImage);
// A descriptor, or -1.
int OsPatchOpen(const char16_t* path, bool write, unsigned waitMs);
bool OsPatch(const char16_t* path, const void* bytes, unsigned size, unsigned waitMs);
// False (logged) when the new program cannot be written or started.
bool OsPatchInstall(const void* bytes, unsigned size, const char16_t* target, bool addImage);
// 0: the process must end now (it started the real program); 1: go on.
unsigned OsPatchStartup();

// Low 16 bits days since 1900-01-01, high 16 bits minutes of the day, to
// 100-nanosecond units since 1601-01-01.
uint64_t OsTimeFromDayMinute(uint32_t dayMinute);

// The name of a temporary image for a program path: the extension replaced
// by ".tmp" (index -1) or ".%03u" (index 0 to 999).
void OsPatchImageName(const char16_t* path, int index, char16_t* dest, unsigned chars);
