// The compressed word stream: LZ77 copies from a 32 KB window (and, in a
// delta stream, from an older version of the same content) coded with
// canonical prefix codes. The stream carries no length; callers keep the
// uncompressed size beside it. A compressed size equal to the uncompressed
// size marks data stored raw.
#pragma once

#include <cstdint>

// Writes at most sourceBytes bytes to outputData. With old data within a
// factor of two of the source's size the delta method is used. flags must be 0.
void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData, uint32_t sourceBytes,
    const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags);

// outputBytes is the exact uncompressed size. False on corrupt data (logged),
// with the output partly written.
bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
    const void* oldSourceData, uint32_t oldSourceBytes);
