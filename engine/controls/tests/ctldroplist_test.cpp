/*
 * Checks the drop-down list control: creation from a record, selection, opening and closing,
 * typing ahead, sorting, measuring and its index assertions. Item texts are coded strings whose
 * decoding is held back, so a test decides when each text arrives by sending it with Deliver under
 * the item's tag. Tags run on from the one read just before the items are made, which is why Drop
 * hands the first one back. An owner frame collects the control's notices in s_dropNotices, and
 * tests compare that list as a whole, so order and data count.
 */
#include "engine/controls/ctldroplist.h"

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testtext.h"

namespace {

// The defaulted comparison lets a test compare whole lists of notices with one EXPECT_EQ.
struct DropNotice {
    uint32_t id, value;
    bool operator==(const DropNotice&) const = default;
};
std::vector<DropNotice> s_dropNotices;

// Keeps notices from id 6 up. In these tests 6 carries a new selection index, 7 reports closing
// and 8 opening.
int32_t DropOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_dropNotices.push_back({n->notifyId, n->notifyData});
    return FrameDefProc(hdr, first, second);
}

// A strict comparison, so equal texts answer false both ways round. By itself it would put an
// empty text first; that undecoded items end up last is the control's doing.
bool ByText(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    return std::u16string_view(a) < std::u16string_view(b);
}

// Looks at the data only, so it gives an order that cannot come from the texts.
bool ByDataDescending(const char16_t*, uint32_t a, const char16_t*, uint32_t b) {
    return a > b;
}

// These are key codes, not characters: the space key is 21, while the character it types is 32.
// Letters are sent as their capital character.
constexpr uint32_t KEY_ESCAPE = 9, KEY_SPACE = 21, KEY_DOWN = 28, KEY_UP = 31;

// Every item in these tests uses the same coded text, m_coded, so items differ only by their tag,
// their data and the text delivered to them.
class CtlDropListTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    PropContext* m_property = nullptr;
    HArchive m_archive = nullptr;
    std::u16string m_coded;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    // The string file never arrives: every decoding waits for the test.
    static void NoDownload(uint32_t) {}
    void SetUp() override {
        FrameScriptTest::SetUp();
        // The memory archive functions have to be in place before the archive is opened, and the
        // archive has to be the default before the language files are named.
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // With a download function that does nothing, no request is ever answered from outside,
        // and item texts stay empty until Deliver is called.
        TextSetDownloadFunc(NoDownload, 16);
        char16_t name[3];
        FileIdToName(6001, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(0, 1, names);
        m_coded = TextMakeCoded(1);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, DropOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(owner, &at, &size);
        // The list is static and may hold notices of the test before.
        s_dropNotices.clear();
    }
    void TearDown() override {
        // Takes things down in reverse: frames first, then the property context, then the archive,
        // and last the archive functions it was opened through.
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // A control with `count` items made from the create record; the first
    // decoding tag is returned in *tag.
    FrameId Drop(uint32_t styles, uint32_t count, uint32_t* tag) {
        // The record is each coded string with its terminator, then one more terminator to end the
        // list: two items give coded, 0, coded, 0, 0. It lives in this local string, so the
        // pointer is good only during FrameCreate.
        std::u16string strings;
        for (uint32_t i = 0; i < count; ++i)
            strings += m_coded + u'\0';
        strings += u'\0';
        // No items means a null create parameter, not a record holding just the final terminator.
        const char16_t* record = count ? strings.c_str() : nullptr;
        *tag = CtlDropListNextTag();
        FrameId id = FrameCreate(owner, styles, 1, CtlDropListProc, (void*)record, nullptr);
        Coord2f at = {100, 300}, size = {200, 20};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        return id;
    }
    // Plays the part of the decoder: the control gets the text under a tag and has to find the
    // item waiting for it. With the tag from Drop, `tag + i` reaches the item made at index i,
    // even after a sort has moved it.
    static void Deliver(FrameId id, uint32_t tag, const char16_t* text) {
        FrameTextTagMsg msg = {tag, text};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
    }
    static std::u16string Text(FrameId id, uint32_t index) {
        char16_t buffer[64];
        CtlDropListGetItemText(id, index, 64, buffer);
        return buffer;
    }
    // Lists the texts in the control's current order; undecoded items show as empty strings.
    static std::vector<std::string> Texts(FrameId id) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(id); ++i)
            out.push_back(Narrow(Text(id, i).c_str()));
        return out;
    }
    static void Key(uint32_t key) {
        FrameKeyDown(key, 0, 0);
        FrameKeyUp(key, 0, 0);
    }
};

