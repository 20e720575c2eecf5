// The multi-line edit: lines, the line keys, the window of displayed lines,
// the scroll bar and the wheel. The font is 6 x 12 units; a field 68 wide
// and 48 high without its bar has a content of 60 x 40: ten characters a
// line and three lines (12 high, 14 apart).
#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/tests/ctledit_test.h"

namespace edit_lines {
namespace {

constexpr uint32_t ML = CTL_EDIT_STYLE_MULTILINE, NO_BAR = CTL_EDIT_STYLE_NO_SCROLLBAR,
                   NO_NEWLINE = CTL_EDIT_STYLE_NO_NEWLINE;
// Modifier bits as Key passes them to the edit; they can be combined.
constexpr uint32_t CTRL = 2, SHIFT = 4;
constexpr uint32_t K_ENTER = 20, K_END = 23, K_HOME = 24, K_PGDN = 26, K_PGUP = 27, K_DOWN = 28, K_LEFT = 29,
                   K_RIGHT = 30, K_UP = 31, K_BACK = 18;

// Lines: 0 "abcdefgh" 0-8, 1 "ab" 9-11, 2 "abcdefg" 12-19, 3 "abcd" 20-24,
// 4 "abcdefghi" 25-34.
const std::u16string FIVE = u"abcdefgh\nab\nabcdefg\nabcd\nabcdefghi";

// One action of a case. A key other than 0 is pressed with its modifiers; with key 0 the text in
// typed is entered instead.
struct Step {
    uint32_t key;
    uint32_t modifiers = 0;
    std::u16string typed = u"";
};

// A start state, the steps and what must be true after the last one. The notices cover the steps
// alone, not the setting up.
struct LineCase {
    const char* name;
    uint32_t styles;
    std::u16string initial;
    uint32_t cursor;  // set, then a build
    std::vector<Step> steps;  // each followed by a build
    std::u16string text;
    uint32_t wantCursor, wantTerm;
    std::u16string shown;  // the drawn lines, joined by "|"
    std::vector<uint32_t> notices;
};

const LineCase LINE_CASES[] = {
    {"a text that fits shows every line", 0, u"ab\ncd", 0, {}, u"ab\ncd", 0, 0, u"ab|cd", {}},
    {"the first page of a long text", 0, FIVE, 0, {}, FIVE, 0, 0, u"abcdefgh|ab|abcdefg", {}},
    {"Down keeps the column over a shorter line", 0, FIVE, 5, {{K_RIGHT}, {K_DOWN}, {K_DOWN}}, FIVE, 18, 18,
     u"abcdefgh|ab|abcdefg", {}},
    {"Escape, Tab and Caps Lock keep the column", 0, FIVE, 5, {{K_RIGHT}, {K_DOWN}, {9}, {22}, {5}, {K_DOWN}}, FIVE,
     18, 18, u"abcdefgh|ab|abcdefg", {10, 11}},
    {"Up on the first line stays there at the column", 0, FIVE, 3, {{K_RIGHT}, {K_DOWN}, {K_UP}, {K_UP}}, FIVE, 4, 4,
     u"abcdefgh|ab|abcdefg", {}},
    {"Down on the last line stays there", 0, FIVE, 27, {{K_RIGHT}, {K_DOWN}}, FIVE, 28, 28,
     u"abcdefg|abcd|abcdefghi", {}},
    {"End then Up goes to the end of the line above", 0, FIVE, 22, {{K_END}, {K_UP}}, FIVE, 19, 19,
     u"ab|abcdefg|abcd", {}},
    {"Home and End stay on the line", 0, FIVE, 15, {{K_END}, {K_HOME}}, FIVE, 12, 12, u"abcdefgh|ab|abcdefg", {}},
    {"Ctrl+End shows the lines around the end", 0, FIVE, 0, {{K_END, CTRL}}, FIVE, 34, 34,
     u"abcdefg|abcd|abcdefghi", {}},
    {"Ctrl+Home from the end", 0, FIVE, 34, {{K_HOME, CTRL}}, FIVE, 0, 0, u"abcdefgh|ab|abcdefg", {}},
    {"Down past the display scrolls one line", 0, FIVE, 14, {{K_RIGHT}, {K_DOWN}}, FIVE, 23, 23, u"ab|abcdefg|abcd", {}},
    {"Shift+Down keeps the selection end", 0, FIVE, 2, {{K_RIGHT}, {K_DOWN, SHIFT}}, FIVE, 11, 3,
     u"abcdefgh|ab|abcdefg", {}},
    {"Page Down shows the next page, the cursor at its start", 0, FIVE, 0, {{K_PGDN}}, FIVE, 20, 20,
     u"abcdefg|abcd|abcdefghi", {}},
    {"Page Down on the last page goes to the end", 0, FIVE, 0, {{K_PGDN}, {K_PGDN}}, FIVE, 34, 34,
     u"abcdefg|abcd|abcdefghi", {}},
    {"Page Up from the last page", 0, FIVE, 34, {{K_END, CTRL}, {K_PGUP}}, FIVE, 0, 0, u"abcdefgh|ab|abcdefg", {}},
    {"Page Up at 0 does nothing", 0, FIVE, 0, {{K_PGUP}}, FIVE, 0, 0, u"abcdefgh|ab|abcdefg", {}},
    {"Enter types a line feed and notifies", 0, u"ab", 1, {{K_ENTER}}, u"a\nb", 2, 2, u"a|b", {6, 9}},
    {"numpad Enter too", 0, u"ab", 1, {{105}}, u"a\nb", 2, 2, u"a|b", {6, 9}},
    {"no new line: Enter only notifies", NO_NEWLINE, u"ab", 1, {{K_ENTER}}, u"ab", 1, 1, u"ab", {9}},
    {"a line feed at the end opens an empty line", 0, u"ab", 2, {{K_ENTER}, {0, 0, u"c"}}, u"ab\nc", 4, 4, u"ab|c",
     {6, 9, 6}},
    {"typing past the last shown line scrolls", 0, u"a\nb\nc", 5, {{K_ENTER}, {0, 0, u"d"}}, u"a\nb\nc\nd", 7, 7,
     u"b|c|d", {6, 9, 6}},
    {"Backspace joins two lines", 0, u"ab\ncd", 3, {{K_BACK}}, u"abcd", 2, 2, u"abcd", {6}},
    {"words wrap at the width", 0, u"aaaa bbbb cccc", 14, {{K_LEFT}, {K_RIGHT}, {K_UP}}, u"aaaa bbbb cccc", 4, 4,
     u"aaaa bbbb|cccc", {}},
    {"a word longer than a line breaks", 0, u"abcdefghijklmn", 14, {{K_UP}}, u"abcdefghijklmn", 0, 0,
     u"abcdefghij|klmn", {}},
    {"Down from a wrapped line", 0, u"aaaa bbbb cccc", 2, {{K_RIGHT}, {K_DOWN}}, u"aaaa bbbb cccc", 13, 13,
     u"aaaa bbbb|cccc", {}},
};

// GoogleTest finds this overload by the argument's type and prints the case's name on a failure
// instead of the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Serves the table through TEST_P and the single tests below through TEST_F. The latter must not
// call GetParam, which has no value there.
class EditLines : public EditTest, public ::testing::WithParamInterface<LineCase> {
protected:
    FrameId Multi(uint32_t styles, float width = 68, float height = 48) {
        FrameId id = FrameCreate(owner, ML | styles, 1, CtlEditProc, nullptr, nullptr);
        FramePushClass(id, EditLookProc, 0);
        Coord2f at = {10, 10}, size = {width, height};
        FrameSetPosition(id, &at, &size);
        Run();
        // Build redraws the edit made last. A test with two edits has to keep this in mind.
        m_built = id;
        return id;
    }
    static std::u16string Shown() {
        std::u16string out;
        // Lines are joined in the order they were drawn. Their rectangles are ignored here; the
        // drawing test checks positions by the parts instead.
        for (const auto& [text, rect] : s_drawnTexts)
            out += (out.empty() ? u"" : u"|") + text;
        return out;
    }
    // Every line drawn again, whether or not anything changed.
    void Build() {
        // Both logs are emptied first, so afterwards they describe a single build. Without the
        // invalidation an unchanged edit might draw nothing and the expected lines would be
        // missing.
        s_drawnTexts.clear();
        s_drawnParts.clear();
        FrameInvalidateContent(m_built);
        Run();
    }
    FrameId m_built = 0;
};

TEST_P(EditLines, Run) {
    const LineCase& c = GetParam();
    FrameId id = Multi(NO_BAR | c.styles);
    CtlEditSetText(id, c.initial.c_str());
    CtlEditSetSelection(id, c.cursor, c.cursor);
    Build();
    // Setting the text and the cursor may notify as well; clearing here leaves the notices of the
    // steps.
    s_editNotices.clear();
    for (const Step& s : c.steps) {
        if (s.key)
            Key(id, s.key, s.modifiers);
        else
            Type(id, s.typed);
        // A build after each step brings the displayed lines up to date before the next key, which
        // matters to keys that scroll or page.
        Build();
    }
    EXPECT_EQ(Text(id), c.text);
    CtlEditSelection sel = CtlEditGetSelection(id);
    EXPECT_EQ(sel.cursor, c.wantCursor);
    EXPECT_EQ(sel.selectionTerm, c.wantTerm);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(s_editNotices, c.notices);
}

// GoogleTest accepts letters, digits and underscores in a test name, so other characters become
// underscores: "Ctrl+Home" gives "Ctrl_Home". The results must stay unique, so two cases may not
// differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(EditLines, EditLines, ::testing::ValuesIn(LINE_CASES),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name.push_back(std::isalnum((unsigned char)*p) ? *p : '_');
                             return name;
                         });

