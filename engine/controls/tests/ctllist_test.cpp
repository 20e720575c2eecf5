/*
 * Drives the list control through its API and through raw mouse, key and scroll messages, and
 * checks rows, selection, hit tests and notices. The fixture serves strings from an in-memory
 * archive and owns a parent frame whose procedure logs the list's notices and, when a switch is
 * set, changes or destroys the list from inside one. A test makes a list, adds rows, draws, acts,
 * and compares. Drawing matters for hit tests, which work on the rows as last laid out. Text rows
 * are 12 high and y counts from the bottom, so in a list 100 high row 0 covers 88 to 100.
 */
#include "engine/controls/ctllist.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testcommand.h"
#include "tests/support/testlog.h"

namespace {

// One logged notice. Row and column stay -1 where the notice gives none; for drags the column
// holds the row's user value instead.
struct ListNotice {
    uint32_t id;
    int32_t row, column;
};
std::vector<ListNotice> s_mclNotices;
Coord2f s_ownerCellSize = {10, 20};
uint32_t s_ownerDraws = 0;
// What the parent does to the list when the pointer leaves a cell: -2
// nothing, -1 clears it, else removes that row.
int32_t s_onLeave = -2;
// The same on a selection notice; -3 destroys the list.
int32_t s_onSelect = -2;
// The same, once, on a row's freed notice; -3 removes the row being freed,
// -4 destroys the list.
int32_t s_onFreed = -2;

// Handles notices from id 6 up. The switched action runs before the notice is logged, so notices
// raised by that action stand ahead of it in s_mclNotices. Tests that use a switch therefore pick
// out the ids they want or count them.
int32_t ListOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6) {
        ListNotice notice = {n->notifyId, -1, -1};
        switch (n->notifyId) {
            case CTL_LIST_NOTIFY_SELECTION:
                if (s_onSelect >= 0) {
                    int32_t row = s_onSelect;
                    s_onSelect = -2;
                    CtlListRemoveRow(n->frameId, row);
                } else if (s_onSelect == -3) {
                    s_onSelect = -2;
                    FrameDestroy(n->frameId);
                }
                notice.row = (int32_t)n->notifyData;
                break;
            case CTL_LIST_NOTIFY_ROW_FREED: {
                notice.row = (int32_t)n->notifyData;
                // The switch is taken and reset first: the action may free more rows, and their
                // notices arrive here while this one is still being handled.
                int32_t act = s_onFreed;
                s_onFreed = -2;
                if (act == -1)
                    CtlListClear(n->frameId);
                else if (act == -3)
                    CtlListRemoveRow(n->frameId, notice.row);
                else if (act == -4)
                    FrameDestroy(n->frameId);
                else if (act >= 0)
                    CtlListRemoveRow(n->frameId, act);
                break;
            }
            case CTL_LIST_NOTIFY_CLICK: {
                const auto* c = reinterpret_cast<const CtlListClick*>(n->notifyParam);
                notice.row = c->row;
                notice.column = c->column;
                break;
            }
            case CTL_LIST_NOTIFY_DOUBLE_CLICK: {
                const auto* c = reinterpret_cast<const CtlListDoubleClick*>(n->notifyParam);
                notice.row = c->row;
                notice.column = c->column;
                break;
            }
            case CTL_LIST_NOTIFY_ACTIVATE:
            case CTL_LIST_NOTIFY_RIGHT_CLICK:
                notice.row = reinterpret_cast<const CtlListRowNotice*>(n->notifyParam)->row;
                break;
            case CTL_LIST_NOTIFY_DRAG_OVER:
            case CTL_LIST_NOTIFY_DROP: {
                const auto* d = reinterpret_cast<const CtlListDrag*>(n->notifyParam);
                notice.row = d->row;
                notice.column = (int32_t)d->userValue;
                break;
            }
            case CTL_LIST_NOTIFY_CELL_ENTER:
            case CTL_LIST_NOTIFY_CELL_LEAVE: {
                const auto* h = reinterpret_cast<const CtlListHover*>(n->notifyParam);
                notice.row = h->row;
                notice.column = h->column;
                if (n->notifyId == CTL_LIST_NOTIFY_CELL_LEAVE && s_onLeave == -1)
                    CtlListClear(n->frameId);
                else if (n->notifyId == CTL_LIST_NOTIFY_CELL_LEAVE && s_onLeave >= 0)
                    CtlListRemoveRow(n->frameId, s_onLeave);
                else if (n->notifyId == CTL_LIST_NOTIFY_CELL_LEAVE && s_onLeave == -3)
                    FrameDestroy(n->frameId);
                break;
            }
            // Measuring writes its answer through the parameter. Measure and draw notices return
            // without being logged, as their number follows layout and painting; draws are just
            // counted.
            case CTL_LIST_NOTIFY_MEASURE_CELL:
                reinterpret_cast<CtlListCellMeasure*>(n->notifyParam)->size = s_ownerCellSize;
                return 0;
            case CTL_LIST_NOTIFY_DRAW_CELL: ++s_ownerDraws; return 0;
            default: break;
        }
        s_mclNotices.push_back(notice);
    }
    return FrameDefProc(hdr, first, second);
}

