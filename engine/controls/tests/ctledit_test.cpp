/*
 * Drives a text edit control through keys, clipboard, mouse, focus and input-method messages, then
 * compares its text, selection, parent notices and drawn output with expected values. A table of
 * short scripts covers plain editing, and separate tests cover focus, composition, hint,
 * scrolling, drawing and destruction. The recorders s_editNotices, s_drawnTexts and s_drawnParts
 * collect what happens, so a test clears them after its set-up and before the action it measures.
 * Expected positions rest on a fixed character width of 6 units. The character filter is also
 * checked against an external model and, where built in, ICU.
 */
#include "engine/controls/ctledit.h"

#include <functional>
#include <map>
#include <sstream>

#include "base/os/ime/imecore.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctltext.h"
#include "engine/text/textapi.h"
#include "engine/controls/tests/ctledit_test.h"
#include "tests/support/testcommand.h"

#ifdef TQ_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace {

// Style bits, combined with OR in the styles column below. MULTIWORD is accepted only together
// with ALPHA and without NO_WHITESPACE, and a row that breaks this would stop on an assertion.
constexpr uint32_t ALPHA = CTL_EDIT_STYLE_ALPHA, NUMERIC = CTL_EDIT_STYLE_NUMERIC,
                   MULTIWORD = CTL_EDIT_STYLE_MULTIWORD, LOWER = CTL_EDIT_STYLE_LOWERCASE,
                   UPPER = CTL_EDIT_STYLE_UPPERCASE, PASSWORD = CTL_EDIT_STYLE_PASSWORD,
                   NO_PASTE = CTL_EDIT_STYLE_NO_PASTE, NO_WHITESPACE = CTL_EDIT_STYLE_NO_WHITESPACE;
// Modifier bits passed along with a key. They are separate bits, so they can be combined with OR.
constexpr uint32_t CTRL = 2, SHIFT = 4, ALT = 1;
// Key codes for keys that type no character. Letter shortcuts use the capital letter itself as the
// code, as in K('A', CTRL).
constexpr uint32_t K_BACK = 18, K_DEL = 19, K_ENTER = 20, K_ESC = 9, K_TAB = 22, K_END = 23, K_HOME = 24, K_LEFT = 29,
                   K_RIGHT = 30;

// One step of a case: type text, press a key, paste a clipboard text.
struct Step {
    char op;  // 't' type, 'k' key, 'p' paste, 'r' read-only
    std::u16string text;
    uint32_t key = 0, modifiers = 0;
};
// T, K, P and R build one step each and keep the table rows short. Fields they leave out fall back
// to the zero defaults in Step.
Step T(const std::u16string& s) { return {'t', s}; }
Step K(uint32_t key, uint32_t modifiers = 0) { return {'k', u"", key, modifiers}; }
Step P(const std::u16string& s) { return {'p', s}; }
Step R() { return {'r', u""}; }

// One scripted run: styles and capacity are applied first, then the initial text, then the
// selection, then the steps, and the remaining fields are what must hold afterwards. Rows are
// positional aggregates, so a new field belongs at the end with a default, as clipboard has, or
// every row shifts.
struct EditCase {
    const char* name;
    uint32_t styles;
    // The capacity counts one more than the field will hold: 9 leaves room for 8 characters, 4 for
    // 3.
    uint32_t maxChars;  // 0: the default
    std::u16string initial;
    // Cursor is the moving end of the selection and term the fixed end. Either may be the larger,
    // and equal values mean nothing is selected.
    uint32_t cursor, term;  // set after the initial text
    std::vector<Step> steps;
    std::u16string text;  // CtlEditGetText
    // May lie past the end of the text above: a multiword field holding "ab " reads back as "ab"
    // while its cursor stands at 3.
    uint32_t wantCursor, wantTerm;
    // Notice numbers in the order the parent receives them, with nothing extra allowed. Typing
    // sends a 6 for each accepted character, while a paste sends one 6 for the whole text.
    std::vector<uint32_t> notices;
    std::string clipboard = "-";  // "-": untouched
};

// Encodes each UTF-16 unit by itself, so the input must hold no surrogate pairs. For example 0xE9
// takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Longer than any room the table offers. In the row that pastes it, capacity 9 holds 8 characters,
// "abcdef" loses the selected "cd" and keeps 4, so 4 more fit and "0123" goes in. It has to be
// defined above EDIT_CASES, which copies it during initialisation.
const std::u16string TWENTY = u"0123456789ABCDEFGHIJ";

