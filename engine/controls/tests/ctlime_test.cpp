/*
 * Checks the two windows an edit opens for an input method: candidates in child 1, reading text in
 * child 2. The tests build the messages by hand, dispatch them to the edit and examine the child
 * frames that appear; a further message while a window is up changes that same window. What the
 * candidate window asks of the input method is seen only through the log, where a sink collects
 * the matching lines. Tests compare the whole collection, so an extra line fails as well.
 */
#include "engine/controls/ctlime.h"

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextsel.h"
#include "engine/controls/tests/ctledit_test.h"

namespace {

std::vector<std::string> s_imeLog;

// Keeps only the lines these tests compare, so other log output cannot upset the exact
// comparisons. Cutting each UTF-16 unit to one byte is enough, as the expected lines are plain
// ASCII.
void ImeLogSink(int, const char16_t* text) {
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line.push_back((char)*p);
    if (line.find("Ime: command") != std::string::npos || line.find("Candidate window") != std::string::npos)
        s_imeLog.push_back(line);
}

// A record as the input method layer delivers it: eight words, then the
// page's strings.
struct CandRecord {
    // Points into blob, so a copy of the record would still refer to the strings of the record it
    // was made from.
    FrameImeCandidateMsg msg;
    std::u16string blob;
    CandRecord(uint32_t vertical, uint32_t count, uint32_t firstLabel, int32_t selected, uint32_t pageStart,
               uint32_t pageSize, const std::vector<std::u16string>& strings) {
        for (const auto& s : strings) {
            blob += s;
            blob.push_back(0);
        }
        // Filled in once blob is complete, because appending can move its buffer. The last word is
        // the size in bytes, zeros included: "a" and "b" make 4 units, 8 bytes. A selected index
        // of -1, for none, travels as 0xFFFFFFFF.
        msg = {{vertical, count, firstLabel, (uint32_t)selected, pageStart, pageSize, (uint32_t)strings.size(),
                (uint32_t)(blob.size() * 2)},
               blob.data()};
    }
};

class ImeWindowTest : public EditTest {
protected:
    FrameId edit = 0;
    void SetUp() override {
        EditTest::SetUp();
        s_imeLog.clear();
        LogSinkInstall(ImeLogSink);
        edit = Edit(CTL_EDIT_STYLE_ENABLE_IME, 300);
    }
    void TearDown() override {
        // Taken out first, so that nothing logged while the base class tears down is collected.
        LogSinkRemove(ImeLogSink);
        EditTest::TearDown();
    }
    FrameId Open(const CandRecord& r) {
        FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_CANDIDATE_OPEN, (uintptr_t)&r.msg, 0);
        return FrameGetChild(edit, 1);
    }
    static std::u16string ItemText(FrameId item) {
        TArray<char16_t> text{8};
        CtlTextSelectableGetText(item, &text);
        return text.Ptr();
    }
    static int32_t Label(FrameId item) {
        CtlTextSelectableLabel label = {};
        FrameSendMsg(item, CTL_TEXTSEL_MSG_GET_LABEL, 0, (uintptr_t)&label);
        return label.label;
    }
    // For messages that write a single value through their second parameter; the result is 0 if
    // nothing is written.
    static uintptr_t Get(FrameId id, uint32_t msg) {
        uintptr_t value = 0;
        FrameSendMsg(id, msg, 0, (uintptr_t)&value);
        return value;
    }
    static std::u16string PageText(FrameId window) {
        TArray<char16_t> text{8};
        CtlTextGetDecodedText(FrameGetChild(window, CTL_IME_CHILD_PAGE), &text);
        return text.Ptr();
    }
};