int32_t BarValue(FrameId bar, uint32_t msg) {
    // Starts at -1, so a message nobody answers is not mistaken for a position or page of 0.
    int32_t value = -1;
    FrameSendMsg(bar, msg, 0, (uintptr_t)&value);
    return value;
}

CtlScrollRange BarRange(FrameId bar) {
    // As in BarValue, -1 in both ends marks a range that was not filled in.
    CtlScrollRange range = {-1, -1};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, 0, (uintptr_t)&range);
    return range;
}

void Wheel(FrameId id, int32_t delta) {
    // The signed turn travels in an unsigned field: -120 becomes 0xFFFFFF88 and has to be read
    // back as signed. One notch is 120, and a negative turn scrolls down.
    FrameMouseMsg wheel = {(uint32_t)delta, 0, 10, 10, 1, 0, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&wheel, 0);
}

void BarNotice(FrameId id, FrameId from, int32_t code, uint32_t notice, uint32_t data) {
    // Plays a notice of the scroll bar without touching the bar. Sender and child code are given
    // separately, so a test can also send one that is not the bar's.
    FrameNotifyRec n = {from, code, notice, data, 0, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&n, 0);
}

TEST_F(EditLines, TheScrollBarShowsTheLinesAndMovesThem) {
    // Wide enough for ten characters beside the bar.
    FrameId id = Multi(0, 200);
    FrameId bar = FrameGetChild(id, CTL_EDIT_CHILD_SCROLL);
    ASSERT_NE(bar, 0u);
    EXPECT_TRUE(FrameIsShown(bar));
    CtlEditSetText(id, u"ab\ncd");
    Build();
    // Two lines that fit give a page of 2 and the range 0 to 1, the indexes of the lines.
    EXPECT_EQ(BarValue(bar, CTL_SCROLL_MSG_GET_PAGE), 2) << "a text that fits: the page is its lines";
    EXPECT_EQ(BarRange(bar).min, 0);
    EXPECT_EQ(BarRange(bar).max, 1);

    CtlEditSetText(id, FIVE.c_str());
    CtlEditSetSelection(id, 0, 0);
    Build();
    // Five lines do not fit in three, and now the range counts possible first lines: 5 - 3 = 2 is
    // the last. The position is the index of the first line shown.
    EXPECT_EQ(BarValue(bar, CTL_SCROLL_MSG_GET_PAGE), 1);
    EXPECT_EQ(BarRange(bar).max, 2) << "the last first line";
    EXPECT_EQ(BarValue(bar, CTL_SCROLL_MSG_GET_POSITION), 0);

    // The notices are sent one after another without a reset, so each expected display starts from
    // the one before it.
    BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_LINE_FORWARD, 0);
    Build();
    EXPECT_EQ(Shown(), u"ab|abcdefg|abcd");
    EXPECT_EQ(BarValue(bar, CTL_SCROLL_MSG_GET_POSITION), 1);
    BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_LINE_BACK, 0);
    Build();
    EXPECT_EQ(Shown(), u"abcdefgh|ab|abcdefg");
    BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0);
    Build();
    EXPECT_EQ(Shown(), u"abcdefg|abcd|abcdefghi") << "never past the last first line";
    BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_PAGE_BACK, 0);
    Build();
    EXPECT_EQ(Shown(), u"abcdefgh|ab|abcdefg");
    BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_POSITION, 1);
    Build();
    EXPECT_EQ(Shown(), u"ab|abcdefg|abcd");
    // Position 40 is past the end and is held at 2 as well, so a value from a bar not yet updated
    // does no harm to the display.
    BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_POSITION, 40);
    Build();
    EXPECT_EQ(Shown(), u"abcdefg|abcd|abcdefghi") << "a position past the lines shows the last page";
    // Another child's notices move nothing.
    BarNotice(id, id, 5, CTL_SCROLL_NOTIFY_PAGE_BACK, 0);
    Build();
    EXPECT_EQ(Shown(), u"abcdefg|abcd|abcdefghi");
    // 0xFFFFFFFF is -1 as an int, which the assertion on notifyData refuses. The death test runs
    // it in a child process, so this process goes on; the backslashes are there because the
    // message is matched as a regular expression.
    EXPECT_DEATH(BarNotice(id, bar, CTL_EDIT_CHILD_SCROLL, CTL_SCROLL_NOTIFY_POSITION, 0xFFFFFFFFu),
                 "0<=\\(int\\)msg.notifyData");
}