// Some rows fix behaviour that is easy to change by accident. Backspace at 0, Delete at the end
// and a cut without a selection alter nothing but still send a 6, while a refused character or an
// empty paste sends none. In the multiword row " ab  cd " loses its first space and one of the
// double ones, so six characters are accepted, six notices arrive and the cursor ends at 6,
// although only the five of "ab cd" are read back.
const EditCase EDIT_CASES[] = {
    {"capacity 9 holds 8", 0, 9, u"", 0, 0, {T(u"abcdefghi")}, u"abcdefgh", 8, 8, {6, 6, 6, 6, 6, 6, 6, 6}},
    {"paste cut to the room after the selection goes", 0, 9, u"abcdef", 4, 2, {P(TWENTY)}, u"ab0123ef", 6, 6, {6}},
    {"paste into a full field does nothing", 0, 4, u"abc", 3, 3, {P(u"xyz")}, u"abc", 3, 3, {}},
    {"empty clipboard pastes nothing", 0, 0, u"abc", 1, 1, {P(u"")}, u"abc", 1, 1, {}},
    {"multiword refuses leading and double spaces", ALPHA | MULTIWORD, 0, u"", 0, 0, {T(u" ab  cd ")}, u"ab cd", 6,
     6, {6, 6, 6, 6, 6, 6}},
    {"both case bits capitalise words", ALPHA | MULTIWORD | LOWER | UPPER, 0, u"", 0, 0, {T(u"hELLO wORLD")},
     u"Hello World", 11, 11, std::vector<uint32_t>(11, 6)},
    {"lower case alone", LOWER, 0, u"", 0, 0, {T(u"AbC\u00C9")}, u"abc\u00C9", 4, 4, {6, 6, 6, 6}},
    {"upper case alone", UPPER, 0, u"", 0, 0, {T(u"aBc")}, u"ABC", 3, 3, {6, 6, 6}},
    {"numeric takes digits only", NUMERIC, 0, u"", 0, 0, {T(u"a1b2")}, u"12", 2, 2, {6, 6}},
    {"no white space", NO_WHITESPACE, 0, u"", 0, 0, {T(u"a b\tc")}, u"abc", 3, 3, {6, 6, 6}},
    {"control characters become spaces", 0, 0, u"a\tb\x7f", 4, 4, {}, u"a b ", 4, 4, {}},
    {"Ctrl+Left twice from inside the second word", 0, 0, u"ab cd", 4, 4, {K(K_LEFT, CTRL), K(K_LEFT, CTRL)}, u"ab cd",
     0, 0, {}},
    {"Ctrl+Right from a space passes over the word", 0, 0, u"ab cd ef", 2, 2, {K(K_RIGHT, CTRL)}, u"ab cd ef", 6, 6,
     {}},
    {"Ctrl+Right at the end does nothing", 0, 0, u"ab", 2, 2, {K(K_RIGHT, CTRL)}, u"ab", 2, 2, {}},
    {"Backspace at 0 still notifies", 0, 0, u"abc", 0, 0, {K(K_BACK)}, u"abc", 0, 0, {6}},
    {"Backspace deletes before the cursor", 0, 0, u"abc", 2, 2, {K(K_BACK)}, u"ac", 1, 1, {6}},
    {"Delete deletes after the cursor", 0, 0, u"abc", 1, 1, {K(K_DEL)}, u"ac", 1, 1, {6}},
    {"Delete at the end still notifies", 0, 0, u"abc", 3, 3, {K(K_DEL)}, u"abc", 3, 3, {6}},
    {"Ctrl+A then Delete empties", 0, 0, u"abc", 1, 1, {K('A', CTRL), K(K_DEL)}, u"", 0, 0, {6}},
    {"Left collapses a selection to its left end", 0, 0, u"abcd", 3, 1, {K(K_LEFT)}, u"abcd", 1, 1, {}},
    {"Right collapses a selection to its right end", 0, 0, u"abcd", 1, 3, {K(K_RIGHT)}, u"abcd", 3, 3, {}},
    {"Shift extends", 0, 0, u"abcd", 1, 1, {K(K_RIGHT, SHIFT), K(K_END, SHIFT)}, u"abcd", 4, 1, {}},
    {"Home and End", 0, 0, u"abcd", 2, 2, {K(K_HOME), K(K_END)}, u"abcd", 4, 4, {}},
    {"Alt keys are ignored", 0, 0, u"abc", 1, 1, {K(K_BACK, ALT), K(K_HOME, ALT)}, u"abc", 1, 1, {}},
    {"Enter, Escape and Tab notify", 0, 0, u"a", 1, 1, {K(K_ENTER), K(105), K(K_ESC), K(K_TAB)}, u"a", 1, 1,
     {9, 9, 10, 11}},
    {"typing replaces the selection", 0, 0, u"abcd", 1, 3, {T(u"x")}, u"axd", 2, 2, {6}},
    {"read-only ignores typing and deleting", 0, 0, u"abc", 1, 1, {R(), T(u"x"), K(K_BACK), K(K_DEL), P(u"y")},
     u"abc", 1, 1, {}},
    {"cut copies and deletes", 0, 0, u"abcd", 1, 3, {K('X', CTRL)}, u"ad", 1, 1, {6}, "bc"},
    {"cut without a selection only notifies", 0, 0, u"abcd", 1, 1, {K('X', CTRL)}, u"abcd", 1, 1, {6}, "-"},
    {"copy", 0, 0, u"abcd", 3, 1, {K('C', CTRL)}, u"abcd", 3, 1, {}, "bc"},
    {"a password copies nothing", PASSWORD, 0, u"abcd", 3, 1, {K('C', CTRL), K('X', CTRL)}, u"abcd", 3, 1, {6}, "-"},
    {"no paste", NO_PASTE, 0, u"abc", 3, 3, {P(u"xyz")}, u"abc", 3, 3, {}},
    {"paste is filtered", NUMERIC, 0, u"12", 2, 2, {P(u"3a4 5")}, u"12345", 5, 5, {6}},
    {"set text cuts to the capacity", 0, 4, u"abcdef", 1, 1, {}, u"abc", 1, 1, {}},
    {"multiword trailing space is not read back", ALPHA | MULTIWORD, 0, u"ab", 2, 2, {T(u" ")}, u"ab", 3, 3, {6}},
};

