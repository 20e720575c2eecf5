#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/os/oscmd.h"
#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"

namespace {

// The command-line parser's separators.
constexpr char16_t SEPARATORS[] = u" \"\t\r\n\x1A";

std::vector<std::u16string> Split(const char16_t* line) {
    std::vector<std::u16string> tokens;
    for (;;) {
        TArray<char16_t> token;
        if (!StrGetTokenArray(&line, &token, SEPARATORS))
            return tokens;
        tokens.emplace_back(token.Ptr());
    }
}

std::u16string Wide(const std::string& s) {
    std::vector<char16_t> out(s.size() + 1);
    OsStrToWide(out.data(), s.c_str(), (unsigned)out.size());
    return out.data();
}

// Every argument comes back as the parser splits the line, whatever it holds.
TEST(OsCmd, ParserSplitsTheLineBackIntoTheArguments) {
    std::vector<std::string> values = {
        "-windowed", "a b@c", "", "dir with\\", "trailing\\", "C:\\x\\y", "\\\\", "line\nfeed", "car\rriage",
        std::string("eof\x1A", 4), "tab\there", " lead", "trail ", "@file", "-port=1", "\xC3\xA9t\xC3\xA9",
        "\\\\server\\share\\", "x\\ y"};
    std::mt19937 random(7);
    const char alphabet[] = " \t\r\n\x1A\\ab-@=";
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        for (unsigned n = random() % 8; n; --n)
            s += alphabet[random() % (sizeof(alphabet) - 1)];
        values.push_back(s);
    }
    for (size_t first = 0; first < values.size(); first += 3) {
        std::vector<const char*> argv = {"/opt/my game/Tq"};
        for (size_t i = first; i < first + 3 && i < values.size(); ++i)
            argv.push_back(values[i].c_str());
        OsSetCommandLine((int)argv.size(), argv.data());
        EXPECT_EQ(OsGetCommandLineLostArgument(), nullptr);
        std::vector<std::u16string> tokens = Split(OsGetCommandLine());
        ASSERT_EQ(tokens.size(), argv.size()) << values[first];
        for (size_t i = 0; i < argv.size(); ++i)
            EXPECT_EQ(tokens[i], Wide(argv[i])) << "argument " << i << " of line at " << first;
    }
}

// A double quote cannot be carried: the argument is named, and the others
// still come back in order.
TEST(OsCmd, ArgumentWithADoubleQuoteIsReportedLost) {
    const char* argv[] = {"Tq", "-port", "a\\\"b c", "say \"hi\"", "-windowed"};
    OsSetCommandLine(5, argv);
    ASSERT_NE(OsGetCommandLineLostArgument(), nullptr);
    EXPECT_EQ(std::u16string(OsGetCommandLineLostArgument()), u"a\\\"b c");
    std::vector<std::u16string> expected = {u"Tq", u"-port", u"", u"", u"-windowed"};
    EXPECT_EQ(Split(OsGetCommandLine()), expected);

    const char* quotedProgram[] = {"/opt/a\"b/Tq", "-windowed"};
    OsSetCommandLine(2, quotedProgram);
    EXPECT_EQ(OsGetCommandLineLostArgument(), nullptr);
    expected = {u"", u"-windowed"};
    EXPECT_EQ(Split(OsGetCommandLine()), expected);

    const char* clean[] = {"Tq"};
    OsSetCommandLine(1, clean);
    EXPECT_EQ(OsGetCommandLineLostArgument(), nullptr);
}

// A secret given as an argument, alone, quoted or after an option's '=' or
// ':', is taken out of the held line; the same letters inside another
// argument stay, as do the arguments around it.
TEST(OsCmd, AWipedValueLeavesAnEmptyArgument) {
    const struct {
        const char* secret;
        std::vector<const char*> argv;
        std::vector<std::u16string> after;
    } cases[] = {
        {"hunter2", {"Tq", "-password", "hunter2", "-windowed"}, {u"Tq", u"-password", u"", u"-windowed"}},
        {"two words", {"Tq", "-password", "two words", "-x"}, {u"Tq", u"-password", u"", u"-x"}},
        {"hunter2", {"Tq", "-password=hunter2"}, {u"Tq", u"-password="}},
        {"hunter2", {"Tq", "-password:hunter2", "hunter2"}, {u"Tq", u"-password:", u""}},
        {"hunter2", {"Tq", "-email", "hunter2x", "xhunter2", "-password", "hunter2"},
         {u"Tq", u"-email", u"hunter2x", u"xhunter2", u"-password", u""}},
    };
    for (const auto& c : cases) {
        OsSetCommandLine((int)c.argv.size(), c.argv.data());
        OsWipeCommandLineValue(Wide(c.secret).c_str());
        EXPECT_EQ(Split(OsGetCommandLine()), c.after) << c.argv[1];
    }
    // Nothing to wipe, or an empty text: the line stays as it was.
    const char* argv[] = {"Tq", "-windowed"};
    OsSetCommandLine(2, argv);
    OsWipeCommandLineValue(u"hunter2");
    OsWipeCommandLineValue(u"");
    OsWipeCommandLineValue(nullptr);
    EXPECT_EQ(Split(OsGetCommandLine()), (std::vector<std::u16string>{u"Tq", u"-windowed"}));
}

