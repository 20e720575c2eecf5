/*
 * Drives the frame list control through its calls and messages and checks item order, layout,
 * measuring and selection. Each test fills a list under the fixture's owner frame with items whose
 * sort key is their user data. The owner's and the items' procedures append what reaches them to
 * static vectors, which the selection tests compare with exact sequences, so the order of notices
 * counts as much as their content. SetUp empties the vectors, and a test empties them again where
 * preparing the list has already sent something.
 */
#include "engine/controls/ctlframelist.h"

#include "engine/controls/ctlapi.h"

#include <sstream>

#include "engine/frame/tests/frscript.h"
#include "tests/support/testcommand.h"

namespace {

using FlNotices = std::vector<std::pair<uint32_t, uint32_t>>;
// Pairs of {notifyId, notifyData} in order of arrival: {6, 0} passes on an item's own notice, {7,
// 2} says item 2 is no longer selected, {8, 3} says item 3 now is.
FlNotices s_listNotices;
// Selection messages (70 off, 71 on) that reached items: {code, msg}.
std::vector<std::pair<int32_t, uint32_t>> s_itemMsgs;
std::vector<FrameNotifyRec> s_forwarded;
// What the parent does, once, on the deselected notice.
enum FlOnDeselect { FL_NOTHING, FL_DESTROY_LIST, FL_REMOVE_ITEM2, FL_HIDE_ITEM2, FL_SELECT_ITEM3 };
FlOnDeselect s_onDeselect = FL_NOTHING;

// Records the list's notices, ids from 6 up, and can act on a deselected one while the list is
// still in the middle of changing its selection.
int32_t FlOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6) {
        s_listNotices.push_back({n->notifyId, n->notifyData});
        if (n->notifyId == CTLFRAMELIST_NOTIFY_DESELECTED) {
            FlOnDeselect act = s_onDeselect;
            // Disarmed before acting, because the action may deselect again and re-enter this
            // procedure; a nested notice is then only recorded.
            s_onDeselect = FL_NOTHING;
            switch (act) {
                case FL_DESTROY_LIST: FrameDestroy(n->frameId); break;
                case FL_REMOVE_ITEM2: CtlMsgSend72Value(n->frameId, 2); break;
                case FL_HIDE_ITEM2: CtlFrameListShowItem(n->frameId, 2, false); break;
                case FL_SELECT_ITEM3: CtlFrameListSelectItem(n->frameId, 3); break;
                case FL_NOTHING: break;
            }
        }
        // Here notifyParam is the address of the record the item itself sent. It is copied so that
        // a test can read it after the notice has returned.
        if (n->notifyId == CTLFRAMELIST_NOTIFY_ITEM)
            s_forwarded.push_back(*reinterpret_cast<const FrameNotifyRec*>(n->notifyParam));
    }
    return FrameDefProc(hdr, first, second);
}

// An item whose sort key (its user data) comes with its create parameter;
// it measures as 10 x (key + 1) by 5 x (key + 1).
int32_t FlKeyItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The create parameter arrives as a pointer to the value handed to
            // CtlFrameListAddItem, so one dereference gives the key that Add packed into a void*.
            FrameSetUserData(hdr->frameId, (uint32_t)(uintptr_t) * reinterpret_cast<void**>(first));
            break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The + 1 gives an item with key 0 a size too: key 0 measures 10 x 5, key 3 measures
            // 40 x 20.
            float k = (float)FrameGetUserData(hdr->frameId) + 1;
            *m->size = {10 * k, 5 * k};
            return 0;
        }
        case 70:
        case 71: s_itemMsgs.push_back({FrameGetCode(hdr->frameId), hdr->msgId}); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Nonzero only if a belongs after b. Equal keys give 0 both ways, so ties ask for no move, which
// the stable order expected below relies on.
int FlKeyAfter(FrameId a, FrameId b) { return FrameGetUserData(a) > FrameGetUserData(b); }