class EditCases : public EditTest, public ::testing::WithParamInterface<EditCase> {};

// Set-up order matters here: the capacity must be in place before the text is set, or the initial
// text would not be cut to it.
TEST_P(EditCases, Run) {
    const EditCase& c = GetParam();
    FrameId id = Edit(c.styles);
    if (c.maxChars)
        CtlEditSetMaxChars(id, c.maxChars);
    CtlEditSetText(id, c.initial.c_str());
    // Measured after setting, since the capacity or the filter may have shortened the initial
    // text.
    uint32_t len = (uint32_t)Text(id).size();
    // Held to the actual length because CtlEditSetSelection asserts on an index past the end.
    CtlEditSetSelection(id, std::min(c.cursor, len), std::min(c.term, len));
    // Drops whatever the set-up produced, so that the list holds only notices caused by the steps.
    s_editNotices.clear();
    s_clipboard = "-";
    for (const Step& s : c.steps) {
        switch (s.op) {
            case 't': Type(id, s.text); break;
            case 'k': Key(id, s.key, s.modifiers); break;
            // A paste goes the way a user's would: the text is put on the clipboard as UTF-8, then
            // Ctrl+V is sent to the field.
            case 'p':
                s_clipboard = Utf8(s.text);
                Key(id, 'V', CTRL);
                break;
            case 'r': CtlEditSetReadOnly(id, true); break;
        }
    }
    EXPECT_EQ(Text(id), c.text);
    // The length must agree with the text as it is read back, so a trailing multiword space is not
    // counted here either.
    EXPECT_EQ(CtlEditGetTextLength(id), c.text.size());
    CtlEditSelection sel = CtlEditGetSelection(id);
    EXPECT_EQ(sel.cursor, c.wantCursor);
    EXPECT_EQ(sel.selectionTerm, c.wantTerm);
    EXPECT_EQ(s_editNotices, c.notices);
    // A paste step overwrites the clipboard itself, so comparing it afterwards would only test
    // this function's own write.
    bool pasted = false;
    for (const Step& s : c.steps)
        pasted |= s.op == 'p';
    if (!pasted) {
        EXPECT_EQ(s_clipboard, c.clipboard);
    }
}

INSTANTIATE_TEST_SUITE_P(Edit, EditCases, ::testing::ValuesIn(EDIT_CASES),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes an underscore: "Ctrl+Left" turns into
                             // "Ctrl_Left". Row names must still differ after this, because
                             // duplicate names are refused when the tests are registered.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name.push_back(std::isalnum((unsigned char)*p) ? *p : '_');
                             return name;
                         });

// Gaining focus puts the cursor at the end and the other end at 0, whatever was selected before.
// With CTL_EDIT_STYLE_KEEP_SELECTION neither gaining nor losing focus touches the selection.
TEST_F(EditTest, FocusSelectsAllOrKeepsTheSelectionAndNotifies) {
    FrameId plain = Edit(0);
    CtlEditSetText(plain, u"abcd");
    CtlEditSetSelection(plain, 1, 1);
    FrameSetFocus(plain);
    EXPECT_EQ(CtlEditGetSelection(plain).cursor, 4u);
    EXPECT_EQ(CtlEditGetSelection(plain).selectionTerm, 0u);
    // Focusing frame 0 takes the focus away from the field without giving it to another one.
    FrameSetFocus(0);
    EXPECT_EQ(CtlEditGetSelection(plain).selectionTerm, 4u) << "losing the focus collapses onto the cursor";
    EXPECT_EQ(s_editNotices, (std::vector<uint32_t>{7, 8}));

    FrameId keep = FrameCreate(owner, CTL_EDIT_STYLE_KEEP_SELECTION, 2, CtlEditProc, nullptr, nullptr);
    CtlEditSetText(keep, u"abcd");
    CtlEditSetSelection(keep, 1, 3);
    FrameSetFocus(keep);
    FrameSetFocus(0);
    EXPECT_EQ(CtlEditGetSelection(keep).cursor, 1u);
    EXPECT_EQ(CtlEditGetSelection(keep).selectionTerm, 3u);
}

