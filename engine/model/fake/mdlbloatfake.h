// A recording fake of the model loader's file expansion, standing in until
// the model module lands: it succeeds or fails as the test says, in as many
// steps as asked, and records the file ids it saw. Callers use the real
// module's name.
#pragma once

#include <cstdint>

// Expands a model file (container types 2 and 5); non-zero on success. With
// a state cell the work may stop after one step, leaving the cell non-zero.
uint32_t MdlDecompressFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* state);

// The fake's own controls and record.
void MdlBloatFakeSet(bool succeed, uint32_t steps);
uint32_t MdlBloatFakeCalls();
uint32_t MdlBloatFakeLastFileId();
void MdlBloatFakeReset();