// String files arrive in the archive at once, or when the test says.
struct ListDownloads {
    static inline bool s_late = false;
    static inline std::vector<uint32_t> s_queued;
    // Copies a string file from the test data into the default archive under its id. A failing
    // ASSERT leaves this function only, so the test itself carries on with the failure recorded.
    static void Store(uint32_t fileId) {
        std::ifstream in(std::string(CONTROLS_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin",
                         std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // The text system's download callback. The file is stored before the callback returns, or,
    // with s_late set, waits in the queue until Arrive.
    static void Request(uint32_t fileId) {
        if (s_late)
            s_queued.push_back(fileId);
        else
            Store(fileId);
    }
};

class CtlListTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    HArchive m_archive = nullptr;
    PropContext* m_property = nullptr;
    // Static, so that the table whose address goes to FileSetArchiveApi outlives each fixture.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();

    void SetUp() override {
        FrameScriptTest::SetUp();
        ListDownloads::s_late = false;
        ListDownloads::s_queued.clear();
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TextSetDownloadFunc(ListDownloads::Request, 16);
        char16_t name[3];
        FileIdToName(6001, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(0, 1, names);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        // The 12 is the text height that row arithmetic in the tests rests on: a list 50 high
        // holds 50 / 12, so 4 whole rows.
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, ListOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {500, 500};
        FrameSetPosition(owner, &at, &size);
        s_mclNotices.clear();
        s_ownerDraws = 0;
        s_onLeave = -2;
        s_onSelect = -2;
        s_onFreed = -2;
    }
    void TearDown() override {
        // The base teardown runs while the archive and property context still exist. After it, the
        // context is unset before being destroyed, and the archive is closed while its API table
        // is still installed.
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // Stores what was queued, then runs repeated text updates, since loading and decoding may take
    // more than one.
    static void Arrive() {
        for (uint32_t fileId : ListDownloads::s_queued)
            ListDownloads::Store(fileId);
        ListDownloads::s_queued.clear();
        for (int n = 0; n < 20; ++n)
            TextUpdate(100);
    }
    static void Draw() {
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    // The widths are fractions of the row for all columns but the last, so {0.5f} makes two
    // columns and {} makes one. A header needs one text per column. Text pointers of earlier
    // columns are kept while later ones are made, so each coded text has to outlive the following
    // TextMakeCodedV calls.
    FrameId MakeList(uint32_t styles, std::vector<float> widths, float w, float h,
                     std::vector<const char16_t*> header = {}) {
        std::vector<CtlListItem> headerItems;
        for (const char16_t* text : header) {
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_TEXT;
            item.text = const_cast<char16_t*>(TextMakeCodedV(1, TEXT_PARAM_STR1, text, 0));
            headerItems.push_back(item);
        }
        CtlListCreate create = {(uint32_t)widths.size() + 1, widths.data(),
                                headerItems.empty() ? nullptr : headerItems.data()};
        FrameId id = FrameCreate(owner, styles, 1, CtlListProc, &create, nullptr);
        Coord2f at = {0, 0}, size = {w, h};
        FrameSetPosition(id, &at, &size);
        Draw();
        return id;
    }
    // A row of texts; user value `user` on the first cell; `disabled` sets
    // style bit 0 on the first cell.
    static void AddRow(FrameId list, std::vector<const char16_t*> texts, uint32_t user = 0, bool disabled = false,
                       int32_t at = -1) {
        std::vector<CtlListItem> items(texts.size());
        for (size_t c = 0; c < texts.size(); ++c) {
            CtlListItem& item = items[c];
            item = {};
            // A null text leaves the text field out of the mask, which makes a cell without text,
            // not one with an empty string.
            if (texts[c]) {
                item.fieldMask |= CtlListItem::FIELD_TEXT;
                item.text = const_cast<char16_t*>(TextMakeCodedV(1, TEXT_PARAM_STR1, texts[c], 0));
            }
            if (c == 0) {
                item.fieldMask |= CtlListItem::FIELD_USER | CtlListItem::FIELD_STYLE;
                item.userValue = user;
                item.style = CTL_LIST_CELL_SINGLE_LINE | (disabled ? CTL_LIST_CELL_DISABLED : 0);
            }
            if (at >= 0) {
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.index = at;
            }
        }
        // The call gets no count, so texts must hold exactly one entry per column of the list.
        // Without an index in the mask the row goes to the end.
        CtlListInsertRow(list, items.data());
    }
    // Reads the user value of column 0 for each row. A header row is included and gives 0, as
    // MakeList sets none.
    static std::vector<uint32_t> Users(FrameId list) {
        std::vector<uint32_t> users;
        uint32_t n = CtlListGetRowCount(list);
        for (uint32_t r = 0; r < n; ++r) {
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_USER;
            item.index = (int32_t)r;
            CtlListGetItem(list, &item);
            users.push_back(item.userValue);
        }
        return users;
    }
    static std::u16string TextOf(FrameId list, int32_t row, int32_t column) {
        char16_t buffer[64] = {};
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.column = column;
        item.text = buffer;
        item.textChars = 64;
        CtlListGetItem(list, &item);
        return buffer;
    }
    // Asks the scroll bar, child 0 of the list, for its page size, which shows what the list last
    // told it.
    static int32_t PageSize(FrameId list) {
        int32_t page = 0;
        FrameSendMsg(FrameGetChild(list, 0), CTL_SCROLL_MSG_GET_PAGE, 0, (uintptr_t)&page);
        return page;
    }
    // For wheel messages the button field carries the signed wheel delta, passed as a cast -120 by
    // the scrolling test.
    static void Mouse(FrameId id, uint32_t msg, float x, float y, uint32_t button, uint32_t held,
                      uint32_t dbl = 0) {
        FrameMouseMsg m = {button, dbl, x, y, 1, held, 0};
        FrameMsgDispatch(FrameFromId(id), msg, (uintptr_t)&m, 0);
    }
    static void Key(FrameId id, uint32_t key) {
        FrameKeyMsg k = {key, 0, 0};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&k, 0);
    }
};

// In 200 units, 0.5 and 0.3 put the column borders at 100 and 160, and the last column takes the
// remaining 40. A single row covers y from 88 to 100, so the point (100, 50) hits nothing, nor
// does x = 201 beyond the right edge.
TEST_F(CtlListTest, ColumnWidthsSplitTheRowAndTheLastTakesTheRest) {
    FrameId list = MakeList(0, {0.5f, 0.3f}, 200, 100);
    AddRow(list, {u"a", u"b", u"c"}, 1);
    Draw();
    EXPECT_EQ(TextOf(list, 0, 1), u"b");
    struct Case {
        float x, y;
        int32_t row, column;
    } cases[] = {{1, 99, 0, 0},   {99, 95, 0, 0},  {101, 95, 0, 1}, {159, 89, 0, 1},
                 {161, 95, 0, 2}, {199, 95, 0, 2}, {100, 50, -1, -1}, {201, 95, -1, -1}};
    for (const Case& c : cases) {
        CtlListField f = CtlListHit(list, c.x, c.y);
        EXPECT_EQ(f.row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(f.column, c.column) << c.x << "," << c.y;
    }
    // With the bar always shown the columns share what it leaves.
    FrameId barred = MakeList(CTL_LIST_STYLE_SCROLLBAR_ALWAYS, {0.5f, 0.3f}, 200, 100);
    AddRow(barred, {u"a", u"b", u"c"}, 1);
    Draw();
    Coord2f max = {0, 100}, bar;
    FrameMeasure(&bar, FrameGetChild(barred, 0), &max);
    ASSERT_GT(bar.x, 0);
    // The columns share what is left after the bar and a gap of a quarter of the text height, 3
    // units. The borders lie at 0.5 and 0.5 + 0.3 = 0.8 of that width.
    float width = 200 - bar.x - 12.0f / 4;
    EXPECT_EQ(CtlListHit(barred, width * 0.5f - 0.5f, 95).column, 0);
    EXPECT_EQ(CtlListHit(barred, width * 0.5f + 0.5f, 95).column, 1);
    EXPECT_EQ(CtlListHit(barred, width * 0.8f + 0.5f, 95).column, 2);
    EXPECT_EQ(CtlListHit(barred, width + 0.5f, 95).column, -1);
}

// Only whole rows count: 50 / 12 gives 4, 47.9 / 12 just misses 4 and gives 3. A header takes one
// of the 4 and makes row 1 the first that scrolls. From the bottom, a new list shows its last
// rows, so with 10 rows and 4 on a page it starts at 6.
TEST_F(CtlListTest, RowsPerPageAndScrolling) {
    struct Case {
        uint32_t styles;
        bool header;
        float height;
        int32_t rowsPerPage;
        int32_t firstAtStart;  // first displayed row of a new list
    } cases[] = {
        {0, false, 50, 4, 0},
        {0, false, 47.9f, 3, 0},
        {CTL_LIST_STYLE_HEADER, true, 50, 3, 1},
        {CTL_LIST_STYLE_ORIGIN_BOTTOM, false, 50, 4, 6},
    };
    for (const Case& c : cases) {
        FrameId list = c.header ? MakeList(c.styles, {}, 100, c.height, {u"Name"}) : MakeList(c.styles, {}, 100, c.height);
        for (uint32_t i = 0; i < 10; ++i)
            AddRow(list, {u"row"}, i + 1);
        Draw();
        EXPECT_EQ(PageSize(list), c.rowsPerPage) << c.styles << " " << c.height;
        EXPECT_EQ(CtlListGetFirstRow(list), c.firstAtStart) << c.styles;
        // The wheel: down (a negative delta) shows later rows, or older ones
        // from the bottom.
        Mouse(list, FRAME_MSG_MOUSE_WHEEL, 5, 5, (uint32_t)-120, 0);
        int32_t step = (c.styles & CTL_LIST_STYLE_ORIGIN_BOTTOM) ? -1 : 1;
        EXPECT_EQ(CtlListGetFirstRow(list), c.firstAtStart + step) << c.styles;
        CtlListScrollTo(list, 100);
        int32_t header = c.header ? 1 : 0;
        EXPECT_EQ(CtlListGetFirstRow(list), header + 10 - c.rowsPerPage) << "clamped";
        // Selecting a row above the page scrolls it to the top.
        CtlListSelectRow(list, header + 1);
        // Selecting scrolls no further than needed. A row above the page becomes its first; the
        // last row becomes the bottom one, so the first is header + 10 - rowsPerPage, for instance
        // 6 with rows 6 to 9 showing.
        EXPECT_EQ(CtlListGetFirstRow(list), header + 1);
        // A row below it to the bottom.
        CtlListSelectRow(list, header + 9);
        EXPECT_EQ(CtlListGetFirstRow(list), header + 10 - c.rowsPerPage);
        FrameDestroy(list);
    }
}

// Index 0 belongs to the header, so inserting at 1 puts a row before the earlier one. Selecting
// the header is ignored. With nothing selected, key 31 starts from the end at row 2, then goes to
// 1 and stays there instead of reaching 0. Clearing leaves the header in place.
TEST_F(CtlListTest, HeaderRowStaysFirstAndIsNeverSelected) {
    FrameId list = MakeList(CTL_LIST_STYLE_HEADER, {0.5f}, 200, 100, {u"Name", u"Level"});
    AddRow(list, {u"b", u"2"}, 2);
    AddRow(list, {u"a", u"1"}, 1, false, 1);
    EXPECT_EQ(Users(list), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(TextOf(list, 0, 1), u"Level");
    CtlListSelectRow(list, 0);
    EXPECT_EQ(CtlListGetSelection(list), -1);
    Key(list, 31u);
    EXPECT_EQ(CtlListGetSelection(list), 2) << "from the end";
    Key(list, 31u);
    Key(list, 31u);
    EXPECT_EQ(CtlListGetSelection(list), 1) << "the header is skipped";
    CtlListClear(list);
    EXPECT_EQ(CtlListGetRowCount(list), 1u);
    EXPECT_EQ(CtlListGetSelection(list), -1);
}

// The index in `after` counts rows after the removal. With rows 0 and 2 disabled and row 1
// removed, the old row 3 is the first that can be selected, and by then it is row 2.
TEST_F(CtlListTest, RemovingTheSelectedRowPassesTheSelectionOn) {
    // Rows 0..3 with the given disabled rows; remove `remove` while `selected`.
    struct Case {
        std::vector<bool> disabled;
        int32_t selected, remove;
        int32_t after;
    } cases[] = {
        {{false, false, false, false}, 1, 1, 1},   // the row that took its place
        {{false, false, true, false}, 1, 1, 0},    // else the nearest before
        {{true, false, true, false}, 1, 1, 2},     // else the first after
        {{true, false, true, true}, 1, 1, -1},     // else none
        {{false, false, false, false}, 3, 3, 2},   // the last row: the one before
        {{false, false, false, false}, 3, -1, 2},  // -1 is the selection
        {{false, false, false, false}, 3, 1, 2},   // a row before moves it up
        {{false}, 0, 0, -1},                       // the only row
    };
    for (const Case& c : cases) {
        FrameId list = MakeList(0, {}, 100, 100);
        for (size_t r = 0; r < c.disabled.size(); ++r)
            AddRow(list, {u"x"}, 10 + (uint32_t)r, c.disabled[r]);
        CtlListSelectRow(list, c.selected);
        s_mclNotices.clear();
        CtlListRemoveRow(list, c.remove);
        EXPECT_EQ(CtlListGetSelection(list), c.after) << c.selected << " " << c.remove;
        // A selection notice is due only when the selected row itself went. Removing row 1 while
        // row 3 is selected moves the index to 2, but it is still the same row and the parent is
        // not told.
        bool selectedWent = c.remove == -1 || c.remove == c.selected;
        std::vector<uint32_t> ids;
        for (const ListNotice& n : s_mclNotices)
            ids.push_back(n.id);
        // Every row carries a user value: 7 before it goes.
        std::vector<uint32_t> expect = {CTL_LIST_NOTIFY_ROW_FREED};
        if (selectedWent)
            expect.push_back(CTL_LIST_NOTIFY_SELECTION);
        EXPECT_EQ(ids, expect) << c.selected << " " << c.remove;
        if (selectedWent) {
            EXPECT_EQ(s_mclNotices.back().row, c.after);
        }
        FrameDestroy(list);
    }
}

// Replays operations printed by the model. A case line starts a new list, with or without a
// header; each operation is followed by a state line with the selection, the row of the selection
// notice or "-" for none, and the user values in order. Comparing after each operation makes the
// first wrong one show up.
TEST_F(CtlListTest, RandomMessagesKeepRowsAndSelectionWithTheModel) {
    std::string output;
    ASSERT_TRUE(TestCommandOutput(std::string(TQ_PYTHON) + " " + TQ_LIST_MODEL + " 5 120", &output));
    std::istringstream in(output);
    std::string line;
    FrameId list = 0;
    int cases = 0, steps = 0;
    std::string last;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op == "case") {
            if (list)
                FrameDestroy(list);
            int header;
            words >> header;
            list = header ? MakeList(CTL_LIST_STYLE_HEADER, {0.4f}, 120, 40, {u"H", u"I"})
                          : MakeList(0, {0.4f}, 120, 40);
            ++cases;
            continue;
        }
        if (op == "state") {
            std::string note;
            int32_t sel;
            words >> sel >> note;
            std::vector<uint32_t> ids;
            uint32_t id;
            while (words >> id)
                ids.push_back(id);
            ASSERT_EQ(Users(list), ids) << "case " << cases << " after " << last;
            ASSERT_EQ(CtlListGetSelection(list), sel) << "case " << cases << " after " << last;
            std::vector<int32_t> notes, expectNotes;
            for (const ListNotice& n : s_mclNotices) {
                if (n.id == CTL_LIST_NOTIFY_SELECTION)
                    notes.push_back(n.row);
            }
            if (note != "-")
                expectNotes.push_back(std::stoi(note));
            ASSERT_EQ(notes, expectNotes) << "case " << cases << " after " << last;
            ++steps;
            continue;
        }
        // Kept for the failure messages. The log is emptied before each operation, so a state line
        // sees the notices of that operation alone.
        last = line;
        s_mclNotices.clear();
        if (op == "ins") {
            int32_t at, selectable;
            uint32_t id;
            words >> at >> id >> selectable;
            AddRow(list, {u"c", nullptr}, id, !selectable, at);
        } else if (op == "rem") {
            int32_t row;
            words >> row;
            CtlListRemoveRow(list, row);
        } else if (op == "mov") {
            int32_t src, dst;
            words >> src >> dst;
            CtlListMoveRow(list, src, dst);
        } else if (op == "sel") {
            int32_t row;
            words >> row;
            CtlListSelectRow(list, row);
        } else if (op == "key") {
            std::string dir;
            words >> dir;
            Key(list, dir == "down" ? 28u : 31u);
        } else if (op == "clr") {
            CtlListClear(list);
        }
        // Draws on some rounds only, so that operations also meet a list whose layout is older
        // than its rows.
        if (steps % 7 == 0)
            Draw();
    }
    EXPECT_EQ(cases, 120);
    EXPECT_GT(steps, 1000);
}

TEST_F(CtlListTest, FindWaitsForTheDecodedText) {
    // Set before the list exists, so that files asked for while it is made are queued too.
    ListDownloads::s_late = true;
    FrameId list = MakeList(0, {0.5f}, 200, 100);
    AddRow(list, {u"alpha", u"one"}, 7);
    AddRow(list, {u"beta", u"two"}, 8);
    Draw();
    CtlListItem query = {};
    query.fieldMask = CtlListItem::FIELD_TEXT;
    query.column = 1;
    // Copied into a string of the test's own, as the query keeps pointing at it through the later
    // calls.
    std::u16string coded = TextMakeCodedV(1, TEXT_PARAM_STR1, u"two", 0);
    query.text = coded.data();
    EXPECT_EQ(CtlListFind(list, &query), -1) << "not decoded yet";
    // Meanwhile each cell shows a thin black line one unit below its top.
    EXPECT_EQ(TextOf(list, 1, 1), u"");
    Arrive();
    Draw();
    EXPECT_EQ(TextOf(list, 1, 1), u"two");
    EXPECT_EQ(CtlListFind(list, &query), 1);
    query.fieldMask = CtlListItem::FIELD_USER;
    query.column = 0;
    query.userValue = 7;
    EXPECT_EQ(CtlListFind(list, &query), 0);
    query.userValue = 9;
    EXPECT_EQ(CtlListFind(list, &query), -1);
    query.fieldMask = CtlListItem::FIELD_USER | CtlListItem::FIELD_TEXT;
    query.userValue = 8;
    query.column = 1;  // user values of column 1 are 0
    EXPECT_EQ(CtlListFind(list, &query), -1);
}

// Rows 0, 1 and 2 lie at 88 to 100, 76 to 88 and 64 to 76, which the heights 95, 83 and 71 pick.
// In the expected lists 17 is the selection notice, 8 a click, 6 a double click, 18 entering a
// cell and 19 leaving it.
TEST_F(CtlListTest, MouseSelectsClicksActivatesAndTracksHover) {
    FrameId list = MakeList(0, {0.5f}, 200, 100);
    AddRow(list, {u"a", u"b"}, 1);
    AddRow(list, {u"c", u"d"}, 2, true);
    AddRow(list, {u"e", u"f"}, 3);
    Draw();
    // Empties the log as it reads it, so each expectation covers what happened since the one
    // before.
    auto ids = [] {
        std::vector<std::vector<int32_t>> out;
        for (const ListNotice& n : s_mclNotices)
            out.push_back({(int32_t)n.id, n.row, n.column});
        s_mclNotices.clear();
        return out;
    };
    using V = std::vector<std::vector<int32_t>>;
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 150, 95, 0, 1);
    EXPECT_EQ(ids(), (V{{17, 0, -1}, {8, 0, 1}}));
    Mouse(list, FRAME_MSG_MOUSE_UP, 150, 95, 0, 0);
    EXPECT_EQ(ids(), (V{{10, 0, -1}}));
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 50, 83, 0, 1);  // the disabled row
    EXPECT_EQ(ids(), V{});
    // The selection notice comes first, then one double click notice in place of a click.
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 50, 71, 0, 1, 1);  // double click
    EXPECT_EQ(ids(), (V{{17, 2, -1}, {6, 2, 0}}));
    Mouse(list, FRAME_MSG_MOUSE_UP, 50, 71, 1, 0);
    EXPECT_EQ(ids(), (V{{16, 2, -1}}));
    // The step from x = 50 to 60 stays in one cell and gives no notice. Going to 150 changes the
    // column, so the old cell is left before the new one is entered; y = 10 lies below the last
    // row and only leaves.
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 50, 95, 0, 0);
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 60, 95, 0, 0);
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 150, 95, 0, 0);
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 150, 10, 0, 0);
    EXPECT_EQ(ids(), (V{{18, 0, 0}, {19, 0, 0}, {18, 0, 1}, {19, 0, 1}}));
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 50, 71, 0, 0);
    FrameMsgDispatch(FrameFromId(list), FRAME_MSG_HOVER, 0, 0);  // the pointer leaves the list
    EXPECT_EQ(ids(), (V{{18, 2, 0}, {19, 2, 0}}));
    // Drags over the list name the row under the point and its user value.
    int32_t result = 0;
    // A disabled row is still named in a drag, with its user value 2. Below the rows, the drop
    // reports row -1 and value 0.
    FrameDragTargetMsg over = {50, 83, 1, nullptr, &result, 0, 0};
    FrameMsgDispatch(FrameFromId(list), FRAME_MSG_DRAG_OVER, (uintptr_t)&over, 0);
    FrameDragTargetMsg drop = {50, 10, 1, nullptr, &result, 0, 0};
    FrameMsgDispatch(FrameFromId(list), FRAME_MSG_DROP, (uintptr_t)&drop, 0);
    EXPECT_EQ(ids(), (V{{15, 1, 2}, {14, -1, 0}}));
}

