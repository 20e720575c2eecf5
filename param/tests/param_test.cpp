/*
 * Checks the option parser through its public calls: a command line is set, parsed, and then read
 * back by numeric id. Parsing takes effect once per process, so the checks of good values share
 * one test, while each bad line gets a child process that reports through its exit code and
 * stderr. The suite name ending in DeathTest matters too: googletest runs such suites first, so
 * the children start before the other test has parsed anything in the parent.
 */
#include "param/param.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/os/oscmd.h"
#include "base/os/osstr.h"

namespace {

// The options are parsed once per process, so one test sees them all.
TEST(Param, ParsesTheProcessCommandLineOnce) {
    // 300 characters exceed PARAM_STRING_CHARS (260), so the stored text is expected to be cut to
    // 259 characters plus the terminator.
    std::string longEmail(300, 'e');
    std::string emailArg = "-email=" + longEmail;
    const char* argv[] = {"Tq", "-windowed", "-fps=30", "/character:x", "-mute",
                          "/port", "0x10", emailArg.c_str(), "-sndasiofastbuf"};
    OsSetCommandLine(std::size(argv), argv);
    EXPECT_TRUE(ParamInitialize());
    EXPECT_EQ(std::u16string(ParamGetError()), u"");

    // Four flags are expected set though the line holds three bare switches, so at least one gets
    // its value from something other than a switch of its own.
    EXPECT_NE(ParamGetFlag(36), 0u);
    EXPECT_NE(ParamGetFlag(15), 0u);
    EXPECT_NE(ParamGetFlag(28), 0u);
    EXPECT_NE(ParamGetFlag(29), 0u);
    EXPECT_EQ(ParamGetFlag(30), 0u);
    EXPECT_EQ(ParamGetValue(53), 30u);
    EXPECT_EQ(ParamGetValue(51), 16u);
    EXPECT_EQ(std::u16string(ParamGetString(41)), u"x");
    std::u16string email = ParamGetString(42);
    EXPECT_EQ(email.size(), PARAM_STRING_CHARS - 1);
    EXPECT_EQ(email, std::u16string(PARAM_STRING_CHARS - 1, u'e'));
    EXPECT_EQ(std::u16string(ParamGetString(40)), u"");

    // The second line must change nothing: flag 20 stays clear and flag 36 keeps its value from
    // the first parse.
    const char* other[] = {"Tq", "-noui"};
    OsSetCommandLine(2, other);
    ParamInitialize();
    EXPECT_EQ(ParamGetFlag(20), 0u);
    EXPECT_NE(ParamGetFlag(36), 0u);

    EXPECT_EQ(ParamSetFlag(11, 1), 1u);
    EXPECT_EQ(ParamGetFlag(11), 1u);
    EXPECT_EQ(ParamSetString(40, u"127.0.0.1"), 1u);
    EXPECT_EQ(std::u16string(ParamGetString(40)), u"127.0.0.1");

    // A shorter text leaves nothing of the longer one it replaces; a text
    // taken from the option itself (or its tail) is kept.
    ParamSetString(45, u"Wy3quill-secret");
    ParamSetString(45, u"");
    // Reads the whole 260-unit buffer, not just up to the terminator, so leftovers behind an empty
    // text would show.
    const char16_t* held = ParamGetString(45);
    EXPECT_EQ(std::u16string(held, held + PARAM_STRING_CHARS), std::u16string(PARAM_STRING_CHARS, 0));
    ParamSetString(40, ParamGetString(40));
    EXPECT_EQ(std::u16string(ParamGetString(40)), u"127.0.0.1");
    // Skipping four units drops "127."; source and destination overlap here.
    ParamSetString(40, ParamGetString(40) + 4);
    EXPECT_EQ(std::u16string(ParamGetString(40)), u"0.0.1");
}

// Each line is parsed in a process of its own: the options are read once.
TEST(ParamDeathTest, BadLinesAreReportedWithTheFirstMessage) {
    struct Case {
        std::vector<const char*> argv;
        const char* message;
    } cases[] = {
        {{"Tq", "-port=99999999999", "-windowed"}, "Argument port invalid value: 99999999999"},
        {{"Tq", "-port=65536"}, "Argument port invalid value: 65536"},
        {{"Tq", "-fps=-1"}, "Argument fps invalid value: -1"},
        {{"Tq", "-nosuch"}, "Invalid argument: nosuch"},
        {{"Tq", ""}, "Too many arguments: \"\" \\(empty\\)"},
        {{"Tq", "-email", "a\"b"}, "Invalid argument: a\"b"},
    };
    for (const Case& c : cases) {
        // The message is matched as a regular expression against the child's stderr, hence the
        // escaped parentheses in the table. Exit code 3 stands for a failed parse.
        EXPECT_EXIT(
            {
                OsSetCommandLine((int)c.argv.size(), c.argv.data());
                bool ok = ParamInitialize();
                char message[512];
                OsStrToNarrow(message, ParamGetError(), sizeof(message));
                fprintf(stderr, "[%s]\n", message);
                _exit(ok ? 0 : 3);
            },
            ::testing::ExitedWithCode(3), c.message)
            << c.argv[1];
    }
    // In range: accepted.
    const char* good[] = {"Tq", "-port=65535", "-fps=1000"};
    EXPECT_EXIT(
        {
            OsSetCommandLine(3, good);
            bool ok = ParamInitialize() && ParamGetValue(51) == 65535 && ParamGetValue(53) == 1000;
            _exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ParamDeathTest, IdsOutsideTheirRange) {
    EXPECT_DEATH(ParamGetFlag(39), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(51), "string - PARAM_STRING_FIRST");
    // 38 - 39 wraps to a huge unsigned number, so one comparison catches ids below the range as
    // well as above it.
    EXPECT_DEATH(ParamGetString(38), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(55), "value - PARAM_VALUE_FIRST");
    EXPECT_DEATH(ParamSetString(12, u"x"), "string - PARAM_STRING_FIRST");
}

}  // namespace
