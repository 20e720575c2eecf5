// Bit streams: fields of 0 to 32 bits packed into bytes from the least
// significant bit of the first byte upward. The preference blobs stored on
// the server and the template codes are packed this way.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct BitReader {
    // Set once a read needed bits beyond the end; the missing bits read as
    // zero, so callers check this once after decoding a whole record.
    bool m_error;
    uint32_t m_rackBitCount;
    uint64_t m_rackData;  // the next bit is bit 0
    const uint8_t* m_curr;
    const uint8_t* m_first;
    const uint8_t* m_term;
};

struct BitWriter {
    uint32_t m_rackBitCount;  // 0 to 7 between calls
    uint64_t m_rackData;
    TArray<uint8_t>* m_targetArray;  // the caller's
};

void BitReaderClear(BitReader* reader);
void BitReaderInit(BitReader* reader, const void* data, uint32_t bytes);
void BitReaderInitArray(BitReader* reader, const TArray<uint8_t>& array);
uint32_t BitReaderRead(BitReader* reader, uint32_t bitCount);
uint32_t BitReaderBytesUsed(const BitReader* reader);
bool BitReaderIsDone(const BitReader* reader);

void BitWriterClear(BitWriter* writer);
void BitWriterInit(BitWriter* writer, TArray<uint8_t>* target);
void BitWriterWrite(BitWriter* writer, uint32_t bitCount, uint32_t value);
void BitWriterFlush(BitWriter* writer);