// The bar takes its width and a quarter line off the text's; without it a
// line of ten characters fits and the wheel still scrolls.
TEST_F(EditLines, WithoutTheBarTheTextUsesTheFullWidthAndTheWheelScrolls) {
    // Ten characters need 60 units, the whole content width without a bar, so the bar's share is
    // enough to push the last ones to a second line.
    FrameId withBar = Multi(0);
    CtlEditSetText(withBar, u"abcdefghij");
    Build();
    EXPECT_EQ(Shown().find(u'|') != std::u16string::npos, true) << "the bar's width wraps the line";

    FrameId id = Multi(NO_BAR);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(id, CTL_EDIT_CHILD_SCROLL)));
    // The logs do not tell one edit from another, so the first edit goes before the lines of the
    // second are compared.
    FrameDestroy(withBar);
    CtlEditSetText(id, u"abcdefghij");
    Build();
    EXPECT_EQ(Shown(), u"abcdefghij");
    CtlEditSetText(id, FIVE.c_str());
    CtlEditSetSelection(id, 0, 0);
    Build();
    Wheel(id, -120);
    Build();
    EXPECT_EQ(Shown(), u"ab|abcdefg|abcd") << "a wheel turned towards the player goes down a line";
    Wheel(id, -120);
    Wheel(id, -120);
    Build();
    EXPECT_EQ(Shown(), u"abcdefg|abcd|abcdefghi");
    Wheel(id, 120);
    Build();
    EXPECT_EQ(Shown(), u"ab|abcdefg|abcd");
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 0u) << "the wheel leaves the cursor";
}