TEST_F(EditTest, FocusTurnsTheInputMethodOnAndHandsItTheText) {
    ImeInitialize();
    FrameId id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    CtlEditSetText(id, u"ab");
    FrameSetFocus(id);
    EXPECT_TRUE(ImeIsEnabled());
    // Gaining focus has selected all of "ab". Without collapsing that selection to the end, the
    // typed "c" would replace the text instead of following it.
    CtlEditSetSelection(id, 2, 2);
    ASSERT_NE(ImeGetMirror(), nullptr);
    EXPECT_EQ(std::u16string(ImeGetMirror()->text.Ptr()), u"ab");
    Type(id, u"c");
    EXPECT_EQ(std::u16string(ImeGetMirror()->text.Ptr()), u"abc");
    FrameSetFocus(0);
    EXPECT_FALSE(ImeIsEnabled());
    // Focus gained 7, typed 6, the input method ended 6, focus lost 8.
    EXPECT_EQ(s_editNotices, (std::vector<uint32_t>{7, 6, 6, 8}));
    ImeShutdown(nullptr);
}

TEST_F(EditTest, PasswordShowsAsterisksAndWarnsOfCapsLockOnlyWhenTheLookAnswers) {
    FrameId id = Edit(PASSWORD);
    CtlEditSetText(id, u"hello");
    // Cleared right before drawing, so that back() below belongs to this pass and not to an
    // earlier one.
    s_drawnTexts.clear();
    Run();
    ASSERT_FALSE(s_drawnTexts.empty());
    EXPECT_EQ(s_drawnTexts.back().first, u"*****");

    s_capsLock = true;
    FrameSetFocus(id);
    EXPECT_EQ(FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING), 0u) << "no answer to message 80, no warning";
    // The focus has to leave and come back, as the warning is created on gaining focus and the
    // answer has only just been supplied.
    FrameSetFocus(0);
    // Both are static because s_capsWarning keeps a pointer to the parameter, which in turn points
    // into the string. Locals would leave that pointer dangling once the test body ends.
    static std::u16string coded = TextMakeCoded(1);
    static CtlTextCreateParam warning = {coded.c_str()};
    s_capsWarning = &warning;
    FrameSetFocus(id);
    FrameId shown = FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING);
    EXPECT_NE(shown, 0u);
    EXPECT_EQ(FrameGetOpacity(shown), 0.0f) << "fades in from nothing";
    // Turned off: the warning fades out and goes.
    s_capsLock = false;
    Key(id, 5);
    // The two updates together advance the fade by 0.4. The released ids are then freed before the
    // child is looked up again.
    FrameContentUpdate(0.2f);
    FrameContentUpdate(0.2f);
    FrameFreeReleasedIds();
    EXPECT_EQ(FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING), 0u);
}

TEST_F(EditTest, LongTextScrollsByStepsAndLeavesNoBlankAtTheRight) {
    // 112 units of client for 40 characters of 6 units.
    FrameId id = Edit(0);
    CtlEditSetText(id, std::u16string(40, u'x').c_str());
    s_drawnTexts.clear();
    Run();
    ASSERT_FALSE(s_drawnTexts.empty());
    // The 40 characters are 240 units wide, so aligning their end with the edge at 112 starts the
    // text at -128.
    EXPECT_EQ(s_drawnTexts.back().second.x0, 112.0f - 240.0f) << "cursor at the end: the text's end at the edge";
    Key(id, K_HOME);
    Run();
    EXPECT_EQ(s_drawnTexts.back().second.x0, 0.0f);
    // From the start, End moves by whole steps, then is held at the end.
    CtlEditSetSelection(id, 25, 25);
    Run();
    EXPECT_EQ(s_drawnTexts.back().second.x0, -80.0f) << "x 150 is 38 past the edge: one step";
    Key(id, K_HOME);
    Run();
    EXPECT_EQ(s_drawnTexts.back().second.x0, 0.0f);
}