TEST_F(CtlDropListTest, CreatedWithItemsTheFirstIsSelected) {
    uint32_t tag;
    FrameId id = Drop(0, 3, &tag);
    EXPECT_EQ(CtlDropListGetCount(id), 3u);
    EXPECT_EQ(CtlDropListGetSelection(id), 0u);
    EXPECT_EQ(Text(id, 0), u"") << "before the text arrives";
    // The second item's tag, so only index 1 changes.
    Deliver(id, tag + 1, u"Two");
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"", "Two", ""}));
    Deliver(id, tag + 999, u"stray");  // another request's answer changes nothing
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"", "Two", ""}));

    FrameId empty = Drop(0, 0, &tag);
    EXPECT_EQ(CtlDropListGetCount(empty), 0u);
    EXPECT_EQ(CtlDropListGetSelection(empty), CTL_DROPLIST_INDEX_NULL);

    // -1 selects the last item, silently; 72 empties.
    CtlMsgSend81Value(id, (uintptr_t)-1);
    EXPECT_EQ(CtlDropListGetSelection(id), 2u);
    // The index -1 means the last item here too, so the data is read back at index 2.
    CtlDropListSetItemData(id, (uint32_t)-1, 77);
    EXPECT_EQ(CtlDropListGetItemData(id, 2), 77u);
    EXPECT_TRUE(s_dropNotices.empty());
    CtlMsgSend72(id);
    EXPECT_EQ(CtlDropListGetCount(id), 0u);
    EXPECT_EQ(CtlDropListGetSelection(id), CTL_DROPLIST_INDEX_NULL);
}

