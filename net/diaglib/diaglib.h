// Network diagnostics: six tests of the machine and the network with their
// progress in a small window, written into "NetworkDiag.log".
#pragma once

#include <cstdint>

const char16_t* DiagGetLogFileName();
// Runs the tests and returns once the window has closed; the log is written
// at logPath (a full path). Without a display the run writes the log and
// ends.
void DiagLibRun(const char16_t* logPath);
// The ports of the connection test (6112, then 80); the second is also the
// web request's. Servers that all listen at one port (a local world) name it
// twice, and it is tried once.
void DiagSetPortPair(uint16_t first, uint16_t second);
