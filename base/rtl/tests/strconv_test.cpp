/*
 * Tests text conversion: splitting lines into tokens, parsing integers and floats, converting
 * between UTF-8 and UTF-16, walking lists of terminated strings, and hexadecimal digits. Where an
 * independent answer exists the tests use it: the C library for numbers, adjusted to 32-bit
 * results, and a python3 process for UTF-8. Data crosses to that process as hexadecimal lines, one
 * per input, and the results are compared as hexadecimal too. Random inputs use fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/strconv.h"
#include "tests/support/testtext.h"
#include "tests/support/testpython.h"

namespace {

// Going through unsigned char keeps bytes from 0x80 up at their own value instead of
// sign-extending them to 0xFFxx.
std::u16string Wide(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out.push_back((unsigned char)*s);
    return out;
}

// Bytes are written in memory order with lower-case digits, matching Python's hex(). For char16_t
// data on a little-endian host this is the utf-16-le form that the Python expressions use.
std::string Hex(const void* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned char b = static_cast<const unsigned char*>(data)[i];
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Runs a python3 expression over each input line (hexadecimal bytes, bound
// to `data`) and returns the hexadecimal results, one per input.
std::vector<std::string> PythonMap(const std::vector<std::string>& hexLines, const char* expression) {
    // Tests may run side by side, from more than one build.
    std::string base = testing::TempDir() + "/strconv_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(std::random_device()());
    std::string input = base + ".txt";
    std::string script = base + ".py";
    FILE* f = fopen(input.c_str(), "w");
    EXPECT_TRUE(f);
    for (const std::string& line : hexLines)
        fprintf(f, "%s\n", line.c_str());
    // The file must be closed, and so flushed, before the child process opens it.
    fclose(f);
    f = fopen(script.c_str(), "w");
    EXPECT_TRUE(f);
    // The expression is pasted into the script as source, so it must yield a bytes object for
    // hex() to work.
    fprintf(f,
            "import sys\n"
            "for line in open(sys.argv[1]):\n"
            "    data = bytes.fromhex(line.strip())\n"
            "    print((%s).hex())\n",
            expression);
    fclose(f);
    std::string command = std::string(TestPython()) + " " + script + " " + input;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_TRUE(pipe);
    std::vector<std::string> out;
    // A result line has to fit in this buffer. A longer one would come back from fgets in pieces,
    // be stored as several entries and upset the count below.
    char buf[65536];
    while (fgets(buf, sizeof(buf), pipe)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // An empty line is stored as well, which keeps results aligned with inputs when a result
        // has no bytes.
        out.push_back(line);
    }
    // A Python error shows up as a non-zero exit status.
    EXPECT_EQ(pclose(pipe), 0);
    remove(input.c_str());
    remove(script.c_str());
    // This check does not stop the test, because fatal assertions cannot be used in a function
    // that returns a value. Callers therefore assert the size again before indexing.
    EXPECT_EQ(out.size(), hexLines.size());
    return out;
}

struct TokenCase {
    const char16_t* line;
    const char16_t* separators;
    std::vector<const char*> tokens;  // in order; the call after the last is false
};

// Runs of separators produce no empty tokens, so "a,,b," gives two. A quote opens a quoted token
// only if it is listed among the separators; inside it other separators are text, "" yields an
// empty token, and an unclosed quote runs to the end of the line.
const TokenCase TOKEN_CASES[] = {
    {u"  ab cd", u" \t", {"ab", "cd"}},
    {u" \"a b\" c", u" \"", {"a b", "c"}},
    {u"\"\"", u" \"", {""}},
    {u"\"unclosed token", u" \"", {"unclosed token"}},
    {u"x\"y z", u" ", {"x\"y", "z"}},  // a quote that is no separator is text
    {u"\t\t", u" \t", {}},
    {u"", u" ", {}},
    {u"a,,b,", u",", {"a", "b"}},
    {u"key=\"v w\"", u"=\"", {"key", "v w"}},
};

TEST(StrToken, Cases) {
    for (const TokenCase& c : TOKEN_CASES) {
        // Each call moves pos past the token it took, so the loop depends on this one cursor.
        const char16_t* pos = c.line;
        for (const char* expected : c.tokens) {
            char16_t buf[32];
            ASSERT_TRUE(StrGetToken(&pos, buf, 32, c.separators)) << Narrow(c.line);
            EXPECT_EQ(Narrow(buf), expected) << Narrow(c.line);
        }
        // The old content shows that a failed call also clears the buffer.
        char16_t buf[32] = u"junk";
        EXPECT_FALSE(StrGetToken(&pos, buf, 32, c.separators)) << Narrow(c.line);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(*pos, 0);
    }
}

TEST(StrToken, ArrayFormTakesTheWholeToken) {
    for (const TokenCase& c : TOKEN_CASES) {
        const char16_t* pos = c.line;
        for (const char* expected : c.tokens) {
            TArray<char16_t> token;
            ASSERT_TRUE(StrGetTokenArray(&pos, &token, c.separators));
            // This must be fatal, since with a count of 0 the index below would wrap around.
            ASSERT_GT(token.Count(), 0u);
            EXPECT_EQ(token[token.Count() - 1], 0);
            EXPECT_EQ(Narrow(token.Ptr()), expected);
        }
        TArray<char16_t> rest;
        EXPECT_FALSE(StrGetTokenArray(&pos, &rest, c.separators));
        // Even on failure the array receives a terminator, so its one element makes a valid empty
        // string.
        EXPECT_EQ(rest.Count(), 1u);
    }
    TArray<char16_t> used;
    used.Add('x');
    const char16_t* pos = u"a";
    // The destination array must be empty on entry. The parentheses are escaped because the
    // expected message is a regular expression.
    EXPECT_DEATH(StrGetTokenArray(&pos, &used, u" "), "!destArray->Count\\(\\)");
}

TEST(StrToken, LongTokenIsCutAndSkipped) {
    const char16_t* pos = u"abcdefgh next";
    char16_t buf[5];
    buf[4] = 'x';
    // Only three characters fit, yet the cursor passes the whole token. The next call therefore
    // returns "next" rather than "defgh".
    EXPECT_TRUE(StrGetToken(&pos, buf, 4, u" "));
    EXPECT_EQ(Narrow(buf), "abc");
    EXPECT_EQ(buf[4], 'x');
    EXPECT_TRUE(StrGetToken(&pos, buf, 5, u" "));
    EXPECT_EQ(Narrow(buf), "next");
    // With no room at all the token is still taken and reported.
    pos = u"word rest";
    EXPECT_TRUE(StrGetToken(&pos, nullptr, 0, u" "));
    EXPECT_EQ(Narrow(pos), " rest");
    EXPECT_TRUE(StrGetToken(&pos, buf, 1, u" "));
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(*pos, 0);
}

TEST(StrNumber, IntegersMatchTheCLibrary) {
    const char* texts[] = {
        "0",          "12ab",        "  -42",      "+7",           "0x1F",       "0X1f",     "0x",
        "0xg",        "017",         "019",        "08",           "-0x10",      "2147483647",
        "2147483648", "-2147483648", "-2147483649", "99999999999999999999", "\t\n 5", "abc", "",
        "-",          "+-1",         "  +",        "0b101",        "zz",         "4294967295", "4294967296",
    };
    for (const char* text : texts) {
        for (unsigned base : {0u, 2u, 8u, 10u, 16u, 36u}) {
            char* cEnd;
            long long expected = strtoll(text, &cEnd, (int)base);
            // strtoll works in 64 bits, so its result is clamped to what a 32-bit parser saturates
            // to: 2147483648 in base 10 becomes 2147483647.
            if (expected > INT32_MAX)
                expected = INT32_MAX;
            if (expected < INT32_MIN)
                expected = INT32_MIN;
            const char* end;
            EXPECT_EQ(StrToIntA(text, &end, base), expected) << text << " base " << base;
            // The end pointers must agree too. Where no digits were read, as for "-" or "abc" in
            // base 10, that means the start of the text, before any blanks or sign.
            EXPECT_EQ(end, cEnd) << text << " base " << base;

            std::u16string wide = Wide(text);
            const char16_t* wEnd;
            EXPECT_EQ(StrToInt(wide.c_str(), &wEnd, base), expected) << text;
            EXPECT_EQ(wEnd - wide.c_str(), cEnd - text) << text;

            // strtoul with a 32-bit unsigned long: saturate, then negate.
            std::string magnitudeText(text);
            size_t sign = magnitudeText.find_first_of("+-");
            bool negative = false;
            // A sign counts only if nothing but blanks precede it. It is removed so that strtoull
            // returns the bare magnitude and the negation can be done in 32 bits below.
            if (sign != std::string::npos && magnitudeText.find_first_not_of(" \t\n\v\f\r") == sign) {
                negative = magnitudeText[sign] == '-';
                magnitudeText.erase(sign, 1);
            }
            // strtoull would take a second sign or blanks after the first.
            unsigned long long magnitude = 0;
            // When the sign was the last character, this index yields the terminating zero, which
            // strchr also finds, so the magnitude stays 0 for "-".
            if (sign == std::string::npos || !strchr("+- \t\n\v\f\r", magnitudeText[sign]))
                magnitude = strtoull(magnitudeText.c_str(), nullptr, (int)base);
            // Overflow is tested before the sign, so a negative overflow also gives 0xFFFFFFFF.
            // "-2147483649" in base 16 exceeds 32 bits and saturates, while in base 10 it fits and
            // becomes 0 - 2147483649, which is 2147483647.
            uint32_t expectedU = magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                 : negative                ? 0u - (uint32_t)magnitude
                                                           : (uint32_t)magnitude;
            EXPECT_EQ(StrToUnsignedA(text, &end, base), expectedU) << text << " base " << base;
            EXPECT_EQ(end, cEnd) << text;
            EXPECT_EQ(StrToUnsigned(wide.c_str(), nullptr, base), expectedU) << text;
        }
    }
    const char16_t* end;
    EXPECT_EQ(StrToUnsigned(u"0x1F", &end, 0), 31u);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(StrToInt(u"12ab", &end, 10), 12);
    EXPECT_EQ(*end, 'a');
    // Base 1 is refused by an assertion instead of being reported through the result.
    EXPECT_DEATH(StrToInt(u"1", nullptr, 1), "base");
}

TEST(StrNumber, FloatsMatchTheCLibrary) {
    // The list covers exponents without digits, where parsing ends before the "e", and the limits
    // of float: 3.4028235e38 is the largest finite value, 3.5e38 overflows, 1.4e-45 rounds to the
    // smallest denormal and 7e-46 falls just under half of it. Zero with a huge exponent must stay
    // zero.
    std::vector<std::string> texts = {
        "0",      "1.5",     "-2.25e3", "  +.5",    "5.",       ".",        "1e",     "1e+",     "1e-3x",
        "3.4028235e38", "3.5e38", "1e39", "-1e39",  "1e-38",    "1.4e-45",  "1e-46",  "7e-46",   "0e99999",
        "1e99999", "0.000000000000000000000000000000000000000000001e45", "123456789012345678901234567890",
        "0.1",    "16777217", "nan",    "inf",      "0x10",     "1.0e0.5",  "--1",    "",        "2.5E-3",
    };
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        char buf[64];
        // Random bit patterns spread the values over all exponents, denormals included. Infinities
        // and NaNs are skipped because their printed form is not a number here.
        float f = std::bit_cast<float>((uint32_t)rng());
        if (!std::isfinite(f))
            continue;
        snprintf(buf, sizeof(buf), "%.*g", (int)(rng() % 12) + 1, f);
        texts.push_back(buf);
    }
    for (const std::string& text : texts) {
        char* cEnd;
        float expected = strtof(text.c_str(), &cEnd);
        // The C library also reads hexadecimal, "inf" and "nan"; these are
        // not numbers here.
        bool decimal = text != "nan" && text != "inf" && text != "0x10";
        std::u16string wide = Wide(text.c_str());
        const char16_t* end;
        float value = StrToFloat(wide.c_str(), &end);
        if (decimal) {
            // Comparing bits allows no rounding tolerance and tells -0.0 from 0.0.
            EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected)) << text;
            EXPECT_EQ(end - wide.c_str(), cEnd - text.c_str()) << text;
        } else if (text == "0x10") {
            EXPECT_EQ(value, 0.0f);
            // Only the leading zero is a number, so parsing stops at the "x".
            EXPECT_EQ(*end, 'x');
        } else {
            EXPECT_EQ(value, 0.0f) << text;
            EXPECT_EQ(end, wide.c_str()) << text;
        }
    }
}

// Byte strings that probe every class of UTF-8 fault, then random ones.
std::vector<std::string> DecodeInputs() {
    std::vector<std::string> inputs = {
        "plain",
        "\xE2\x82\xAC",              // euro sign
        "\xC3",                      // cut short by the end
        "\x80",                      // stray continuation byte
        "a\xBF" "b",
        "\xC0\xAF",                  // overlong "/"
        "\xC1\xBF",
        "\xE0\x80\xAF",              // overlong three-byte
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",              // lone high surrogate
        "\xED\xBF\xBF",              // lone low surrogate
        "\xED\x9F\xBF",              // U+D7FF
        "\xEF\xBF\xBF",              // U+FFFF
        "\xF0\x9F\x98\x80",          // U+1F600, a surrogate pair
        "\xF0\x8F\xBF\xBF",          // overlong four-byte
        "\xF4\x8F\xBF\xBF",          // U+10FFFF
        "\xF4\x90\x80\x80",          // beyond U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFE\xFF",
        "\xE2\x82",                  // cut three-byte
        "\xE2\x82" "x",
        "\xF0\x9F\x98" "x",
        "\xC3\xA9\xC3",
    };
    std::mt19937 rng(5);
    // These are values at or next to the limits of the lead and continuation byte ranges. Two out
    // of three random bytes come from here, since uniform bytes would seldom form sequences that
    // are nearly valid.
    const unsigned char interesting[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        unsigned length = rng() % 12 + 1;
        for (unsigned j = 0; j < length; ++j) {
            // Adding 1 avoids a zero byte, which would end the C string early and make the decoder
            // see less than Python does.
            unsigned char b = rng() % 3 ? interesting[rng() % sizeof(interesting)] : (unsigned char)(rng() % 255 + 1);
            s.push_back((char)b);
        }
        inputs.push_back(s);
    }
    return inputs;
}

TEST(Utf8, DecodeMatchesPython) {
    std::vector<std::string> inputs = DecodeInputs();
    std::vector<std::string> hex;
    for (const std::string& s : inputs)
        hex.push_back(Hex(s.data(), s.size()));
    // Python's 'replace' sets how many U+FFFD a fault yields. The cut sequence E2 82 before "x"
    // gives a single one, while E0 80 AF gives three, because 80 cannot follow E0.
    std::vector<std::string> expected = PythonMap(hex, "data.decode('utf-8', 'replace').encode('utf-16-le')");
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        char16_t out[64];
        unsigned n = Utf8Decode(out, inputs[i].c_str(), 64);
        EXPECT_EQ(out[n], 0);
        // The return value counts 16-bit units without the terminator, hence twice as many bytes.
        EXPECT_EQ(Hex(out, n * 2), expected[i]) << "input " << hex[i];
    }
}

TEST(Utf8, EncodeMatchesPython) {
    std::vector<std::u16string> inputs = {
        u"plain", u"\u00E9", u"\u20AC", u"\u07FF\u0800", u"\U0001F600", u"\uFFFF",
        std::u16string(1, (char16_t)0xD800), std::u16string(1, (char16_t)0xDC00),
        std::u16string({(char16_t)0xDC00, (char16_t)0xD800}), std::u16string({(char16_t)0xD800, 'a'}),
    };
    std::mt19937 rng(11);
    // These sit on the edges where the encoded length changes (0x7F/0x80, 0x7FF/0x800) and where
    // the surrogate ranges begin and end.
    const char16_t interesting[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    for (int i = 0; i < 3000; ++i) {
        std::u16string s;
        unsigned length = rng() % 8 + 1;
        for (unsigned j = 0; j < length; ++j)
            s.push_back(rng() % 2 ? interesting[rng() % 12] : (char16_t)(rng() % 0xFFFF + 1));
        inputs.push_back(s);
    }
    std::vector<std::string> hex;
    for (const std::u16string& s : inputs)
        hex.push_back(Hex(s.data(), s.size() * 2));
    std::vector<std::string> expected = PythonMap(hex, "data.decode('utf-16-le', 'replace').encode('utf-8')");
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        char out[64];
        unsigned n = Utf8Encode(out, inputs[i].c_str(), 64);
        EXPECT_EQ(out[n], 0);
        EXPECT_EQ(Hex(out, n), expected[i]) << "input " << hex[i];
        // Utf8Bytes includes the terminator: two hexadecimal digits stand for each byte, plus one.
        EXPECT_EQ(Utf8Bytes(inputs[i].c_str()), expected[i].size() / 2 + 1) << "input " << hex[i];
        // Round trip through the decoder, lone surrogates becoming U+FFFD.
        char16_t back[64];
        unsigned chars = Utf8Decode(back, out, 64);
        char again[64];
        // Encoding the decoded text again must reproduce the same bytes, as U+FFFD is itself an
        // ordinary character by then.
        EXPECT_EQ(Utf8Encode(again, back, 64), n);
        EXPECT_EQ(Hex(again, n), expected[i]);
        (void)chars;
    }
}

TEST(Utf8, BuffersAreNeverOverrun) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Utf8Encode(out, u"\u00E9", 3), 2u);
    EXPECT_EQ((unsigned char)out[0], 0xC3);
    EXPECT_EQ((unsigned char)out[1], 0xA9);
    EXPECT_EQ(out[2], 0);
    memset(out, 'x', sizeof(out));
    // The two-byte character needs three bytes with the terminator. With two it is dropped whole,
    // and the untouched out[1] shows that no partial sequence was written.
    EXPECT_EQ(Utf8Encode(out, u"\u00E9", 2), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(Utf8Encode(out, u"a\U0001F600", 4), 1u);  // the pair does not fit whole
    EXPECT_EQ(Utf8Encode(nullptr, u"abc", 0), 0u);

    char16_t wide[3] = {'x', 'x', 'x'};
    EXPECT_EQ(Utf8Decode(wide, "a\xF0\x9F\x98\x80", 3), 1u);  // no half pair
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(Utf8Decode(wide, "abc", 1), 0u);
    EXPECT_EQ(wide[0], 0);
    // The size counts 16-bit units, so three input bytes need only one unit and the terminator.
    EXPECT_EQ(Utf8Decode(wide, "\xE2\x82\xAC", 2), 1u);
    EXPECT_EQ(wide[0], 0x20AC);

    EXPECT_EQ(Utf8Bytes(u"abc", 0), 1u);
    // The count limits input characters: one byte for "a", two for U+00E9 and the terminator make
    // 4.
    EXPECT_EQ(Utf8Bytes(u"a\u00E9\u20AC", 2), 4u);
    // The lone surrogate is counted as U+FFFD, three bytes, plus the terminator.
    EXPECT_EQ(Utf8Bytes(u"\U0001F600", 1), 4u);  // the cut pair leaves a lone surrogate
    // A count beyond the end stops at the terminator.
    EXPECT_EQ(Utf8Bytes(u"ab", 10), 3u);
}

TEST(StrList, WalksTerminatedStrings) {
    const char16_t block[] = u"one\0two\0\0thr";
    const char16_t* end = block + 12;  // "thr" has no terminator inside the block
    const char16_t* pos = block;
    EXPECT_EQ(Narrow(StrListNext(&pos, end)), "one");
    EXPECT_EQ(Narrow(StrListNext(&pos, end)), "two");
    EXPECT_EQ(Narrow(StrListNext(&pos, end)), "");
    // A failed step must not move the cursor, even though unread characters remain before the end.
    const char16_t* before = pos;
    EXPECT_EQ(StrListNext(&pos, end), nullptr);
    EXPECT_EQ(pos, before);

    const char narrow[] = "ab\0c";
    const char* npos = narrow;
    // sizeof includes the literal's own terminator, so here the last string is complete and is
    // returned, unlike "thr" above.
    EXPECT_STREQ(StrListNextA(&npos, narrow + sizeof(narrow)), "ab");
    EXPECT_STREQ(StrListNextA(&npos, narrow + sizeof(narrow)), "c");
    EXPECT_EQ(StrListNextA(&npos, narrow + sizeof(narrow)), nullptr);
}

TEST(StrHex, Digits) {
    const char* digits = "0123456789ABCDEF";
    for (unsigned v = 0; v < 64; ++v)
        EXPECT_EQ(StrHexDigit(v), digits[v & 15]);
    // Only the low four bits select the digit, so larger values need no masking by the caller.
    EXPECT_EQ(StrHexDigit(0xFFFFFFFFu), 'F');
}

}  // namespace