// The parent answers 20 as cell height, so 50 holds 2 whole rows, at 30 to 50 and 10 to 30. The
// remaining 10 units neither draw nor hit a third row. Two rows of two cells make the 4 draw
// notices.
TEST_F(CtlListTest, OwnerDrawnCellsAreMeasuredAndDrawnByTheParent) {
    s_ownerCellSize = {10, 20};
    FrameId list = MakeList(CTL_LIST_STYLE_OWNER_DRAW, {0.5f}, 200, 50);
    for (uint32_t i = 0; i < 5; ++i)
        AddRow(list, {u"x", u"y"}, i + 1);
    Draw();
    EXPECT_EQ(PageSize(list), 2) << "rows of 20 in 50";
    EXPECT_EQ(s_ownerDraws, 4u) << "two rows of two cells";
    EXPECT_EQ(CtlListHit(list, 10, 31).row, 0);
    EXPECT_EQ(CtlListHit(list, 10, 29).row, 1);
    EXPECT_EQ(CtlListHit(list, 10, 9).row, -1) << "a third row does not fit";
}

// Ten rows of 12 fit in 130, and y = 130 - 108 - 1 = 21 lies in row 9. Removing index 5 five times
// drops rows 5 to 9, since later rows move up. Without a new draw the layout still knows ten rows,
// so a hit on row 9 has to be checked against the five that are left.
TEST_F(CtlListTest, HitTestOnAShortenedRowArrayClampsAndLogsOnce) {
    FrameId list = MakeList(0, {}, 100, 130);
    for (uint32_t i = 0; i < 10; ++i)
        AddRow(list, {u"r"}, i + 1);
    Draw();
    EXPECT_EQ(CtlListHit(list, 5, 130 - 12 * 9 - 1).row, 9);
    // Rows go before the list is drawn again.
    for (int i = 0; i < 5; ++i)
        CtlListRemoveRow(list, 5);
    LogCapture log;
    EXPECT_EQ(CtlListHit(list, 5, 130 - 12 * 9 - 1).row, -1);
    EXPECT_EQ(CtlListHit(list, 5, 130 - 12 * 4 - 1).row, 4);
    int logged = 0;
    for (const std::string& line : s_logged)
        logged += line.find("Field out of bounds ,1,5") != std::string::npos;
    EXPECT_EQ(logged, 1) << "once";
}

