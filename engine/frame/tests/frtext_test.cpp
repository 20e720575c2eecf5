/*
 * Tests text layout and decoded strings for frames, drawing through a fake graphics device whose
 * models can be read back. The layout tests register one fixed-width font and two styles, then
 * check line breaks, boxes, bounds, the running position and the models made, and compare random
 * texts with the output of a Python script. The later tests put a string file into an in-memory
 * archive through a download callback that stores it at once or holds it back. That lets them
 * check when tags, titles and hotkey labels receive their text, and that replaced requests and
 * destroyed frames receive none. The callback's state is static, so each SetUp of those fixtures
 * resets it.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

constexpr float ADVANCE = 6;  // every character, at the font's own height
constexpr float FH = 12;
constexpr uint32_t BODY_COLOR = 0xFF102030;
// Passed as the text length, this means the text runs up to its terminator.
constexpr uint32_t ALL = 0xFFFFFFFF;

// The two counts differ where a break swallows characters: "abc def" in five columns draws "abc"
// but consumes 4, because the space at the break belongs to the first line without being drawn.
struct LineOut {
    std::u16string drawn;
    uint32_t consumed;
    bool operator==(const LineOut&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LineOut& line) {
    out << "{";
    for (char16_t c : line.drawn)
        out << (c < 0x80 ? std::string(1, (char)c) : "\\u" + std::to_string((unsigned)c));
    return out << ", " << line.consumed << "}";
}

class FrameTexts : public FrameScriptTest {
protected:
    void SetUp() override {
        FrameScriptTest::SetUp();
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        // The 0x1000 given here comes back in the flags of the models that OneModelPerLine checks,
        // joined with the flags of the style and of the call.
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, BODY_COLOR, u"Body");
        FrameRegisterTextStyle(1, 0, 0x08, 0xFF405060, u"Emphasis");
    }
    // The models collected by a test are owned by the fixture and closed before the base fixture
    // is taken down.
    void TearDown() override {
        for (HGrModel model : m_models)
            HandleClose(model);
        FrameScriptTest::TearDown();
    }

    // Lays the text out in a rectangle `chars` characters wide and 100 high.
    std::vector<LineOut> Lines(const std::u16string& text, float chars, uint32_t flags = 0,
                               Coord2f* position = nullptr, uint32_t* consumed = nullptr) {
        // The flags in the params name the outputs that are wanted, so the position flag is added
        // only when the caller passes one. The lines that come back point into the text that was
        // laid out. Their drawn part is therefore copied into strings of its own, which may
        // outlive that text.
        TArray<FrameTextLine> lines;
        uint32_t total = 0;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CHARS, nullptr, &total, &lines, position};
        if (position)
            params.flags |= FRAME_TEXT_PARAM_POSITION;
        FrameRect rect = {0, 0, chars * ADVANCE, 100};
        FrameTextLayout(0, text.c_str(), ALL, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params, nullptr);
        std::vector<LineOut> out;
        for (const FrameTextLine& line : lines)
            out.push_back({std::u16string(line.text, line.drawn), line.consumed});
        if (consumed)
            *consumed = total;
        return out;
    }

    TArray<HGrModel> m_models;
};

// Each character is 6 wide whatever its script, so the widths count characters. Of "あいうえお。" five
// would fit, but the full stop may not begin a line and takes お down with it, giving 4 and 2. An
// opening parenthesis may not end a line, so "漢漢漢(" gives up its fourth character. With no width
// at all, empty lines that consume nothing repeat until the height is used up: bottoms at 88, 74
// and so on down to 4 make seven lines in 100.
TEST_F(FrameTexts, LinesBreakBetweenWordsAndBesideWideCharacters) {
    struct Case {
        const char* name;
        std::u16string text;
        float chars;
        std::vector<LineOut> lines;
    } cases[] = {
        {"two words", u"abc def", 5, {{u"abc", 4}, {u"def", 3}}},
        {"full stop", u"あいうえお。", 5, {{u"あいうえ", 4}, {u"お。", 2}}},
        {"small kana", u"アイウェオ", 3, {{u"アイ", 2}, {u"ウェオ", 3}}},
        {"opening parenthesis", u"漢漢漢(漢漢", 4, {{u"漢漢漢", 3}, {u"(漢漢", 3}}},
        {"parenthesis before a word", u"ab (cd", 5, {{u"ab", 3}, {u"(cd", 3}}},
        {"hangul", u"가나 다라", 3, {{u"가나", 3}, {u"다라", 2}}},
        {"spaces trimmed", u"ab  cd", 3, {{u"ab", 4}, {u"cd", 2}}},
        {"long word", u"abcdefghij", 4, {{u"abcd", 4}, {u"efgh", 4}, {u"ij", 2}}},
        {"line breaks", u"ab\n\ncd", 10, {{u"ab", 3}, {u"", 1}, {u"cd", 2}}},
        {"no room", u"ab", 0, {{u"", 0}, {u"", 0}, {u"", 0}, {u"", 0}, {u"", 0}, {u"", 0}, {u"", 0}}},
        {"inverted rectangle: no width, no height", u"ab", -1, {{u"", 0}}},
        {"empty", u"", 5, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, Lines(c.text, c.chars)) << c.name;
}

// An indent of one character leaves three columns on the first line. The ten-letter word does not
// fit there, so that line stays empty and consumes 0, and the word is cut only on the full-width
// lines below: 0 + 4 + 4 + 2 = 10. In the second text "ab" still fits beside the indent, and
// "cdef" fills the next line.
TEST_F(FrameTexts, AnIndentedFirstLineMovesALongWordDown) {
    Coord2f position = {ADVANCE, 0};
    uint32_t consumed = 0;
    EXPECT_EQ((std::vector<LineOut>{{u"", 0}, {u"abcd", 4}, {u"efgh", 4}, {u"ij", 2}}),
              Lines(u"abcdefghij", 4, 0, &position, &consumed));
    EXPECT_EQ(10u, consumed);
    // The layout writes the end position back through the pointer, so the indent has to be set
    // again before the next call.
    position = {ADVANCE, 0};
    EXPECT_EQ((std::vector<LineOut>{{u"ab", 3}, {u"cdef", 4}}), Lines(u"ab cdef", 4, 0, &position));
}

// In single-line mode the width cuts in the middle of a word instead of going back to the space,
// and nothing after the cut is laid out. The consumed count of 4 tells the caller where the cut
// fell.
TEST_F(FrameTexts, OneLineIsCutWhereTheWidthEnds) {
    uint32_t consumed = 0;
    EXPECT_EQ((std::vector<LineOut>{{u"ab c", 4}}), Lines(u"ab cd\nef", 4, FRAME_TEXT_SINGLE_LINE, nullptr, &consumed));
    EXPECT_EQ(4u, consumed);
}

// Coordinates grow upwards, so the first line hangs from the top edge: 120 - 12 = 108. The
// rectangle is 30 wide and "abc" takes 18, which leaves 12 spare: centred starts at 10 + 6, right
// at 10 + 12. Two lines take 12 + 14 = 26 of the 100 in height, leaving 74: centring lowers the
// block by 37 to 71, the bottom by 74 to 34. Where both flags of a direction are set, right and
// bottom win over the centred ones.
TEST_F(FrameTexts, AlignmentAndBounds) {
    struct Case {
        uint32_t flags;
        float x, y;  // of the first line's box; the second is 14 lower
    } cases[] = {
        {0, 10, 108},
        {FRAME_TEXT_CENTER, 16, 108},
        {FRAME_TEXT_RIGHT, 22, 108},
        {FRAME_TEXT_RIGHT | FRAME_TEXT_CENTER, 22, 108},
        {FRAME_TEXT_VCENTER, 10, 71},
        {FRAME_TEXT_BOTTOM, 10, 34},
        {FRAME_TEXT_BOTTOM | FRAME_TEXT_VCENTER, 10, 34},
    };
    for (const Case& c : cases) {
        TArray<FrameTextLine> lines;
        FrameRect bounds;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_BOUNDS, &bounds, nullptr, &lines, nullptr};
        FrameRect rect = {10, 20, 40, 120};
        FrameTextLayout(0, u"abc def", ALL, &rect, c.flags, 0, 0, 0, &params, nullptr);
        // The count is asserted, not just expected, because the checks below index both lines.
        ASSERT_EQ(2u, lines.Count()) << c.flags;
        ExpectRect({c.x, c.y, c.x + 18, c.y + FH}, lines[0].box, "first " + std::to_string(c.flags));
        ExpectRect({c.x, c.y - 14, c.x + 18, c.y - 2}, lines[1].box, "second " + std::to_string(c.flags));
        ExpectRect({c.x, c.y - 14, c.x + 18, c.y + FH}, bounds, "bounds " + std::to_string(c.flags));
    }
}

// The last line sits on the bottom edge and the earlier ones are stacked above it in steps of 14,
// so the first line's place depends on how many lines follow: 2 * 14 = 28.
TEST_F(FrameTexts, BottomAlignmentOfThreeLines) {
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    FrameRect rect = {0, 0, 100, 200};
    FrameTextLayout(0, u"a\nb\nc", ALL, &rect, FRAME_TEXT_BOTTOM, 0, 0, 0, &params, nullptr);
    ASSERT_EQ(3u, lines.Count());
    EXPECT_FLOAT_EQ(28, lines[0].box.y0);
    EXPECT_FLOAT_EQ(14, lines[1].box.y0);
    EXPECT_FLOAT_EQ(0, lines[2].box.y0);
}

// The position is an offset from the top left corner that a caller can hand from one text to the
// next. Going in, y = -14 lowers the first line from 88 to 74, and x = 6 indents that line alone.
// Coming out, x = 18 is the right end of "def" and y = -28 is one line step further down.
TEST_F(FrameTexts, ThePositionGoesInAndComesOut) {
    TArray<FrameTextLine> lines;
    FrameRect bounds;
    Coord2f position = {6, -14};
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_POSITION, &bounds,
                              nullptr, &lines, &position};
    FrameRect rect = {0, 0, 30, 100};
    FrameTextLayout(0, u"abc def", ALL, &rect, 0, 0, 0, 0, &params, nullptr);
    ASSERT_EQ(2u, lines.Count());
    ExpectRect({6, 74, 24, 86}, lines[0].box, "first");
    ExpectRect({0, 60, 18, 72}, lines[1].box, "second");
    ExpectRect({0, 60, 24, 86}, bounds, "bounds");
    EXPECT_FLOAT_EQ(18, position.x);
    EXPECT_FLOAT_EQ(-28, position.y);
    // Centred, the indent counts half.
    position = {10, 0};
    // The params still point at this array and at the position, so both are reset before the
    // second layout. There 60 - 18 = 42 is spare, which would centre the text at 21; half of the
    // indent of 10 moves it to 26.
    lines.Clear();
    FrameRect wide = {0, 0, 60, 100};
    FrameTextLayout(0, u"abc", ALL, &wide, FRAME_TEXT_CENTER, 0, 0, 0, &params, nullptr);
    ExpectRect({26, 88, 44, 100}, lines[0].box, "centred");
    EXPECT_FLOAT_EQ(44, position.x);
}

TEST_F(FrameTexts, BoxesSnapToWholePixels) {
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    FrameRect rect = {0, 0.4f, 31.4f, 100.3f};
    FrameTextLayout(0, u"abc", ALL, &rect, FRAME_TEXT_CENTER, 0, 0, 0, &params, nullptr);
    ExpectRect({7, 88, 25, 100}, lines[0].box, "snapped");
}

// The three calls append to the same array: two models for the wrapped text and one for each of
// the others. A colour argument of 0 takes the style's colour, and any other value used here
// replaces it. The flags of font, style and call are merged, except that some exclude each other:
// for "xy", 0x1000, 0x08 and 0x01 | 0x200 become 0x1201.
TEST_F(FrameTexts, OneModelPerLine) {
    FrameRect rect = {0, 0, 30, 100};
    FrameTextLayout(0, u"abc def", ALL, &rect, 0, 0, 0, 0, nullptr, &m_models);
    FrameTextLayout(0, u"xy", ALL, &rect, 0, 1, 0x01 | 0x200, 0x80FFFFFF, nullptr, &m_models);
    FrameTextLayout(0, u"z", ALL, &rect, 0, 0, 0x10 | 0x40, 0, nullptr, &m_models);
    ASSERT_EQ(4u, m_models.Count());
    struct Case {
        std::u16string text;
        float x, y;
        uint32_t color, flags;
    } cases[] = {
        {u"abc", 0, 88, BODY_COLOR, 0x1000},
        {u"def", 0, 74, BODY_COLOR, 0x1000},
        {u"xy", 0, 88, 0x80FFFFFF, 0x1201},  // the style's 0x08 gives way to 0x01
        {u"z", 0, 88, BODY_COLOR, 0x1040},    // 0x10 gives way to 0x40
    };
    for (size_t i = 0; i < 4; ++i) {
        GrFakeModel* model = GrFakeModelOf(m_models[(uint32_t)i]);
        ASSERT_TRUE(model->isText);
        const GrFakeText& t = model->text;
        EXPECT_EQ(cases[i].text, t.text) << i;
        EXPECT_FLOAT_EQ(cases[i].x, t.pos[0]) << i;
        EXPECT_FLOAT_EQ(cases[i].y, t.pos[1]) << i;
        // The clip's upper edge is the top of the line, one font height above the baseline box's
        // y.
        EXPECT_FLOAT_EQ(cases[i].y + FH, t.clip[3]) << i;
        EXPECT_FLOAT_EQ(FH, t.height) << i;
        EXPECT_EQ(cases[i].color, t.color) << i;
        EXPECT_EQ(cases[i].flags, t.flags) << i;
    }
    // The font handle taken for the layout is given back.
    uint32_t fonts = GrFakeLiveFonts();
    // The fake device counts the font handles still open. Equal counts before and after a layout
    // show that it leaves none behind, even though its model stays alive in the array.
    FrameTextLayout(0, u"q", ALL, &rect, 0, 0, 0, 0, nullptr, &m_models);
    EXPECT_EQ(fonts, GrFakeLiveFonts());
}

// The rectangle is 4000000 high and 1500 lines need about 21000, so it is the limit of 1000 lines
// that ends the layout and not the height. Each line consumes its letter and the line break, which
// makes 2000.
TEST_F(FrameTexts, ATallRectangleKeepsAThousandLines) {
    std::u16string text;
    for (int i = 0; i < 1500; ++i)
        text += u"a\n";
    TArray<FrameTextLine> lines;
    uint32_t consumed = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CHARS, nullptr, &consumed, &lines, nullptr};
    FrameRect rect = {0, -2000000, 600, 2000000};
    FrameTextLayout(0, text.c_str(), ALL, &rect, 0, 0, 0, 0, &params, nullptr);
    EXPECT_EQ(1000u, lines.Count());
    EXPECT_EQ(2000u, consumed);
}

// The measured size is the extent of the wrapped lines: 18 wide and 12 + 14 = 26 high for two. An
// empty text measures 0 by 0, not one line high. The colour of the model at the end shows that the
// default style resolves to the frame's own style 1, not to style 0.
TEST_F(FrameTexts, FramesLayOutAndMeasureInTheirOwnStyle) {
    FrameId f = Make(0);
    FrameSetTextStyle(f, 1);
    FrameRect rect = {0, 0, 30, 100};
    Coord2f size;
    FrameMeasureText(&size, f, u"abc def", ALL, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_FLOAT_EQ(18, size.x);
    EXPECT_FLOAT_EQ(26, size.y);
    FrameMeasureText(&size, f, u"", ALL, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_FLOAT_EQ(0, size.x);
    EXPECT_FLOAT_EQ(0, size.y);
    // Only 3 of the characters.
    FrameMeasureText(&size, f, u"abc def", 3, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_FLOAT_EQ(18, size.x);
    EXPECT_FLOAT_EQ(12, size.y);
    FrameSetText(f, u"abc", ALL, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, &m_models);
    ASSERT_EQ(1u, m_models.Count());
    EXPECT_EQ(0xFF405060u, GrFakeModelOf(m_models[0])->text.color);
}

// The death tests run their statement in a child process, so the abort leaves this fixture intact.
// A layout needs at least one place for its results, either params or models. The second pattern
// escapes the bars because it is a regular expression.
TEST_F(FrameTexts, FatalMisuse) {
    FrameRect rect = {0, 0, 30, 100};
    EXPECT_DEATH(FrameTextLayout(0, nullptr, ALL, &rect, 0, 0, 0, 0, nullptr, &m_models), "text");
    EXPECT_DEATH(FrameTextLayout(0, u"a", ALL, &rect, 0, 0, 0, 0, nullptr, nullptr), "params \\|\\| models");
}

// ---------------------------------------------------------------------------
// Against the rules restated in Python, on random texts

TEST_F(FrameTexts, LineBreakingMatchesTheRulesRestated) {
    // Without a suitable Python this test fails; it is not skipped.
    std::string python = PythonWith("unicodedata");
    ASSERT_FALSE(python.empty());
    std::string output;
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_FRAME_TEXT_ORACLE + " 16 400", &output));
    std::istringstream in(output);
    std::string line;
    int cases = 0;
    // The script prints a "case" line with width, height, indent, the single-line switch and the
    // text as hexadecimal code units, then one row per expected line, then "end".
    while (std::getline(in, line)) {
        // Kept for the failure message, because the loop that reads the expected rows overwrites
        // the line.
        const std::string caseLine = line;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        ASSERT_EQ("case", kind);
        float width, height, indent;
        int single;
        words >> width >> height >> indent >> single;
        std::u16string text;
        std::string unit;
        while (words >> unit)
            text.push_back((char16_t)std::stoul(unit, nullptr, 16));
        std::vector<std::vector<uint32_t>> expected;
        while (std::getline(in, line) && line != "end") {
            // The first five characters of a row are skipped; the three numbers follow them.
            std::istringstream l(line.substr(5));
            uint32_t start, drawn, consumed;
            l >> start >> drawn >> consumed;
            expected.push_back({start, drawn, consumed});
        }
        TArray<FrameTextLine> lines;
        Coord2f position = {indent, 0};
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, &position};
        // The position is handed over in each case but takes effect only with its flag, so texts
        // without an indent go through the layout with no position at all.
        if (indent > 0)
            params.flags |= FRAME_TEXT_PARAM_POSITION;
        FrameRect rect = {0, 0, width, height};
        // Every other case by its length, the rest up to the terminator.
        uint32_t length = cases % 2 ? (uint32_t)text.size() : ALL;
        FrameTextLayout(0, text.c_str(), length, &rect, single ? FRAME_TEXT_SINGLE_LINE : 0, 0, 0, 0, &params,
                        nullptr);
        std::vector<std::vector<uint32_t>> actual;
        // The start of a line is found as its distance from the beginning of the text, which works
        // because the layout returns pointers into the caller's buffer.
        for (const FrameTextLine& l : lines)
            actual.push_back({(uint32_t)(l.text - text.c_str()), l.drawn, l.consumed});
        EXPECT_EQ(expected, actual) << "case " << cases << ": " << caseLine;
        ++cases;
    }
    // Guards against a script that stops early: with no output at all the loop would compare
    // nothing and the test would pass.
    EXPECT_EQ(400, cases);
}

// ---------------------------------------------------------------------------
// Text tags

// The download layer: string files arrive in the archive at once, or when
// the test delivers them.
struct Downloads {
    // Static, because the callback is a plain static function with no object to carry its state.
    static inline bool s_late = false;
    static inline std::vector<uint32_t> s_queued;

    // Copies the string file with this id from the test data into the archive. A failed assertion
    // here returns from this function alone; the test that caused the call goes on and shows the
    // failure.
    static void Store(uint32_t fileId) {
        std::ifstream in(std::string(FRAME_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin",
                         std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // When files are not late, the store happens inside the request itself, so the text module can
    // find the strings before the call that asked for them returns. Otherwise the id just waits
    // for Deliver.
    static void Request(uint32_t fileId) {
        if (s_late)
            s_queued.push_back(fileId);
        else
            Store(fileId);
    }
    // The queue is emptied afterwards, so delivering twice stores each file once.
    static void Deliver() {
        for (uint32_t fileId : s_queued)
            Store(fileId);
        s_queued.clear();
    }
};

class FrameTextTags : public FrameScriptTest {
protected:
    // The memory archive functions are installed before the archive is opened, and the property
    // context is set before the text module is configured. Language 0 gets file 6001 as its one
    // string file, under the short name made from its id.
    void SetUp() override {
        FrameScriptTest::SetUp();
        Downloads::s_late = false;
        Downloads::s_queued.clear();
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TextSetDownloadFunc(Downloads::Request, 16);
        char16_t name[3];
        FileIdToName(6001, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(0, 1, names);
    }
    // Undoes SetUp: the property context is unset before it is destroyed, and the archive is
    // closed while the functions that serve it are still installed.
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
        FrameScriptTest::TearDown();
    }
    // Delivers the late files and lets the text module poll for them.
    static void Arrive() {
        Downloads::Deliver();
        // Storing a file does not decode anything by itself. The waiting texts are answered from
        // these updates.
        for (int n = 0; n < 20; ++n)
            TextUpdate(100);
    }
    // Picks the tag messages sent to one frame out of the shared message log, in the order they
    // were sent, as pairs of key and text.
    static std::vector<std::pair<uint32_t, std::u16string>> Tags(FrameId id) {
        std::vector<std::pair<uint32_t, std::u16string>> out;
        for (const SentMsg& m : s_sent) {
            if (m.id == id && m.msg == FRAME_MSG_TEXT_TAG)
                out.push_back({(uint32_t)m.values[0], m.text});
        }
        return out;
    }

    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
    PropContext* m_property = nullptr;
};

using Tagged = std::vector<std::pair<uint32_t, std::u16string>>;

TEST_F(FrameTextTags, StringsAtHandAnswerBeforeTheRequestReturns) {
    FrameId f = Make(0);
    // The file arrives at once.
    FrameTextCreateTag(f, TextMakeCoded(1), 7);
    EXPECT_EQ((Tagged{{7, u"Hello"}}), Tags(f));
    // The file is read already: no download is waited for.
    s_sent.clear();
    // From here on a download would be queued and its answer would stay out, so an immediate
    // answer proves that the strings came from the file already read.
    Downloads::s_late = true;
    FrameTextCreateTag(f, TextMakeCoded(2), 8);
    EXPECT_EQ((Tagged{{8, u"Goodbye"}}), Tags(f));
    s_sent.clear();
    FrameTextCreateTag(f, TextMakeCodedV(3, 1, 12, 0), 9);
    EXPECT_EQ((Tagged{{9, u"Third of 12"}}), Tags(f));
}

// A request is identified by frame and key together. The second request with key 5 on f replaces
// the first, while key 6 on f and key 5 on g are separate and get their own answers.
TEST_F(FrameTextTags, OfTwoRequestsWithOneKeyOnlyTheSecondAnswers) {
    Downloads::s_late = true;
    FrameId f = Make(0);
    FrameId g = Make(0);
    FrameTextCreateTag(f, TextMakeCoded(1), 5);
    FrameTextCreateTag(f, TextMakeCoded(2), 5);
    FrameTextCreateTag(f, TextMakeCoded(1), 6);
    FrameTextCreateTag(g, TextMakeCoded(1), 5);
    EXPECT_TRUE(Tags(f).empty());
    Arrive();
    Tagged got = Tags(f);
    // Sorted because the order in which the answers arrive is not what is tested.
    std::sort(got.begin(), got.end());
    EXPECT_EQ((Tagged{{5, u"Goodbye"}, {6, u"Hello"}}), got);
    EXPECT_EQ((Tagged{{5, u"Hello"}}), Tags(g));
}

TEST_F(FrameTextTags, NoAnswerReachesADestroyedFrame) {
    Downloads::s_late = true;
    FrameId f = Make(0);
    FrameId g = Make(0);
    FrameTextCreateTag(f, TextMakeCoded(1), 1);
    FrameTextCreateTag(g, TextMakeCoded(2), 1);
    FrameObjectDestroy(FrameFromId(f));
    // A new frame takes the freed id: the old request is not its own.
    FrameFreeReleasedIds();
    FrameId h = Make(0);
    // Without the same id the check below would prove nothing, since the old request could not be
    // mistaken for one of the new frame.
    ASSERT_EQ(f, h);
    Arrive();
    EXPECT_TRUE(Tags(h).empty());
    EXPECT_EQ((Tagged{{1, u"Goodbye"}}), Tags(g));
}

// A tag needs a real frame to answer to, so id 0 is fatal here, although the layout calls accept
// it.
TEST_F(FrameTextTags, FatalMisuse) {
    FrameId f = Make(0);
    EXPECT_DEATH(FrameTextCreateTag(f, nullptr, 1), "string");
    EXPECT_DEATH(FrameTextCreateTag(0, TextMakeCoded(1), 1), "frameId");
}

// ---------------------------------------------------------------------------
// Titles and hotkey labels: the coded text is kept; the display text reads
// empty until the decoder hands it over, and then repaints the frame.

class FrameTitles : public FrameTextTags {
protected:
    // Adds file 6002 as the strings of language 1, so that a test can switch languages. The base
    // SetUp comes first because it prepares the text module.
    void SetUp() override {
        FrameTextTags::SetUp();
        char16_t name[3];
        FileIdToName(6002, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(1, 1, names);
    }
    // The frames' pending decodes are cancelled while the text context lives.
    void TearDown() override {
        // A test may already have destroyed the root, so its id must be valid and still refer to
        // it before it is destroyed here.
        if (FrameIsValid(1) && FrameFromId(1) == root)
            FrameObjectDestroy(root);
        FrameTextTags::TearDown();
    }
    // Placed and painted, so that a repaint shows as invalid layers.
    static FrameId Window() {
        FrameId f = MakeAt(0, 10, 10, 100, 50);
        // Layout and content update leave the new frame with no invalid layers. Any that show up
        // later come from what the test did.
        FrameLayoutRun();
        FrameContentUpdate(0);
        return f;
    }
    static std::u16string Title(FrameId f) { return FrameGetTitle(f); }
    static std::u16string Hotkey(FrameId f) { return FrameGetHotkeyText(f); }
};

TEST_F(FrameTitles, ATitleReadsEmptyUntilItsDecodingEnds) {
    const struct {
        const char* name;
        bool late;
    } cases[] = {{"the string file at hand: decoded at once", false},
                 {"the string file late: decoded at the update it arrives", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fixture. Otherwise the string file read in the first case
        // would still be at hand in the late one, and nothing would have to wait.
        TearDown();
        SetUp();
        Downloads::s_late = c.late;
        FrameId f = Window();
        EXPECT_EQ(u"", Title(f));
        ASSERT_EQ(0u, FrameContentInvalidLayers(f));
        FrameSetTitle(f, TextMakeCoded(1));
        FrameSetHotkey(f, TextMakeCoded(2));
        if (c.late) {
            EXPECT_EQ(u"", Title(f));
            EXPECT_EQ(u"", Hotkey(f));
            EXPECT_EQ(0u, FrameContentInvalidLayers(f));
            Downloads::Deliver();
            EXPECT_EQ(u"", Title(f));  // in the archive, not yet polled
            Arrive();
        }
        EXPECT_EQ(u"Hello", Title(f));
        EXPECT_EQ(u"Goodbye", Hotkey(f));
        EXPECT_EQ(FRAME_CONTENT_ALL_LAYERS, FrameContentInvalidLayers(f));
    }
}

// A text set again before its decoding ended shows only the newer one; a
// frame destroyed meanwhile hears nothing, nor does the next frame that
// takes its place.
TEST_F(FrameTitles, ReplacedOrDestroyedBeforeDecoding) {
    // Title and hotkey are set in opposite orders, so an answer from an older request, or one that
    // reached the wrong text, would show as the wrong word.
    Downloads::s_late = true;
    FrameId f = Window();
    FrameSetTitle(f, TextMakeCoded(1));
    FrameSetTitle(f, TextMakeCoded(2));
    FrameSetHotkey(f, TextMakeCoded(2));
    FrameSetHotkey(f, TextMakeCoded(1));
    FrameId g = Window();
    FrameSetTitle(g, TextMakeCoded(1));
    FrameSetHotkey(g, TextMakeCoded(1));
    FrameObjectDestroy(FrameFromId(g));
    FrameFreeReleasedIds();
    FrameId h = Window();
    Arrive();
    EXPECT_EQ(u"Goodbye", Title(f));
    EXPECT_EQ(u"Hello", Hotkey(f));
    EXPECT_EQ(u"", Title(h));
    EXPECT_EQ(u"", Hotkey(h));
    // Replaced once decoded: the old display text goes with it.
    FrameSetTitle(f, TextMakeCoded(1));
    EXPECT_EQ(u"Hello", Title(f));
}

// A language change decodes every title again from its coded text (not
// the hotkey labels); until the new language's strings arrive the title
// reads empty.
TEST_F(FrameTitles, TitlesAreDecodedAgainInTheNewLanguage) {
    FrameId f = Window();
    FrameId g = Window();
    FrameSetTitle(f, TextMakeCoded(1));
    FrameSetHotkey(f, TextMakeCoded(2));
    FrameSetHotkey(g, TextMakeCoded(1));
    Downloads::s_late = true;
    TextSetLanguage(1);
    // Clears the layers that the first decoding made invalid, so that those found at the end come
    // from the new language's title.
    FrameContentUpdate(0);
    FrameRedecodeTitles();
    EXPECT_EQ(u"", Title(f));
    EXPECT_EQ(u"Goodbye", Hotkey(f));
    // This frame has a hotkey label but no title, so decoding again gives it nothing to show.
    EXPECT_EQ(u"", Title(g));
    Arrive();
    EXPECT_EQ(u"Hej", Title(f));
    EXPECT_EQ(u"Goodbye", Hotkey(f));
    EXPECT_EQ(u"Hello", Hotkey(g));
    EXPECT_EQ(FRAME_CONTENT_ALL_LAYERS, FrameContentInvalidLayers(f));
    // Both files read: back and forth at once, from the same coded text.
    for (LanguageId language : {0u, 1u, 0u}) {
        TextSetLanguage(language);
        FrameRedecodeTitles();
        EXPECT_EQ(language ? u"Hej" : u"Hello", Title(f));
    }
}

// A null text is fatal for both setters; it is not a way to clear a title or label.
TEST_F(FrameTitles, FatalMisuse) {
    FrameId f = Window();
    EXPECT_DEATH(FrameSetTitle(f, nullptr), "encodedTitle");
    EXPECT_DEATH(FrameSetHotkey(f, nullptr), "encodedHotkey");
}

}  // namespace
