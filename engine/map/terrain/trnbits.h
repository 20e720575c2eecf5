// Bit reader and writer of the terrain's compact data: most significant bit
// first, byte k holding stream bits 8k to 8k + 7. Reads never leave the
// buffer; bits past its end read as 0 and show as no valid bits.
#pragma once

#include <cstddef>
#include <cstdint>

struct TrnBitReader {
    const uint8_t* start;
    const uint8_t* end;
    uint64_t bitPos;   // stream bits taken so far
    uint64_t bitCount; // stream bits the buffer holds
    uint32_t valid;    // bits of the window that come from the buffer
    uint32_t window;   // the next 32 stream bits, first in bit 31
};

void TrnBitReaderInit(TrnBitReader* reader, const void* bytes, size_t length);
// The next n bits (1 to 32) without moving.
uint32_t TrnBitReaderPeek(const TrnBitReader* reader, unsigned bitCount);
// Drops n bits, n below 32.
void TrnBitReaderSkip(TrnBitReader* reader, unsigned bitCount);
// Reads n bits, n from 1 to 31.
uint32_t TrnBitReaderRead(TrnBitReader* reader, unsigned bitCount);
// Skips to the next byte boundary of what the buffer holds.
void TrnBitReaderAlign(TrnBitReader* reader);
// Bytes the bits taken so far came from, rounded up.
size_t TrnBitReaderBytesConsumed(const TrnBitReader* reader);

struct TrnBitWriter {
    uint8_t* start;
    uint8_t* pos;
    uint8_t* end;
    uint32_t freeBits; // 32 when the accumulator is empty
    uint32_t acc;      // filled from bit 31 down
};

void TrnBitWriterInit(TrnBitWriter* writer, void* bytes, size_t capacity);
// Appends the low n bits of value, n below 32.
void TrnBitWriterWrite(TrnBitWriter* writer, unsigned bitCount, uint32_t value);
// Stores what the accumulator still holds (a last partial byte padded with 0).
void TrnBitWriterFlush(TrnBitWriter* writer);