TEST_F(EditTest, DrawsSelectionCaretAndMarksAsParts) {
    FrameId id = Edit(0);
    CtlEditSetText(id, u"abcdef");
    // One mark per character, and a mark m is drawn as part m + 2: mark 1 as part 3, mark 2 as
    // part 4, mark 4 as part 6.
    const uint32_t marks[] = {0, 1, 1, 4};
    CtlEditSetMarks(id, 4, marks);
    // The cursor is deliberately right of the other end. The drawn rectangle must still run from
    // left to right, from 1 * 6 to 3 * 6.
    CtlEditSetSelection(id, 3, 1);
    s_drawnParts.clear();
    Run();
    auto find = [](uint32_t part) {
        std::vector<DrawnPart> out;
        for (const DrawnPart& p : s_drawnParts)
            if (p.part == part)
                out.push_back(p);
        return out;
    };
    auto selection = find(CTL_EDIT_PART_SELECTION);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0].rect.x0, 6.0f);
    EXPECT_EQ(selection[0].rect.x1, 18.0f);
    EXPECT_EQ(selection[0].layer, CTL_EDIT_LAYER_SELECTION);
    EXPECT_TRUE(find(CTL_EDIT_PART_CARET).empty()) << "no caret over a selection";
    // Marks 1 on characters 1-2, 4 on 3, and characters past the array as
    // mark 2 (part 4) up to the end.
    auto mark1 = find(3), mark4 = find(6), mark2 = find(4);
    // Neighbouring characters with the same mark are drawn as one part, so characters 1 and 2 give
    // a single rectangle from 6 to 18.
    ASSERT_EQ(mark1.size(), 1u);
    EXPECT_EQ(mark1[0].rect.x0, 6.0f);
    EXPECT_EQ(mark1[0].rect.x1, 18.0f);
    ASSERT_EQ(mark4.size(), 1u);
    EXPECT_EQ(mark4[0].rect.x1, 24.0f);
    ASSERT_EQ(mark2.size(), 1u);
    EXPECT_EQ(mark2[0].rect.x0, 24.0f);
    EXPECT_EQ(mark2[0].rect.x1, 36.0f);

    CtlEditSetSelection(id, 6, 6);
    s_drawnParts.clear();
    Run();
    auto caret = find(CTL_EDIT_PART_CARET);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_EQ(caret[0].layer, CTL_EDIT_LAYER_CARET);
    float px = FrameGetPixelUnit();
    // The caret is two pixels wide and centred on the cursor's position, 6 * 6 units from the
    // start.
    EXPECT_FLOAT_EQ(caret[0].rect.x0, 36.0f - px);
    EXPECT_FLOAT_EQ(caret[0].rect.x1, 36.0f + px);
}

TEST_F(EditTest, CompositionRecordsAreHeldToTheirText) {
    FrameId id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    Compose(id, u"abc", 2, 3, 1);
    EXPECT_EQ(Text(id), u"") << "ignored while the input method is closed";
    ImeOpen(id);
    // Indices and clauses past the text's end.
    Compose(id, u"abc", 50, 99, 1, {0, 99, 1, 70, 2, 3});
    EXPECT_EQ(Text(id), u"abc");
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 3u);
    EXPECT_EQ(CtlEditGetSelection(id).selectionTerm, 3u);
    s_drawnParts.clear();
    Run();
    // Nothing reaches past the third character: the text starts behind the
    // open input method's reserve of 1.2 text heights.
    for (const DrawnPart& p : s_drawnParts) {
        if (p.part != CTL_EDIT_PART_BORDER && p.part != CTL_EDIT_PART_IME_INDICATOR) {
            // The limit is the reserve of 14.4 units plus three characters of 6, with a little
            // slack for float rounding.
            EXPECT_LE(p.rect.x1, 14.4f + 18.0f + 0.01f) << "part " << p.part;
        }
    }
    // A selection message that arrives without a text is held to the same limit.
    FrameImeSelectionMsg cursor = {40, 41, 42};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_IME_SELECTION, (uintptr_t)&cursor, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 3u);
    // Deleting "c" shows that the cursor really stands at the end of the text and was not merely
    // reported there.
    Key(id, K_BACK);
    EXPECT_EQ(Text(id), u"ab");
}

// The composition's record selects the composed characters; completing it
// keeps them as typed text with the cursor behind them, whatever ends it.
TEST_F(EditTest, CompletingACompositionPutsTheCursorBehindTheComposedText) {
    struct Ender {
        const char* name;
        std::function<void(FrameId)> end;
        std::u16string text;
        uint32_t cursor;
    };
    // The composed characters occupy 2 to 4, so completing leaves the cursor at 4, and a typed or
    // pasted "z" lands there and moves it to 5. Were the composed range still selected, the "z"
    // would replace it and give "abzc".
    const Ender enders[] = {
        {"typing", [](FrameId id) { Type(id, u"z"); }, u"ab\u304b\u3093zc", 5},
        {"a click",
         [](FrameId id) {
             // The click is at the far left, yet the expected cursor is 4: a click that ends a
             // composition does not place the cursor as well.
             FrameMouseMsg click = {0, 0, 1, 5, 1, 1, 0};
             FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
         },
         u"ab\u304b\u3093c", 4},
        {"a paste",
         [](FrameId id) {
             s_clipboard = "z";
             Key(id, 'V', CTRL);
         },
         u"ab\u304b\u3093zc", 5},
        {"read-only", [](FrameId id) { CtlEditSetReadOnly(id, true); }, u"ab\u304b\u3093c", 4},
    };
    for (const Ender& e : enders) {
        SCOPED_TRACE(e.name);
        FrameId id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
        FrameSetFocus(id);
        ImeOpen(id);
        // Both orders of the record's two ends.
        Compose(id, u"ab\u304b\u3093c", 2, 4, 1);
        Compose(id, u"ab\u304b\u3093c", 4, 2, 1);
        e.end(id);
        EXPECT_EQ(Text(id), e.text);
        EXPECT_EQ(CtlEditGetSelection(id).cursor, e.cursor);
        EXPECT_EQ(CtlEditGetSelection(id).selectionTerm, e.cursor);
        // Each way of ending gets a new field, so no composition or selection carries over from
        // the round before.
        FrameDestroy(id);
    }
}

