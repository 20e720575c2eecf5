/*
 * Drives the command line parser through its public calls and pins down what it stores, reports
 * and returns. A table of CmdArgDef rows makes a parser; CmdParse walks a line, stores values by
 * id and hands errors to one callback and unknown tokens to another, and CmdGetValue reads the
 * results back. The callbacks write into a Recorder passed as the opaque parameter, so tests can
 * compare codes and texts. Values stay in the parser from one parse to the next, which is why
 * several table-driven tests make a new parser for a row.
 */
#include "base/rtl/cmd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/oscmd.h"
#include "base/rtl/handle.h"
#include "tests/support/testtext.h"

namespace {

enum : uint32_t {
    ARG_WINDOWED = 1,
    ARG_MUTE,
    ARG_PORT,
    ARG_PASSWORD,
    ARG_SND_ASIO,
    ARG_SND_FAST_BUF,
    ARG_SND_WINMM,
    ARG_SCALE,
    ARG_CASE,
    ARG_OFFSET,
    ARG_FAR_ID = 1000,
};

// No row is positional here, so a free-standing token has no slot and counts as surplus. The three
// names starting with snd let the run-together tests drop that prefix on the later name.
const CmdArgDef OPTIONS[] = {
    {CMD_TYPE_FLAG, u"windowed", ARG_WINDOWED},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"mute", ARG_MUTE},
    {CMD_TYPE_UNSIGNED, u"port", ARG_PORT},
    {CMD_TYPE_STRING, u"password", ARG_PASSWORD},
    {CMD_TYPE_FLAG, u"sndasio", ARG_SND_ASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", ARG_SND_FAST_BUF},
    {CMD_TYPE_FLAG, u"sndwinmm", ARG_SND_WINMM},
    {CMD_TYPE_FLOAT, u"scale", ARG_SCALE},
    {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Cs", ARG_CASE},
    {CMD_TYPE_INT, u"offset", ARG_OFFSET},
    {CMD_TYPE_STRING, u"far", ARG_FAR_ID},
};

struct Error {
    unsigned code;
    std::u16string message, text1, text2;
};

struct Recorder {
    std::vector<Error> errors;
    std::vector<std::u16string> unknown;
    bool acceptUnknown = false;
};

void OnError(const char16_t* message, unsigned code, const char16_t* text1, const char16_t* text2,
             void* param) {
    // The strings are built straight from the pointers, which is undefined for null, so the parser
    // has to pass terminated texts, empty if need be. param must be the Recorder given to
    // CmdParse.
    static_cast<Recorder*>(param)->errors.push_back({code, message, text1, text2});
}

bool OnUnknown(const char16_t* token, void* param) {
    auto* r = static_cast<Recorder*>(param);
    r->unknown.push_back(token);
    return r->acceptUnknown;
}

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override { m_parser = CmdParserCreate(OPTIONS, std::size(OPTIONS)); }
    void TearDown() override { HandleClose(m_parser); }

    // Errors from several calls within a test pile up in m_rec; clear it before counting afresh.
    bool Parse(const char16_t* line, bool withUnknown = false) {
        return CmdParse(m_parser, withUnknown ? OnUnknown : nullptr, OnError, line, &m_rec);
    }
    uintptr_t Value(uint32_t id) { return CmdGetValue(m_parser, id); }
    std::u16string String(uint32_t id) { return (const char16_t*)Value(id); }
    float Float(uint32_t id) {
        // A float row keeps its bit pattern in the low 32 bits. Copying the bits gives 1.5f from
        // 0x3FC00000, where a numeric cast would give a huge number.
        uint32_t bits = (uint32_t)Value(id);
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f;
    }

    HCmdParser m_parser;
    Recorder m_rec;
};

TEST_F(CmdTest, InitialValues) {
    EXPECT_EQ(Value(ARG_WINDOWED), 0u);
    EXPECT_EQ(Value(ARG_MUTE), 1u);  // on by default
    EXPECT_EQ(Value(ARG_PORT), 0u);
    EXPECT_EQ(String(ARG_PASSWORD), u"");
    EXPECT_EQ(String(ARG_FAR_ID), u"");  // beyond the id table: linear search
}

TEST_F(CmdTest, IntroducersAndCase) {
    struct Case {
        const char16_t* line;
        uint32_t id;
        uintptr_t value;
        bool ok;
    } cases[] = {
        {u"-windowed", ARG_WINDOWED, 1, true},
        {u"/WINDOWED", ARG_WINDOWED, 1, true},
        {u"-Cs", ARG_CASE, 1, true},
        {u"-cs", ARG_CASE, 0, false},
        {u"-CS", ARG_CASE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
        Recorder rec;
        rec.acceptUnknown = true;
        EXPECT_EQ(CmdParse(parser, OnUnknown, OnError, c.line, &rec), c.ok);
        EXPECT_EQ(CmdGetValue(parser, c.id), c.value);
        HandleClose(parser);
    }
}

TEST_F(CmdTest, ValueForms) {
    // The base follows C notation, so 0x10 is 16 and 010 is 8. Negative numbers are kept as 32-bit
    // patterns: -5 comes back as 4294967291, not sign-extended to a wider uintptr_t. A bare flag
    // that is on by default comes out 0, while + and - set it outright. In -windowedport7 the flag
    // ends where its name does, and the rest is read as another option with its value joined on.
    struct Case {
        const char16_t* line;
        uint32_t id;
        uintptr_t value;
    } cases[] = {
        {u"-port 6112", ARG_PORT, 6112},    {u"-port=6112", ARG_PORT, 6112},
        {u"-port:6112", ARG_PORT, 6112},    {u"-port6112", ARG_PORT, 6112},
        {u"/port 0x10", ARG_PORT, 16},      {u"-port 010", ARG_PORT, 8},
        {u"-offset=-5", ARG_OFFSET, (uint32_t)-5},
        {u"-mute+", ARG_MUTE, 1},           {u"-mute-", ARG_MUTE, 0},
        {u"-mute", ARG_MUTE, 0},            {u"-windowed", ARG_WINDOWED, 1},
        {u"-windowed+", ARG_WINDOWED, 1},   {u"-windowed-", ARG_WINDOWED, 0},
        {u"-mute=+", ARG_MUTE, 1},          {u"-sndasiofastbuf", ARG_SND_ASIO, 1},
        {u"-sndasiofastbuf", ARG_SND_FAST_BUF, 1},
        {u"-windowedport7", ARG_PORT, 7},   {u"-windowedport7", ARG_WINDOWED, 1},
        {u"-mute- -windowed", ARG_MUTE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
        Recorder rec;
        EXPECT_TRUE(CmdParse(parser, nullptr, OnError, c.line, &rec));
        EXPECT_TRUE(rec.errors.empty());
        EXPECT_EQ(CmdGetValue(parser, c.id), c.value);
        HandleClose(parser);
    }
}

TEST_F(CmdTest, RunTogetherFlagsTryLongestSharedPrefixFirst) {
    // After sndasio the rest, winmm, is no name by itself; it matches once the shared prefix snd
    // is put before it.
    EXPECT_TRUE(Parse(u"-sndasiowinmm"));
    EXPECT_EQ(Value(ARG_SND_ASIO), 1u);
    EXPECT_EQ(Value(ARG_SND_WINMM), 1u);
    EXPECT_EQ(Value(ARG_SND_FAST_BUF), 0u);
}

TEST_F(CmdTest, BadValueReportsButKeepsParsedPart) {
    // The leading numbers 12 and 1.5 are stored and the parse still returns true: a bad value is
    // told only through the error callback.
    EXPECT_TRUE(Parse(u"-port 12ab -scale=1.5x"));
    EXPECT_EQ(Value(ARG_PORT), 12u);
    EXPECT_FLOAT_EQ(Float(ARG_SCALE), 1.5f);
    ASSERT_EQ(m_rec.errors.size(), 2u);
    EXPECT_EQ(m_rec.errors[0].code, 2u);
    EXPECT_EQ(m_rec.errors[0].message, u"Argument port invalid value: 12ab");
    EXPECT_EQ(m_rec.errors[0].text1, u"port");
    EXPECT_EQ(m_rec.errors[0].text2, u"12ab");
    EXPECT_EQ(m_rec.errors[1].text2, u"1.5x");
}

// A number outside the row's range (its own bounds, else its type's) is
// reported and not taken: no wrapping, no saturation.
TEST_F(CmdTest, NumbersOutOfRangeAreRefused) {
    // 4294967296 is 2^32 and would wrap to 0, which is also the initial value, so the reported
    // text is what shows the refusal. The lowest int is accepted and stored as the pattern
    // 0x80000000.
    struct Case {
        const char16_t* line;
        uint32_t id;
        uintptr_t value;
        const char16_t* badText;  // null: accepted
    } cases[] = {
        {u"-port=99999999999", ARG_PORT, 0, u"99999999999"},
        {u"-port=4294967296", ARG_PORT, 0, u"4294967296"},
        {u"-port=-1", ARG_PORT, 0, u"-1"},
        {u"-port=4294967295", ARG_PORT, 4294967295u, nullptr},
        {u"-offset=-2147483649", ARG_OFFSET, 0, u"-2147483649"},
        {u"-offset=2147483648", ARG_OFFSET, 0, u"2147483648"},
        {u"-offset=-2147483648", ARG_OFFSET, 0x80000000u, nullptr},
        {u"-offset=0x7FFFFFFF", ARG_OFFSET, 0x7FFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
        Recorder rec;
        EXPECT_TRUE(CmdParse(parser, nullptr, OnError, c.line, &rec));
        EXPECT_EQ(CmdGetValue(parser, c.id), c.value);
        if (c.badText) {
            ASSERT_EQ(rec.errors.size(), 1u);
            EXPECT_EQ(rec.errors[0].code, 2u);
            EXPECT_EQ(rec.errors[0].text2, c.badText);
        } else {
            EXPECT_TRUE(rec.errors.empty());
        }
        HandleClose(parser);
    }
    // A row's own bounds.
    CmdSetRange(m_parser, ARG_PORT, 1, 65535);
    CmdSetRange(m_parser, ARG_OFFSET, -10, 10);
    EXPECT_TRUE(Parse(u"-port=65535 -offset=-10"));
    EXPECT_TRUE(m_rec.errors.empty());
    // One step past each bound on both rows gives four reports, and the values stored by the line
    // before stay as they were.
    EXPECT_TRUE(Parse(u"-port=65536 -offset=11 -port=0 -offset=-11"));
    EXPECT_EQ(m_rec.errors.size(), 4u);
    EXPECT_EQ(Value(ARG_PORT), 65535u);
    EXPECT_EQ(Value(ARG_OFFSET), (uint32_t)-10);
}

// Messages stay short and say what was wrong.
TEST_F(CmdTest, MessagesNameEmptyAndLongTexts) {
    EXPECT_FALSE(Parse(u"\"\""));
    ASSERT_EQ(m_rec.errors.size(), 1u);
    EXPECT_EQ(m_rec.errors[0].message, u"Too many arguments: \"\" (empty)");
    EXPECT_EQ(m_rec.errors[0].text1, u"");

    m_rec.errors.clear();
    // 2 + 3000 + 1 characters make the 3003 named in the message, which shows control characters
    // as question marks and cuts the text.
    std::u16string garbage = u"\u00FE\u00FF" + std::u16string(3000, u'\x01') + u"x";
    EXPECT_FALSE(Parse(garbage.c_str()));
    ASSERT_EQ(m_rec.errors.size(), 1u);
    const std::u16string& message = m_rec.errors[0].message;
    EXPECT_LT(message.size(), 120u) << Narrow(message.c_str());
    EXPECT_EQ(message.rfind(u"Too many arguments: \u00FE\u00FF???", 0), 0u) << Narrow(message.c_str());
    EXPECT_NE(message.find(u"(3003 characters)"), std::u16string::npos) << Narrow(message.c_str());
    EXPECT_EQ(m_rec.errors[0].text1, garbage);  // the procedure still gets all of it
}

// A password with blanks given without quotes spreads over several tokens:
// what is refused after its value may be more of it, and is not shown; an
// option after that is shown again.
TEST_F(CmdTest, MessagesDoNotShowWhatFollowsThePassword) {
    // The star hides refused tokens after the password's value until an option the parser knows
    // comes along. In the sixth row -windowed ends that stretch, so secret is named again; the
    // unknown -secret in the third row does not end it.
    struct Case {
        const char16_t* line;
        std::u16string message;
    } cases[] = {
        {u"-password my secret", u"Too many arguments: *"},
        {u"-password=my secret", u"Too many arguments: *"},
        {u"-password my -secret", u"Invalid argument: *"},
        {u"-password my @secret", u"Invalid file: *"},
        {u"-windowedpasswordmy secret", u"Too many arguments: *"},
        {u"-password my -windowed -secret", u"Invalid argument: secret"},
        {u"-windowed secret", u"Too many arguments: secret"},
    };
    for (const Case& c : cases) {
        m_rec.errors.clear();
        EXPECT_FALSE(Parse(c.line)) << Narrow(c.line);
        ASSERT_FALSE(m_rec.errors.empty()) << Narrow(c.line);
        EXPECT_EQ(m_rec.errors[0].message, c.message) << Narrow(c.line);
        for (const Error& e : m_rec.errors) {
            // Where the message is masked, text1 and text2 have to be masked as well, in follow-up
            // errors too; otherwise a procedure that prints them would show part of the password.
            if (c.message.find(u"secret") == std::u16string::npos) {
                for (const std::u16string& t : {e.message, e.text1, e.text2})
                    EXPECT_EQ(t.find(u"secret"), std::u16string::npos) << Narrow(c.line);
            }
        }
    }
}

TEST_F(CmdTest, FloatValue) {
    EXPECT_TRUE(Parse(u"-scale 0.25"));
    EXPECT_FLOAT_EQ(Float(ARG_SCALE), 0.25f);
}

TEST_F(CmdTest, QuotedValues) {
    EXPECT_TRUE(Parse(u"-password \"a b\""));
    EXPECT_EQ(String(ARG_PASSWORD), u"a b");

    Recorder rec;
    rec.acceptUnknown = true;
    // A blank right after the equals sign gives an empty value, which replaces the text stored
    // above. The quoted part is then a token of its own: the procedure gets it without quotes, and
    // since it accepts, the parse succeeds.
    EXPECT_TRUE(CmdParse(m_parser, OnUnknown, OnError, u"-password= \"c d\"", &rec));
    EXPECT_EQ(String(ARG_PASSWORD), u"");
    ASSERT_EQ(rec.unknown.size(), 1u);
    EXPECT_EQ(rec.unknown[0], u"c d");
}

TEST_F(CmdTest, UnknownOptionWithoutSlotFails) {
    EXPECT_FALSE(Parse(u"-foo -windowed"));
    // One bad option makes two errors: first it matches no name (code 0, shown without its dash),
    // then it is tried as a positional argument and finds no slot (code 4, shown with it).
    ASSERT_EQ(m_rec.errors.size(), 2u);
    EXPECT_EQ(m_rec.errors[0].code, 0u);
    EXPECT_EQ(m_rec.errors[0].message, u"Invalid argument: foo");
    EXPECT_EQ(m_rec.errors[1].code, 4u);
    EXPECT_EQ(m_rec.errors[1].message, u"Too many arguments: -foo");
    EXPECT_EQ(Value(ARG_WINDOWED), 0u);  // parsing stopped at the surplus token
}

TEST_F(CmdTest, UnknownOptionTakenByProcedureStillFails) {
    m_rec.acceptUnknown = true;
    // Accepting -foo lets the parse go on to -windowed, but the result stays false, unlike a plain
    // surplus token, whose acceptance counts as success.
    EXPECT_FALSE(Parse(u"-foo -windowed", true));
    EXPECT_EQ(m_rec.unknown, std::vector<std::u16string>{u"-foo"});
    EXPECT_EQ(Value(ARG_WINDOWED), 1u);
}

TEST_F(CmdTest, ErrorsAreSilentWithoutProcedure) {
    EXPECT_FALSE(CmdParse(m_parser, nullptr, nullptr, u"stray", nullptr));
}

TEST(CmdPositional, OrderCountsAndTypes) {
    const CmdArgDef defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 1},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, 2},
        {CMD_ARG_REQUIRED | CMD_TYPE_UNSIGNED, nullptr, 3},
        {CMD_TYPE_FLAG, u"v", 4},
    };
    // Required rows are filled before the optional one whatever the table order: the first line
    // puts its tokens into ids 2, 3 and 1. In the last row -x takes id 2, so a lands in the number
    // slot and is a bad value (code 2), and 1 falls to the optional row. Code 3 reports a required
    // row left empty, code 4 a token too many.
    struct Case {
        const char16_t* line;
        bool ok;
        std::vector<unsigned> codes;
        const char16_t* first;
        uint32_t second;
        const char16_t* optional;
    } cases[] = {
        {u"in 5 opt", true, {}, u"in", 5, u"opt"},
        {u"in -v 5", true, {}, u"in", 5, u""},
        {u"in", false, {3}, u"in", 0, u""},
        {u"a 1 b c", false, {4}, u"a", 1, u"b"},
        {u"-x a 1", false, {0, 2}, u"-x", 0, u"1"},  // a failed option fills a slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        HCmdParser parser = CmdParserCreate(defs, std::size(defs));
        Recorder rec;
        EXPECT_EQ(CmdParse(parser, nullptr, OnError, c.line, &rec), c.ok);
        std::vector<unsigned> codes;
        for (const Error& e : rec.errors)
            codes.push_back(e.code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(std::u16string((const char16_t*)CmdGetValue(parser, 2)), c.first);
        EXPECT_EQ(CmdGetValue(parser, 3), c.second);
        EXPECT_EQ(std::u16string((const char16_t*)CmdGetValue(parser, 1)), c.optional);
        HandleClose(parser);
    }
}

class CmdFileTest : public CmdTest {
protected:
    std::string m_dir;
    void SetUp() override {
        CmdTest::SetUp();
        // mkdtemp writes the chosen name over the Xs, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/cmdtestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        CmdTest::TearDown();
        std::string cmd = "rm -rf " + m_dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Stores the text as UTF-16 low byte first, with or without a byte order mark, and returns the
    // path widened byte by byte, which is right for ASCII paths only.
    std::u16string Write(const char* name, const std::u16string& text, bool bom) {
        std::string path = m_dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        std::u16string all = bom ? u"\xFEFF" + text : text;
        for (char16_t ch : all) {
            fputc(ch & 0xFF, f);
            fputc(ch >> 8, f);
        }
        fclose(f);
        return std::u16string(path.begin(), path.end());
    }
};

TEST_F(CmdFileTest, ResponseFileTokensComeInPlace) {
    std::u16string path = Write("args.rsp", u"-port 7\r\n-password \"x y\"", true);
    // The file's -port 7 overrides the 1 given before it, and the line goes on with -windowed
    // after the file ends. The line break inside the file separates tokens as a blank does.
    std::u16string line = u"-port 1 @" + path + u" -windowed";
    EXPECT_TRUE(Parse(line.c_str()));
    EXPECT_EQ(Value(ARG_PORT), 7u);
    EXPECT_EQ(String(ARG_PASSWORD), u"x y");
    EXPECT_EQ(Value(ARG_WINDOWED), 1u);
}

TEST_F(CmdFileTest, BadResponseFilesFailTheParse) {
    std::u16string noBom = Write("nobom.rsp", u"-windowed", false);
    // A file that names itself would be opened without end if nothing stopped the nesting.
    std::u16string self = u"@" + std::u16string(m_dir.begin(), m_dir.end()) + u"/self.rsp";
    Write("self.rsp", self, true);
    std::u16string missing = std::u16string(m_dir.begin(), m_dir.end()) + u"/missing.rsp";
    // A name that spells an archive file id is refused, not fatal.
    for (const std::u16string& line : {u"@" + noBom, self, u"@" + missing, std::u16string(u"@\u0100\u0100")}) {
        Recorder rec;
        EXPECT_FALSE(CmdParse(m_parser, nullptr, OnError, line.c_str(), &rec));
        ASSERT_FALSE(rec.errors.empty());
        EXPECT_EQ(rec.errors.back().code, 1u);
        EXPECT_EQ(rec.errors.back().message.rfind(u"Invalid file: ", 0), 0u);
    }
    // The file without a byte order mark does contain -windowed, so 0 shows that its text was not
    // taken.
    EXPECT_EQ(Value(ARG_WINDOWED), 0u);
}

// Ten names per file over three levels would open 1111 files.
TEST_F(CmdFileTest, ResponseFilesAreCountedPerLine) {
    Write("l0.rsp", u"-windowed", true);
    for (int level = 1; level <= 3; ++level) {
        std::u16string text;
        std::string below = m_dir + "/l" + std::to_string(level - 1) + ".rsp";
        for (int i = 0; i < 10; ++i)
            text += u" @" + std::u16string(below.begin(), below.end());
        Write(("l" + std::to_string(level) + ".rsp").c_str(), text, true);
    }
    std::string top = m_dir + "/l2.rsp";
    std::u16string line = u"@" + std::u16string(top.begin(), top.end());
    EXPECT_TRUE(Parse(line.c_str()));  // 111 files
    EXPECT_TRUE(m_rec.errors.empty());
    top = m_dir + "/l3.rsp";
    line = u"@" + std::u16string(top.begin(), top.end());
    EXPECT_FALSE(Parse(line.c_str()));
    // Reaching the limit ends the line with a single error; the names still waiting in the open
    // files are not reported one by one.
    ASSERT_EQ(m_rec.errors.size(), 1u);
    EXPECT_EQ(m_rec.errors[0].code, 1u);
    EXPECT_EQ(m_rec.errors[0].message.rfind(u"Invalid file: ", 0), 0u);
}

TEST(CmdProcessLine, NullLineSkipsProgramPath) {
    // The program path has a blank in it and must be skipped whole, or its tail would be read as a
    // surplus token. The password's blank likewise has to stay inside one argument.
    const char* argv[] = {"/opt/my game/Tq", "-port", "99", "-password", "p w"};
    OsSetCommandLine(5, argv);
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CmdGetValue(parser, ARG_PORT), 99u);
    EXPECT_EQ(std::u16string((const char16_t*)CmdGetValue(parser, ARG_PASSWORD)), u"p w");
    HandleClose(parser);
}

// An argument the process line cannot carry fails the parse by name; the
// options around it are still read.
TEST(CmdProcessLine, LostArgumentIsAnError) {
    const char* argv[] = {"Tq", "-password", "a\\\"b c", "-windowed"};
    OsSetCommandLine(4, argv);
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    Recorder rec;
    EXPECT_FALSE(CmdParse(parser, nullptr, OnError, nullptr, &rec));
    ASSERT_FALSE(rec.errors.empty());
    EXPECT_EQ(rec.errors[0].code, 0u);
    // The password's value is named without being shown.
    EXPECT_EQ(rec.errors[0].message, u"Invalid argument: *");
    EXPECT_EQ(std::u16string((const char16_t*)CmdGetValue(parser, ARG_PASSWORD)), u"");
    EXPECT_EQ(CmdGetValue(parser, ARG_WINDOWED), 1u);
    HandleClose(parser);
    // The process line outlives the test, so it is set back to a bare program name; otherwise a
    // later parse of the null line would meet the lost argument again.
    const char* clean[] = {"Tq"};
    OsSetCommandLine(1, clean);
}

TEST(CmdDeathTest, Misuse) {
    // EXPECT_DEATH runs its statement in a child process and matches what it leaves on stderr, so
    // the pattern quotes the failed check with its regex characters escaped. A positional row may
    // not carry a name.
    const CmdArgDef namedPositional[] = {{CMD_ARG_REQUIRED | CMD_TYPE_STRING, u"name", 1}};
    EXPECT_DEATH(CmdParserCreate(namedPositional, 1), "flagged \\|\\| !def\\[loop\\].name");
    const CmdArgDef badType[] = {{0x700, u"x", 1}};
    EXPECT_DEATH(CmdParserCreate(badType, 1), "argType");
    // No row has the id 77: asking for it ends the program instead of answering 0, so callers must
    // ask only for ids in their table.
    EXPECT_DEATH(
        {
            HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
            CmdGetValue(parser, 77);
        },
        "arg");
}

}  // namespace