int s_sortCalls = 0;
int FlCountingKeyAfter(FrameId a, FrameId b) {
    ++s_sortCalls;
    return FlKeyAfter(a, b);
}

class CtlFrameListTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        owner = FrameCreate(0, 0, 5, FlOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {500, 500};
        FrameSetPosition(owner, &at, &size);
        s_listNotices.clear();
        s_itemMsgs.clear();
        s_forwarded.clear();
        s_onDeselect = FL_NOTHING;
    }
    // The layout figures in the tests rest on the fixed 200 x 300. Calls about the selected item
    // are made only on lists built with selection = true.
    FrameId List(uint32_t styles = 0, bool selection = false) {
        FrameId id = FrameCreate(owner, styles, 1, selection ? CtlFrameListSelProc : CtlFrameListProc, nullptr,
                                 nullptr);
        Coord2f at = {0, 0}, size = {200, 300};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    static FrameId Add(FrameId list, int32_t code, uint32_t key, uint32_t styles = 0) {
        return CtlFrameListAddItem(list, styles, code, FlKeyItemProc, (void*)(uintptr_t)key);
    }
    // Walks from FIRST to AFTER the code just returned until the frame comes back 0, hidden items
    // included. Codes must be unique in the list, or the walk could not tell where it stands.
    static std::vector<int32_t> Order(FrameId list) {
        std::vector<int32_t> codes;
        int32_t code = 0;
        FrameId f = 0;
        for (CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &f, &code); f;
             CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &f, &code))
            codes.push_back(code);
        return codes;
    }
    static FrameRect Rect(FrameId list, int32_t code) { return CtlFrameListGetItemRect(list, code); }
};

// Compares the list with a model script's output. A case is a line with the count and the keys, a
// line with the order expected from inserting, one with the order expected from sorting and,
// unless the count is 0, one that changes a single key. Item codes are the indexes of the keys.
TEST_F(CtlFrameListTest, OrdersEqualTheModelAndAStableSort) {
    std::string output;
    ASSERT_TRUE(TestCommandOutput(std::string(TQ_PYTHON) + " " + TQ_FRAMELIST_MODEL + " 7 150", &output));
    std::istringstream in(output);
    std::string word;
    int cases = 0;
    auto readOrder = [&](std::istream& line) {
        std::vector<int32_t> v;
        int32_t c;
        while (line >> c)
            v.push_back(c);
        return v;
    };
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        head >> word;
        ASSERT_EQ(word, "case");
        uint32_t n;
        head >> n;
        std::vector<uint32_t> keys(n);
        for (uint32_t& k : keys)
            head >> k;
        std::getline(in, line);
        std::istringstream insertLine(line);
        insertLine >> word;
        std::vector<int32_t> expectInsert = readOrder(insertLine);
        std::getline(in, line);
        std::istringstream sortLine(line);
        sortLine >> word;
        std::vector<int32_t> expectSort = readOrder(sortLine);

        FrameId byHandler = List();
        // Set before the first item, so each one is placed by its key as it is added.
        CtlFrameListSetSortHandler(byHandler, FlKeyAfter);
        for (uint32_t c = 0; c < n; ++c)
            Add(byHandler, (int32_t)c, keys[c]);
        EXPECT_EQ(Order(byHandler), expectInsert) << "case " << cases << " insertion";

        FrameId unsorted = List();
        for (uint32_t c = 0; c < n; ++c)
            Add(unsorted, (int32_t)c, keys[c]);
        // The items stand in order of arrival until now; setting the handler is what sorts them,
        // as no sort call follows.
        CtlFrameListSetSortHandler(unsorted, FlKeyAfter);
        EXPECT_EQ(Order(unsorted), expectSort) << "case " << cases << " merge sort";

        // An empty case has no such line, and reading one would swallow the start of the next
        // case.
        if (n) {
            std::getline(in, line);
            std::istringstream oneLine(line);
            int32_t item;
            uint32_t key;
            oneLine >> word >> item >> key;
            ASSERT_EQ(word, "one");
            std::vector<int32_t> expectOne = readOrder(oneLine);
            // Changes one key in the sorted list, then names that item in the message that places
            // it anew.
            FrameSetUserData(FrameGetChild(unsorted, item), key);
            CtlMsgSend81Value(unsorted, (uintptr_t)item);
            EXPECT_EQ(Order(unsorted), expectOne) << "case " << cases << " single item";
        }
        FrameDestroy(byHandler);
        FrameDestroy(unsorted);
        ++cases;
    }
    // Without this, a model that printed nothing would pass, since the loop would never run.
    EXPECT_EQ(cases, 150);
}

