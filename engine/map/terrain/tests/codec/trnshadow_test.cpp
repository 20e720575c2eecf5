// Shadow rows as runs: the worked codes, and codes that end early or run
// past a row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/map/terrain/trncodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one row of zeros, then ones, then zeros up to the width, with the leftmost pixel in the
// top bit of its byte, and returns only the bytes the encoder reports. The code must fit 64 bytes,
// as the encoder reports the full length even when it drops bytes.
Bytes EncodeRow(uint32_t width, uint32_t zeros, uint32_t ones) {
    Bytes row((width + 7) / 8, 0);
    for (uint32_t i = zeros; i < zeros + ones; ++i)
        row[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    Bytes out(64);
    out.resize(TrnShadowEncode(row.data(), width, (uint32_t)row.size(), 1, out.data(), 64));
    return out;
}

// Runs alternate, zeros first, until they add up to the width. A byte of 255 means 254 pixels with
// the same run going on, so 272 zeros are 255, 18 (254 + 18). A byte of 254 ends its run, which is
// why 508 is 255, 254. A row that starts with ones opens with an empty run of zeros.
TEST(TrnShadow, WorkedRows) {
    struct Case {
        uint32_t width, zeros, ones;
        Bytes code;
    } cases[] = {
        {272, 272, 0, {255, 18}},
        {272, 0, 272, {0, 255, 18}},
        {272, 254, 18, {254, 18}},
        {600, 508, 92, {255, 254, 92}},
        {8, 3, 5, {3, 5}},
        {272, 0, 1, {0, 1, 255, 17}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeRow(c.width, c.zeros, c.ones), c.code) << c.width << " " << c.zeros << " " << c.ones;
        // The filler shows whether the decoder writes the zeros as well, rather than only setting
        // ones.
        Bytes row((c.width + 7) / 8, 0xEE);
        ASSERT_TRUE(TrnShadowDecode(c.code.data(), (uint32_t)c.code.size(), row.data(), c.width,
                                    (uint32_t)row.size(), 1));
        EXPECT_EQ(row, [&] {
            Bytes expect((c.width + 7) / 8, 0);
            for (uint32_t i = c.zeros; i < c.zeros + c.ones; ++i)
                expect[i / 8] |= (uint8_t)(0x80 >> (i % 8));
            return expect;
        }());
    }
}

TEST(TrnShadow, AnEmptyImageCodesAs544Bytes) {
    Bytes image(272 * 34, 0);
    Bytes code(2000);
    uint32_t n = TrnShadowEncode(image.data(), 272, 34, 272, code.data(), (uint32_t)code.size());
    // Each of the 272 empty rows codes on its own as 255, 18; runs do not continue from one row
    // into the next.
    EXPECT_EQ(n, 544u);
    // Bytes beyond the capacity are dropped; the answer is still the whole.
    code.assign(102, 0xEE);
    EXPECT_EQ(TrnShadowEncode(image.data(), 272, 34, 272, code.data(), 100), 544u);
    // Index 99 is the last byte within the capacity and holds the second half of row 49; index 100
    // must keep its filler.
    EXPECT_EQ(code[99], 18);
    EXPECT_EQ(code[100], 0xEE);
}

// A row needs exactly 272 pixels: 254 + 19 is one too many, a lone 255 promises more that never
// comes, and 0, 255, 255 reaches 508 ones.
TEST(TrnShadow, RefusedCodes) {
    struct Case {
        const char* name;
        Bytes code;
        uint32_t rows;
    } cases[] = {
        {"a run past the row", {255, 19}, 1},
        {"a row cut short", {255}, 1},
        {"nothing", {}, 1},
        {"the second row missing", {255, 18}, 2},
        {"a long run past the row", {0, 255, 255}, 1},
    };
    for (const Case& c : cases) {
        // One byte more than the image needs, to show that a run too long for its row does not
        // write past the end.
        Bytes image(34 * c.rows + 1, 0xEE);
        EXPECT_FALSE(TrnShadowDecode(c.code.data(), (uint32_t)c.code.size(), image.data(), 272, 34, c.rows))
            << c.name;
        EXPECT_EQ(image.back(), 0xEE) << c.name;
    }
    // Rows before the failing one stay written.
    Bytes code = {0, 255, 18, 7};
    Bytes image(68, 0);
    // 0, 255, 18 fills the first row with ones; the 7 opens a second row that then runs out of
    // code.
    EXPECT_FALSE(TrnShadowDecode(code.data(), (uint32_t)code.size(), image.data(), 272, 34, 2));
    EXPECT_EQ(image[0], 0xFF);
    EXPECT_EQ(image[33], 0xFF);
}

}  // namespace
