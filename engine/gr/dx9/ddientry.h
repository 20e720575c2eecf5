// The entries of the back-end interfaces (DdiExecuteProc, engine/gr/ddi.h).
#pragma once

#include <cstdint>

// Interface 1: executes the records in order on the device's context and
// answers the last record's result (a lost device and a driver error count
// as done). All calls come from one thread while any context exists.
uint32_t DdiExecute(uint32_t deviceIndex, uint32_t bytes, const void* records);

// Interface 2: executes nothing and answers DDI_RESULT_UNSUPPORTED to every
// buffer, so that no device can be made on it.
uint32_t DdiStubExecute(uint32_t deviceIndex, uint32_t bytes, const void* records);
