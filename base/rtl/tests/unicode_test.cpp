/*
 * Checks the Unicode tables and case mapping against answers worked out separately from the
 * library. Character-set membership is rebuilt by decoding double-byte codes with iconv, then
 * compared with the ideograph table over U+4E00..U+9FA5. The range search is held against a linear
 * scan of a second copy of the ranges, so a change to the library's ranges has to be repeated
 * here. Letters and case mapping are tested with listed cases and plain conditions.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <set>
#include <vector>

#include "base/rtl/unicode.h"

namespace {

// Ideographs of the two-byte codes [first, last] of a character set, in code
// order, decoded by the C library's iconv (independent of the generator's
// Python codecs).
std::vector<uint32_t> Decode(const char* charset, unsigned first, unsigned last) {
    // Naming the byte order keeps iconv from writing a byte order mark, so one ideograph gives
    // exactly four bytes.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    EXPECT_NE(cd, (iconv_t)-1) << charset;
    std::vector<uint32_t> out;
    std::set<uint32_t> seen;
    if (cd == (iconv_t)-1)
        return out;
    for (unsigned code = first; code <= last; ++code) {
        char in[2] = {(char)(code >> 8), (char)(code & 0xFF)};
        unsigned char result[16];
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(result);
        size_t inLeft = 2, outLeft = sizeof(result);
        // Puts the converter back in its initial state, so that a code that failed cannot affect
        // the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The loop also runs through trail bytes that no character uses; codes that fail or do not
        // give exactly one code point are skipped.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1 || inLeft || sizeof(result) - outLeft != 4)
            continue;
        uint32_t cp = result[0] | result[1] << 8 | result[2] << 16 | (uint32_t)result[3] << 24;
        // An ideograph with two codes keeps the place of its lower one, which matters where the
        // caller takes the first so many.
        if (cp >= UNICODE_CJK_FIRST && cp <= UNICODE_CJK_LAST && seen.insert(cp).second)
            out.push_back(cp);
    }
    iconv_close(cd);
    return out;
}

std::set<uint32_t> AsSet(const std::vector<uint32_t>& v) {
    return std::set<uint32_t>(v.begin(), v.end());
}

TEST(UnicodeCjk, TableMatchesTheCharacterSets) {
    // 52 rows of 94 codes make 4888, but only 4620 are expected below: the other 268 decode to
    // compatibility ideographs from U+F900 on, outside the table.
    std::set<uint32_t> korean = AsSet(Decode("EUC-KR", 0xCAA1, 0xFDFE));
    std::set<uint32_t> jis1 = AsSet(Decode("EUC-JP", 0xA1A1, 0xCFFE));
    std::set<uint32_t> jis2 = AsSet(Decode("EUC-JP", 0xD0A1, 0xF4FE));
    std::set<uint32_t> gb = AsSet(Decode("GB2312", 0xA1A1, 0xF7FE));
    std::vector<uint32_t> big5Level1 = Decode("BIG5", 0xA440, 0xC67E);
    std::vector<uint32_t> big5Level2 = Decode("BIG5", 0xC940, 0xF9D5);
    std::set<uint32_t> big5 = AsSet(big5Level1);
    // Stops here if level 1 is off, since the share of level 2 is counted on top of it: 5401 + 634
    // = 6035.
    ASSERT_EQ(big5.size(), 5401u);
    // The commonest of level 2: the first 634 in code order.
    unsigned added = 0;
    for (uint32_t cp : big5Level2) {
        if (added == 634)
            break;
        // An ideograph already in the set does not use up one of the 634.
        if (big5.insert(cp).second)
            ++added;
    }
    // Korean extra: JIS X 0208 ideographs outside KS X 1001, the first 1794.
    std::set<uint32_t> koreanExtra;
    // The 1794 are taken in code point order, not in JIS order.
    for (uint32_t cp = UNICODE_CJK_FIRST; cp <= UNICODE_CJK_LAST && koreanExtra.size() < 1794; ++cp) {
        if ((jis1.count(cp) || jis2.count(cp)) && !korean.count(cp))
            koreanExtra.insert(cp);
    }
    EXPECT_EQ(korean.size(), 4620u);
    EXPECT_EQ(jis1.size(), 2966u);
    EXPECT_EQ(jis2.size(), 3390u);
    EXPECT_EQ(gb.size(), 6763u);
    EXPECT_EQ(big5.size(), 6035u);
    EXPECT_EQ(koreanExtra.size(), 1794u);

    unsigned mismatches = 0;
    for (uint32_t cp = UNICODE_CJK_FIRST; cp <= UNICODE_CJK_LAST; ++cp) {
        // For U+4E00 this gives 0x01 | 0x04 | 0x10 | 0x40 = 0x55. One of the two GB2312 bits is
        // set for every ideograph, so no expected value is 0.
        uint8_t expected = (korean.count(cp) ? UNICODE_CJK_KSX1001 : 0) |
                           (koreanExtra.count(cp) ? UNICODE_CJK_KOREAN_EXTRA : 0) |
                           (jis1.count(cp) ? UNICODE_CJK_JIS_LEVEL1 : 0) |
                           (jis2.count(cp) ? UNICODE_CJK_JIS_LEVEL2 : 0) | (big5.count(cp) ? UNICODE_CJK_BIG5 : 0) |
                           (gb.count(cp) ? UNICODE_CJK_GB2312 : UNICODE_CJK_NOT_GB2312);
        // Every mismatch is counted, but only the first nine are printed.
        if (UnicodeGetCjkSets(cp) != expected && ++mismatches < 10)
            ADD_FAILURE() << std::hex << "U+" << cp << " has " << (int)UnicodeGetCjkSets(cp) << ", expected "
                          << (int)expected;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(UnicodeCjk, NamedIdeographsAndOutside) {
    // U+4E00 (one) is in every set; U+4EDD is the one ideograph of JIS row 1.
    EXPECT_EQ(UnicodeGetCjkSets(0x4E00), UNICODE_CJK_KSX1001 | UNICODE_CJK_JIS_LEVEL1 | UNICODE_CJK_BIG5 |
                                             UNICODE_CJK_GB2312);
    EXPECT_TRUE(UnicodeGetCjkSets(0x4EDD) & UNICODE_CJK_JIS_LEVEL1);
    EXPECT_EQ(UnicodeGetCjkSets(0x4DFF), 0);
    EXPECT_EQ(UnicodeGetCjkSets(0x9FA6), 0);
    // The low 16 bits are 0x4E00, so a lookup that cut the code point to 16 bits would fail here.
    EXPECT_EQ(UnicodeGetCjkSets(0x14E00), 0);
    EXPECT_EQ(CjkCharGetFlags(0x4E00), UnicodeGetCjkSets(0x4E00));
    for (uint32_t cp = UNICODE_CJK_FIRST; cp <= UNICODE_CJK_LAST; ++cp) {
        uint8_t sets = UnicodeGetCjkSets(cp);
        ASSERT_FALSE(sets & 0x20) << cp;
        ASSERT_EQ(!(sets & UNICODE_CJK_GB2312), !!(sets & UNICODE_CJK_NOT_GB2312)) << cp;
    }
}

struct Range {
    uint32_t first, last;
};

// A range's position is the index UnicodeGetRange must return for it, so the order matters.
const Range RANGES[17] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

TEST(UnicodeRange, SearchAgreesWithAScan) {
    // Tries each code point up to U+10000, then samples in steps of 0x1001 the planes where no
    // range lies.
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp = cp < 0x10000 ? cp + 1 : cp + 0x1001) {
        int expected = -1;
        for (int i = 0; i < 17; ++i) {
            if (cp >= RANGES[i].first && cp <= RANGES[i].last)
                expected = i;
        }
        ASSERT_EQ(UnicodeGetRange(cp), expected) << std::hex << cp;
    }
    EXPECT_EQ(UnicodeGetRange(0x7F), -1);
    EXPECT_EQ(UnicodeGetRange(0x20), 1);
    EXPECT_EQ(UnicodeGetRange(0xFFE6), 16);
    EXPECT_EQ(UnicodeGetRange(0xFFE7), -1);
    EXPECT_EQ(UnicodeGetScriptRange(0x3041), 7);
}

TEST(UnicodeLetter, Cases) {
    // Mostly code points on either side of a range's edge. 0xD7 and 0xF7 are signs, yet expected
    // as letters because 0xC0-0x17F is taken whole.
    struct Case {
        uint32_t cp;
        bool letter;
    } cases[] = {
        {'A', true},     {'Z', true},     {'a', true},     {'z', true},     {'@', false},   {'[', false},
        {'0', false},    {0xBF, false},   {0xC0, true},    {0xD7, true},    {0xF7, true},   {0x17F, true},
        {0x180, false},  {0x390, false},  {0x391, true},   {0x45F, true},   {0x3040, false}, {0x3041, true},
        {0x3095, false}, {0x30A1, true},  {0x30FF, false}, {0x3105, true},  {0x318E, true}, {0x4E00, true},
        {0x9FA5, true},  {0x9FA6, false}, {0xAC00, true},  {0xD7A4, false}, {0xF900, true}, {0xFA6B, false},
        {0xFF20, false}, {0xFF21, true},  {0xFF3A, true},  {0xFF3B, false}, {0xFF41, true}, {0xFF5A, true},
        {0xFF5B, false}, {0x10000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnicodeIsLetter(c.cp), c.letter) << std::hex << c.cp;
}

TEST(UnicodeCase, AsciiAndLatin1) {
    // The counter is wider than char16_t, which could never exceed 0xFFFF and so would never end
    // the loop.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        char16_t ch = (char16_t)c;
        bool ascii = c >= 'A' && c <= 'Z';
        bool latin = (c >= 0xC0 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD);
        ASSERT_EQ(UnicodeToLowerAscii(ch), ascii ? c + 0x20 : c);
        ASSERT_EQ(UnicodeToUpperAscii(ch), c >= 'a' && c <= 'z' ? c - 0x20 : c);
        ASSERT_EQ(CharToLowerLatin1(ch), ascii || latin ? c + 0x20 : c);
    }
    EXPECT_EQ(CharToLowerLatin1(0xD8), 0xD8);
    EXPECT_EQ(CharToLowerLatin1(0xD9), 0xF9);
    EXPECT_EQ(CharToLowerLatin1(0xD7), 0xD7);
    EXPECT_EQ(CharToLowerLatin1(0xDE), 0xDE);
    EXPECT_EQ(CharToLower(0xC0), 0xE0);
}

}  // namespace
