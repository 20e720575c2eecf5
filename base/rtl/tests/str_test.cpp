/*
 * Pins down the string routines in their wide form and their narrow form, whose names end in A:
 * length, bounded copy and append, comparison, search, hashing, case folding, cleaning,
 * duplication and formatted output. Expectations are literal tables, except that common printf
 * formats are compared with the host's snprintf. Buffer sizes count characters including the
 * terminator, and several tests prefill buffers with a marker to show that nothing beyond the
 * given size is written. The array formatter is tested last, since it grows its destination
 * instead of truncating.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "tests/support/testtext.h"

namespace {

TEST(Str, LengthsAndBytes) {
    EXPECT_EQ(StrLen(u""), 0u);
    EXPECT_EQ(StrLen(u"abc"), 3u);
    // The byte count includes the terminator: four units of two bytes each make 8.
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrLenA("abcd"), 4u);
    EXPECT_EQ(StrBytesA("abcd"), 5u);
}

TEST(Str, CopyTruncatesAndTerminates) {
    // chars is the capacity with the terminator, so copied is the smaller of chars - 1 and 4. With
    // chars 4, "abcd" is cut to "abc" and 3 is returned.
    struct Case {
        unsigned chars;
        const char16_t* expected;
        unsigned copied;
    } cases[] = {{1, u"", 0}, {2, u"a", 1}, {4, u"abc", 3}, {5, u"abcd", 4}, {9, u"abcd", 4}};
    for (const Case& c : cases) {
        char16_t buf[10];
        for (char16_t& ch : buf)
            ch = 'x';
        EXPECT_EQ(StrCopyLen(buf, u"abcd", c.chars), c.copied);
        EXPECT_EQ(StrCmp(buf, c.expected), 0) << c.chars;
        // The largest chars is 9, so this index stays inside the ten-element buffer, and the
        // marker must survive there.
        EXPECT_EQ(buf[c.chars], 'x') << "wrote past the buffer at " << c.chars;
    }
    char16_t untouched[2] = {'q', 'q'};
    // A size of zero leaves no room even for a terminator, so the destination must stay as it was.
    StrCopy(untouched, u"abc", 0);
    EXPECT_EQ(untouched[0], 'q');
    char narrow[4];
    StrCopyA(narrow, "abcdef", sizeof(narrow));
    EXPECT_STREQ(narrow, "abc");
}

TEST(Str, CatAppendsWithinBuffer) {
    char16_t buf[8] = u"abc";
    StrCat(buf, u"def", 8);
    EXPECT_EQ(Narrow(buf), "abcdef");
    // The size is that of the whole buffer, not of the free space: six characters are present, so
    // one more and the terminator fit in 8.
    StrCat(buf, u"ghij", 8);
    EXPECT_EQ(Narrow(buf), "abcdefg");
    // A destination without a terminator in its first chars - 1 is cut there.
    char16_t full[5] = {'1', '2', '3', '4', '5'};
    StrCat(full, u"zz", 5);
    EXPECT_EQ(Narrow(full), "1234");
    char narrow[6] = "ab";
    StrCatA(narrow, "cdefg", sizeof(narrow));
    EXPECT_STREQ(narrow, "abcde");
}

TEST(Str, CompareRules) {
    // Results are exactly -1, 0 or 1, and a count of 0 makes any pair equal. The insensitive form
    // orders by lower case: "_" (0x5F) is above "Z" (0x5A) but below "z" (0x7A). Only ASCII folds,
    // so U+00C4 and U+00E4 stay different, and wide characters compare unsigned, which puts U+0080
    // above "A".
    struct Case {
        const char16_t* a;
        const char16_t* b;
        unsigned count;
        int cmp, cmpI;
    } cases[] = {
        {u"abc", u"abc", STR_ALL, 0, 0},   {u"abc", u"abd", STR_ALL, -1, -1}, {u"abd", u"abc", STR_ALL, 1, 1},
        {u"abc", u"ab", STR_ALL, 1, 1},    {u"ab", u"abc", STR_ALL, -1, -1},  {u"abc", u"abd", 2, 0, 0},
        {u"x", u"y", 0, 0, 0},             {u"ABC", u"abc", STR_ALL, -1, 0},  {u"_", u"Z", STR_ALL, 1, -1},
        {u"\u0080", u"A", STR_ALL, 1, 1},  {u"\u00C4", u"\u00E4", STR_ALL, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCmp(c.a, c.b, c.count), c.cmp) << Narrow(c.a) << " " << Narrow(c.b);
        EXPECT_EQ(StrCmpI(c.a, c.b, c.count), c.cmpI) << Narrow(c.a) << " " << Narrow(c.b);
    }
    // Narrow characters are signed: 0x80 orders below "A".
    EXPECT_EQ(StrCmpA("\x80", "A"), -1);
    EXPECT_EQ(StrCmpIA("HELLO", "hello"), 0);
    EXPECT_EQ(StrCmpIA("_", "z"), -1);
}

TEST(Str, SearchRules) {
    const char16_t* s = u"hello world";
    EXPECT_EQ(StrChr(s, 'o'), s + 4);
    // The count limits the characters examined: the first "o" is at index 4, just outside the
    // first four.
    EXPECT_EQ(StrChr(s, 'o', 4), nullptr);
    // The terminator can be searched for and sits at index 11, so a count of 11 stops just short
    // of it. StrRChr below does not find it.
    EXPECT_EQ(StrChr(s, 0), s + 11);
    EXPECT_EQ(StrChr(s, 0, 11), nullptr);
    EXPECT_EQ(StrChr(s, 'z'), nullptr);
    EXPECT_EQ(StrRChr(s, 'o'), s + 7);
    EXPECT_EQ(StrRChr(u"", 'a'), nullptr);
    EXPECT_EQ(StrRChr(s, 0), nullptr);
    EXPECT_EQ(StrStr(s, u""), s);
    EXPECT_EQ(StrStr(s, u"wor"), s + 6);
    EXPECT_EQ(StrStr(s, u"World"), nullptr);
    EXPECT_EQ(StrStrI(s, u"WORLD"), s + 6);
    // The match at index 0 fails on its third character, and the search must resume at index 1.
    // Skipping past the characters already matched would miss it.
    const char16_t* t = u"aaab";
    EXPECT_EQ(StrStr(t, u"aab"), t + 1);
    const char* n = "Tarnhollow";
    EXPECT_EQ(StrStrIA(n, "HOLL"), n + 4);
    EXPECT_EQ(StrStrA(n, "HOLL"), nullptr);
    EXPECT_EQ(StrChrA(n, 'h'), n + 4);
    EXPECT_EQ(StrRChrA(n, 'o'), n + 8);
}

TEST(Str, HashValues) {
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHashA("abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHashI(u"abc"), 0x34EA7428u);
    // The insensitive hash equals the plain hash of the upper-case text, whereas the insensitive
    // comparison orders by lower case.
    EXPECT_EQ(StrHashI(u"abc"), StrHash(u"ABC"));
    EXPECT_EQ(StrHashI(u"MixedCase"), StrHashI(u"mIXEDcASE"));
    EXPECT_EQ(StrHash(u"abcdef", 3), StrHash(u"abc"));
    // Narrow bytes are sign-extended before mixing.
    EXPECT_NE(StrHashA("\xC4"), StrHash(u"\u00C4"));
}

TEST(Str, LowerFoldsOnlyAsciiLetters) {
    char16_t buf[16] = u"AbC\u00C4Z";
    StrLower(buf, 16);
    EXPECT_EQ(StrCmp(buf, u"abc\u00C4z"), 0);
    char16_t part[8] = u"ABCD";
    // The size includes a place for the terminator, so 3 folds only two characters even though the
    // text goes on.
    StrLower(part, 3);
    EXPECT_EQ(StrCmp(part, u"abCD"), 0);
    char16_t dest[4];
    StrLowerCopy(dest, u"HELLO", 4);
    EXPECT_EQ(StrCmp(dest, u"hel"), 0);
}

// Control characters are Unicode's category Cc: U+0000 to U+001F and U+007F
// to U+009F. Tab and line feed stay, as do pairs of surrogates and every
// other character, whatever its script.
TEST(Str, MakePrintableKeepsWhatALineCanShow) {
    // Each rejected unit becomes one "?", so the length never changes. A surrogate survives only
    // as a high one followed directly by a low one; the reversed pair gives two "?". U+FFFE and
    // U+FFFF are replaced as well, and so is a carriage return.
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"plain name", u"plain name"},
        {u"", u""},
        {u"a\x01" u"b\x1f\x7f\x80\x9f", u"a?b????"},
        {u"tab\there\nline\r", u"tab\there\nline?"},
        {u"\xa0\u00e9\u4e2d\ufffd\ufffd", u"\xa0\u00e9\u4e2d\ufffd\ufffd"},
        {u"\xfffe\xffff", u"??"},
        {u"\xd83d\xde00 pair", u"\xd83d\xde00 pair"},
        {std::u16string(u"lone \xd83d end"), u"lone ? end"},
        {std::u16string(u"\xde00\xd83d"), u"??"},
        {std::u16string(u"x\xd83d"), u"x?"},
    };
    for (const auto& c : cases) {
        std::u16string text = c.in;
        // The text is rewritten in place, and comparing whole std::u16string objects also checks
        // that nothing was shortened.
        StrMakePrintable(text.data());
        EXPECT_EQ(text, c.out) << Narrow(c.in.c_str());
    }
    StrMakePrintable(nullptr);  // nothing to do
}

TEST(Str, DupCopies) {
    char16_t* w = StrDup(u"text");
    EXPECT_EQ(StrCmp(w, u"text"), 0);
    // The caller owns the duplicate and releases it with MemFree.
    MemFree(w);
    char* n = StrDupA("text");
    EXPECT_STREQ(n, "text");
    MemFree(n);
}

// The narrow formatter agrees with the C library wherever their conventions meet.
TEST(StrPrintf, MatchesCLibraryOnCommonFormats) {
    // One int argument serves the signed, unsigned and character formats alike. Two rows are easy
    // to get wrong: "%#x" prints 0 without a prefix, and "%.0d" prints nothing at all for 0.
    struct IntCase {
        const char* format;
        int value;
    } ints[] = {{"%d", 0},       {"%d", -42},      {"%i", 2147483647}, {"%5d", 42},    {"%-5d|", 42},
                {"%05d", -42},   {"%+d", 7},       {"% d", 7},         {"%.3d", 5},    {"%8.3d", -5},
                {"%u", 300},     {"%x", 0xBEEF},   {"%X", 0xBEEF},     {"%#x", 0x1F},  {"%#x", 0},
                {"%08x", 0xAB},  {"%#08x", 0xAB},  {"%o", 8},          {"%#o", 8},     {"%03u", 7},
                {"%02i", -3},    {"%+ 3d", 4},     {"%c", 'Q'},        {"%-3c|", 'Q'}, {"%.0d", 0}};
    for (const IntCase& c : ints) {
        char expected[64], actual[64];
        snprintf(expected, sizeof(expected), c.format, c.value);
        StrPrintfA(actual, sizeof(actual), c.format, c.value);
        EXPECT_STREQ(actual, expected) << c.format;
    }
    // The expected text is produced by snprintf at run time, so rounding must agree with the host,
    // including the exact tie 2.5 under "%.0f" and 2.005, whose nearest double lies slightly below
    // it.
    struct FloatCase {
        const char* format;
        double value;
    } floats[] = {{"%f", 3.14159},   {"%.2f", 2.005},  {"%0.6f", -1.5}, {"%.0f", 2.5}, {"%g", 1e-5},
                  {"%g", 123456789}, {"%3.2f", 9.999}, {"%e", 12345.678}, {"%10.1f|", -3.0}, {"%-8.2f|", 1.0}};
    for (const FloatCase& c : floats) {
        char expected[64], actual[64];
        snprintf(expected, sizeof(expected), c.format, c.value);
        StrPrintfA(actual, sizeof(actual), c.format, c.value);
        EXPECT_STREQ(actual, expected) << c.format;
    }
    char expected[64], actual[64];
    snprintf(expected, sizeof(expected), "[%s|%10s|%-6s|%.2s|%%]", "ab", "right", "left", "cut");
    StrPrintfA(actual, sizeof(actual), "[%s|%10s|%-6s|%.2s|%%]", "ab", "right", "left", "cut");
    EXPECT_STREQ(actual, expected);
    snprintf(expected, sizeof(expected), "%lld %llu %llx", -5000000000LL, 18000000000000000000ULL, 0x1234567890ULL);
    StrPrintfA(actual, sizeof(actual), "%lld %llu %llx", -5000000000LL, 18000000000000000000ULL, 0x1234567890ULL);
    EXPECT_STREQ(actual, expected);
}

TEST(StrPrintf, SizeModifiersFollowTheProgramsConventions) {
    char out[64];
    // "%l" is 32 bits wide, "%I64" and "%z" 64.
    StrPrintfA(out, sizeof(out), "%08lx %04lx %I64u %zu", 0xABCDu, 0x12u, (uint64_t)1 << 40, (size_t)7);
    EXPECT_STREQ(out, "0000abcd 0012 1099511627776 7");
    // The value is cut to the named width before printing: 70000 - 65536 is 4464, and 300 - 256 is
    // 44.
    StrPrintfA(out, sizeof(out), "%hd %hu %hhu", 70000, 70000, 300);
    EXPECT_STREQ(out, "4464 4464 44");
    // Pointers print as sixteen zero-padded hexadecimal digits with no 0x prefix.
    StrPrintfA(out, sizeof(out), "%p", (void*)0x1234);
    EXPECT_STREQ(out, "0000000000001234");
}

TEST(StrPrintf, WideAndNarrowStringArguments) {
    char16_t wide[64];
    // "%s" and "%c" take the formatter's own character width, "%S" and "%C" the other one, while
    // "%ls" is wide and "%hs" narrow here. Narrow text is read as UTF-8, so the bytes C3 A9 become
    // U+00E9.
    StrPrintf(wide, 64, u"%s/%S/%c/%C/%ls/%hs", u"w\u00E9", "n\xC3\xA9", u'x', 'y', u"L", "H");
    EXPECT_EQ(StrCmp(wide, u"w\u00E9/n\u00E9/x/y/L/H"), 0);
    char narrow[64];
    StrPrintfA(narrow, sizeof(narrow), "%s/%S/%C/%5S|", "n", u"w\u00E9", u'\u00E9', u"ab");
    EXPECT_STREQ(narrow, "n/w\xC3\xA9/\xC3\xA9/   ab|");
    StrPrintf(wide, 64, u"%s %S", (const char16_t*)nullptr, (const char*)nullptr);
    EXPECT_EQ(StrCmp(wide, u"(null) (null)"), 0);
    // Characters beyond the basic plane travel as surrogate pairs.
    StrPrintf(wide, 64, u"%S", "\xF0\x9F\x98\x80");
    EXPECT_EQ(wide[0], 0xD83D);
    EXPECT_EQ(wide[1], 0xDE00);
    StrPrintfA(narrow, sizeof(narrow), "%S", u"\U0001F600");
    EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
    // "%n" never writes through its argument.
    int sink = 5;
    StrPrintfA(narrow, sizeof(narrow), "ab%n", &sink);
    EXPECT_EQ(sink, 5);
}

TEST(StrPrintf, TruncatesAtTheBufferSize) {
    // Unlike snprintf, the result is the number of characters stored, not the length the full text
    // would need: 5 characters of room give 4, and 7 or more give 6.
    struct Case {
        unsigned chars;
        int result;
        const char* text;
    } cases[] = {{1, 0, ""}, {5, 4, "abcd"}, {6, 5, "abcde"}, {7, 6, "abcdef"}, {8, 6, "abcdef"}};
    for (const Case& c : cases) {
        char16_t wide[10];
        char narrow[10];
        for (int i = 0; i < 10; ++i) {
            wide[i] = '#';
            narrow[i] = '#';
        }
        EXPECT_EQ(StrPrintf(wide, c.chars, u"%s", u"abcdef"), c.result) << c.chars;
        EXPECT_EQ(Narrow(wide), c.text);
        // The marker directly after the given size must remain in both buffers.
        EXPECT_EQ(wide[c.chars], '#');
        EXPECT_EQ(StrPrintfA(narrow, c.chars, "%s", "abcdef"), c.result) << c.chars;
        EXPECT_STREQ(narrow, c.text);
        EXPECT_EQ(narrow[c.chars], '#');
    }
    char16_t none[1] = {'#'};
    EXPECT_EQ(StrPrintf(none, 0, u"abc"), 0);
    EXPECT_EQ(none[0], '#');
}

TEST(StrArrayPrintf, AppendsReplacingTheTerminator) {
    TArray<char16_t> text;
    StrArrayPrintf(&text, u"%s=%d", u"hp", 30);
    // The count includes the terminator: five characters and one make 6. The second call
    // overwrites that terminator, so three more characters give 9.
    EXPECT_EQ(text.Count(), 6u);
    EXPECT_EQ(StrCmp(text.Ptr(), u"hp=30"), 0);
    StrArrayPrintf(&text, u";%s", u"mp");
    EXPECT_EQ(text.Count(), 9u);
    EXPECT_EQ(StrCmp(text.Ptr(), u"hp=30;mp"), 0);

    // Longer than several windows: the window doubles until it fits.
    TArray<char> narrow;
    std::string big(1000, 'z');
    StrArrayPrintfA(&narrow, "%s", "head");
    StrArrayPrintfA(&narrow, "%s!", big.c_str());
    // The terms are "head", the thousand letters, the exclamation mark and the single terminator.
    EXPECT_EQ(narrow.Count(), 4u + 1000u + 1u + 1u);
    EXPECT_EQ(std::string(narrow.Ptr()), "head" + big + "!");
    // Exactly a window long (128): needs the next window for the terminator.
    TArray<char> exact;
    std::string w128(128, 'w');
    StrArrayPrintfA(&exact, "%s", w128.c_str());
    EXPECT_EQ(exact.Count(), 129u);
    EXPECT_EQ(std::string(exact.Ptr()), w128);
}

}  // namespace