// The hint shows once decoded, only while the field is empty and nothing is
// composed; a language change drops the decoded text until it arrives anew.
TEST_F(EditTest, HintShowsWhenDecodedAndIsDecodedAgainAfterALanguageChange) {
    FrameId id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    // Draws once and returns only the texts of that pass. It leaves s_drawnParts filled, which the
    // check of the focused hint below relies on.
    auto drawn = [] {
        s_drawnTexts.clear();
        s_drawnParts.clear();
        Run();
        std::vector<std::u16string> texts;
        for (const auto& t : s_drawnTexts)
            texts.push_back(t.first);
        return texts;
    };
    // Stands in for the text decoder by sending its message straight to the field. The field takes
    // key 0 and ignores key 1.
    auto arrive = [id](uint32_t key, const char16_t* text) {
        FrameTextTagMsg msg = {key, text};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
    };
    std::u16string coded = TextMakeCoded(1);
    CtlEditSetHint(id, coded.c_str());
    EXPECT_TRUE(drawn().empty()) << "nothing before the decoded text arrives";
    arrive(1, u"Other");
    EXPECT_TRUE(drawn().empty()) << "another tag's text";
    arrive(0, u"Name");
    EXPECT_EQ(drawn(), std::vector<std::u16string>{u"Name"});
    Key(id, 'C', CTRL);
    EXPECT_EQ(s_clipboard, "Name") << "an empty field copies its hint";

    FrameLanguageMsg language = {1, 0};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&language, 0);
    EXPECT_TRUE(drawn().empty()) << "the old language's hint is gone";
    arrive(0, u"Nom");
    EXPECT_EQ(drawn(), std::vector<std::u16string>{u"Nom"});
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&language, 0);
    arrive(0, u"Namn");
    EXPECT_EQ(drawn(), std::vector<std::u16string>{u"Namn"}) << "the coded text survives two changes";

    // Focused, the hint shows selected with the caret at its start; typing
    // replaces it.
    FrameSetFocus(id);
    // Called for its side effect: it fills s_drawnParts, which the loop below searches.
    drawn();
    bool selection = false, caret = false;
    for (const DrawnPart& p : s_drawnParts) {
        if (p.part == CTL_EDIT_PART_SELECTION) {
            selection = true;
            EXPECT_FLOAT_EQ(p.rect.x1 - p.rect.x0, 24.0f) << "four characters of 6";
        }
        if (p.part == CTL_EDIT_PART_CARET) {
            caret = true;
            EXPECT_LT(p.rect.x0, 2.0f) << "the caret at the hint's start";
        }
    }
    EXPECT_TRUE(selection);
    EXPECT_TRUE(caret);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 0u) << "the field's own text is empty";
    Type(id, u"x");
    EXPECT_EQ(Text(id), u"x");
    EXPECT_EQ(drawn(), std::vector<std::u16string>{u"x"});
    // Emptying the field brings the hint back without decoding it again.
    Key(id, K_BACK);
    EXPECT_EQ(drawn(), std::vector<std::u16string>{u"Namn"});
    ImeOpen(id);
    // The composed text is empty but the last argument marks a composition as running, and that
    // alone hides the hint. The call with 0 below ends it and the hint returns.
    Compose(id, u"", 0, 0, 1);
    EXPECT_TRUE(drawn().empty()) << "no hint while composing";
    Compose(id, u"", 0, 0, 0);
    EXPECT_EQ(drawn(), std::vector<std::u16string>{u"Namn"});

    // Without a hint a language change decodes nothing.
    CtlEditSetHint(id, nullptr);
    EXPECT_TRUE(drawn().empty());
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&language, 0);
    arrive(0, u"Late");
    EXPECT_TRUE(drawn().empty());
}

TEST_F(EditTest, TypingIntoAnOverfullFieldAddsNothing) {
    // A composition may hold more than the capacity while its selection is
    // counted off; once the selection collapses there is no room.
    FrameId id = Edit(0);
    CtlEditSetMaxChars(id, 5);
    ImeOpen(id);
    // Capacity 5 holds 4 characters. The record has 6, but 2 to 6 are selected, so only 2 count
    // and it is accepted.
    Compose(id, u"abcdef", 2, 6, 1);
    EXPECT_EQ(Text(id), u"abcdef");
    // Collapsing the selection to 6 makes all six characters count against a limit of 4. The room
    // left must then be taken as zero, since 4 - 6 in unsigned arithmetic would wrap to a huge
    // number.
    FrameImeSelectionMsg cursor = {6, 6, 6};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_IME_SELECTION, (uintptr_t)&cursor, 0);
    s_editNotices.clear();
    Type(id, u"x");
    EXPECT_EQ(Text(id), u"abcdef");
    EXPECT_TRUE(s_editNotices.empty());
}

