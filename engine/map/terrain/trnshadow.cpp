// Shadow images as runs: each row alternates runs of 0 and 1 bits starting
// with 0; a byte 255 is 254 bits without a flip.
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trnbits.h"
#include "engine/map/terrain/trncodec.h"

namespace {

inline uint32_t Bit(const uint8_t* row, uint32_t i) {
    // Bits run from the top of each byte down: i = 0 is bit 7 of byte 0, i = 10 is bit 5 of byte
    // 1.
    return (row[i >> 3] >> (7 - (i & 7))) & 1;
}

struct Emitter {
    uint8_t* out;
    uint32_t capacity;
    uint32_t written;
    uint32_t total;
    void Byte(uint8_t b) {
        // Bytes past the capacity are dropped but still counted in total, so the count stays exact
        // when the output is cut short.
        if (written < capacity)
            out[written++] = b;
        ++total;
    }
    void Run(uint32_t length) {
        ASSERTMSG(length, "run");
        // Strictly greater, so the last byte is 1 to 254 and carries the flip: 300 becomes 255, 46
        // and 508 becomes 255, 254.
        while (length > 254) {
            Byte(255);
            length -= 254;
        }
        if (length)
            Byte((uint8_t)length);
    }
};

void WriteRun(TrnBitWriter* writer, uint32_t n, uint32_t value) {
    while (n) {
        // Pieces stay below 32 bits because shifting 1u by 32 is undefined.
        unsigned part = n > 31 ? 31 : n;
        TrnBitWriterWrite(writer, part, value ? (1u << part) - 1 : 0);
        n -= part;
    }
}

}  // namespace

uint32_t TrnShadowEncode(const uint8_t* image, uint32_t width, uint32_t pitch, uint32_t rows, uint8_t* out,
                         uint32_t outCapacity) {
    ASSERT(width && pitch >= (width + 7) / 8);
    // A null output gets capacity 0, which makes the call a pure size measurement.
    Emitter emit = {out, out ? outCapacity : 0, 0, 0};
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = image + (size_t)r * pitch;
        uint32_t value = Bit(row, 0);
        // Decoding starts each row at 0, so a row that begins with 1 needs an empty run first.
        if (value)
            emit.Byte(0);
        uint32_t run = 0;
        for (uint32_t i = 0; i < width; ++i) {
            uint32_t bit = Bit(row, i);
            if (bit != value) {
                emit.Run(run);
                value = bit;
                run = 0;
            }
            ++run;
        }
        emit.Run(run);
    }
    return emit.total;
}

uint32_t TrnShadowDecode(const uint8_t* code, uint32_t codeLength, uint8_t* image, uint32_t width, uint32_t pitch,
                     uint32_t rows) {
    ASSERT(width && pitch >= (width + 7) / 8);
    ASSERT(code || !codeLength);
    uint32_t at = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        TrnBitWriter writer;
        TrnBitWriterInit(&writer, image + (size_t)r * pitch, (width + 7) / 8);
        uint32_t value = 0;
        uint32_t sum = 0;
        while (sum < width) {
            if (at == codeLength)
                return false;
            uint8_t b = code[at++];
            uint32_t n = b == 255 ? 254 : b;
            // A run that crosses the row's end is refused before it is written.
            if (n > width - sum)
                return false;
            WriteRun(&writer, n, value);
            sum += n;
            // A 0 byte writes nothing yet still flips; 255 keeps the value so the next byte
            // extends the same run.
            if (b != 255)
                value ^= 1;
        }
        TrnBitWriterFlush(&writer);
    }
    return true;
}
