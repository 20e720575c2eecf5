// File result codes of the operation table's file back ends, from the host's
// error numbers.
#pragma once

#include <cstdint>

// File result code for a Windows error code of the file back ends.
unsigned IoErrorFromWin32(uint32_t win32Error);
// The same for the host's error numbers (errno).
unsigned IoErrorFromErrno(int error);