// The parse names a lost argument in its message, which is logged: the
// account's password is not, wherever the parser would take it from.
TEST(OsCmd, ALostPasswordIsNotShown) {
    struct Case {
        std::vector<const char*> argv;
        const char16_t* shown;
    } cases[] = {
        {{"Tq", "-password", "hun\"ter2"}, u"*"},
        {{"Tq", "-PassWord", "-x\"y"}, u"*"},
        {{"Tq", "-password=hun\"ter2"}, u"-password=*"},
        {{"Tq", "/PASSWORD:hun\"ter2"}, u"/PASSWORD:*"},
        {{"Tq", "-passwordhun\"ter2"}, u"-password*"},
        {{"Tq", "-mutepassword=hun\"ter2"}, u"-mutepassword=*"},
        {{"Tq", "-password", "ok", "-email", "a\"b"}, u"a\"b"},
        {{"Tq", "-email", "pass\"word"}, u"pass\"word"},
    };
    for (const Case& c : cases) {
        OsSetCommandLine((int)c.argv.size(), c.argv.data());
        ASSERT_NE(OsGetCommandLineLostArgument(), nullptr) << c.argv[1];
        EXPECT_EQ(std::u16string(OsGetCommandLineLostArgument()), c.shown) << c.argv[1];
    }
    const char* clean[] = {"Tq"};
    OsSetCommandLine(1, clean);
}

// What logs show of arguments: the password's value only is blanked, the
// next argument's whatever it looks like, as the parser takes it, and the
// plain words after it (an unquoted password's other words) up to the next
// option.
TEST(OsCmd, ShownArgumentsBlankThePasswordOnly) {
    struct Case {
        std::vector<const char*> args;
        const char* shown;
    } cases[] = {
        {{"-email", "a@b.test", "-windowed"}, "-email a@b.test -windowed"},
        {{"-password", "-hunter2", "-windowed"}, "-password * -windowed"},
        {{"-password:", "@hunter2"}, "-password: *"},
        {{"/Password=hunter2", "hunter3"}, "/Password=* *"},
        {{"-password", "my", "secret", "phrase", "-email", "a@b.test", "x"}, "-password * * * -email a@b.test x"},
        {{"-password", "my", "@secret", "-windowed", "word"}, "-password * * -windowed word"},
        {{"-nosoundpasswordhunter2"}, "-nosoundpassword*"},
        {{"password", "hunter2"}, "password hunter2"},
    };
    for (const Case& c : cases) {
        OsCmdShowState state = OS_CMD_SHOW_PLAIN;
        std::string shown;
        for (const char* a : c.args)
            shown += (shown.empty() ? "" : " ") + OsCmdShownArgument(a, &state);
        EXPECT_EQ(shown, c.shown);
    }
}

// The process's own strings (what the system shows of its command line)
// lose the secret in place; the other arguments keep every byte.
TEST(OsCmd, AWipedValueLeavesTheProcessArgumentsToo) {
    std::string strings[] = {"Tq", "-password", "h\xC3\xBCnter2", "-email", "h\xC3\xBCnter2x", "-password=h\xC3\xBCnter2"};
    char* argv[std::size(strings)];
    for (size_t i = 0; i < std::size(strings); ++i)
        argv[i] = strings[i].data();
    OsSetProcessArguments((int)std::size(argv), argv);
    OsSetCommandLine((int)std::size(argv), argv);
    OsWipeCommandLineValue(Wide("h\xC3\xBCnter2").c_str());
    OsSetProcessArguments(0, nullptr);
    EXPECT_EQ(strings[1], "-password");
    EXPECT_EQ(strings[2], std::string(8, '\0'));
    EXPECT_EQ(strings[3], "-email");
    EXPECT_EQ(strings[4], "h\xC3\xBCnter2x");
    EXPECT_EQ(strings[5], "-password=" + std::string(8, '\0'));
}

}  // namespace
