// The wiki search address against Python's urllib (urlquote.py) over a
// table and a fixed random set of texts and buffer sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/strconv.h"
#include "base/services/url.h"

namespace {

// The size is that of the whole output buffer, terminator included, not the room left for the
// text.
struct Case {
    std::u16string text;
    unsigned chars;
};

// The string is first sized by Utf8Bytes and then cut to the count that Utf8Encode returns, so no
// spare bytes end up in the JSON.
std::string Utf8(const std::u16string& text) {
    std::string out(Utf8Bytes(text.c_str()), '\0');
    out.resize(Utf8Encode(out.data(), text.c_str(), (unsigned)out.size()));
    return out;
}

// Escapes quotes, backslashes and control characters, and passes UTF-8 bytes through. The loop
// variable is unsigned, because as negative values bytes from 0x80 up would count as control
// characters.
std::string Json(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Writes one JSON object per line, feeds the file to the Python script and returns the lines it
// prints, one expected for each case in the same order.
std::vector<std::string> Oracle(const std::string& base, const std::vector<Case>& cases) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's input.
    const std::string in = testing::TempDir() + "urlquote" + std::to_string(getpid()) + ".json";
    {
        std::ofstream f(in, std::ios::binary);
        for (const Case& c : cases)
            f << "{\"base\": " << Json(base) << ", \"chars\": " << c.chars << ", \"text\": " << Json(Utf8(c.text))
              << "}\n";
    }
    const std::string command = std::string(TQ_PYTHON) + " " + TQ_URL_ORACLE + " < " + in;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    // pclose waits for the script and returns its status, so a failing script is reported here.
    EXPECT_EQ(0, pclose(pipe));
    remove(in.c_str());
    std::vector<std::string> lines;
    // Only text ended by a newline counts as a line; a cut-off last line is dropped and shows up
    // as a wrong count in the caller.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

TEST(UrlSearch, EqualsPythonsQuotePlusAndNeverCutsAnEscape) {
    UrlSetLanguage(0);
    char base[256];
    // Builds the address up to the search text, so that the sizes below can be given relative to
    // its length.
    UrlBuild(URL_ID_WIKI_SEARCH, "?search=", sizeof(base), base);
    const unsigned length = (unsigned)std::string(base).size();
    // With length + 8, seven characters fit before the terminator, exactly "T%C3%A4", and "rn" is
    // cut. The emoji takes twelve characters, so length + 13 holds it and nothing more.
    std::vector<Case> cases = {
        {u"Tarn hollow", 256},
        {u"a-b.c_d~e", 256},
        {u"what? & why/not=1+2%", 256},
        {u"T\u00e4rn", length + 2},       // "T%C3": the escape would be cut
        {u"T\u00e4rn", length + 5},       // "T%C3%A4" needs one more byte
        {u"T\u00e4rn", length + 8},
        {u"\u6728\u306e\u8449", length + 10},  // three bytes a character
        {u"\U0001f600 smile", length + 13},    // four
        {std::u16string(300, u'x'), 256},       // the page's own limit
        {std::u16string(120, u'\u00e9'), 256},
        {u"x", length},                          // no room at all
    };
    std::mt19937 random(20261216);
    // The emoji is added separately below because it takes two UTF-16 units, while a draw from
    // this array picks a single one; the array's terminator is left out of the draw.
    const char16_t alphabet[] = u" abcXYZ019-._~/?&=+%#\u00e4\u00df\u20ac\u6728\u30d8";
    for (int n = 0; n < 200; ++n) {
        std::u16string text;
        const int count = 1 + (int)(random() % 90);
        for (int i = 0; i < count; ++i) {
            if (random() % 17 == 0)
                text += u"\U0001f600";
            else
                text += alphabet[random() % (sizeof(alphabet) / sizeof(char16_t) - 1)];
        }
        // The smallest size, length + 1, has room for the address and its terminator but for none
        // of the text.
        cases.push_back({text, length + 1 + (unsigned)(random() % 260)});
    }
    const std::vector<std::string> expected = Oracle(base, cases);
    // This has to stop the test on a mismatch, since the loop indexes both lists together.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // The buffer is exactly as long as announced and filled with a non-zero byte, so the
        // terminator has to come from UrlBuildSearch.
        std::vector<char> buffer(cases[i].chars, '\x7f');
        UrlBuildSearch(cases[i].text.c_str(), cases[i].chars, buffer.data());
        EXPECT_EQ(std::string(buffer.data()), expected[i]) << "case " << i << " in " << cases[i].chars;
    }
}

}  // namespace