TEST_F(CtlFrameListTest, SortingASortedListMovesNothing) {
    FrameId list = List();
    // The keys are 0, 0, 1, 1, 2, 2, 3, 3, 4: already in order, with ties that an unstable sort
    // could swap.
    for (int32_t c = 0; c < 9; ++c)
        Add(list, c, (uint32_t)c / 2);
    CtlFrameListSetSortHandler(list, FlCountingKeyAfter);
    // Uses up the layout queued by filling the list, so that one still pending later can only come
    // from the sort under test.
    FrameLayoutRun();
    FrameRect before = Rect(list, 8);
    s_sortCalls = 0;
    CtlFrameListSort(list);
    EXPECT_GT(s_sortCalls, 0);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Nothing queued: moving an item by hand now shows up only after a layout.
    FrameSetSiblingOrder(FrameGetChild(list, 8), CTLFRAMELIST_AFTER, 0);
    // Had the sort queued a layout, this run would put item 8 at its changed place and its y1
    // would differ.
    FrameLayoutRun();
    EXPECT_EQ(Rect(list, 8).y1, before.y1) << "a sort that moved nothing queued no layout";
    // Item 8 has the largest key, 8 / 2 = 4, so placing it anew puts it last again.
    CtlMsgSend81Value(list, 8);
    FrameLayoutRun();
    EXPECT_EQ(Order(list).back(), 8);
}