// Clicks find the line under the point; the caret and a selection over
// lines are drawn line by line where the lines are.
TEST_F(EditLines, ClicksAndDrawingFollowTheLines) {
    FrameId id = Multi(NO_BAR);
    // The lines cover the offsets 0-4, 5-9 and 10-12; the offsets expected below follow from these
    // starts.
    CtlEditSetText(id, u"abcd\nefgh\nij");
    FrameSetFocus(id);
    CtlEditSetSelection(id, 0, 0);
    Build();
    // Line 1 spans y 12 to 26 from the top of a content 40 high.
    FrameMouseMsg click = {0, 0, 13, 40 - 20, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 7u) << "13 units: nearer the boundary after two characters";
    // x is still 13, past the 12 units of "ij", so the cursor goes to the end of that line, 12.
    click.y = -50;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 12u) << "below the lines: the last line";
    // y 39 is on the first line and x 100 is far to the right of its four characters, so the
    // cursor stops at 4 and does not cross the line feed.
    click.y = 39;
    click.x = 100;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 4u);
    Build();
    // The click's column is the one Down keeps.
    Key(id, K_DOWN);
    // The second line starts at 5 and is four characters long, so its end is 9.
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 9u);

    // The cursor is after the other end here, and the selection runs from 2 to 6: "cd", the line
    // feed and "e". This makes two bands, one for each line touched.
    CtlEditSetSelection(id, 6, 2);
    Build();
    std::vector<FrameRect> bands, carets;
    for (const DrawnPart& p : s_drawnParts) {
        if (p.part == CTL_EDIT_PART_SELECTION)
            bands.push_back(p.rect);
        if (p.part == CTL_EDIT_PART_CARET)
            carets.push_back(p.rect);
    }
    ASSERT_EQ(bands.size(), 2u);
    // Two characters of 6 units stand before the selection, hence 12. The band reaches the content
    // width, 60, since the line feed is selected too.
    EXPECT_FLOAT_EQ(bands[0].x0, 12);
    EXPECT_FLOAT_EQ(bands[0].x1, 60) << "the selection goes on: to the line's end";
    EXPECT_FLOAT_EQ(bands[0].y1, 40);
    EXPECT_FLOAT_EQ(bands[1].x0, 0);
    EXPECT_FLOAT_EQ(bands[1].x1, 6);
    // The second line's top is one line step of 14 below the first: 40 - 14 = 26.
    EXPECT_FLOAT_EQ(bands[1].y1, 26);
    EXPECT_TRUE(carets.empty()) << "no caret beside a selection";

    // Offset 11 is after the i of the last line, which starts at 10, so the caret stands at 6
    // units. Its top is two steps down: 40 - 28 = 12.
    CtlEditSetSelection(id, 11, 11);
    Build();
    for (const DrawnPart& p : s_drawnParts) {
        if (p.part == CTL_EDIT_PART_CARET) {
            // Comparing the middle of the caret keeps the check independent of the caret's width.
            EXPECT_FLOAT_EQ((p.rect.x0 + p.rect.x1) / 2, 6);
            EXPECT_FLOAT_EQ(p.rect.y1, 12) << "on the third line";
        }
    }
}


