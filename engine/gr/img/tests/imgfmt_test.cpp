/*
 * Checks the format queries, the conversion of single colours and the precision table that narrows
 * and widens channels. One table of expected rows drives the query tests, and short case lists
 * with worked values drive the rest. The precision table is compared with a numpy reference, then
 * damaged one entry at a time to show that its own check notices. Arguments out of range are
 * expected to stop the process with the text of the failed assertion.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/imgprecint.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

struct FormatRow {
    // Passed to the queries as the format number; the position in the array is not used.
    uint32_t format;
    const char16_t* name;
    unsigned bits;
    Coord2u block;
    // Compared as a whole with the result of ImgFmtClassify, so an extra bit fails as surely as a
    // lost one.
    unsigned flags;
    // Not derivable from the masks: "XRGB 8888" reports 8 bits here although its alpha mask is 0.
    unsigned alphaBits;
    // Order is blue, green, red, alpha. Luminance formats put their grey in the red place, and
    // float, paletted and block formats yield four zeros.
    uint32_t masks[4];
};

// The format table, with the masks each format yields.
const FormatRow ROWS[] = {
    {0, u"ARGB 8888", 32, {1, 1}, 0xB2, 8, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {1, u"XRGB 8888", 32, {1, 1}, 0x12, 8, {0xFF, 0xFF00, 0xFF0000, 0}},
    {2, u"ARGB 4444", 16, {1, 1}, 0xB2, 4, {0xF, 0xF0, 0xF00, 0xF000}},
    {3, u"ARGB 1555", 16, {1, 1}, 0x72, 1, {0x1F, 0x3E0, 0x7C00, 0x8000}},
    {4, u"RGB 888", 24, {1, 1}, 0x12, 0, {0xFF, 0xFF00, 0xFF0000, 0}},
    {5, u"RGB 565", 16, {1, 1}, 0x12, 0, {0x1F, 0x7E0, 0xF800, 0}},
    {6, u"RGB 555", 16, {1, 1}, 0x12, 0, {0x1F, 0x3E0, 0x7C00, 0}},
    {7, u"R 32F", 32, {1, 1}, 0x100, 0, {0, 0, 0, 0}},
    {8, u"AL 88", 16, {1, 1}, 0x1A4, 8, {0, 0, 0xFF, 0xFF00}},
    {9, u"AL 44", 8, {1, 1}, 0x1A4, 4, {0, 0, 0xF, 0xF0}},
    {10, u"AL 8", 8, {1, 1}, 0x1A4, 8, {0, 0, 0xFF, 0xFF}},
    {11, u"L 8", 8, {1, 1}, 0x104, 0, {0, 0, 0xFF, 0}},
    {12, u"A 8", 8, {1, 1}, 0xA2, 8, {0, 0, 0, 0xFF}},
    {13, u"P 8", 8, {1, 1}, 0x78, 1, {0, 0, 0, 0}},
    {14, u"VU 88", 16, {1, 1}, 0x400, 0, {0, 0xFF00, 0xFF, 0}},
    {15, u"DXT1", 4, {4, 4}, 0x71, 1, {0, 0, 0, 0}},
    {16, u"DXT2", 8, {4, 4}, 0xB1, 4, {0, 0, 0, 0}},
    {17, u"DXT3", 8, {4, 4}, 0xB1, 4, {0, 0, 0, 0}},
    {18, u"DXT4", 8, {4, 4}, 0xB1, 4, {0, 0, 0, 0}},
    {19, u"DXT5", 8, {4, 4}, 0xB1, 4, {0, 0, 0, 0}},
    {20, u"DXTA", 4, {4, 4}, 0xA1, 4, {0, 0, 0, 0}},
    {21, u"DXTL", 8, {4, 4}, 0x11, 0, {0, 0, 0, 0}},
    {22, u"DXTN", 8, {4, 4}, 0x201, 0, {0, 0, 0, 0}},
};

TEST(ImgFmt, QueriesFollowTheFormatTable) {
    // A new format breaks the build until it gets a row, so none can go untested.
    static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == GR_FORMATS);
    for (const FormatRow& row : ROWS) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(std::u16string(ImgFmtGetName(row.format)), row.name);
        EXPECT_EQ(ImgFmtGetBitCount(row.format), row.bits);
        EXPECT_EQ(ImgFmtClassify(row.format), row.flags);
        EXPECT_EQ(ImgFmtGetAlphaBits(row.format), row.alphaBits);
        Coord2u block;
        ImgFmtGetBlockSize(row.format, &block);
        EXPECT_EQ(block.x, row.block.x);
        EXPECT_EQ(block.y, row.block.y);
        // Blocks exactly for the compressed class.
        EXPECT_EQ(block.x == 4, (row.flags & IMG_FMT_COMPRESSED) != 0);
        uint32_t masks[4];
        ImgFmtGetBitMasks(row.format, masks);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(masks[i], row.masks[i]) << "mask " << i;
    }
}

// The luminance argument chooses which class is searched, and GR_FORMATS is the answer when
// nothing fits. The same masks can therefore succeed with 1 and fail with 0, as those of "AL 88"
// do.
TEST(ImgFmt, FromBitMasksTakesTheLowestFormatOfTheClass) {
    struct Case {
        uint32_t masks[4];
        uint32_t luminance;
        uint32_t format;
    } cases[] = {
        {{0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, 0},
        {{0xFF, 0xFF00, 0xFF0000, 0}, 0, 1},  // before "RGB 888", which has the same masks
        {{0, 0, 0xFF, 0xFF}, 1, 10},
        {{0, 0, 0xFF, 0}, 1, 11},
        {{0x1F, 0x3E0, 0x7C00, 0x8000}, 0, 3},
        {{0x1F, 0x7E0, 0xF800, 0}, 0, 5},
        {{0, 0, 0, 0xFF}, 0, 12},
        {{0, 0, 0xFF, 0xFF00}, 1, 8},
        {{0, 0, 0xFF, 0xFF00}, 0, GR_FORMATS},  // luminance masks outside the luminance class
        {{0, 0xFF00, 0xFF, 0}, 0, GR_FORMATS},  // "VU 88" is neither class
        {{0x12, 0x34, 0x56, 0x78}, 0, GR_FORMATS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtFromBitMasks(c.masks, c.luminance), c.format) << c.format;
}

// Narrowing is not rounding to the nearest widened value: 0x7F becomes 8 in four bits, though 7
// widens to 0x77, which is closer than 0x88. One-bit alpha turns on at 0x80. A target without
// alpha gets zeros there, so 0x12345678 gives 0x345678, and a source without alpha reads as
// opaque.
TEST(ImgFmt, ConvertColor) {
    struct Case {
        uint32_t dest, source, value, expected;
    } cases[] = {
        {GR_FMT_RGB_565, GR_FMT_ARGB_8888, 0xFF102030, 0x1106},
        {GR_FMT_L_8, GR_FMT_ARGB_8888, 0xFF102030, 0x20},
        {GR_FMT_ARGB_8888, GR_FMT_L_8, 0x80, 0xFF808080},
        {GR_FMT_ARGB_8888, GR_FMT_A_8, 0x40, 0x40FFFFFF},
        {GR_FMT_ARGB_8888, GR_FMT_AL_8, 0x5A, 0x5A5A5A5A},
        {GR_FMT_ARGB_4444, GR_FMT_ARGB_8888, 0x80FF7F00, 0x8F80},
        {GR_FMT_ARGB_1555, GR_FMT_ARGB_8888, 0x80FFFFFF, 0xFFFF},
        {GR_FMT_ARGB_1555, GR_FMT_ARGB_8888, 0x7FFFFFFF, 0x7FFF},
        {GR_FMT_ARGB_8888, GR_FMT_ARGB_1555, 0x8000, 0xFF000000},
        {GR_FMT_XRGB_8888, GR_FMT_ARGB_8888, 0x12345678, 0x345678},
        {GR_FMT_AL_88, GR_FMT_ARGB_8888, 0x80030609, 0x8006},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtConvertColor(c.dest, c.source, c.value), c.expected) << std::hex << c.value;
}

TEST(ImgFmtDeathTest, RefusesFormatsOutOfRangeAndUnpackedConversions) {
    EXPECT_DEATH(ImgFmtClassify(GR_FORMATS), "format < GR_FORMATS");
    EXPECT_DEATH(ImgFmtGetName(99), "format < GR_FORMATS");
    // The target is checked by its class, so a valid format number is still refused when its
    // pixels are blocks. The brackets, bars and parentheses are escaped because the text is
    // matched as a regular expression.
    EXPECT_DEATH(ImgFmtConvertColor(GR_FMT_DXT1, GR_FMT_ARGB_8888, 0),
                 "s_flags\\[destFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
    EXPECT_DEATH(ImgFmtConvertColor(GR_FMT_ARGB_8888, GR_FMT_P_8, 0), "s_flags\\[sourceFormat\\]");
    EXPECT_DEATH(ImgFmtConvertColor(GR_FMT_ARGB_8888, GR_FORMATS, 0), "sourceFormat < GR_FORMATS");
}

TEST(ImgPrec, NarrowingAndWideningCases) {
    EXPECT_EQ(EQ_DN(5, 8, 255), 31u);
    EXPECT_EQ(EQ_UP(8, 5, 31), 255u);
    EXPECT_EQ(EQ_DN(5, 8, 3), 0u);
    // Plain scaling would give 4 x 31 / 255 = 0.49 and round to 0; the table's rule already steps
    // up to 1 here.
    EXPECT_EQ(EQ_DN(5, 8, 4), 1u);
    EXPECT_EQ(EQ_DN(4, 5, 3), 2u);
    EXPECT_EQ(EQ_DN(4, 5, 1), 1u);
    // Widening to 8 bits and narrowing again must return the same value for the whole range of
    // each width, or pixels would drift with repeated conversion.
    for (unsigned width : {4u, 5u, 6u}) {
        for (uint32_t a = 0; a < (1u << width); ++a)
            EXPECT_EQ(EQ_DN(width, 8, EQ_UP(8, width, a)), a) << width << " " << a;
    }
}

TEST(ImgPrec, TableEqualsTheNumpyRules) {
    ImgPrecCheckTable();
    // The reference takes no input and returns four bytes for each entry, in table order.
    std::vector<uint8_t> ref = RunRef("prec", RefInput());
    ASSERT_EQ(ref.size(), 4u * IMG_PREC_ENTRIES);
    for (uint32_t i = 0; i < IMG_PREC_ENTRIES; ++i)
        ASSERT_EQ(g_imgPrecTable[i], LoadU32(ref, i)) << "entry " << i;
}

TEST(ImgPrecDeathTest, OneAlteredEntryFailsItsSubTable) {
    struct Case {
        uint32_t offset;
        const char* text;
    } cases[] = {
        {0, "EQ_UP\\(5, 4, a\\)"},    {47, "EQ_UP\\(8, 4, a\\)"},   {60, "EQ_DN\\(4, 5, a\\)"},
        {200, "EQ_DN\\(4, 6, a\\)"},  {300, "EQ_UP\\(8, 6, a\\)"},  {591, "EQ_DN\\(4, 8, a\\)"},
        {700, "EQ_DN\\(5, 8, a\\)"},  {1103, "EQ_DN\\(6, 8, a\\)"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> table(g_imgPrecTable.begin(), g_imgPrecTable.end());
        // Flipping the lowest bit changes the entry whatever it held. The work is done on a copy,
        // so the global table stays intact for other tests.
        table[c.offset] ^= 1;
        EXPECT_DEATH(ImgPrecCheckTableOf(table.data()), std::string("g_imgPrecTable\\[offset\\] == ") + c.text);
    }
}

}  // namespace