// Rows of 12 give 100 / 12, so 8 on a page; rows of 3 would give 33.
TEST_F(CtlListTest, CellsWithoutTextAreNotWaitingForOne) {
    FrameId list = MakeList(0, {}, 100, 100);
    for (uint32_t i = 0; i < 20; ++i)
        AddRow(list, {nullptr}, i + 1);
    Draw();
    // Rows of one text height (12), not of the 3 units of a text on its way.
    EXPECT_EQ(PageSize(list), 8);
    EXPECT_EQ(CtlListHit(list, 5, 100 - 12 * 7 - 1).row, 7);
    EXPECT_EQ(TextOf(list, 3, 0), u"");
}

// The pointer goes from row 0 to y = 75, inside row 2, and the parent acts on the leave notice in
// between. The list must find the row again before entering it: with row 0 removed the old row 2
// is entered as row 1, and if it was removed itself nothing is entered.
TEST_F(CtlListTest, ParentShorteningTheListOnALeaveNotice) {
    struct Case {
        int32_t onLeave;
        std::vector<std::vector<int32_t>> notices;  // {id, row} after moving from row 0 to row 2
        uint32_t rows;
    } cases[] = {
        {-1, {{19, 0}}, 0},           // cleared: nothing to enter
        {0, {{19, 0}, {18, 1}}, 2},   // the row under the pointer moved up
        {2, {{19, 0}}, 2},            // the row under the pointer went
    };
    for (const Case& c : cases) {
        FrameId list = MakeList(0, {}, 100, 100);
        for (uint32_t i = 0; i < 3; ++i)
            AddRow(list, {u"r"}, i + 1);
        Draw();
        Mouse(list, FRAME_MSG_MOUSE_MOVE, 5, 95, 0, 0);
        s_mclNotices.clear();
        s_onLeave = c.onLeave;
        Mouse(list, FRAME_MSG_MOUSE_MOVE, 5, 100 - 12 * 2 - 1, 0, 0);
        s_onLeave = -2;
        std::vector<std::vector<int32_t>> got;
        for (const ListNotice& n : s_mclNotices) {
            if (n.id == CTL_LIST_NOTIFY_CELL_ENTER || n.id == CTL_LIST_NOTIFY_CELL_LEAVE)
                got.push_back({(int32_t)n.id, n.row});
        }
        EXPECT_EQ(got, c.notices) << c.onLeave;
        EXPECT_EQ(CtlListGetRowCount(list), c.rows) << c.onLeave;
        FrameDestroy(list);
    }
}

