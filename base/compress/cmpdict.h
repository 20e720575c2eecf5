// The encoder behind CmpCompress: hash-chain match search over a 32 KB window
// and over old data, one step of lazy matching, and block cutting.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the stream of `source` to at most `capacityWords` words of `dest`.
// Old data selects the delta method. Returns the stream's length in bytes, or
// SIZE_MAX when it would not fit.
size_t CmpEncode(uint8_t* dest, size_t capacityWords, const uint8_t* source, uint32_t sourceBytes,
    const uint8_t* oldSource, uint32_t oldSourceBytes);
