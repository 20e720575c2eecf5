// The file part of the worker back end: files opened through the operation
// table, their reads, writes, flushes and barriers run on the worker threads
// one item at a time per file, in queue order.
#pragma once

#include <cstdint>

#include "base/os/exe/exeio.h"

// Shows "Disk full!", marks the exit abnormal and ends the process with exit
// code 1; a write that finds the disk full calls it.
[[noreturn]] void W9xFileDiskFull();
