/*
 * Checks the conversion between UTF-16 and UTF-8 in both directions, along with the system's error
 * texts. The counts given include room for the terminator and the counts returned leave it out.
 * Text that does not fit is cut before a whole character, and malformed input turns into U+FFFD
 * instead of stopping the conversion.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include "base/os/osstr.h"
#include "base/rtl/str.h"

namespace {

TEST(OsStr, RoundTripsThroughUtf8) {
    const char16_t* text = u"Tarnhollow \u00E9\u4E2D \U0001F600";
    char narrow[64];
    // 11 bytes for the name and its space, then 2, 3, 1 and 4 make 21 bytes; the same text is 16
    // units wide.
    unsigned bytes = OsStrToNarrow(narrow, text, sizeof(narrow));
    EXPECT_STREQ(narrow, "Tarnhollow \xC3\xA9\xE4\xB8\xAD \xF0\x9F\x98\x80");
    EXPECT_EQ(bytes, StrLenA(narrow));
    EXPECT_EQ(OsStrNarrowBytes(text), bytes);
    char16_t wide[64];
    EXPECT_EQ(OsStrToWide(wide, narrow, 64), StrLen(text));
    EXPECT_EQ(StrCmp(wide, text), 0);
}

TEST(OsStr, CutsAtCharacterBoundaries) {
    char narrow[5];
    // "a" + two 2-byte characters = 5 bytes; only "a" and one fit in 4.
    EXPECT_EQ(OsStrToNarrow(narrow, u"a\u00E9\u00E9", sizeof(narrow)), 3u);
    EXPECT_STREQ(narrow, "a\xC3\xA9");
    char16_t wide[3];
    EXPECT_EQ(OsStrToWide(wide, "ab\xF0\x9F\x98\x80", 4), 2u);
    // Three units leave room for two characters and the terminator, so the "c" is dropped.
    EXPECT_EQ(OsStrToWide(wide, "abc", 3), 2u);
    EXPECT_EQ(StrCmp(wide, u"ab"), 0);
}

TEST(OsStr, InvalidInputBecomesReplacementCharacter) {
    struct Case {
        const char* narrow;
        const char16_t* wide;
    } cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
        {"a\xFF" "b", u"a\uFFFD" "b"},        // impossible byte
        {"\xE4\xB8", u"\uFFFD"},              // cut sequence at the end
    };
    // Bytes that can never start or continue a valid sequence count one by one, so "\xE0\x80\xAF"
    // gives three replacements. A sequence that is valid as far as it goes but ends early gives
    // just one.
    for (const Case& c : cases) {
        char16_t wide[16];
        OsStrToWide(wide, c.narrow, 16);
        EXPECT_EQ(StrCmp(wide, c.wide), 0) << c.narrow;
    }
    char narrow[16];
    const char16_t lone[] = {'x', 0xD800, 'y', 0};
    // The high surrogate has no partner. It alone is replaced, by the three bytes of U+FFFD, and
    // the "y" after it has to survive.
    OsStrToNarrow(narrow, lone, sizeof(narrow));
    EXPECT_STREQ(narrow, "x\xEF\xBF\xBDy");
}

TEST(OsStr, FormatErrorHasNoLineBreaks) {
    char16_t text[128];
    OsFormatError(ENOENT, 128, text);
    EXPECT_GT(StrLen(text), 0u);
    EXPECT_EQ(StrChr(text, '\n'), nullptr);
    char16_t shortText[4];
    OsFormatError(ENOENT, 4, shortText);
    EXPECT_EQ(StrLen(shortText), 3u);
}

using OsStrDeathTest = testing::Test;

TEST(OsStrDeathTest, BadArgumentsAreFatal) {
    char16_t wide[4];
    EXPECT_EXIT(OsStrToNarrow(nullptr, u"a", 4), testing::ExitedWithCode(1), "dest != NULL");
    // The expected text is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(OsStrToWide(wide, "a", (unsigned)-1), testing::ExitedWithCode(1), "destChars != \\(unsigned\\)-1");
}

}  // namespace
