// The codecs on any bytes. The first byte picks one: shadow codes through
// the decoder (what decodes codes again to the same image), Huffman
// descriptions and symbols, or coded heights of one to four chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/map/terrain/trncodec.h"
#include "engine/map/terrain/trnhuff.h"

namespace {

// Checks that an accepted image survives encoding and decoding. Refused input is a valid outcome
// and ends the run.
void Shadow(const uint8_t* data, size_t size, uint32_t width) {
    uint32_t pitch = (width + 7) / 8;
    uint32_t rows = width == 272 ? 272 : 16;
    std::vector<uint8_t> image(pitch * rows, 0);
    if (!TrnShadowDecode(data, (uint32_t)size, image.data(), width, pitch, rows))
        return;
    // Trailing bits of a row beyond its width are not the image's.
    if (width % 8)
        for (uint32_t r = 0; r < rows; ++r)
            image[r * pitch + pitch - 1] &= (uint8_t)(0xFF00 >> (width % 8));
    // The first call has no buffer and only measures; the second must fill exactly that many
    // bytes.
    uint32_t need = TrnShadowEncode(image.data(), width, pitch, rows, nullptr, 0);
    std::vector<uint8_t> code(need);
    if (TrnShadowEncode(image.data(), width, pitch, rows, code.data(), need) != need)
        abort();
    // Filled with 0xEE, unlike the zeroed first image, so bytes the decoder leaves unwritten show
    // up as a difference.
    std::vector<uint8_t> again(image.size(), 0xEE);
    if (!TrnShadowDecode(code.data(), need, again.data(), width, pitch, rows))
        abort();
    // A width of 12 has a pitch of 2 and leaves 4 bits in the last byte: 0xFF00 >> 4, cut to a
    // byte, is 0xF0.
    if (width % 8)
        for (uint32_t r = 0; r < rows; ++r)
            again[r * pitch + pitch - 1] &= (uint8_t)(0xFF00 >> (width % 8));
    if (again != image)
        abort();
}

void Huffman(const uint8_t* data, size_t size) {
    TrnBitReader reader;
    TrnBitReaderInit(&reader, data, size);
    TrnHuffmanLengths lengths;
    TrnHuffmanLengthsInit(&lengths, 1024, 18);
    if (!TrnHuffmanLengthsRead(&lengths, &reader, 8))
        return;
    TrnHuffmanTable table;
    TrnHuffmanTableBuild(&table, &lengths);
    // Stops when the bits run out, and after 4096 symbols at the latest, to bound the time of one
    // input.
    for (int i = 0; i < 4096 && reader.valid; ++i) {
        uint32_t s = TrnHuffmanDecode(&table, &reader);
        if (s >= 1024)
            abort();
    }
}

void Heights(const uint8_t* data, size_t size, uint8_t shape) {
    // Bits 0 and 1 of shape double the width and the height: shape 1 is 64 by 32, which must
    // decode to 4 * 64 * 32 = 8192 bytes.
    Coord2u dims = {32u * (1 + (shape & 1)), 32u * (1 + ((shape >> 1) & 1))};
    const uint8_t* cursor = data;
    TArray<uint8_t> out;
    // Success must leave the cursor within the data; failure must leave it unmoved and the output
    // empty.
    if (TrnHeightDecode(dims, &cursor, data + size, &out)) {
        if (cursor > data + size || out.Count() != 4 * dims.x * dims.y)
            abort();
    } else if (cursor != data || out.Count()) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    uint8_t pick = data[0];
    ++data;
    --size;
    // The low two bits pick the codec and the upper six are its parameter: 0x2D picks case 1 with
    // 11, a width of 12.
    switch (pick & 3) {
    case 0:
        Shadow(data, size, 272);
        break;
    case 1:
        Shadow(data, size, 1 + (pick >> 2));
        break;
    case 2:
        Huffman(data, size);
        break;
    default:
        Heights(data, size, pick >> 2);
        break;
    }
    return 0;
}