// Opening with Down leaves the selection alone, so only the opening is reported.
TEST_F(CtlDropListTest, DownOpensAClosedListAndUpDoesNot) {
    uint32_t tag;
    FrameId id = Drop(CTL_STYLE_TAB_STOP, 3, &tag);
    FrameSetFocus(id);
    Key(KEY_UP);
    EXPECT_FALSE(CtlDropListIsOpen(id));
    EXPECT_TRUE(s_dropNotices.empty());
    Key(KEY_DOWN);
    ASSERT_TRUE(CtlDropListIsOpen(id));
    EXPECT_EQ(s_dropNotices, (std::vector<DropNotice>{{CTL_DROPLIST_NOTIFY_OPENED, 0}}));
    EXPECT_EQ(CtlListGetRowCount(FrameGetChild(id, CTL_LIST)), 3u);
    s_dropNotices.clear();
    // Open: Down walks and stops at the last; Up goes back.
    Key(KEY_DOWN);
    Key(KEY_DOWN);
    Key(KEY_DOWN);
    Key(KEY_UP);
    // Down goes from 0 to 1 and then 2; the third press is already at the end and sends nothing,
    // and Up returns to 1. Four keys therefore give three notices.
    EXPECT_EQ(s_dropNotices,
              (std::vector<DropNotice>{{6, 1}, {6, 2}, {6, 1}}));
    EXPECT_EQ(CtlListGetSelection(FrameGetChild(id, CTL_LIST)), 1) << "the open list follows";
    s_dropNotices.clear();
    Key(KEY_ESCAPE);
    EXPECT_FALSE(CtlDropListIsOpen(id));
    EXPECT_EQ(s_dropNotices, (std::vector<DropNotice>{{CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
}

// The typed letters build up a prefix, and the first item that starts with it is selected. B and E
// give 'be', which finds beta at 1 and not the later matches; L makes it 'bel' and finds bell at
// 2. A prefix without a match leaves the selection where it was.
TEST_F(CtlDropListTest, TypingAPrefixSelectsAndAPauseStartsAgain) {
    uint32_t tag;
    FrameId id = Drop(CTL_STYLE_TAB_STOP, 5, &tag);
    const char16_t* texts[] = {u"alpha", u"beta", u"bell", u"Best", u"be x"};
    for (uint32_t i = 0; i < 5; ++i)
        Deliver(id, tag + i, texts[i]);
    CtlDropListOpen(id);
    ASSERT_TRUE(CtlDropListIsOpen(id));
    Key('B');
    Key('E');
    EXPECT_EQ(CtlDropListGetSelection(id), 1u) << "'be' in either case";
    Key('L');
    EXPECT_EQ(CtlDropListGetSelection(id), 2u);
    FrameTimerAdvance(0.5f);
    Key('S');
    EXPECT_EQ(CtlDropListGetSelection(id), 2u) << "'bels' matches nothing";
    // After this pause the next letter starts a new prefix, so 'be ' can find item 4.
    FrameTimerAdvance(1.0f);
    Key('B');
    Key('E');
    Key(KEY_SPACE);
    EXPECT_EQ(CtlDropListGetSelection(id), 4u) << "a space is typed as 32";
    FrameTimerAdvance(1.0f);
    Key('B');
    Key('E');
    Key('S');
    EXPECT_EQ(CtlDropListGetSelection(id), 3u);
    // More than 32 characters keep the first 32.
    FrameTimerAdvance(1.0f);
    // The first A selects alpha at 0; from the second on nothing matches, and the selection has to
    // stay there while the input runs past the limit.
    for (int i = 0; i < 40; ++i)
        Key('A');
    EXPECT_EQ(CtlDropListGetSelection(id), 0u) << "'a' found alpha, 'aa...' nothing";
}

TEST_F(CtlDropListTest, TypeAheadNeedsTheTabStopStyle) {
    uint32_t tag;
    FrameId id = Drop(0, 2, &tag);
    Deliver(id, tag, u"one");
    Deliver(id, tag + 1, u"two");
    CtlDropListOpen(id);
    // The control is open and has the focus, so the style is the only thing left that keeps T from
    // selecting 'two' at index 1.
    FrameSetFocus(id);
    Key('T');
    EXPECT_EQ(CtlDropListGetSelection(id), 0u);
}

TEST_F(CtlDropListTest, ASortFunctionSortsAsTextsArriveAndKeepsTheIndex) {
    uint32_t tag;
    FrameId id = Drop(0, 4, &tag);
    // The data is numbered by the original index, so after the sorts it shows which item went
    // where.
    for (uint32_t i = 0; i < 4; ++i)
        CtlDropListSetItemData(id, i, 10 + i);
    CtlDropListSetSort(id, ByText);
    CtlMsgSend81Value(id, 2);
    Deliver(id, tag, u"delta");
    Deliver(id, tag + 1, u"alpha");
    // Items still without a text stay behind the decoded ones, although ByText would put an empty
    // string first. Each text that arrives sorts the items again.
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"alpha", "delta", "", ""}));
    Deliver(id, tag + 2, u"charlie");
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"alpha", "charlie", "delta", ""}));
    Deliver(id, tag + 3, u"bravo");
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < 4; ++i)
        data.push_back(CtlDropListGetItemData(id, i));
    // alpha was item 1, bravo 3, charlie 2 and delta 0, hence 11, 13, 12, 10.
    EXPECT_EQ(data, (std::vector<uint32_t>{11, 13, 12, 10})) << "the data moves with its item";
    EXPECT_EQ(CtlDropListGetSelection(id), 2u) << "the index stays";
}

// The function answers whether the first goes before the second, and is
// given each item's data beside its text.
TEST_F(CtlDropListTest, ASortFunctionAnswersWhetherTheFirstGoesFirst) {
    uint32_t tag;
    FrameId id = Drop(0, 4, &tag);
    const char16_t* texts[4] = {u"one", u"two", u"three", u"four"};
    for (uint32_t i = 0; i < 4; ++i) {
        // The data is 0, 1, 7, 3. The 7 on 'three' keeps the descending order from being just the
        // items reversed: 7, 3, 1, 0 gives three, four, two, one.
        CtlDropListSetItemData(id, i, i == 2 ? 7 : i);
        Deliver(id, tag + i, texts[i]);
    }
    CtlDropListSetSort(id, ByDataDescending);
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"three", "four", "two", "one"}));
    CtlDropListSetSort(id, ByText);
    EXPECT_EQ(Texts(id), (std::vector<std::string>{"four", "one", "three", "two"}));
}