TEST_F(ImeWindowTest, LastPageShowsTenLabelledItemsOfWhichThreeCarryTexts) {
    // 13 candidates in pages of 10, shown from index 10: only 10, 11 and 12 are left for this
    // page, and 11 is selected.
    FrameId cand = Open(CandRecord(0, 13, 1, 11, 10, 10, {u"\u7532", u"\u4e59", u"\u4e19"}));
    ASSERT_NE(cand, 0u);
    EXPECT_TRUE(FrameHasClass(cand, CtlImeCandProc));
    std::vector<int32_t> labels;
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        FrameId item = FrameGetChild(cand, i);
        ASSERT_NE(item, 0u);
        EXPECT_TRUE(FrameIsShown(item)) << i;
        // Children 2, 3 and 4 carry the texts; the seven after them stay visible but disabled.
        EXPECT_EQ(FrameIsEnabled(item) != 0, i < 5) << i;
        labels.push_back(Label(item));
    }
    // Labels count up from the record's first label, 1, and the tenth becomes 0.
    EXPECT_EQ(labels, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(ItemText(FrameGetChild(cand, 2)), u"\u7532");
    EXPECT_EQ(ItemText(FrameGetChild(cand, 4)), u"\u4e19");
    EXPECT_EQ(ItemText(FrameGetChild(cand, 5)), u"");
    // Candidate 11 is the second of the page.
    EXPECT_EQ(Get(FrameGetChild(cand, 3), CTL_TEXTSEL_MSG_GET_SELECTED), 1u);
    EXPECT_EQ(Get(FrameGetChild(cand, 2), CTL_TEXTSEL_MSG_GET_SELECTED), 0u);
    FrameId next = FrameGetChild(cand, CTL_IME_CHILD_NEXT), prev = FrameGetChild(cand, CTL_IME_CHILD_PREV);
    EXPECT_TRUE(FrameIsShown(next));
    EXPECT_FALSE(FrameIsEnabled(next)) << "the last page";
    EXPECT_TRUE(FrameIsEnabled(prev));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, CTL_IME_CHILD_SCROLL)));
    // The selected candidate counted from one: 11 + 1 of 13.
    EXPECT_EQ(PageText(cand), u"12/13");

    // The same list without a selection: page position, no buttons.
    Open(CandRecord(0, 13, 1, -1, 10, 10, {u"a", u"b", u"c"}));
    // Without a selection the text counts pages: 10 / 10 + 1 = 2, and 13 candidates need 2 pages.
    EXPECT_EQ(PageText(cand), u"2/2");
    EXPECT_FALSE(FrameIsShown(next));
    EXPECT_EQ(Get(FrameGetChild(cand, 3), CTL_TEXTSEL_MSG_GET_SELECTED), 0u) << "the old highlight goes";
    EXPECT_EQ(Get(FrameGetChild(cand, 3), CTL_TEXTSEL_MSG_GET_SELECTABLE), 0u);

    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_CANDIDATE_CLOSE, 0, 0);
    EXPECT_EQ(FrameGetChild(edit, 1), 0u);
}

TEST_F(ImeWindowTest, ItemsAreLaidOutLeftOfThePageNumberAndButtons) {
    FrameId cand = Open(CandRecord(0, 30, 1, 0, 0, 5, {u"aa", u"bbb", u"c", u"dd", u"e"}));
    Run();
    auto box = [&](int32_t code) {
        Coord2f position, size, parent;
        uint32_t anchors;
        FrameGetLayout(FrameGetChild(cand, code), &position, &size, &parent, &anchors);
        return FrameRect{position.x, position.y, position.x + size.x, position.y + size.y};
    };
    // Each item must begin where the one before it ended, so x finishes as the right edge of the
    // fifth item, child 6.
    float x = 0;
    for (int32_t i = 2; i < 7; ++i) {
        FrameRect r = box(i);
        EXPECT_FLOAT_EQ(r.x0, x) << "side by side from the left";
        EXPECT_GT(r.x1, r.x0);
        x = r.x1;
    }
    FrameRect page = box(CTL_IME_CHILD_PAGE), next = box(CTL_IME_CHILD_NEXT), prev = box(CTL_IME_CHILD_PREV);
    // The edit places the window at its measured size: the items and the
    // side children exactly fill it.
    Coord2f position, size, parent;
    uint32_t anchors;
    FrameGetLayout(cand, &position, &size, &parent, &anchors);
    EXPECT_FLOAT_EQ(page.x1, size.x) << "at the right edge";
    // From left to right: the items, a gap of 2, the previous button, the next button, a gap of 6,
    // the page number, the window's edge.
    EXPECT_FLOAT_EQ(x, prev.x0 - 2.0f);
    EXPECT_FLOAT_EQ(page.x0 - next.x1, 6.0f) << "6 between the next button and the page number";
    EXPECT_FLOAT_EQ(next.x0 - prev.x1, 0.0f);
    EXPECT_LE(x, prev.x0 - 2.0f) << "the items stay left of the buttons";
}