TEST_F(EditTest, DoubleClickSelectsTheWordAndAClickPlacesTheCursor) {
    FrameId id = Edit(0);
    CtlEditSetText(id, u"ab cd ef");
    FrameSetFocus(id);
    CtlEditSetSelection(id, 4, 4);
    // The same message is altered and sent again throughout the test, so each change stays in
    // force until it is undone.
    FrameMouseMsg click = {0, 1, 20, 5, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 6u) << "the word with its trailing space";
    EXPECT_EQ(CtlEditGetSelection(id).selectionTerm, 3u);
    // 20 units lies in "c" (18 to 24), nearer its left edge.
    click.doubleClick = 0;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 3u);
    EXPECT_EQ(CtlEditGetSelection(id).selectionTerm, 3u);
    // 22 is nearer to the right edge of "c" at 24, so the cursor goes behind it, to 4.
    click.x = 22;
    click.modifiers = SHIFT;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 4u);
    EXPECT_EQ(CtlEditGetSelection(id).selectionTerm, 3u) << "Shift keeps the selection's other end";
    click.modifiers = 0;
    // Positions outside the text are held to its ends: -5 gives 0 and 500 gives 8.
    click.x = -5;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 0u);
    click.x = 500;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 8u);
    // Dragging with the button held extends from where it went down.
    click.x = 2;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    click.x = 31;
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_MOVE, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(id).cursor, 5u);
    EXPECT_EQ(CtlEditGetSelection(id).selectionTerm, 0u);
}

// The notice number on which DestroyingOwnerProc destroys the sender. Each case sets it before it
// creates its field.
uint32_t s_destroyOn;

int32_t DestroyingOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The cast holds only for a parent notice, as other messages carry something else in first.
    // The message id is therefore tested before n is read.
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId == s_destroyOn)
        FrameDestroy(n->frameId);
    return FrameDefProc(hdr, first, second);
}

// A parent may destroy the field in any notice; the field stops there.
TEST_F(EditTest, AFieldDestroyedByItsParentInANoticeStops) {
    FrameId parent = FrameCreate(0, 0, 6, DestroyingOwnerProc, nullptr, nullptr);
    struct Case {
        uint32_t notice;
        std::function<void(FrameId)> act;
    };
    const Case cases[] = {
        {6, [](FrameId id) { Type(id, u"a"); }},
        {6, [](FrameId id) { Key(id, K_BACK); }},
        {6, [](FrameId id) { Key(id, 'X', CTRL); }},
        {9, [](FrameId id) { Key(id, K_ENTER); }},
        {11, [](FrameId id) { Key(id, K_TAB); }},
        {7, [](FrameId id) { FrameSetFocus(id); }},
        {8, [](FrameId id) {
             FrameSetFocus(id);
             FrameSetFocus(0);
         }},
        {6, [](FrameId id) {
             // The act is the same as in the case above, but here the field goes earlier: losing
             // focus first ends the input method, which sends a 6 before the 8.
             FrameSetFocus(id);
             FrameSetFocus(0);
         }},
    };
    for (const Case& c : cases) {
        s_destroyOn = c.notice;
        FrameId id = FrameCreate(parent, CTL_EDIT_STYLE_ENABLE_IME, 1, CtlEditProc, nullptr, nullptr);
        CtlEditSetText(id, u"abc");
        c.act(id);
        EXPECT_FALSE(FrameIsValid(id)) << c.notice;
        // Every round creates child 1 of the same parent, so the destroyed field's id is freed
        // first.
        FrameFreeReleasedIds();
    }
}

TEST_F(EditTest, MessagesOfTheProgramAssert) {
    // Each statement runs in a child process, so the failed assertion ends only that process and
    // this test goes on. The string must match part of the assertion's output.
    EXPECT_DEATH(FrameCreate(owner, CTL_EDIT_STYLE_ENABLE_IME | PASSWORD, 3, CtlEditProc, nullptr, nullptr),
                 "CTL_EDIT_STYLE_ENABLE_IME");
    EXPECT_DEATH(FrameCreate(owner, MULTIWORD, 3, CtlEditProc, nullptr, nullptr), "CTL_EDIT_STYLE_MULTIWORD");
    // ALPHA is included so that the rule before this one is satisfied and the white space rule is
    // the one that fires.
    EXPECT_DEATH(FrameCreate(owner, MULTIWORD | ALPHA | NO_WHITESPACE, 3, CtlEditProc, nullptr, nullptr),
                 "CTL_EDIT_STYLE_NO_WHITESPACE");
    FrameId id = Edit(0);
    CtlEditSetText(id, u"ab");
    EXPECT_DEATH(CtlEditSetMaxChars(id, 0), "charCount >= 1");
    // In a text of two characters the index 2, behind the last one, is still valid, so 3 is the
    // first that asserts.
    EXPECT_DEATH(CtlEditSetSelection(id, 3, 0), "selection.cursorIndex");
    EXPECT_DEATH(CtlEditSetSelection(id, 0, 3), "selection.selectionTermIndex");
    EXPECT_DEATH(CtlEditSetText(id, nullptr), "text");
    FrameRect r = {0, 0, 1, 1};
    EXPECT_DEATH(FrameSendMsgRect(id, 2, 0, &r, 4, nullptr), "part != 2");
}

