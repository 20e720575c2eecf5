/*
 * Checks how web addresses are built from an id, a language and an optional page name, how text is
 * percent-encoded, and how an address reaches the program that opens it. The language is state
 * shared by the whole process: UrlSetLanguage must run before anything is built, and its choice
 * lasts until the next call, so the building tests set it themselves. Output goes to a caller's
 * buffer of a given size and is cut to fit, with the terminator included in that size.
 */
#include "base/services/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/os/osshell.h"

namespace {

// An address longer than 255 characters would come back cut, since the local buffer also holds the
// terminator.
std::string Build(unsigned id, const char* page = "") {
    char buf[256];
    UrlBuild(id, page, sizeof(buf), buf);
    return buf;
}

struct UrlCase {
    int language;
    unsigned id;
    const char* page;
    const char* expected;
};

TEST(Url, TableOfAddresses) {
    // The language appears differently from site to site: 6 gives "cht" and 8 gives "jpn", while 9
    // adds no segment for id 18. Page names differ by id too: id 3 puts one in place of its
    // default page, and id 40 accepts one but leaves it out.
    const UrlCase cases[] = {
        {0, 4, "", "http://www.tarnhollow.example/en"},
        {3, 4, "", "http://www.tarnhollow.example/de"},
        {0, 1, "", "https://support.tarnhollow.example/hc/en-us/3d-init-failure"},
        {3, 1, "", "https://support.tarnhollow.example/hc/de/3d-init-failure"},
        {6, 39, "", "https://support.tarnhollow.example/hc/cht/articles/error-code-45"},
        {0, 11, "", "https://account.tarnhollow.example/password-reset"},
        {2, 21, "", "http://www.tarnhollow.example/news/default.php?id=2&lang=fr"},
        {10, 51, "", "http://www.tarnhollow.example/news/default.php?id=23&lang=ru"},
        {7, 40, "ignored", "http://www.tarnhollow.example/news/default.php?id=11&lang=chs"},
        {0, 3, "", "http://wiki.tarnhollow.example/wiki/List_of_fansites"},
        {0, 3, "Swords", "http://wiki.tarnhollow.example/wiki/Swords"},
        {0, 20, "", "http://wiki.tarnhollow.example/wiki/Main_Page"},
        {0, 29, "", "https://store.tarnhollow.example/"},
        {0, 48, "", "https://store.tarnhollow.example/"},
        {2, 18, "", "https://account.tarnhollow.example/fr/password"},
        {8, 18, "", "https://account.tarnhollow.example/jpn/password"},
        {9, 18, "", "https://account.tarnhollow.example/password"},
    };
    for (const UrlCase& c : cases) {
        UrlSetLanguage(c.language);
        EXPECT_EQ(Build(c.id, c.page), c.expected) << "id " << c.id << " language " << c.language;
    }
}

TEST(Url, EveryIdBuildsAnAddress) {
    UrlSetLanguage(1);
    for (unsigned id = 1; id < URL_IDS; ++id) {
        std::string url = Build(id);
        // rfind with position 0 can only match at the start, so this tests for a prefix.
        EXPECT_TRUE(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) << id << " " << url;
    }
}

TEST(Url, LanguageOutOfRangeIsEnglish) {
    for (int language : {11, -1, 1000}) {
        // Setting another valid language first proves that the English address comes from the bad
        // value and not from an earlier state. The call still returns the number it was given.
        UrlSetLanguage(5);
        EXPECT_EQ(UrlSetLanguage(language), language);
        EXPECT_EQ(Build(4), "http://www.tarnhollow.example/en");
    }
}

TEST(Url, CutAtTheBufferSize) {
    UrlSetLanguage(0);
    char buf[12];
    UrlBuildDefault(4, sizeof(buf), buf);
    EXPECT_STREQ(buf, "http://www.");
    UrlBuildDefault(10, sizeof(buf), buf);
    EXPECT_STREQ(buf, "https://acc");
}

TEST(Url, Encode) {
    // Sizes include the terminator: "a+b%2F" has six characters and needs 7 bytes, so with 6 the
    // output ends at "a+b". Encoding stops at the first character that does not fit, so the "c" is
    // left out although it alone would have had room.
    struct {
        const char* text;
        unsigned chars;
        const char* expected;
    } cases[] = {
        {"a b/c", 64, "a+b%2Fc"},
        {"a b/c", 6, "a+b"},   // the escape does not fit whole
        {"a b/c", 7, "a+b%2F"},
        {"a b/c", 8, "a+b%2Fc"},
        {"Az09_-.~", 64, "Az09_-.~"},  // the unreserved characters stay
        {"\xc3\xa4\xff", 64, "%C3%A4%FF"},
        {"\xc3\xa4x", 6, ""},  // a character goes whole or not at all
        {"\xc3\xa4x", 7, "%C3%A4"},
        {"x\xe2\x82\xac", 9, "x"},
        {"", 1, ""},
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char buf[64];
        UrlEncode(buf, c.text, c.chars);
        EXPECT_STREQ(buf, c.expected) << c.text << " in " << c.chars;
        EXPECT_LE(strlen(buf) + 1, c.chars);
    }
    // The length is a worst case, not the exact need: five bytes at three characters each plus the
    // terminator give 16, while "a+b%2Fc" takes only 8.
    EXPECT_EQ(UrlEncodeLength("a b/c"), 16u);
    EXPECT_EQ(UrlEncodeLength(""), 1u);
}

TEST(Url, SearchEncodesUtf8) {
    UrlSetLanguage(0);
    char buf[256];
    UrlBuildSearch(u"T\u00e4rn hollow?", sizeof(buf), buf);
    EXPECT_STREQ(buf, "http://wiki.tarnhollow.example/wiki/?search=T%C3%A4rn+hollow%3F");
}

TEST(Url, OpenHandsTheAddressToTheOpener) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tqurl.XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    std::string script = dir + "/opener";
    std::string out = dir + "/out";
    {
        // The enclosing block closes the stream, so the script is complete on disk before it is
        // made executable and run.
        std::ofstream s(script);
        // Quoting the argument keeps the space in the second address, and appending lets both runs
        // leave their line.
        s << "#!/bin/sh\necho \"$1\" >> " << out << "\n";
    }
    ASSERT_EQ(system(("chmod +x " + script).c_str()), 0);
    OsShellSetOpener(script.c_str());
    UrlSetLanguage(3);
    UrlOpenId(4);
    UrlOpenW(u"http://x.example/a b");
    // The opener is shared state, so it is reset before later tests can run into the deleted
    // script.
    OsShellSetOpener(nullptr);
    // The opener runs in the background; wait a bounded time for both lines.
    std::string text;
    // Up to 200 rounds of 10 ms allow about two seconds. Counting newlines waits for complete
    // lines, and the checks below do not depend on which address arrives first.
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        if (std::count(text.begin(), text.end(), '\n') >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(text.find("http://www.tarnhollow.example/de\n"), std::string::npos) << text;
    EXPECT_NE(text.find("http://x.example/a b\n"), std::string::npos) << text;
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST(UrlDeath, ProgrammingErrors) {
    char buf[16];
    // No language chosen yet in the fresh process of a death test.
    EXPECT_DEATH(UrlBuild(4, "", sizeof(buf), buf), "s_language != LANGUAGE_INVALID");
    // With a language set, the remaining cases get past the language check and reach the one each
    // is meant to trigger.
    UrlSetLanguage(0);
    EXPECT_DEATH(UrlBuild(URL_ID_NONE, "", sizeof(buf), buf), "urlId != URL_ID_NONE");
    EXPECT_DEATH(UrlBuild(URL_IDS, "", sizeof(buf), buf), "urlId < URL_IDS");
    // Unlike id 40, which ignores a page name, id 21 treats one as an error.
    EXPECT_DEATH(UrlBuild(21, "page", sizeof(buf), buf), "pageName");
    EXPECT_DEATH(UrlBuild(4, "", 0, buf), "chars > 0");
    EXPECT_DEATH(UrlOpen(""), "url");
}

}  // namespace
