/*
 * Moves bit fields in and out of byte streams through a 64-bit rack of bits not yet handed on.
 * Reading tops the rack up a byte at a time until it covers the field, then takes the field from
 * the low end; writing adds fields above the bits held and passes on full bytes. An init call must
 * come first, and a writer needs a final flush, or its last partial byte stays in the rack.
 */
#include "base/services/bitio.h"

#include "base/rtl/rtlassert.h"

namespace {

inline uint64_t LowBits(uint32_t bitCount) {
    // The 64-bit one keeps a width of 32 legal, giving 0xFFFFFFFF; a width of 0 gives 0.
    return ((uint64_t)1 << bitCount) - 1;
}

}  // namespace

void BitReaderClear(BitReader* reader) {
    ASSERT(reader);
    reader->m_error = false;
    reader->m_rackBitCount = 0;
    reader->m_rackData = 0;
    reader->m_curr = nullptr;
    reader->m_first = nullptr;
    reader->m_term = nullptr;
}

void BitReaderInit(BitReader* reader, const void* data, uint32_t bytes) {
    ASSERT(reader);
    ASSERT(data || !bytes);
    BitReaderClear(reader);
    reader->m_first = static_cast<const uint8_t*>(data);
    reader->m_curr = reader->m_first;
    reader->m_term = reader->m_first + bytes;
}

void BitReaderInitArray(BitReader* reader, const TArray<uint8_t>& array) {
    BitReaderInit(reader, array.Ptr(), array.Count());
}

uint32_t BitReaderRead(BitReader* reader, uint32_t bitCount) {
    ASSERT(reader);
    ASSERT(bitCount <= 32);
    if (!reader->m_rackBitCount && reader->m_curr == reader->m_term) {
        if (bitCount)
            reader->m_error = true;
        return 0;
    }
    while (reader->m_rackBitCount < bitCount) {
        if (reader->m_curr == reader->m_term) {
            // The missing high bits of the rack are already zero.
            reader->m_error = true;
            // Claiming the full width keeps the subtraction below from wrapping: with 3 bits left
            // and 8 asked for, the count goes from 8 to 0.
            reader->m_rackBitCount = bitCount;
            break;
        }
        reader->m_rackData |= (uint64_t)*reader->m_curr++ << reader->m_rackBitCount;
        reader->m_rackBitCount += 8;
        ASSERT(reader->m_rackBitCount <= 64);
    }
    uint32_t value = (uint32_t)(reader->m_rackData & LowBits(bitCount));
    reader->m_rackData >>= bitCount;
    reader->m_rackBitCount -= bitCount;
    return value;
}

uint32_t BitReaderBytesUsed(const BitReader* reader) {
    ASSERT(reader);
    // A byte counts as used once it is in the rack, even if only some of its bits were read.
    return (uint32_t)(reader->m_curr - reader->m_first);
}

bool BitReaderIsDone(const BitReader* reader) {
    ASSERT(reader);
    return !reader->m_rackBitCount && reader->m_curr == reader->m_term;
}

void BitWriterClear(BitWriter* writer) {
    ASSERT(writer);
    writer->m_rackBitCount = 0;
    writer->m_rackData = 0;
    writer->m_targetArray = nullptr;
}

void BitWriterInit(BitWriter* writer, TArray<uint8_t>* target) {
    ASSERT(writer);
    ASSERT(target);
    BitWriterClear(writer);
    writer->m_targetArray = target;
}

void BitWriterWrite(BitWriter* writer, uint32_t bitCount, uint32_t value) {
    ASSERT(writer);
    ASSERT(bitCount <= 32);
    ASSERTMSG(!(value & ~LowBits(bitCount)), "!(value & ~MathBitMaskCreate(bitCount))");
    ASSERT(writer->m_targetArray);
    ASSERT(writer->m_rackBitCount + bitCount <= 64);
    writer->m_rackData |= (uint64_t)value << writer->m_rackBitCount;
    writer->m_rackBitCount += bitCount;
    // At most 7 bits stay behind: fields of 5 and 6 bits make 11, so one byte goes out and 3 bits
    // wait.
    while (writer->m_rackBitCount >= 8) {
        writer->m_targetArray->Add((uint8_t)writer->m_rackData);
        writer->m_rackData >>= 8;
        writer->m_rackBitCount -= 8;
    }
}

void BitWriterFlush(BitWriter* writer) {
    ASSERT(writer);
    ASSERT(writer->m_targetArray);
    ASSERT(writer->m_rackBitCount < 8);
    // The unused high bits go out as zeros; an empty rack adds no byte.
    if (writer->m_rackBitCount)
        writer->m_targetArray->Add((uint8_t)writer->m_rackData);
    writer->m_rackData = 0;
    writer->m_rackBitCount = 0;
}
