/*
 * Moves bit fields between byte buffers and 32-bit words. The reader rebuilds its window from
 * bitPos at initialisation and again after a skip, so a peek is one shift and a read is a peek
 * followed by a skip. The writer gathers fields in acc and stores four bytes when it fills. A
 * flush must follow the last write, or the tail stays in the accumulator.
 */
#include "engine/map/terrain/trnbits.h"

#include "base/rtl/rtlassert.h"

namespace {

void Refill(TrnBitReader* reader) {
    uint64_t pos = reader->bitPos;
    if (pos >= reader->bitCount) {
        reader->window = 0;
        reader->valid = 0;
        return;
    }
    // Five bytes cover 32 bits at any bit offset.
    size_t byte = (size_t)(pos >> 3);
    size_t held = (size_t)(reader->end - reader->start);
    uint64_t bits = 0;
    for (size_t i = 0; i < 5; ++i)
        bits = (bits << 8) | (byte + i < held ? reader->start[byte + i] : 0);
    // The five bytes make 40 bits. At bit offset 3 the shift by 5 drops the low end, and the cast
    // cuts the three top bits already taken.
    reader->window = (uint32_t)(bits >> (8 - (pos & 7)));
    uint64_t left = reader->bitCount - pos;
    reader->valid = left >= 32 ? 32 : (uint32_t)left;
}

// Stores from the top byte of acc down; bytes that would pass end are dropped.
void Store(TrnBitWriter* writer, unsigned bytes) {
    for (unsigned i = 0; i < bytes && writer->pos < writer->end; ++i)
        *writer->pos++ = (uint8_t)(writer->acc >> (24 - 8 * i));
}

}  // namespace

void TrnBitReaderInit(TrnBitReader* reader, const void* bytes, size_t length) {
    reader->start = (const uint8_t*)bytes;
    reader->end = reader->start + (bytes ? length : 0);
    reader->bitPos = 0;
    reader->bitCount = (uint64_t)(reader->end - reader->start) * 8;
    Refill(reader);
}

uint32_t TrnBitReaderPeek(const TrnBitReader* reader, unsigned bitCount) {
    // Zero is refused because the shift would then be by 32, which is undefined.
    ASSERT(bitCount && bitCount <= 32);
    return bitCount == 32 ? reader->window : reader->window >> (32 - bitCount);
}

void TrnBitReaderSkip(TrnBitReader* reader, unsigned bitCount) {
    ASSERT(bitCount < 8 * sizeof(uint32_t));
    reader->bitPos += bitCount;
    Refill(reader);
}

uint32_t TrnBitReaderRead(TrnBitReader* reader, unsigned bitCount) {
    ASSERT(bitCount);
    uint32_t value = TrnBitReaderPeek(reader, bitCount);
    TrnBitReaderSkip(reader, bitCount);
    return value;
}

void TrnBitReaderAlign(TrnBitReader* reader) {
    if (reader->bitPos < reader->bitCount)
        TrnBitReaderSkip(reader, (unsigned)((8 - (reader->bitPos & 7)) & 7));
}

size_t TrnBitReaderBytesConsumed(const TrnBitReader* reader) {
    uint64_t taken = reader->bitPos < reader->bitCount ? reader->bitPos : reader->bitCount;
    return (size_t)((taken + 7) >> 3);
}

void TrnBitWriterInit(TrnBitWriter* writer, void* bytes, size_t capacity) {
    writer->start = (uint8_t*)bytes;
    writer->pos = writer->start;
    writer->end = writer->start + (bytes ? capacity : 0);
    writer->freeBits = 32;
    writer->acc = 0;
}

void TrnBitWriterWrite(TrnBitWriter* writer, unsigned bitCount, uint32_t value) {
    ASSERT(bitCount < 8 * sizeof(uint32_t));
    ASSERT(!(value & ~((1u << bitCount) - 1)));
    if (!bitCount)
        return;
    // A field that exactly fills the accumulator takes the path below, with rest 0.
    if (bitCount < writer->freeBits) {
        writer->freeBits -= bitCount;
        writer->acc |= value << writer->freeBits;
        return;
    }
    // The accumulator fills: store it and keep the bits that did not fit.
    unsigned rest = bitCount - writer->freeBits;
    writer->acc |= value >> rest;
    Store(writer, 4);
    writer->freeBits = 32 - rest;
    // With rest 0, freeBits is 32 again and a shift by it would be undefined.
    writer->acc = rest ? value << writer->freeBits : 0;
}

void TrnBitWriterFlush(TrnBitWriter* writer) {
    unsigned used = 32 - writer->freeBits;
    // Nine used bits store two bytes, an empty accumulator none.
    Store(writer, (used + 7) / 8);
    writer->freeBits = 32;
    writer->acc = 0;
}
