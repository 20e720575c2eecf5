// Heights from Haar coefficients: the worked blocks, escapes, the widths of
// the first coefficient, and streams that end early.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/terrain/trnbits.h"
#include "engine/map/terrain/trncodec.h"

namespace {

// One chunk whose block 0 holds the given coefficients and every other block
// only K0. The code: 00 -> 0 (symbol 512), 01 -> symbol 522 (10), 10 -> escape.
struct ChunkStream {
    // K0 is this base plus dcValue. The base goes out as 16 bits in two's complement, so it must
    // lie in -32768 to 32767.
    int32_t dcBase = 100;
    // From 1 to 16, since the stream stores the width less one in four bits.
    unsigned dcWidth = 1;
    uint32_t dcValue = 0;
    // An escaped coefficient is this base plus the raw value that follows the escape code.
    int32_t escBase = 0;
    unsigned escWidth = 1;
    // Only 0 and 10 have codes here; any other value is written as 0. Entry 0 is not used, as K0
    // comes from dcValue.
    int32_t k[16] = {};
    // Zero means not escaped, so an escape with the raw value 0 cannot be asked for.
    uint32_t escBits[16] = {}; // per coefficient: escaped with this value

    std::vector<uint8_t> Bytes() const {
        // Ample room: at the widest, 114 header bits, 64 blocks of 46 bits and 15 escapes of 16
        // bits make 413 bytes.
        std::vector<uint8_t> bytes(4096);
        TrnBitWriter w;
        TrnBitWriterInit(&w, bytes.data(), bytes.size());
        TrnBitWriterWrite(&w, 16, (uint16_t)dcBase);
        TrnBitWriterWrite(&w, 4, dcWidth - 1);
        TrnBitWriterWrite(&w, 16, (uint16_t)escBase);
        TrnBitWriterWrite(&w, 4, escWidth - 1);
        TrnBitWriterWrite(&w, 8, 1); // counts 2 bits wide
        // Three codes of length 2 and none of any other length. That fills 3/4 of the code space
        // and leaves 11 without a symbol.
        for (int l = 1; l <= 18; ++l)
            TrnBitWriterWrite(&w, 2, l == 2 ? 3 : 0);
        // The order of the symbols assigns the codes: the first gets 00, the second 01, the third
        // 10. Coefficients are stored with 512 added, so 522 means 10.
        for (uint32_t s : {512u, 522u, 1023u})
            TrnBitWriterWrite(&w, 10, s);
        // 64 blocks of 4 x 4 samples cover the chunk's 32 x 32.
        for (int block = 0; block < 64; ++block) {
            // Writes the high bits first in pieces of at most 16, which also keeps the shift in
            // the mask below 32.
            auto put = [&](unsigned n, uint32_t v) {
                while (n > 16) {
                    TrnBitWriterWrite(&w, 16, (v >> (n - 16)) & 0xFFFF);
                    n -= 16;
                }
                TrnBitWriterWrite(&w, n, v & ((1u << n) - 1));
            };
            // K0 is written as plain bits in every block; the Huffman code serves the other 15
            // coefficients only.
            put(dcWidth, dcValue);
            for (int i = 1; i < 16; ++i) {
                if (block == 0 && escBits[i]) {
                    TrnBitWriterWrite(&w, 2, 2);
                    put(escWidth, escBits[i]);
                } else {
                    TrnBitWriterWrite(&w, 2, block == 0 && k[i] == 10 ? 1 : 0);
                }
            }
        }
        // Bits still held by the writer must reach the buffer before the length is taken from its
        // position.
        TrnBitWriterFlush(&w);
        bytes.resize((size_t)(w.pos - w.start));
        return bytes;
    }
};

float HeightAt(const TArray<uint8_t>& out, uint32_t row, uint32_t column) {
    return std::bit_cast<float>(ByteLoadU32(out.Ptr() + 4 * (row * 32 + column)));
}

// Reports success through ok because gtest's ASSERT macros need a function returning void. After a
// failed decode the result is empty, so callers check ok before they index it.
std::vector<float> Block0Rows(const ChunkStream& chunk, bool* ok) {
    std::vector<uint8_t> bytes = chunk.Bytes();
    const uint8_t* cursor = bytes.data();
    TArray<uint8_t> out;
    *ok = TrnHeightDecode({32, 32}, &cursor, bytes.data() + bytes.size(), &out);
    std::vector<float> rows;
    if (*ok) {
        // The stream has to be used up to its last byte, the padding of the final one included.
        EXPECT_EQ(cursor, bytes.data() + bytes.size());
        EXPECT_EQ(out.Count(), 4096u);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                rows.push_back(HeightAt(out, r, c));
        // Every other block holds K0 alone.
        EXPECT_EQ(HeightAt(out, 31, 31), (float)(chunk.dcBase + (int32_t)chunk.dcValue));
    }
    return rows;
}

// The expected rows show the reach of each coefficient: K1 lowers the left half by 10 and raises
// the right, K4 does the same to top and bottom, K2 works within the two left columns, and K15
// sets the diagonals of the lower right 2 x 2 against each other.
TEST(TrnHeight, WorkedBlocks) {
    struct Case {
        const char* name;
        int index;      // coefficient set to 10, 0 for none
        float rows[16];
    } cases[] = {
        {"K0 alone", 0, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        {"K1 = 10", 1, {90, 90, 110, 110, 90, 90, 110, 110, 90, 90, 110, 110, 90, 90, 110, 110}},
        {"K4 = 10", 4, {90, 90, 90, 90, 90, 90, 90, 90, 110, 110, 110, 110, 110, 110, 110, 110}},
        {"K2 = 10", 2, {90, 110, 100, 100, 90, 110, 100, 100, 90, 110, 100, 100, 90, 110, 100, 100}},
        {"K15 = 10", 15, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 110, 90, 100, 100, 90, 110}},
    };
    for (const Case& c : cases) {
        ChunkStream chunk;
        if (c.index)
            chunk.k[c.index] = 10;
        bool ok;
        std::vector<float> rows = Block0Rows(chunk, &ok);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_EQ(rows, std::vector<float>(c.rows, c.rows + 16)) << c.name;
    }
}

TEST(TrnHeight, EscapesAndTheWidestFirstCoefficient) {
    ChunkStream chunk;
    chunk.escBase = -20000;
    chunk.escWidth = 16;
    chunk.escBits[1] = 30000; // K1 = 10000
    bool ok;
    std::vector<float> rows = Block0Rows(chunk, &ok);
    ASSERT_TRUE(ok);
    // K1 is -20000 + 30000 = 10000, taken from the left half and added to the right: 100 - 10000
    // and 100 + 10000.
    EXPECT_EQ(rows[0], -9900.0f);
    EXPECT_EQ(rows[3], 10100.0f);

    // The largest K0 possible: -32768 + 65535 = 32767. The offset alone does not fit a signed
    // 16-bit value, so it has to be added as an unsigned one.
    ChunkStream wide;
    wide.dcBase = -32768;
    wide.dcWidth = 16;
    wide.dcValue = 65535;
    rows = Block0Rows(wide, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(rows[5], 32767.0f);
}

TEST(TrnHeight, StreamsThatEndEarlyFail) {
    ChunkStream chunk;
    chunk.k[1] = 10;
    std::vector<uint8_t> bytes = chunk.Bytes();
    // The stream is 2098 bits, or 263 bytes. The cuts fall before everything, inside the escape
    // base (24 bits), inside the second symbol (96 bits), among the blocks, and 18 bits before the
    // end.
    for (size_t keep : {(size_t)0, (size_t)3, (size_t)12, bytes.size() / 2, bytes.size() - 3}) {
        const uint8_t* cursor = bytes.data();
        TArray<uint8_t> out;
        // A marker element: a failed decode must leave the output as it was, and the cursor too.
        out.Add(7);
        EXPECT_FALSE(TrnHeightDecode({32, 32}, &cursor, bytes.data() + keep, &out)) << keep;
        EXPECT_EQ(cursor, bytes.data()) << keep;
        EXPECT_EQ(out.Count(), 1u) << keep;
    }
    // Two chunks of data where the dims ask for three.
    std::vector<uint8_t> two = bytes;
    // Each chunk carries its own header and starts on a byte boundary, so two streams joined are a
    // valid terrain of two chunks.
    two.insert(two.end(), bytes.begin(), bytes.end());
    const uint8_t* cursor = two.data();
    TArray<uint8_t> out;
    EXPECT_FALSE(TrnHeightDecode({96, 32}, &cursor, two.data() + two.size(), &out));
    cursor = two.data();
    EXPECT_TRUE(TrnHeightDecode({64, 32}, &cursor, two.data() + two.size(), &out));
    // 2 chunks * 1024 samples * 4 bytes; what the output held before does not add to it.
    EXPECT_EQ(out.Count(), 8192u);
}

TEST(TrnHeightDeathTest, DimsOffWholeChunksAreAProgrammingError) {
    const uint8_t byte = 0;
    const uint8_t* cursor = &byte;
    TArray<uint8_t> out;
    // 48 is one and a half chunks. Wrong dims are the caller's mistake and end the process, unlike
    // bad stream data, which returns false.
    EXPECT_DEATH(TrnHeightDecode({48, 32}, &cursor, &byte + 1, &out), "dims.x % CHUNK == 0");
}

}  // namespace