// Rows of the open list are picked by index: a sort while it is open
// refills it in the items' new order.
TEST_F(CtlDropListTest, SortingWhileOpenKeepsTheRowsInTheItemsOrder) {
    uint32_t tag;
    FrameId id = Drop(0, 0, &tag);
    // Read again right before the items are added, so that the first one gets this tag and the
    // second the next.
    tag = CtlDropListNextTag();
    CtlDropListAddItem(id, m_coded.c_str(), 0);
    CtlDropListAddItemDisabled(id, m_coded.c_str(), 1);
    Deliver(id, tag, u"enabled");
    Deliver(id, tag + 1, u"disabled");
    CtlDropListOpen(id);
    FrameId list = FrameGetChild(id, CTL_LIST);
    ASSERT_TRUE(list);
    // The data is 0 for the enabled item and 1 for the disabled one, so sorting it downwards swaps
    // the two while the list is showing them.
    CtlDropListSetSort(id, ByDataDescending);
    ASSERT_EQ(Texts(id), (std::vector<std::string>{"disabled", "enabled"}));
    ASSERT_EQ(CtlListGetRowCount(list), 2u);
    for (int32_t row = 0; row < 2; ++row) {
        CtlListItem cell = {};
        // Only the style is asked for; it is what shows which item a row holds.
        cell.fieldMask = CtlListItem::FIELD_STYLE;
        cell.index = row;
        CtlListGetItem(list, &cell);
        EXPECT_EQ((cell.style & CTL_LIST_CELL_DISABLED) != 0, row == 0) << row;
    }
    // The enabled item, now the second, is picked from the second row.
    CtlListRowNotice notice = {1, {0, 0}};
    // The notice names row 1. Index 1 with data 0 proves that the row and the item behind it moved
    // together; a list left in the old order would have shown the disabled item there.
    FrameNotify(list, CTL_LIST_NOTIFY_ACTIVATE, 0, (uintptr_t)&notice);
    EXPECT_EQ(CtlDropListGetSelection(id), 1u);
    EXPECT_EQ(CtlDropListGetItemData(id, 1), 0u);
}

TEST_F(CtlDropListTest, SortingManyItemsMatchesAStableOrder) {
    uint32_t tag;
    FrameId id = Drop(0, 0, &tag);
    tag = CtlDropListNextTag();
    std::vector<std::u16string> texts;
    // A fixed seed makes the same texts in every run. The product is meant to overflow, which for
    // an unsigned 32-bit value simply wraps.
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        x = x * 1103515245 + 12345;
        texts.push_back(u"t" + std::u16string(1, (char16_t)(u'a' + (x >> 16) % 26)) +
                        std::u16string(1, (char16_t)(u'a' + (x >> 8) % 26)));
        CtlDropListAddItem(id, m_coded.c_str(), 0);
    }
    for (int i = 0; i < 300; ++i)
        Deliver(id, tag + i, texts[i].c_str());
    // Set only after all the texts have arrived, so the whole set is sorted at once instead of
    // growing text by text.
    CtlDropListSetSort(id, ByText);
    std::sort(texts.begin(), texts.end());
    // Only texts are compared, so it does not matter which of two equal ones comes first.
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(Text(id, i), texts[i]) << i;
}

TEST_F(CtlDropListTest, APressTogglesAndAReleaseOverARowPicksIt) {
    uint32_t tag;
    FrameId id = Drop(0, 3, &tag);
    for (uint32_t i = 0; i < 3; ++i)
        Deliver(id, tag + i, u"row");
    FrameMouseMsg down = {0, 0, 5, 5, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&down, 0);
    ASSERT_TRUE(CtlDropListIsOpen(id));
    // The list is a child made by the press, so it needs a layout run before its position can be
    // read.
    FrameLayoutRun();
    FrameId list = FrameGetChild(id, CTL_LIST);
    Coord2f listAt, listSize;
    FrameGetLayout(list, &listAt, &listSize, nullptr, nullptr);
    // Positions are relative to the control and y grows upwards, so a list below the control has a
    // negative y.
    EXPECT_LT(listAt.y, 0) << "under the control";
    EXPECT_GT(listSize.y, 0);
    // As wide as the control, whatever its borders.
    Coord2f controlSize = {};
    FrameGetLayout(id, nullptr, &controlSize, nullptr, nullptr);
    EXPECT_GT(controlSize.x, 40.0f);
    EXPECT_EQ(listAt.x, 0.0f);
    EXPECT_EQ(listSize.x, controlSize.x);
    // The list's notice of an activated row picks it and closes.
    CtlListRowNotice notice = {2, {0, 0}};
    FrameNotify(list, CTL_LIST_NOTIFY_ACTIVATE, 0, (uintptr_t)&notice);
    EXPECT_FALSE(CtlDropListIsOpen(id));
    // The list of notices was not cleared after the press, so it tells the whole story: opened,
    // row 2 selected, closed. The selection is reported before the closing.
    EXPECT_EQ(s_dropNotices, (std::vector<DropNotice>{{8, 0}, {6, 2}, {7, 0}}));
    // A second press opens, a third closes.
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&down, 0);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&down, 0);
    EXPECT_FALSE(CtlDropListIsOpen(id));
}

