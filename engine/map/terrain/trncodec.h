// The terrain's codecs, as the import and the bloat call them: heights coded
// as Haar coefficients with a Huffman code per chunk, and one-bit shadow
// images coded as runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

constexpr uint32_t TRN_HEIGHT_ALPHABET = 1024;
constexpr uint32_t TRN_HEIGHT_MAX_CODE_LENGTH = 18;
constexpr uint32_t TRN_HEIGHT_ESCAPE = 1023;

// Decodes the heights of every chunk (dims are multiples of 32) from the
// cursor on, appending 4 bytes a sample (little-endian f32) in chunk order;
// the cursor moves past the last byte used. 0 when the data runs out or
// a code description is refused.
uint32_t TrnHeightDecode(Coord2u dims, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output);

// Codes an image of `rows` rows, each `width` bits at `pitch` bytes apart;
// bytes beyond the capacity are dropped. Answers the bytes the whole code
// takes.
uint32_t TrnShadowEncode(const uint8_t* image, uint32_t width, uint32_t pitch, uint32_t rows, uint8_t* out,
                         uint32_t outCapacity);
// Decodes rows one after another; 0 when the code ends inside a row or a
// run crosses a row's end (rows decoded before stay written).
uint32_t TrnShadowDecode(const uint8_t* code, uint32_t codeLength, uint8_t* image, uint32_t width, uint32_t pitch,
                     uint32_t rows);