// A press sends its selection notice before the click, so the parent can change rows in between.
// Pressing row 1 and removing row 0 must name the same row under its new index 0. User values
// identify the row whatever its index has become.
TEST_F(CtlListTest, PressWhileTheParentRemovesRowsOnTheSelectionNotice) {
    // Rows with user values 1..3; the parent removes `removes` on the
    // selection notice of a press on `pressed`.
    struct Case {
        int32_t pressed, removes;
        std::vector<uint32_t> clicked;  // user values of the rows the click names
    } cases[] = {
        {1, 0, {2}},  // the pressed row moved up: still its click
        {2, 0, {3}},
        {1, 1, {}},   // the pressed row went: no click
    };
    for (const Case& c : cases) {
        FrameId list = MakeList(0, {}, 100, 100);
        for (uint32_t i = 0; i < 3; ++i)
            AddRow(list, {u"r"}, i + 1);
        Draw();
        s_mclNotices.clear();
        s_onSelect = c.removes;
        Mouse(list, FRAME_MSG_MOUSE_DOWN, 5, 100 - 12.0f * (float)c.pressed - 1, 0, 1);
        s_onSelect = -2;
        std::vector<uint32_t> clicked;
        for (const ListNotice& n : s_mclNotices) {
            if (n.id == CTL_LIST_NOTIFY_CLICK)
                clicked.push_back(Users(list)[(size_t)n.row]);
        }
        EXPECT_EQ(clicked, c.clicked) << c.pressed << " " << c.removes;
        FrameDestroy(list);
    }
}

