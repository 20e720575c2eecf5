// Tagged sub-records of map chunk payloads: an 8-bit tag and, except in the
// Stripped stage, a 32-bit length of the payload that follows.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Reads the header of the next sub-record, moving the cursor past it even
// when the tag differs. 1 when the tag matches and (outside Stripped) the
// stated payload fits before `end`; the length goes to *bytes when asked
// (never in Stripped).
uint32_t MsChunkRead(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint32_t* bytes);
// The same for whatever tag comes next.
uint32_t MsChunkReadAny(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag, uint32_t* bytes);
// Moves past the next sub-record; 1 when it lay within `end`. Not in Stripped.
uint32_t MsChunkSkip(uint32_t stage, const uint8_t** cursor, const uint8_t* end);
// Appends a header; outside Stripped the length field's offset goes to
// *lengthOffset when asked, for MsChunkFinish.
void MsChunkWrite(uint32_t stage, uint32_t tag, uint32_t bytes, uint32_t* lengthOffset, TArray<uint8_t>* buffer);
// Stores at lengthOffset the bytes the buffer holds after the length field.
void MsChunkFinish(uint32_t stage, uint32_t lengthOffset, TArray<uint8_t>* buffer);