TEST_F(CtlFrameListTest, RelationsAndShownItems) {
    FrameId list = List();
    for (int32_t c : {4, 5, 6, 7})
        Add(list, c, 0);
    CtlFrameListShowItem(list, 5, false);
    CtlFrameListShowItem(list, 7, false);
    // An expected code of 0 means no such item. With 5 and 7 hidden, AFTER 4 finds 5 among all
    // items but 6 among the shown ones, and AFTER 6 finds nothing shown.
    struct Case {
        uint32_t relation;
        int32_t sibling;
        bool shown;
        int32_t expect;
    } cases[] = {
        {CTLFRAMELIST_AFTER, 4, false, 5}, {CTLFRAMELIST_AFTER, 4, true, 6}, {CTLFRAMELIST_BEFORE, 6, false, 5},
        {CTLFRAMELIST_BEFORE, 6, true, 4}, {CTLFRAMELIST_FIRST, 0, true, 4}, {CTLFRAMELIST_LAST, 0, false, 7},
        {CTLFRAMELIST_LAST, 0, true, 6},   {CTLFRAMELIST_AFTER, 6, true, 0}, {CTLFRAMELIST_BEFORE, 4, false, 0},
    };
    for (const Case& c : cases) {
        FrameId f = 99;
        int32_t code = 99;
        (c.shown ? CtlFrameListGetShownItem : CtlFrameListGetItem)(list, c.relation, c.sibling, &f, &code);
        EXPECT_EQ(code, c.expect) << c.relation << " " << c.sibling << " " << c.shown;
        EXPECT_EQ(f, c.expect ? FrameGetChild(list, c.expect) : 0);
    }
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 5));
    EXPECT_TRUE(CtlFrameListIsItemShown(list, 6));
    EXPECT_FALSE(CtlFrameListIsEmpty(list));
    // From 4, 5, 6, 7 the moves give 5, 6, 7, 4, then 7, 5, 6, 4, then 6, 7, 5, 4; hidden items
    // move like the others.
    CtlFrameListMoveItem(list, 4, CTLFRAMELIST_LAST, 0);
    CtlFrameListMoveItem(list, 7, CTLFRAMELIST_BEFORE, 5);
    CtlFrameListMoveItem(list, 6, CTLFRAMELIST_FIRST, 0);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{6, 7, 5, 4}));
    CtlMsgSend72Value(list, 7);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{6, 5, 4}));
    CtlMsgSend70(list);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameListTest, StacksAndMeasures) {
    for (uint32_t styles : {0u, CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART, CTLFRAMELIST_STYLE_MEASURE_WIDEST}) {
        FrameId list = List(styles);
        Add(list, 1, 1);  // 20 x 10
        Add(list, 2, 3);  // 40 x 20, hidden below
        Add(list, 3, 0);  // 10 x 5
        CtlFrameListShowItem(list, 2, false);
        FrameLayoutRun();
        bool hiddenTakePart = styles & CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART;
        // Items hang from the top edge, and y grows upwards: the first one, 10 high, reaches from
        // 300 down to 290.
        EXPECT_EQ(Rect(list, 1).y1, 300.0f);
        EXPECT_EQ(Rect(list, 1).y0, 290.0f);
        EXPECT_EQ(Rect(list, 1).x1, 200.0f) << "as wide as the list";
        // Item 3 follows at 290, unless hidden items take part: then the 20 of item 2 come in
        // between, 290 - 20 = 270.
        EXPECT_EQ(Rect(list, 3).y1, hiddenTakePart ? 270.0f : 290.0f) << styles;
        Coord2f max = {150, 0}, size;
        FrameMeasure(&size, list, &max);
        // By default the width is the 150 offered. Measured by the widest item it is the 20 of
        // item 1, because hidden item 2 with its 40 does not count.
        EXPECT_EQ(size.x, styles & CTLFRAMELIST_STYLE_MEASURE_WIDEST ? 20.0f : 150.0f) << styles;
        EXPECT_EQ(size.y, hiddenTakePart ? 35.0f : 15.0f) << styles;
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, ItemNotificationsAreForwardedAsSix) {
    FrameId list = List();
    FrameId item = Add(list, 9, 0);
    // The parent gets this as notice 6 with data 0; the item's own 12 and 34 are found only in the
    // record behind it.
    FrameNotify(item, 12, 34, 0);
    ASSERT_EQ(s_listNotices, (FlNotices{{6, 0}}));
    ASSERT_EQ(s_forwarded.size(), 1u);
    EXPECT_EQ(s_forwarded[0].frameId, item);
    EXPECT_EQ(s_forwarded[0].controlId, 9);
    EXPECT_EQ(s_forwarded[0].notifyId, 12u);
    EXPECT_EQ(s_forwarded[0].notifyData, 34u);
}

TEST_F(CtlFrameListTest, SelectionMovesOnWhenTheSelectedItemGoes) {
    // {list styles, action on the selected item 2 of 1, 2, 3 (3 hidden or not),
    //  expected notifications, selection afterwards}
    enum Action { HIDE, REMOVE, NOTIFY_6 };
    struct Case {
        uint32_t styles;
        Action action;
        bool hideThree;
        FlNotices expect;
        CtlFrameListSelection after;
    } cases[] = {
        {CTLFRAMELIST_STYLE_SELECT_MOVES_ON, HIDE, false, {{7, 2}, {8, 3}}, {1, 3}},
        {CTLFRAMELIST_STYLE_SELECT_MOVES_ON, REMOVE, false, {{7, 2}, {8, 3}}, {1, 3}},
        {CTLFRAMELIST_STYLE_SELECT_MOVES_ON, NOTIFY_6, false, {{7, 2}, {8, 3}}, {1, 3}},
        {CTLFRAMELIST_STYLE_SELECT_MOVES_ON, HIDE, true, {{7, 2}, {8, 1}}, {1, 1}},
        {0, HIDE, false, {{7, 2}}, {0, 0}},
        {0, REMOVE, false, {{7, 2}}, {0, 0}},
    };
    // With the style, the selection goes to the next shown item, 3, or back to 1 when 3 is hidden,
    // and notice 7 for the old item precedes 8 for the new one. Without it, only 7 is sent and
    // nothing stays selected.
    for (const Case& c : cases) {
        FrameId list = List(c.styles, true);
        for (int32_t code : {1, 2, 3})
            Add(list, code, 0);
        if (c.hideThree)
            CtlFrameListShowItem(list, 3, false);
        CtlFrameListSelectItem(list, 2);
        s_listNotices.clear();
        switch (c.action) {
            case HIDE: CtlFrameListShowItem(list, 2, false); break;
            case REMOVE: CtlMsgSend72Value(list, 2); break;
            // An item that sends 6 itself gives up its selection. A selection list acts on this
            // notice and does not pass it on, or {6, 0} would be among the expected ones.
            case NOTIFY_6: FrameNotify(FrameGetChild(list, 2), 6, 0, 0); break;
        }
        EXPECT_EQ(s_listNotices, c.expect) << c.styles << " " << c.action;
        CtlFrameListSelection sel = CtlFrameListTryGetSelection(list);
        EXPECT_EQ(sel.hasSelection, c.after.hasSelection);
        EXPECT_EQ(sel.selectedCode, c.after.selectedCode);
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, SelectingSendsItemMessagesOnce) {
    FrameId list = List(CTLFRAMELIST_STYLE_SELECT_FIRST, true);
    Add(list, 1, 0);
    Add(list, 2, 0);
    EXPECT_EQ(s_listNotices, (FlNotices{{8, 1}})) << "the first item added is selected";
    CtlFrameListSelectItem(list, 1);
    EXPECT_EQ(s_listNotices.size(), 1u) << "selecting the selected item sends nothing";
    // From an item, 7 is a request to be selected, unlike the 7 that the list sends to its parent.
    FrameNotify(FrameGetChild(list, 2), 7, 0, 0);  // the item asks
    EXPECT_EQ(s_listNotices, (FlNotices{{8, 1}, {7, 1}, {8, 2}}));
    EXPECT_EQ(s_itemMsgs, (std::vector<std::pair<int32_t, uint32_t>>{{1, 71}, {1, 70}, {2, 71}}));
    EXPECT_EQ(CtlFrameListGetSelection(list), 2);
    CtlMsgSend70(list);
    // Emptying the list ends with the deselected notice: SELECT_FIRST does not pick another item
    // on the way out.
    EXPECT_EQ(s_listNotices.back(), (std::pair<uint32_t, uint32_t>{7, 2}));
    EXPECT_FALSE(CtlFrameListTryGetSelection(list).hasSelection);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameListTest, ParentActingOnTheDeselectedNotice) {
    // Item 1 selected, then item 2 asked for; the parent acts on the notice
    // that item 1 is no longer selected.
    struct Case {
        FlOnDeselect act;
        bool listLives;
        FlNotices expect;
        std::vector<std::pair<int32_t, uint32_t>> itemMsgs;
        CtlFrameListSelection after;
    } cases[] = {
        {FL_NOTHING, true, {{7, 1}, {8, 2}}, {{1, 70}, {2, 71}}, {1, 2}},
        {FL_DESTROY_LIST, false, {{7, 1}}, {{1, 70}}, {0, 0}},
        {FL_REMOVE_ITEM2, true, {{7, 1}}, {{1, 70}}, {0, 0}},
        {FL_HIDE_ITEM2, true, {{7, 1}}, {{1, 70}}, {0, 0}},
        {FL_SELECT_ITEM3, true, {{7, 1}, {8, 3}}, {{1, 70}, {3, 71}}, {1, 3}},
    };
    // If the parent removes or hides item 2, its pending selection is dropped. If the parent
    // selects 3, that inner selection stands and the outer one is not completed, so item 2 gets
    // neither 71 nor a notice 8.
    for (const Case& c : cases) {
        FrameId list = List(0, true);
        for (int32_t code : {1, 2, 3})
            Add(list, code, 0);
        CtlFrameListSelectItem(list, 1);
        s_listNotices.clear();
        s_itemMsgs.clear();
        s_onDeselect = c.act;
        CtlFrameListSelectItem(list, 2);
        s_onDeselect = FL_NOTHING;
        EXPECT_EQ(FrameIsValid(list) != 0, c.listLives) << c.act;
        EXPECT_EQ(s_listNotices, c.expect) << c.act;
        // {1, 70} is present even when the list is destroyed inside the notice, so the item is
        // told before the parent.
        EXPECT_EQ(s_itemMsgs, c.itemMsgs) << c.act;
        if (c.listLives) {
            CtlFrameListSelection sel = CtlFrameListTryGetSelection(list);
            EXPECT_EQ(sel.hasSelection, c.after.hasSelection) << c.act;
            EXPECT_EQ(sel.selectedCode, c.after.selectedCode) << c.act;
        }
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, SelectedItemDestroyedDirectly) {
    for (uint32_t styles : {0u, CTLFRAMELIST_STYLE_SELECT_MOVES_ON}) {
        FrameId list = List(styles, true);
        for (int32_t code : {1, 2, 3})
            Add(list, code, 0);
        CtlFrameListSelectItem(list, 2);
        s_listNotices.clear();
        s_itemMsgs.clear();
        // Destroys the item's frame without asking the list to remove it; the list must still end
        // up as after a removal.
        FrameDestroy(FrameGetChild(list, 2));
        CtlFrameListSelection sel = CtlFrameListTryGetSelection(list);
        if (styles) {
            EXPECT_EQ(s_listNotices, (FlNotices{{7, 2}, {8, 3}}));
            EXPECT_EQ(sel.hasSelection, 1u);
            EXPECT_EQ(sel.selectedCode, 3);
        } else {
            EXPECT_EQ(s_listNotices, (FlNotices{{7, 2}}));
            EXPECT_EQ(sel.hasSelection, 0u);
            // A new item under the old code is not taken as selected.
            Add(list, 2, 0);
            s_itemMsgs.clear();
            CtlFrameListSelectItem(list, 2);
            // Were code 2 still held as selected, this would count as selecting the selected item
            // and send no 71.
            EXPECT_EQ(s_itemMsgs, (std::vector<std::pair<int32_t, uint32_t>>{{2, 71}}));
        }
        // The list's own end sends no selection notices.
        s_listNotices.clear();
        FrameDestroy(list);
        // An item is selected in both rounds, 3 with the style and 2 without, so the silence is
        // not for lack of a selection.
        EXPECT_EQ(s_listNotices, FlNotices{});
    }
}

using CtlFrameListDeathTest = CtlFrameListTest;

// The list has one hidden item, no sort handler and no selection, which is what the calls trip
// over. EXPECT_DEATH runs its statement in a child process, so this list stays as it is for the
// next check; the quoted text must appear in what that process prints as it dies.
TEST_F(CtlFrameListDeathTest, ProgramErrorsAssert) {
    FrameId list = List(0, true);
    Add(list, 1, 0);
    CtlFrameListShowItem(list, 1, false);
    EXPECT_DEATH(CtlFrameListGetItemFrameId(list, 2), "itemFrameId");
    EXPECT_DEATH(CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, 2, nullptr, nullptr), "siblingFrameId");
    EXPECT_DEATH(CtlFrameListGetItem(list, 4, 1, nullptr, nullptr), "msg.relation");
    EXPECT_DEATH(CtlMsgSend81Value(list, 1), "m_sortHandler");
    EXPECT_DEATH(CtlFrameListSelectItem(list, 1), "FrameIsShown");
    EXPECT_DEATH(CtlFrameListGetSelection(list), "selectedCode");
}

}  // namespace