// The list has to go on correctly when rows vanish during its own removal. Removing row 3 while
// the parent takes row 0 leaves three rows, so index 3 no longer exists, and users 2 and 3 remain.
// With row 2 selected and removed and row 0 taken as well, users 2 and 4 are left and the
// selection is on 4, now row 1.
TEST_F(CtlListTest, ParentChangingRowsOnTheFreedNotice) {
    // Rows with user values 1..4, `selected` selected; the parent acts on
    // the first freed notice of removing `remove` (-1: clearing the list).
    struct Case {
        int32_t selected, remove, onFreed;
        std::vector<uint32_t> users;  // what is left
        int32_t selection;
        uint32_t freed;  // freed notices
    } cases[] = {
        {-1, 3, 0, {2, 3}, -1, 2},      // a row before it goes: the last index is past the end
        {-1, 1, -3, {1, 3, 4}, -1, 1},  // the row itself, once
        {-1, 0, -1, {}, -1, 4},         // everything
        {2, 2, 0, {2, 4}, 1, 2},        // the selection passes to the row that took its place
        {-1, -2, 0, {}, -1, 4},         // clearing: the first row goes on the last row's notice
        {-1, -2, -3, {}, -1, 4},        // clearing: each row once
    };
    for (const Case& c : cases) {
        FrameId list = MakeList(0, {}, 100, 100);
        for (uint32_t i = 0; i < 4; ++i)
            AddRow(list, {u"r"}, i + 1);
        Draw();
        if (c.selected >= 0)
            CtlListSelectRow(list, c.selected);
        s_mclNotices.clear();
        s_onFreed = c.onFreed;
        // Here -2 clears the list, because CtlListRemoveRow has its own meaning for -1, the
        // selected row.
        if (c.remove == -2)
            CtlListClear(list);
        else
            CtlListRemoveRow(list, c.remove);
        s_onFreed = -2;
        EXPECT_EQ(Users(list), c.users) << c.remove << " " << c.onFreed;
        EXPECT_EQ(CtlListGetSelection(list), c.selection) << c.remove << " " << c.onFreed;
        uint32_t freed = 0;
        for (const ListNotice& n : s_mclNotices)
            freed += n.id == CTL_LIST_NOTIFY_ROW_FREED;
        EXPECT_EQ(freed, c.freed) << c.remove << " " << c.onFreed;
        Draw();
        FrameDestroy(list);
    }
}