TEST_F(CtlDropListTest, TheFieldKeepsSixteenUnitsForItsButton) {
    uint32_t tag;
    FrameId id = Drop(0, 1, &tag);
    FrameInsets insets = {};
    // The client area ends 16 units short of the right edge and loses nothing on the other sides.
    FrameGetClientRect(&insets, id);
    EXPECT_FLOAT_EQ(insets.right, 16);
    EXPECT_FLOAT_EQ(insets.left + insets.bottom + insets.top, 0);
}

// A parent that sizes the control by its measure, as the district selector
// does: a text arriving after the parent's layout widens the control.
int32_t MeasuringOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Measures child 1 against the parent's own size and gives it exactly the answer. The child's
    // width therefore changes only when this parent is laid out again.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_LAYOUT) {
        const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
        if (FrameId child = FrameGetChild(hdr->frameId, 1)) {
            Coord2f size = {0, 0};
            const Coord2f most = {m->width, m->height};
            FrameMeasure(&size, child, &most);
            const Coord2f at = {0, 0};
            FrameSetPosition(child, &at, &size);
        }
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(CtlDropListTest, AParentSizingItByItsMeasureWidensItAsATextArrives) {
    FrameId parent = FrameCreate(owner, 0, 7, MeasuringOwnerProc, nullptr, nullptr);
    Coord2f at = {10, 10}, size = {400, 30};
    FrameSetPosition(parent, &at, &size);
    // Built by hand because Drop puts its control under `owner`. The two terminators end the
    // single string and then the record.
    std::u16string strings = m_coded + u'\0' + u'\0';
    const uint32_t tag = CtlDropListNextTag();
    FrameId id = FrameCreate(parent, 0x300, 1, CtlDropListProc, (void*)strings.c_str(), nullptr);
    FrameLayoutRun();
    Coord2f before = {0, 0};
    FrameGetLayout(id, nullptr, &before, nullptr, nullptr);
    Deliver(id, tag, u"a district with a long name");
    // This run can widen the control only if the arriving text marked the parent for a new layout;
    // nothing else in the test asks for one.
    FrameLayoutRun();
    Coord2f after = {0, 0};
    FrameGetLayout(id, nullptr, &after, nullptr, nullptr);
    EXPECT_GT(after.x, before.x + 100) << before.x;
    // The parent offers its own width as the most the child may take, so the longer text cannot
    // push it past 400.
    EXPECT_LE(after.x, 400);
}

using CtlDropListDeathTest = CtlDropListTest;

TEST_F(CtlDropListDeathTest, IndexErrorsAssert) {
    uint32_t tag;
    FrameId id = Drop(0, 2, &tag);
    // With two items, 2 is the first index out of range.
    EXPECT_DEATH(CtlDropListGetItemData(id, 2), "msg->index < prop->items.Count");
    EXPECT_DEATH(CtlMsgSend81Value(id, 5), "selection < prop->items.Count");
    // Opened in the test process itself, so the child process of the next check starts with the
    // list open, and a second opening has to assert.
    CtlDropListOpen(id);
    EXPECT_DEATH(CtlDropListOpen(id), "CTL_LIST");
    EXPECT_DEATH(CtlDropListAddItem(id, nullptr, 0), "codedText");
}

}  // namespace