// A long paragraph wraps as the text layout breaks it whole, wherever the
// measures of its pieces end; a field too narrow for any character takes a
// long pasted text as one character a line, key after key.
TEST_F(EditLines, LongTextsWrapAsTheLayoutBreaksThem) {
    FrameId id = Multi(NO_BAR);
    std::u16string text;
    // Words are 1 to 9 letters long, so no word is wider than a line of ten. Each eleventh is
    // followed by two spaces, which puts double spaces at varied places of the line. For i = 0
    // this gives one a and two spaces, for i = 1 eight b and one space.
    for (uint32_t i = 0; text.size() < 2000; ++i)
        text += std::u16string(1 + i * 7 % 9, u'a' + i % 26) + (i % 11 ? u" " : u"  ");
    CtlEditSetText(id, text.c_str());
    Build();
    // The layout's own lines over the content width (ten characters).
    TArray<FrameTextLine> data{16};
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &data, nullptr};
    Coord2f size = {0, 0};
    // As wide as the field's content, 60, and so high that the height cuts off no line.
    FrameRect box = {0, -5e6f, 60, 0};
    FrameMeasureText(&size, id, text.c_str(), (uint32_t)text.size(), &box, 0, -1, 0, &params);
    // Makes sure that the comparison below runs over many pages and cannot pass on a short or
    // empty result.
    ASSERT_GT(data.Count(), 200u);
    std::vector<std::u16string> want;
    for (uint32_t i = 0; i < data.Count(); ++i)
        want.emplace_back(data[i].text, data[i].drawn);
    // Page by page from the wheel: three lines shown, one line a notch.
    std::vector<std::u16string> got;
    // Each pass takes the three lines in view and then turns the wheel three notches, so pages
    // follow one another without overlap. The build at the top applies the notches of the pass
    // before.
    for (uint32_t first = 0; first + 3 <= want.size(); first += 3) {
        Build();
        std::u16string shown = Shown();
        // Splits at the bars; the last piece ends at the end of the string, where find returns no
        // position and min replaces it. An empty string still gives one empty piece.
        for (size_t a = 0, b; a <= shown.size(); a = b + 1) {
            b = std::min(shown.find(u'|', a), shown.size());
            got.push_back(shown.substr(a, b - a));
        }
        for (int notch = 0; notch < 3; ++notch)
            Wheel(id, -120);
    }
    // Whole pages are read, so up to two lines at the end may be left out: 206 lines give 68
    // pages, or 204 lines. The loop compares as far as that, and i + 2 avoids a subtraction below
    // zero.
    ASSERT_GE(got.size(), want.size() - 2);
    for (size_t i = 0; i + 2 < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i;

    // A field 68 wide has a content of 60, so a width of 8 leaves nothing for the text. A line
    // still takes one character, or the wrapping would never advance, and the 40000 characters
    // make as many lines.
    FrameId narrow = Multi(NO_BAR, 8);
    const std::u16string longest(40000, u'w');
    CtlEditSetText(narrow, longest.c_str());
    CtlEditSetSelection(narrow, 0, 0);
    Build();
    EXPECT_EQ(Shown(), u"w|w|w");
    Key(narrow, K_END, CTRL);
    Build();
    EXPECT_EQ(CtlEditGetSelection(narrow).cursor, 40000u);
    // Takes the last character away with the display at the end of the text, so the lines shown
    // have to move back with it: three are still in view.
    Key(narrow, K_BACK);
    Build();
    EXPECT_EQ(CtlEditGetSelection(narrow).cursor, 39999u);
    EXPECT_EQ(Shown(), u"w|w|w");
}

}  // namespace
}  // namespace edit_lines