TEST_F(CtlListTest, ParentDestroyingTheListOnANotice) {
    // Each step ends in a notice on which the parent destroys the list; the
    // list must touch nothing of itself afterwards.
    enum Step { PRESS, REMOVE, CLEAR, MOVE_OFF, DISABLE_SELECTED, REMOVE_SELECTED };
    // The steps reach different notices. Pressing row 0 and disabling or removing the selected row
    // 1 change the selection; removing row 2 and clearing free rows; moving off row 0 leaves a
    // cell. For REMOVE_SELECTED the freed notice comes first and passes without action.
    for (Step step : {PRESS, REMOVE, CLEAR, MOVE_OFF, DISABLE_SELECTED, REMOVE_SELECTED}) {
        FrameId list = MakeList(0, {}, 100, 100);
        for (uint32_t i = 0; i < 3; ++i)
            AddRow(list, {u"r"}, i + 1);
        Draw();
        // Hovering gives MOVE_OFF a cell to leave, and selecting row 1 prepares the selection
        // steps. Both happen before a switch is set, so their own notices do nothing.
        Mouse(list, FRAME_MSG_MOUSE_MOVE, 5, 95, 0, 0);
        CtlListSelectRow(list, 1);
        switch (step) {
            case PRESS:
                s_onSelect = -3;
                Mouse(list, FRAME_MSG_MOUSE_DOWN, 5, 95, 0, 1);
                break;
            case REMOVE:
                s_onFreed = -4;
                CtlListRemoveRow(list, 2);
                break;
            case CLEAR:
                s_onFreed = -4;
                CtlListClear(list);
                break;
            case MOVE_OFF:
                s_onLeave = -3;
                Mouse(list, FRAME_MSG_MOUSE_MOVE, 5, 100 - 12 * 2 - 1, 0, 0);
                break;
            case DISABLE_SELECTED: {
                CtlListItem item = {};
                item.fieldMask = CtlListItem::FIELD_STYLE;
                item.style = CTL_LIST_CELL_DISABLED;
                item.index = 1;
                s_onSelect = -3;
                CtlListChangeItem(list, &item);
                break;
            }
            case REMOVE_SELECTED:
                s_onSelect = -3;
                CtlListRemoveRow(list, 1);
                break;
        }
        s_onSelect = s_onFreed = s_onLeave = -2;
        EXPECT_FALSE(FrameIsValid(list)) << step;
        FrameDestroy(list);
        // Layout and content run once more after the list is gone, so anything still pointing at
        // it is used here.
        Draw();
    }
}

