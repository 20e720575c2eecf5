// The worker back end's initialisers: each fills its slots of the operation
// table. Only the default-table builder (exeio.cpp) includes this header.
#pragma once

#include "base/os/exe/exeio.h"

// Fills the thread slots (w9xthread).
void W9xThreadApiInit(IoApi* api);
// Fills the file slots (w9xfile).
void W9xFileApiInit(IoApi* api);
// Fills the socket slots (w9xsocket).
void W9xSocketApiInit(IoApi* api);
