// A recording fake of the graphics core's image conversion, standing in until
// the texture loader lands: an "ATEX" file expands to its own bytes followed
// by a tail the test chooses, in as many steps as the test asks for, and
// every call is recorded. Callers use the real module's name.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Appends the expansion to `output`; non-zero on success. With a state cell
// the work may stop after one step, leaving the cell non-zero until done.
uint32_t GrImageBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output, uint32_t* state);

// The fake's own controls: the result, the steps a stateful call takes and
// the tail appended to the input.
void GrBloatFakeSet(bool succeed, uint32_t steps, uint32_t tailBytes);
uint32_t GrBloatFakeCalls();
void GrBloatFakeReset();