// A page step moves by one row less than a page, so 4 rows step by 3 and one row stays visible: 0,
// 3, 6. The last possible first row is 20 - 4 = 16, where position 100 ends. With the origin at
// the bottom, forward goes to older rows, 16 to 13, and positions count from the end.
TEST_F(CtlListTest, ScrollBarStepsMoveByLinesAndPagesWithoutSkippingRows) {
    // 20 rows of 12 in 50: 4 rows a page, 4 drawn. Steps as the bar sends
    // them, then the first displayed row.
    struct Step {
        uint32_t notice;
        uint32_t value;
        int32_t first;
    };
    struct Case {
        uint32_t styles;
        int32_t firstAtStart;
        std::vector<Step> steps;
    } cases[] = {
        {0, 0,
         {{CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 3},
          {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 6},
          {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 3},  // the page before shows row 6 again
          {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 4},
          {CTL_SCROLL_NOTIFY_LINE_BACK, 0, 3},
          {CTL_SCROLL_NOTIFY_POSITION, 10, 10},
          {CTL_SCROLL_NOTIFY_POSITION, 100, 16},
          {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 13}}},
        {CTL_LIST_STYLE_ORIGIN_BOTTOM, 16,
         {{CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 13},
          {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 16},
          {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 15},
          {CTL_SCROLL_NOTIFY_POSITION, 5, 11},  // from the end: 20 - 4 - 5
          {CTL_SCROLL_NOTIFY_LINE_BACK, 0, 12}}},
    };
    for (const Case& c : cases) {
        FrameId list = MakeList(c.styles, {}, 100, 50);
        for (uint32_t i = 0; i < 20; ++i)
            AddRow(list, {u"row"}, i + 1);
        Draw();
        ASSERT_EQ(PageSize(list), 4);
        EXPECT_EQ(CtlListGetFirstRow(list), c.firstAtStart) << c.styles;
        FrameId bar = FrameGetChild(list, 0);
        for (const Step& s : c.steps) {
            // Sent in the name of the bar, so the list gets it as if its own scroll bar had been
            // used.
            FrameNotify(bar, s.notice, s.value, 0);
            Draw();
            EXPECT_EQ(CtlListGetFirstRow(list), s.first) << c.styles << " notice " << s.notice << " " << s.value;
        }
        FrameDestroy(list);
    }
}

// With the header there are 21 rows, so the first row can range from 1 to 21 - 3 = 18. The extreme
// integers would overflow if the row took part in sums before being clamped. Starting at 5 makes
// the first clamp move the list.
TEST_F(CtlListTest, ScrollToClampsAnyRow) {
    // A header and 20 rows of 12 in 50: 3 rows a page after the header.
    FrameId list = MakeList(CTL_LIST_STYLE_HEADER, {}, 100, 50, {u"H"});
    for (uint32_t i = 0; i < 20; ++i)
        AddRow(list, {u"row"}, i + 1);
    Draw();
    struct Case {
        int32_t row, first;
    } cases[] = {{5, 5}, {INT32_MIN, 1}, {-1, 1}, {0, 1}, {INT32_MAX, 18}, {1, 1}};
    for (const Case& c : cases) {
        CtlListScrollTo(list, c.row);
        EXPECT_EQ(CtlListGetFirstRow(list), c.first) << c.row;
    }
}

using CtlListDeathTest = CtlListTest;

// Each statement dies in a child process, so the list here keeps its header and one row
// throughout, even after the calls that would add or remove one. The header counts as no item,
// which is why index 0 is refused as a source, a target and a row to remove.
TEST_F(CtlListDeathTest, ProgramErrorsAssert) {
    FrameId list = MakeList(CTL_LIST_STYLE_HEADER, {}, 100, 100, {u"H"});
    AddRow(list, {u"a"}, 1);
    EXPECT_DEATH(CtlListRemoveRow(list, 0), "IsItem");
    EXPECT_DEATH(CtlListMoveRow(list, 0, 1), "IsItem\\(msg.srcIndex\\)");
    EXPECT_DEATH(CtlListMoveRow(list, 1, 0), "IsItem\\(msg.dstIndex\\)");
    EXPECT_DEATH(AddRow(list, {u"b"}, 2, false, 0), "CTL_LIST_INDEX_HEADER");
    // The first column leaves 0.3 of the width, less than the 0.4 asked for next.
    EXPECT_DEATH(MakeList(0, {0.7f, 0.4f}, 10, 10), "colWidth <= remainingWidth");
    EXPECT_DEATH(MakeList(0, {-0.1f}, 10, 10), "colWidth > -FLT_EPSILON");
    EXPECT_DEATH(MakeList(CTL_LIST_STYLE_HEADER | CTL_LIST_STYLE_ORIGIN_BOTTOM, {}, 10, 10, {u"H"}),
                 "CTL_LIST_STYLE_ORIGIN_BOTTOM");
    // An index past the end asserts, whereas selecting the header at 0 is ignored and
    // CtlListScrollTo accepts any number.
    EXPECT_DEATH(CtlListSelectRow(list, 5), "IsItem\\(index\\)");
}

}  // namespace