TEST_F(ImeWindowTest, PageSizesOutsideOneToTenAreHeldWithALogLine) {
    // A page size of 25 is held to 10, so ten items show although only two have texts.
    FrameId cand = Open(CandRecord(0, 40, 1, 0, 0, 25, {u"a", u"b"}));
    int shown = 0;
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i)
        shown += FrameIsShown(FrameGetChild(cand, i)) ? 1 : 0;
    EXPECT_EQ(shown, 10);
    EXPECT_EQ(PageText(cand), u"1/40");
    CandRecord zero(0, 40, 1, -1, 3, 0, {u"a"});
    Open(zero);
    shown = 0;
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i)
        shown += FrameIsShown(FrameGetChild(cand, i)) ? 1 : 0;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(PageText(cand), u"4/40") << "pages of one: no division by zero";
    // More candidates on the page than items, and strings cut short.
    CandRecord many(0, 40, 1, 0, 0, 10, {u"a", u"b"});
    // The header now claims 12 candidates while the blob still ends after two strings. The count
    // is held to 10 and the texts run out with the blob, so the third item is empty, yet the
    // tenth, child 11, is enabled.
    many.msg.header[6] = 12;
    Open(many);
    EXPECT_EQ(ItemText(FrameGetChild(cand, 3)), u"b");
    EXPECT_EQ(ItemText(FrameGetChild(cand, 4)), u"");
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(cand, 11)));
    EXPECT_EQ(s_imeLog, (std::vector<std::string>{"Candidate window: page size 25 held to 1..10",
                                                  "Candidate window: page size 0 held to 1..10",
                                                  "Candidate window: 12 candidates on a page held to 10"}));
}

TEST_F(ImeWindowTest, ClicksAndTheScrollBarSteerTheInputMethod) {
    FrameId cand = Open(CandRecord(1, 30, 1, 12, 10, 10, std::vector<std::u16string>(10, u"x")));
    FrameId bar = FrameGetChild(cand, CTL_IME_CHILD_SCROLL);
    ASSERT_TRUE(FrameIsShown(bar)) << "vertical with a selection";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, CTL_IME_CHILD_PAGE)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, CTL_IME_CHILD_NEXT)));
    // The bar stands at the page start, not at the selected candidate 12.
    EXPECT_EQ((int32_t)Get(bar, CTL_SCROLL_MSG_GET_POSITION), 10);
    EXPECT_EQ((int32_t)Get(bar, CTL_SCROLL_MSG_GET_PAGE), 10);
    Coord2f unbounded = {0, 0}, size;
    FrameMeasure(&size, cand, &unbounded);
    EXPECT_GE(size.x, 60.0f);

    // Child 4 is the third item, candidate 10 + 2 = 12. One click logs two commands, 3 (12) and
    // then 2 (0).
    FrameNotify(FrameGetChild(cand, 4), CTL_TEXTSEL_NOTIFY_CLICKED, 0, 0);
    // A page forward moves by one less than a page: 10 + 9 = 19. The line back after it gives 10 -
    // 1 = 9, not 18, because both count from the page start in the record, and no new record has
    // come in between.
    FrameNotify(bar, CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 0);
    FrameNotify(bar, CTL_SCROLL_NOTIFY_LINE_BACK, 0, 0);
    // Held to 30 - 10 = 20, the last start that still fills a page.
    FrameNotify(bar, CTL_SCROLL_NOTIFY_POSITION, 500, 0);
    EXPECT_EQ(s_imeLog, (std::vector<std::string>{
                            "Ime: command 3 (12) left to the input method",
                            "Ime: command 2 (0) left to the input method",
                            "Ime: command 4 (19) left to the input method",
                            "Ime: command 4 (9) left to the input method",
                            // The bar holds the position to its range.
                            "Ime: command 4 (20) left to the input method",
                        }));
}

