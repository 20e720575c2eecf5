// Heights of the Stripped terrain chunk: per chunk a base and width for the
// first coefficient of each 4 x 4 block, an escape base and width, a Huffman
// code for the other fifteen, then the 64 blocks.
#include <bit>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/map/terrain/trncodec.h"
#include "engine/map/terrain/trnhuff.h"

namespace {

constexpr uint32_t CHUNK = 32;

// One level of the inverse Haar step: average, half difference, and the
// differences inside each half.
inline void Inverse(int32_t a, int32_t b, int32_t c, int32_t d, int32_t out[4]) {
    out[0] = a - b - c;
    out[1] = a - b + c;
    out[2] = a + b - d;
    out[3] = a + b + d;
}

int32_t SignExtend16(uint32_t v) {
    return (int32_t)(int16_t)(uint16_t)v;
}

void WriteBlock(const int32_t k[16], uint8_t* page, uint32_t blockRow, uint32_t blockColumn) {
    int32_t t[16];
    for (int h = 0; h < 4; ++h) {
        int32_t col[4];
        Inverse(k[h], k[4 + h], k[8 + h], k[12 + h], col);
        for (int v = 0; v < 4; ++v)
            t[4 * v + h] = col[v];
    }
    for (uint32_t m = 0; m < 4; ++m) {
        int32_t row[4];
        Inverse(t[4 * m], t[4 * m + 1], t[4 * m + 2], t[4 * m + 3], row);
        uint8_t* dest = page + 4 * ((4 * blockRow + m) * CHUNK + 4 * blockColumn);
        for (int c = 0; c < 4; ++c)
            ByteStoreU32(dest + 4 * c, std::bit_cast<uint32_t>((float)row[c]));
    }
}

bool DecodeChunk(TrnBitReader* reader, TrnHuffmanLengths* lengths, uint8_t* page) {
    int32_t dcBase = SignExtend16(TrnBitReaderRead(reader, 16));
    unsigned dcBits = TrnBitReaderRead(reader, 4) + 1;
    int32_t escBase = SignExtend16(TrnBitReaderRead(reader, 16));
    unsigned escBits = TrnBitReaderRead(reader, 4) + 1;
    if (reader->valid)
        TrnBitReaderAlign(reader);
    TrnHuffmanLengthsInit(lengths, TRN_HEIGHT_ALPHABET, TRN_HEIGHT_MAX_CODE_LENGTH);
    if (!TrnHuffmanLengthsRead(lengths, reader, 8))
        return false;
    TrnHuffmanTable table;
    TrnHuffmanTableBuild(&table, lengths);
    for (uint32_t block = 0; block < 64; ++block) {
        int32_t k[16];
        if (!reader->valid)
            return false;
        k[0] = dcBase + (int32_t)TrnBitReaderRead(reader, dcBits);
        for (int i = 1; i < 16; ++i) {
            if (!reader->valid)
                return false;
            uint32_t s = TrnHuffmanDecode(&table, reader);
            k[i] = s == TRN_HEIGHT_ESCAPE ? escBase + (int32_t)TrnBitReaderRead(reader, escBits) : (int32_t)s - 512;
        }
        WriteBlock(k, page, block / 8, block % 8);
    }
    TrnBitReaderAlign(reader);
    return true;
}

}  // namespace

uint32_t TrnHeightDecode(Coord2u dims, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output) {
    ASSERT(dims.x % CHUNK == 0);
    ASSERT(dims.y % CHUNK == 0);
    ASSERT(cursor && *cursor <= end && output);
    uint64_t chunks = (uint64_t)(dims.x / CHUNK) * (dims.y / CHUNK);
    ASSERT(output->Count() + chunks * CHUNK * CHUNK * 4 <= 0xFFFFFFFFu);
    uint32_t base = output->Count();
    TrnBitReader reader;
    TrnBitReaderInit(&reader, *cursor, (size_t)(end - *cursor));
    TrnHuffmanLengths lengths;
    for (uint32_t c = 0; c < chunks; ++c) {
        // Grown chunk by chunk: a short stream fails before a large claim.
        output->SetCount(base + (c + 1) * CHUNK * CHUNK * 4);
        if (!DecodeChunk(&reader, &lengths, output->Ptr() + base + c * CHUNK * CHUNK * 4)) {
            output->SetCount(base);
            return false;
        }
    }
    TrnBitReaderAlign(&reader);
    *cursor += TrnBitReaderBytesConsumed(&reader);
    return true;
}
