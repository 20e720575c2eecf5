// The entries of the back-end interfaces (DdiExecuteProc, engine/gr/ddi.h).
#pragma once

#include <cstdint>

// Interface 2: executes nothing and answers DDI_RESULT_UNSUPPORTED to every
// buffer, so that no device can be made on it.
uint32_t DdiStubExecute(uint32_t deviceIndex, uint32_t bytes, const void* records);