// A page start at either end of the 32-bit range steps off it without
// wrapping; the bar holds the result to its range.
TEST_F(ImeWindowTest, ScrollingFromAPageStartAtTheRangesEndsDoesNotWrap) {
    struct Case {
        uint32_t pageStart;
        uint32_t notice;
        const char* logged;
    };
    // The highest start is 0x7FFFFFFF - 10 = 2147483637. An addition that wrapped would turn
    // negative and be held to 0; a subtraction that wrapped from 0x80000000, the lowest signed
    // value, would turn large and be held to 2147483637. Either way the logged line would differ
    // from the one expected.
    const Case cases[] = {
        {0x7FFFFFFF, CTL_SCROLL_NOTIFY_LINE_FORWARD, "Ime: command 4 (2147483637) left to the input method"},
        {0x7FFFFFFF, CTL_SCROLL_NOTIFY_PAGE_FORWARD, "Ime: command 4 (2147483637) left to the input method"},
        {0x80000000, CTL_SCROLL_NOTIFY_LINE_BACK, "Ime: command 4 (0) left to the input method"},
        {0x80000000, CTL_SCROLL_NOTIFY_PAGE_BACK, "Ime: command 4 (0) left to the input method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        // Each case starts with a new window; in the first round there is none to close.
        FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_CANDIDATE_CLOSE, 0, 0);
        FrameId cand = Open(CandRecord(1, 0x7FFFFFFF, 1, 3, c.pageStart, 10, std::vector<std::u16string>(10, u"x")));
        FrameId bar = FrameGetChild(cand, CTL_IME_CHILD_SCROLL);
        ASSERT_TRUE(FrameIsShown(bar));
        // Drops whatever opening the window logged, leaving only the command caused by the notice.
        s_imeLog.clear();
        FrameNotify(bar, c.notice, 0, 0);
        EXPECT_EQ(s_imeLog, std::vector<std::string>{c.logged});
    }
}

TEST_F(ImeWindowTest, ReadingWindowKeepsTwentyStringsAndMeasuresFourLinesAtLeast) {
    std::u16string blob;
    for (int i = 0; i < 25; ++i) {
        blob += u"ab";
        blob.push_back(0);
    }
    // A first word of 0 puts the strings one below another and 1 puts them side by side, the other
    // way round from the candidate record. The last word is again in bytes: 25 strings of 3 units
    // make 150.
    FrameImeReadingMsg msg = {{0, 25, 1, (uint32_t)(blob.size() * 2)}, blob.data()};
    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_READING, (uintptr_t)&msg, 0);
    FrameId reading = FrameGetChild(edit, 2);
    ASSERT_NE(reading, 0u);
    Coord2f unbounded = {0, 0}, size;
    FrameMeasure(&size, reading, &unbounded);
    // Vertical: 20 lines of 12 with 2 between, plus the 2 + 2 border.
    EXPECT_FLOAT_EQ(size.y, 20 * 12 + 19 * 2 + 4);
    EXPECT_FLOAT_EQ(size.x, 12 + 6) << "one text height is wider than \"ab\"";
    // Joined from pieces, because a string built from a single literal would end at the first zero
    // inside it.
    std::u16string two = std::u16string(u"abc") + u'\0' + u"d" + u'\0';
    FrameImeReadingMsg horizontal = {{1, 2, 0, (uint32_t)(two.size() * 2)}, two.data()};
    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_READING, (uintptr_t)&horizontal, 0);
    FrameMeasure(&size, reading, &unbounded);
    // 18 for "abc", 6 for "d", 3 between them and the same 6 around the text as above: 33.
    EXPECT_FLOAT_EQ(size.x, 18 + 6 + 3 + 6);
    FrameImeReadingMsg vertical = {{0, 2, 0, (uint32_t)(two.size() * 2)}, two.data()};
    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_READING, (uintptr_t)&vertical, 0);
    FrameMeasure(&size, reading, &unbounded);
    // Two lines would need only 2 * 12 + 2 + 4 = 30, but the height is that of four, 58.
    EXPECT_FLOAT_EQ(size.y, 4 * 12 + 3 * 2 + 4) << "four lines at least";
    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_READING_CLOSE, 0, 0);
    EXPECT_EQ(FrameGetChild(edit, 2), 0u);
}

}  // namespace
