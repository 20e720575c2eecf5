// Other modules' names for the model module's expansion.
// The download keeps a 32-bit state cell: it holds a handle of the
// expansion's state, 0 when none is open.
#pragma once

#include <cstdint>

uint32_t MdlDecompressFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* state);
