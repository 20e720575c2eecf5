// The sanitizer against a Python model written from the rules
// (gmchattext_model.py) on random texts of every script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "net/gamelib/gmchattext.h"

namespace {

// text is read up to the terminator, failure holds the flags written through the pointer, and
// result is the returned code.
struct Sanitized {
    std::u16string text;
    uint32_t failure;
    int result;
};

// The buffer has one unit more than the sanitizer is told of, and that unit is zero. A missing
// terminator therefore shows up as trailing question marks in text instead of a read past the end.
// The 0xdead preset makes flags that were left unwritten fail the comparison.
Sanitized SanitizeChat(const std::u16string& src, unsigned size, int territory, bool unrestricted = false) {
    std::vector<char16_t> dst(size + 1, u'?');
    dst.back() = 0;
    uint32_t failure = 0xdead;
    const int result = GmChatTextSanitize(dst.data(), src.c_str(), size, territory, unrestricted, &failure);
    return {dst.data(), failure, result};
}

TEST(GmChatText, TerritoriesAllowTheirScripts) {
    const struct {
        int territory;
        bool unrestricted;
        std::u16string src;
        std::u16string dst;
        // In the table 0x8 goes with a character outside the territory's scripts and 0x2 with a
        // tab or a lone surrogate; each becomes one '#'. Territories -2 and 9 give the results of
        // territory 0.
        uint32_t failure;
    } cases[] = {
        {0, false, u"hi \uac00", u"hi #", 0x8},
        {7, false, u"hi \uac00", u"hi \uac00", 0},
        {1, false, u"hi \uac00", u"hi \uac00", 0},
        {0, true, u"hi \uac00", u"hi \uac00", 0},
        {0, false, u"a\tb", u"a#b", 0x2},
        {7, false, u"a\tb", u"a#b", 0x2},
        {0, false, u"\u00e9\u0416\u2014", u"\u00e9\u0416\u2014", 0},
        {1, false, u"\u0416", u"#", 0x8},
        // U+4E2D is GB 2312, Big5, JIS level 1 and a hanja; U+8FD9 only GB 2312.
        {5, false, u"\u4e2d\u8fd9", u"\u4e2d\u8fd9", 0},
        {3, false, u"\u4e2d\u8fd9", u"\u4e2d#", 0x8},
        {0, false, u"\u4e2d", u"#", 0x8},
        {4, false, u"\u3042\u30a2\uff71", u"\u3042\u30a2\uff71", 0},
        {5, false, u"\u3042", u"#", 0x8},
        {-2, false, u"\uac00", u"#", 0x8},
        {9, false, u"\u0416\uac00", u"\u0416#", 0x8},
        {0, false, std::u16string{char16_t(0xd800), u'x'}, u"#x", 0x2},
        {0, false, u"", u"", 0},
    };
    // A size of 64 exceeds each source, so these cases show the character rules without a cut.
    for (const auto& c : cases) {
        const Sanitized s = SanitizeChat(c.src, 64, c.territory, c.unrestricted);
        EXPECT_EQ(s.text, c.dst) << (&c - cases);
        EXPECT_EQ(s.failure, c.failure) << (&c - cases);
        EXPECT_EQ(s.result, c.failure ? GM_CHAT_TEXT_FAILED : GM_CHAT_TEXT_OK) << (&c - cases);
    }
}

// The size counts the terminator: 4 leaves room for "abc". A source of exactly three units raises
// no flag, and a cut adds its flag to that of a replaced character.
TEST(GmChatText, ALongSourceIsCutToTheDestination) {
    Sanitized s = SanitizeChat(u"abcdef", 4, 0);
    EXPECT_EQ(s.text, u"abc");
    EXPECT_EQ(s.failure, GM_CHAT_TEXT_CUT);
    EXPECT_EQ(s.result, GM_CHAT_TEXT_FAILED);
    s = SanitizeChat(u"abc", 4, 0);
    EXPECT_EQ(s.text, u"abc");
    EXPECT_EQ(s.failure, 0u);
    s = SanitizeChat(u"\uac00bcdef", 4, 0);
    EXPECT_EQ(s.text, u"#bc");
    EXPECT_EQ(s.failure, GM_CHAT_TEXT_CUT | GM_CHAT_TEXT_FORBIDDEN_CHAR);
}

// Units are hex numbers joined by dots, so "61.ac00" gives 'a' and U+AC00. An empty text is
// written as "-" because fscanf's %s can't read an empty field.
std::u16string ChatUnits(const std::string& hex) {
    std::u16string out;
    if (hex == "-")
        return out;
    std::stringstream in(hex);
    std::string unit;
    while (std::getline(in, unit, '.'))
        out += (char16_t)std::stoul(unit, nullptr, 16);
    return out;
}

TEST(GmChatText, MatchesTheModelOnRandomTexts) {
    FILE* pipe = popen("/usr/bin/python3 " TQ_GMCHATTEXT_MODEL " " TQ_GENCJK " 86 3000", "r");
    ASSERT_TRUE(pipe);
    int territory, unrestricted;
    unsigned size, failure, cases = 0;
    char src[4096], dst[4096];
    // A line without all six fields ends the loop, which the case count below then reveals. The
    // width 4095 leaves a unit for the terminator.
    while (fscanf(pipe, "%d %d %u %4095s %4095s %u", &territory, &unrestricted, &size, src, dst, &failure) == 6) {
        const Sanitized s = SanitizeChat(ChatUnits(src), size, territory, unrestricted != 0);
        EXPECT_EQ(s.text, ChatUnits(dst)) << src << " territory " << territory << " size " << size;
        EXPECT_EQ(s.failure, failure) << src << " territory " << territory << " size " << size;
        ++cases;
    }
    // popen succeeds even if the script can't run; its failure shows up in this exit status.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(cases, 3000u);
}

// Each pattern has to appear in what the dying process prints, so it names the argument that was
// refused.
TEST(GmChatTextDeathTest, ProgrammingErrorsAreFatal) {
    char16_t dst[4];
    uint32_t failure;
    EXPECT_DEATH(GmChatTextSanitize(dst, u"a", 0, 0, false, &failure), "maxDstChars");
    EXPECT_DEATH(GmChatTextSanitize(dst, u"a", 4, 0, false, nullptr), "failureFlags");
    EXPECT_DEATH(GmChatTextSanitize(dst, nullptr, 4, 0, false, &failure), "src");
}

}  // namespace
