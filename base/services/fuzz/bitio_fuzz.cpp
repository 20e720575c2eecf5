// Bit streams from untrusted bytes: the first bytes give the field widths,
// the rest is the stream. Reading never goes past the bytes, a field past
// the end reads as zero and sets the error, and writing back what was read
// gives back the bits consumed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/services/bitio.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

uint32_t Bit(const uint8_t* bytes, size_t size, uint64_t bit) {
    return bit / 8 < size ? (bytes[bit / 8] >> (bit % 8)) & 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t widthCount = 1 + data[0] % 32;
    if (size < 1 + widthCount)
        return 0;
    const uint8_t* widths = data + 1;
    const uint8_t* stream = data + 1 + widthCount;
    size_t streamBytes = size - 1 - widthCount;

    BitReader reader;
    BitReaderInit(&reader, stream, (uint32_t)streamBytes);
    TArray<uint8_t> written;
    BitWriter writer;
    BitWriterInit(&writer, &written);
    uint64_t bit = 0;
    uint64_t writtenBits = 0;
    for (unsigned round = 0; round < 64; ++round) {
        uint32_t width = widths[round % widthCount] % 33;
        bool wasError = reader.m_error;
        uint32_t value = BitReaderRead(&reader, width);
        CHECK(width == 32 || value < (1ull << width));
        // Each bit as the stream holds it; past the end, zero.
        for (uint32_t i = 0; i < width; ++i)
            CHECK(((value >> i) & 1) == Bit(stream, streamBytes, bit + i));
        bool past = bit + width > (uint64_t)streamBytes * 8;
        CHECK(reader.m_error == (wasError || (past && width)));
        CHECK(BitReaderBytesUsed(&reader) <= streamBytes);
        if (!past) {
            BitWriterWrite(&writer, width, value);
            writtenBits += width;
        }
        bit += width;
        if (reader.m_error)
            break;
    }
    BitWriterFlush(&writer);
    // What was written is the stream's prefix, then zero bits to the byte.
    CHECK(written.Count() == (writtenBits + 7) / 8);
    for (uint64_t b = 0; b < (uint64_t)written.Count() * 8; ++b)
        CHECK(Bit(written.Ptr(), written.Count(), b) == (b < writtenBits ? Bit(stream, streamBytes, b) : 0));
    return 0;
}