// The filter against a model written apart from it, through whole texts.
TEST_F(EditTest, FilterEqualsAnIndependentModelOnRandomTexts) {
    std::string output;
    ASSERT_TRUE(TestCommandOutput(std::string(TQ_PYTHON) + " " + TQ_EDIT_MODEL + " 7 600", &output));
    std::istringstream in(output);
    std::string styles, text, want;
    int count = 0;
    // Turns four hex digits into one UTF-16 unit: "00610062" becomes "ab".
    auto units = [](const std::string& hex) {
        std::u16string out;
        for (size_t i = 0; i + 4 <= hex.size(); i += 4)
            out.push_back((char16_t)std::stoul(hex.substr(i, 4), nullptr, 16));
        return out;
    };
    // One field per combination of styles, reused for all texts with those styles.
    std::map<uint32_t, FrameId> edits;
    while (in >> styles >> text >> want) {
        uint32_t s = (uint32_t)std::stoul(styles, nullptr, 16);
        FrameId& id = edits[s];
        // The lookup above has already inserted the entry, so size() counts it: the first field
        // gets child id 101, and the ids stay distinct.
        if (!id)
            id = FrameCreate(owner, s, 100 + (int32_t)edits.size(), CtlEditProc, nullptr, nullptr);
        // The first character of each word is dropped. It keeps an empty text readable, since >>
        // cannot return an empty word.
        std::u16string input = units(text.substr(1));
        CtlEditSetText(id, input.c_str());
        char16_t buffer[512];
        FrameSendMsg(id, CTL_EDIT_MSG_GET_TEXT, 512, (uintptr_t)buffer);
        // Read raw: the multiword trailing space is a matter of reading.
        std::u16string got = buffer;
        std::u16string expect = units(want.substr(1));
        // The model's result keeps a trailing space that reading the field leaves out, so "ab " is
        // compared as "ab".
        if ((s & MULTIWORD) && !expect.empty() && expect.back() == u' ')
            expect.pop_back();
        EXPECT_EQ(got, expect) << styles << " " << text;
        ++count;
    }
    // Catches a model that stops early, which would otherwise pass with few comparisons or none.
    EXPECT_EQ(count, 600);
}

TEST(CtlEditLetters, AgreeWithIcuWithinTheirRanges) {
#ifndef TQ_HAVE_ICU
    GTEST_SKIP() << "built without ICU";
#else
    std::vector<uint32_t> disagree;
    uint32_t accepted = 0;
    // The counter is 32 bits wide because a 16-bit one could never exceed 0xFFFF and the loop
    // would not end.
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        char16_t out;
        // The two u'a' arguments stay fixed, so only the tested character decides the result.
        if (!CtlEditFilterChar(CTL_EDIT_STYLE_ALPHA, u'a', (char16_t)c, u'a', &out))
            continue;
        ++accepted;
        if (!u_isalpha((UChar32)c))
            disagree.push_back(c);
    }
    // Letters are whole ranges: the multiplication and division signs of
    // Latin-1, an unassigned Greek code point, the Greek reversed lunate
    // epsilon symbol and the katakana middle dot come with them.
    EXPECT_EQ(disagree, (std::vector<uint32_t>{0xD7, 0xF7, 0x3A2, 0x3F6, 0x30FB}));
    // Keeps the exact list above from passing on a filter that accepts little else. The Hangul and
    // Han blocks below alone span 11172 and 20902 code points.
    EXPECT_GT(accepted, 20000u);
    // ICU's letters of the scripts named are all taken.
    const std::pair<uint32_t, uint32_t> blocks[] = {{0x41, 0x5A},     {0x61, 0x7A},     {0xC0, 0x17F},
                                                    {0x391, 0x3A9},   {0x3B1, 0x3C9},   {0x400, 0x45F},
                                                    {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x3105, 0x3129},
                                                    {0xAC00, 0xD7A3}, {0x4E00, 0x9FA5}, {0xFF21, 0xFF3A},
                                                    {0xFF41, 0xFF5A}};
    std::vector<uint32_t> missing;
    for (auto [a, b] : blocks)
        for (uint32_t c = a; c <= b; ++c) {
            char16_t out;
            // ICU is asked first because the blocks also contain characters that are not letters,
            // such as 0xD7 inside 0xC0 to 0x17F, and those are not required.
            if (u_isalpha((UChar32)c) && !CtlEditFilterChar(CTL_EDIT_STYLE_ALPHA, u'a', (char16_t)c, u'a', &out))
                missing.push_back(c);
        }
    // The message is built only when the check fails, and then the vector has at least one
    // element, so missing[0] exists.
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << std::hex << missing[0];
#endif
}

}  // namespace
