/*
 * Runs a list control made of rows and columns of cells, with an optional header row and a scroll
 * bar as its first child. CtlListProc receives the frame messages and passes them to a List object
 * kept in the frame's param slot; the CtlList functions at the end only wrap such messages. Row
 * changes mark the list dirty, and the next layout, or Ensure before positions are needed, works
 * out heights, rows per page and the bar again. Painting then stores each drawn cell's place,
 * which hit testing reads. Cell text is asked for by tag and arrives later through its own
 * message. A notice to the parent may change the rows or destroy the list, so rows are found again
 * by serial and Notify reports whether the frame survived.
 */
#include "engine/controls/ctllist.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"

namespace {

constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
// Layer numbers are also bit positions in the paint message's layer mask: layer 4 is tested as
// 0x10 and layer 6 as 0x40.
constexpr uint32_t LAYER_SELECTION = 4, LAYER_TEXT = 6;
// Set in Cell::flags while the cell's size holds for the current width. Clearing it is not enough
// by itself: RowHeight looks at Row::measured first, so that must be cleared too.
constexpr uint32_t CELL_MEASURED = 0x1;

// Text tags unique in the program: a cell's answer is found by its tag.
uint32_t s_nextTag = 1;

struct Row;

// One column's entry in a row. It is held by pointer and stays at its address while rows move,
// because the tag map and the text answers refer to it directly.
struct Cell {
    Row* row = nullptr;  // the row that holds it
    float x = 0, y = 0, width = 0, height = 0;  // from the last layout; y is the top, from the top edge
    uint32_t flags = 0;
    uint32_t style = 0;
    uint32_t userValue = 0;
    // Either of these makes the row worth a freed notice, so the parent can release what it
    // attached.
    bool hasUser = false, hasData = false;
    // When set, the text is drawn with the cell's own style and colour, and the selected and
    // disabled looks are not asked for.
    bool hasTextStyle = false;
    int32_t textStyle = 0;
    uint32_t textColor = 0;
    // Key of this cell in m_byTag. It is replaced with every new text, so a late answer to an
    // older text finds no cell.
    uint32_t tag = 0;
    // The text as the caller gave it. It is kept to be sent again on a language change, and Find
    // compares against it.
    std::u16string coded;
    // The answer to the coded text: what is measured, drawn and returned by Get.
    std::u16string decoded;
    // False while an answer is awaited. It tells an empty text apart from one still on its way.
    bool arrived = false;
    std::vector<uint8_t> data;      // capacity fixed at creation
    // Bytes in use, which may be fewer than the capacity after a change.
    uint32_t dataBytes = 0;
    std::vector<uint32_t> images;   // capacity fixed at creation
    uint32_t imageCount = 0;
};

// Owns its cells, one for each entry of m_widths. Rows are held by pointer too, so Cell::row stays
// valid when the row array shifts.
struct Row {
    std::vector<std::unique_ptr<Cell>> cells;
    float height = 0;
    // Height is valid. It must be cleared whenever one of the row's cells needs measuring again.
    bool measured = false;
    bool freeing = false;  // its freed notice is out: a nested remove sends none
    uint64_t serial = 0;   // names the row across a parent's changes; never reused
};

// The state of one list frame, made on the create message and deleted on the destroy message. Row
// indices count the header as row 0 when there is one, while the scroll position counts data rows
// alone. Drawing and measuring a cell are virtual so that an owner drawn list can pass them to the
// parent.
class List {
public:
    virtual ~List() = default;
    virtual void DrawCell(int32_t row, int32_t column, Cell* cell, const FrameRect& rect);
    virtual Coord2f MeasureCell(int32_t row, int32_t column, Cell* cell, Coord2f maximum);

    FrameId m_frame = 0;
    HFrameImageList m_images = nullptr;
    // Fractions of the content width, one for each column; the last takes what the others leave of
    // 1.
    std::vector<float> m_widths;
    std::vector<std::unique_ptr<Row>> m_rows;
    // Row index with the header counted, or -1 for none. Insert, Remove and Move shift it so that
    // it stays on the same row.
    int32_t m_selection = -1;
    CtlListField m_hover = {-1, -1};
    int32_t m_pos = 0;  // the scroll bar's position
    // Data rows that fit on the last page, at least 1.
    uint32_t m_rowsPerPage = 1;
    // Data rows drawn by the last build, without the header.
    uint32_t m_rowsDrawn = 0;
    int32_t m_drawnFirst = 0;  // the first row index the last build drew after the header
    bool m_headerDrawn = false;
    Coord2f m_size = {0, 0};      // the frame's client size
    Coord2f m_content = {0, 0};   // available to the columns and rows
    float m_scrollWidth = 0;
    bool m_scrollShown = false;
    CtlListMetrics m_metrics = {};
    // Points at cells owned by the rows, so an entry has to be erased before its cell is
    // destroyed.
    std::unordered_map<uint32_t, Cell*> m_byTag;
    uint64_t m_nextSerial = 1;
    // Keeps the out of bounds log to one line for each list.
    bool m_loggedShortRows = false;
    bool m_dirty = true;

    // Rows changed: the widths, heights and the bar are worked out again at
    // the next layout, or before anything that needs them.
    void Changed() {
        m_dirty = true;
        FrameInvalidateLayout(m_frame);
        FrameInvalidateContent(m_frame);
    }
    // For messages that read positions or rows per page and may come between a change and the next
    // layout.
    void Ensure() {
        if (m_dirty)
            Relayout();
    }

    // Tells the parent; false when the parent destroyed the list meanwhile,
    // and the object is gone with it.
    bool Notify(uint32_t notifyId, uint32_t data, uintptr_t param) {
        // Kept in a local because the notice may delete this object; reading m_frame afterwards
        // would touch freed memory.
        FrameId frame = m_frame;
        FrameNotify(frame, notifyId, data, param);
        return FrameIsValid(frame) != 0;
    }

    bool Header() const { return FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) != 0; }
    bool Bottom() const { return FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0; }
    // 0 until the header row has really been inserted, so index sums hold during creation as well.
    int32_t HeaderRows() const { return Header() && !m_rows.empty() ? 1 : 0; }
    int32_t Count() const { return (int32_t)m_rows.size(); }
    int32_t DataRows() const { return Count() - HeaderRows(); }
    bool IsItem(int32_t row) const { return row >= 0 && row < Count(); }
    // A linear search; -1 when the row has gone.
    int32_t IndexOf(uint64_t serial) const {
        auto it = std::find_if(m_rows.begin(), m_rows.end(),
                               [&](const std::unique_ptr<Row>& r) { return r->serial == serial; });
        return it == m_rows.end() ? -1 : (int32_t)(it - m_rows.begin());
    }
    // The furthest first row that still fills a page: with 10 data rows and 4 on a page it is 6,
    // and with 3 rows it is 0.
    int32_t MaxFirst() const { return std::max(0, DataRows() - (int32_t)m_rowsPerPage); }
    // The first displayed row, counted after the header.
    int32_t First() const {
        // With the origin at the bottom the position runs backwards: for 10 data rows and 4 on a
        // page, position 0 shows rows from 6 and position 6 shows rows from 0.
        int32_t pos = std::clamp(m_pos, 0, MaxFirst());
        return Bottom() ? MaxFirst() - pos : pos;
    }
    // The inverse of First. It only stores the position; it neither tells the bar nor asks for a
    // redraw.
    void SetFirst(int32_t first) {
        first = std::clamp(first, 0, MaxFirst());
        m_pos = Bottom() ? MaxFirst() - first : first;
    }
    float TextHeight() const { return FrameGetTextHeight(m_frame); }

    Cell* NewCell(const CtlListItem& item);
    // Drops the tag so that a late text answer finds nothing. The memory itself goes when the row
    // is erased.
    void FreeCell(Cell* cell) { m_byTag.erase(cell->tag); }
    void SetCellText(Cell* cell, const char16_t* coded);
    void ChangeCell(Cell* cell, const CtlListItem& item, bool creating);
    bool Selectable(int32_t row) const;
    bool NotifyRowFreed(int32_t row);
    // Told apart from -1, a row that had already gone. Both are negative, so a caller that stops
    // either way can test for below zero.
    static constexpr int32_t LIST_GONE = -2;
    int32_t FreeRow(int32_t row);
    float RowHeight(int32_t row);
    // The height plus the spacing above it; row 0 has nothing above and takes no spacing.
    float RowExtent(int32_t row) { return RowHeight(row) + (row > 0 ? m_metrics.rowSpacing : 0); }
    void Remeasure(int32_t row, int32_t column);
    void ReadMetrics();
    void TakeScrollLook();
    void Relayout();
    void UpdateScrollBar();
    void Build(const FramePaintMsg* paint);
    bool SetSelection(int32_t row, bool notify);
    CtlListField HitTest(float x, float y);
    Coord2f ToParent(float x, float y) const;
    void Insert(const CtlListItem* items);
    void Remove(int32_t row);
    void Clear();
    void Move(int32_t src, int32_t dst);
    int32_t Find(const CtlListItem& query);
    void Get(CtlListItem* item);
    void Change(const CtlListItem& item);
    void OnMouse(uint32_t msgId, const FrameMouseMsg* mouse);
    void OnKey(uint32_t key);
    void ScrollBy(int32_t delta) { SetPos(m_pos + delta); }
    void SetPos(int32_t pos);
    void Decoded(const FrameTextTagMsg* msg);
    void DecodeAll();
};

// A list whose parent draws and measures the cells. Text still travels through the base class, but
// neither method here looks at it: each sends a notice with the row and column and uses what the
// parent fills in.
class OwnerDrawList : public List {
public:
    void DrawCell(int32_t row, int32_t column, Cell* cell, const FrameRect& rect) override {
        TArray<HGrModel> models{8};
        // The point beside the rectangle is its upper left corner: y grows upward in these
        // rectangles, so y1 is the top.
        CtlListCellDraw draw = {row, column, rect, {rect.x0, rect.y1}, &models};
        FrameNotify(m_frame, CTL_LIST_NOTIFY_DRAW_CELL, 0, (uintptr_t)&draw);
        (void)cell;
        if (models.Count())
            FrameSetContentModels(m_frame, models.Count(), models.Ptr(), LAYER_TEXT);
        // Each handle the parent put in the array is closed here, so the parent gives it up by
        // adding it.
        for (HGrModel model : models)
            HandleClose(model);
    }
    Coord2f MeasureCell(int32_t row, int32_t column, Cell* cell, Coord2f maximum) override {
        (void)cell;
        // The size starts at zero, so a parent that leaves the notice unanswered gets a cell
        // without room.
        CtlListCellMeasure measure = {row, column, maximum, {0, 0}};
        FrameNotify(m_frame, CTL_LIST_NOTIFY_MEASURE_CELL, 0, (uintptr_t)&measure);
        return measure.size;
    }
};

// Builds a cell from an item. The vectors are sized before ChangeCell runs because it copies no
// more than they hold; with empty vectors nothing would be taken. The row pointer is still null
// here and is set by Insert.
Cell* List::NewCell(const CtlListItem& item) {
    auto* cell = new Cell;
    if (item.fieldMask & CtlListItem::FIELD_DATA) {
        cell->data.assign(item.dataBytes, 0);
        cell->dataBytes = item.dataBytes;
    }
    if (item.fieldMask & CtlListItem::FIELD_IMAGES) {
        cell->images.assign(item.imageCount, 0);
        cell->imageCount = item.imageCount;
    }
    ChangeCell(cell, item, true);
    return cell;
}

// Replaces the text and asks for its decoded form under a fresh tag. A null text counts as empty.
// Only the cell's measured flag is cleared; the row's is left to the caller.
void List::SetCellText(Cell* cell, const char16_t* coded) {
    // The old tag goes first, so an answer to the former text can no longer reach this cell.
    if (cell->tag)
        m_byTag.erase(cell->tag);
    cell->coded = coded ? coded : u"";
    cell->decoded.clear();
    cell->arrived = false;
    cell->flags &= ~CELL_MEASURED;
    // Tag 0 means no tag, so the counter steps over it when it wraps: after 0xFFFFFFFF comes 1.
    cell->tag = s_nextTag++;
    if (!s_nextTag)
        s_nextTag = 1;
    // Entered before the text is asked for, so the cell can be found however soon the answer
    // comes.
    m_byTag[cell->tag] = cell;
    // A cell without text has nothing to wait for: it shows empty, not the
    // line of a text still on its way.
    if (cell->coded.empty())
        cell->arrived = true;
    else
        FrameTextCreateTag(m_frame, cell->coded.c_str(), cell->tag);
}

// Applies the fields named in the mask and leaves the others as they were. The measured flag is
// cleared just for changes that can alter the size, and a caller changing an existing cell must
// then clear the row's flag, as Change does.
void List::ChangeCell(Cell* cell, const CtlListItem& item, bool creating) {
    uint32_t mask = item.fieldMask;
    if (mask & CtlListItem::FIELD_DATA) {
        ASSERTMSG(creating || item.dataBytes <= cell->data.size(),
                  "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
        // The capacity from creation is the limit. A cell made with 16 bytes can be cut to 8 and
        // later grow to 16 again, but 20 would be held to 16.
        uint32_t n = std::min<uint32_t>(item.dataBytes, (uint32_t)cell->data.size());
        // Without a source pointer the length is still taken and the bytes stay as they are, which
        // is zeros in a new cell.
        if (n && item.data)
            std::copy_n(static_cast<const uint8_t*>(item.data), n, cell->data.begin());
        cell->dataBytes = n;
        cell->hasData = true;
    }
    if (mask & CtlListItem::FIELD_STYLE) {
        // The exclusive or picks out a change of the single line bit, the one style bit that
        // affects measuring; disabling a cell costs no new measurement.
        if ((cell->style ^ item.style) & CTL_LIST_CELL_SINGLE_LINE)
            cell->flags &= ~CELL_MEASURED;
        cell->style = item.style;
    }
    if (mask & CtlListItem::FIELD_IMAGES) {
        ASSERTMSG(creating || item.imageCount <= cell->images.size(),
                  "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
        uint32_t n = std::min<uint32_t>(item.imageCount, (uint32_t)cell->images.size());
        if (n && item.images)
            std::copy_n(item.images, n, cell->images.begin());
        // The number of images sets the indent and so the width left for the text. Swapping images
        // for others of the same number keeps the size.
        if (n != cell->imageCount)
            cell->flags &= ~CELL_MEASURED;
        cell->imageCount = n;
    }
    if (mask & CtlListItem::FIELD_USER) {
        cell->userValue = item.userValue;
        cell->hasUser = true;
    }
    if (mask & CtlListItem::FIELD_TEXT_STYLE) {
        cell->hasTextStyle = true;
        cell->textStyle = item.textStyle;
        cell->textColor = item.textColor;
    }
    // A new cell without text still goes through SetCellText, which marks it as arrived; otherwise
    // it would show the waiting line for good.
    if (mask & CtlListItem::FIELD_TEXT)
        SetCellText(cell, item.text);
    else if (creating)
        SetCellText(cell, nullptr);
}

// Accepts any index, so callers can pass -1 or one past the end. The first cell speaks for the
// whole row: disabling another column does not stop selection.
bool List::Selectable(int32_t row) const {
    if (!IsItem(row) || (Header() && row == 0))
        return false;
    return !(m_rows[row]->cells[0]->style & CTL_LIST_CELL_DISABLED);
}

// Sends at most one notice for a row, and none when no cell carries data or a user value. False
// means the list is gone and no member may be touched.
bool List::NotifyRowFreed(int32_t row) {
    if (m_rows[row]->freeing)
        return true;
    for (const auto& cell : m_rows[row]->cells) {
        if (cell->hasData || cell->hasUser) {
            // Set before the notice: if the parent removes this same row while handling it, the
            // nested call skips the notice and simply erases the row.
            m_rows[row]->freeing = true;
            return Notify(CTL_LIST_NOTIFY_ROW_FREED, (uint32_t)row, 0);
        }
    }
    return true;
}

// Tells the parent and takes the row out of the array. The parent may
// remove or insert rows on the notice, this one included: the row is found
// again by its serial. Its index at the erase, -1 when it had gone, or
// LIST_GONE when the parent destroyed the list.
int32_t List::FreeRow(int32_t row) {
    uint64_t going = m_rows[row]->serial;
    if (!NotifyRowFreed(row))
        return LIST_GONE;
    row = IndexOf(going);
    if (row < 0)
        return -1;
    // The tags go before the row does, since the map holds plain pointers to these cells.
    for (auto& cell : m_rows[row]->cells)
        FreeCell(cell.get());
    m_rows.erase(m_rows.begin() + row);
    return row;
}

Coord2f List::MeasureCell(int32_t row, int32_t column, Cell* cell, Coord2f maximum) {
    (void)row, (void)column;
    // A cell waiting for its text asks for 3 units of height, just enough for the line that
    // DrawCell puts there.
    if (!cell->arrived)
        return {0, 3};
    float th = TextHeight();
    // Each image takes a square as wide as the text is high. With text height 12 and two images
    // the indent is 24, so a column 100 wide leaves 76 for the text to wrap in.
    float indent = th * (float)cell->imageCount;
    Coord2f size = {0, 0};
    if (!cell->decoded.empty()) {
        FrameRect rect = {0, 0, std::max(0.0f, maximum.x - indent), maximum.y};
        uint32_t flags = (cell->style & CTL_LIST_CELL_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
        FrameMeasureText(&size, m_frame, cell->decoded.c_str(), 0xFFFFFFFF, &rect, flags, -1, 0, nullptr);
    }
    // At least one text line high, so empty cells still give a visible row.
    return {size.x + indent, std::max(size.y, th)};
}

// Returns the stored height, or takes the tallest cell and stores that. Cells still marked as
// measured are not measured again. Widths come from m_content, so that has to be right first;
// Relayout sets it before it calls here.
float List::RowHeight(int32_t row) {
    Row& r = *m_rows[row];
    if (r.measured)
        return r.height;
    float height = 0;
    for (uint32_t c = 0; c < r.cells.size(); ++c) {
        Cell* cell = r.cells[c].get();
        if (!(cell->flags & CELL_MEASURED)) {
            Coord2f size = MeasureCell(row, (int32_t)c, cell, {m_widths[c] * m_content.x, m_content.y});
            cell->width = m_widths[c] * m_content.x;
            cell->height = size.y;
            cell->flags |= CELL_MEASURED;
        }
        height = std::max(height, cell->height);
    }
    r.height = height;
    r.measured = true;
    return height;
}

// Drops stored sizes; -1 for the row or the column stands for all of them, and an index out of
// range matches nothing. No layout is started here.
void List::Remeasure(int32_t row, int32_t column) {
    auto one = [&](int32_t r, int32_t c) {
        // Both flags go together: with the row still marked, RowHeight would return the old height
        // and never look at the cell.
        m_rows[r]->measured = false;
        m_rows[r]->cells[c]->flags &= ~CELL_MEASURED;
    };
    for (int32_t r = 0; r < Count(); ++r) {
        if (row != -1 && r != row)
            continue;
        for (int32_t c = 0; c < (int32_t)m_widths.size(); ++c) {
            if (column == -1 || c == column)
                one(r, c);
        }
    }
}

void List::ReadMetrics() {
    m_metrics = {};
    // Sent to the list's own frame, so a class pushed above it can fill the metrics in. The list
    // itself answers without touching them, and they stay zero.
    FrameSendMsg(m_frame, CTL_LIST_MSG_METRICS, 0, (uintptr_t)&m_metrics);
}

// The scroll bar wears the procedure the metrics name. A look above the list
// answers only once every class is created, or once it is pushed later, so
// this is asked again then and at each layout.
void List::TakeScrollLook() {
    FrameId bar = FrameGetChild(m_frame, 0);
    // The class is pushed only when missing, so the repeated calls do not stack it.
    if (bar && m_metrics.scrollProc && !FrameHasClass(bar, m_metrics.scrollProc))
        FramePushClass(bar, m_metrics.scrollProc, 0);
}

// Passes rows, page and position to the bar. With 10 data rows and 4 on a page the range is 0 to
// 9, the page 4 and the position at most 6. The position is clamped again because rows may have
// gone or the page may have grown.
void List::UpdateScrollBar() {
    FrameId bar = FrameGetChild(m_frame, 0);
    if (!bar)
        return;
    CtlScrollRange range = {0, std::max(0, DataRows() - 1)};
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, (uintptr_t)&range, 0);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_PAGE, m_rowsPerPage, 0);
    m_pos = std::clamp(m_pos, 0, MaxFirst());
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (uintptr_t)m_pos, 0);
}

// Widths, row heights, rows per page and the scroll bar for the current size
// and rows.
void List::Relayout() {
    // Cleared at the start, so a change the parent makes while its cells are measured marks the
    // list again instead of being lost.
    m_dirty = false;
    ReadMetrics();
    TakeScrollLook();
    float columns = (float)m_widths.size();
    // One column spacing is taken off for each column, the last included, matching how Build steps
    // from cell to cell.
    float baseWidth = m_size.x - m_metrics.leftBorder - m_metrics.rightBorder - m_metrics.columnSpacing * columns;
    float height = std::max(0.0f, m_size.y - m_metrics.topBorder - m_metrics.bottomBorder);
    FrameId bar = FrameGetChild(m_frame, 0);
    // With this style the first pass already counts the bar in and is the last one.
    bool always = FrameTestStyles(m_frame, CTL_LIST_STYLE_SCROLLBAR_ALWAYS) != 0;
    // Rows per page decide the bar, and the bar the width the rows are
    // measured in: try without it first.
    for (int pass = 0; pass < 2; ++pass) {
        bool withBar = pass == 1 || always;
        float width = baseWidth;
        if (withBar && bar) {
            Coord2f max = {0, m_size.y}, barSize;
            FrameMeasure(&barSize, bar, &max);
            m_scrollWidth = barSize.x;
            // A quarter of the text height stays free between the bar and the rows; Build adds the
            // same gap when the bar stands on the left.
            width -= m_scrollWidth + TextHeight() / 4;
        }
        width = std::max(0.0f, width);
        // Every cell is measured again when the room changed, since a new width can wrap text
        // differently. With the same room the stored sizes are kept.
        if (width != m_content.x || height != m_content.y) {
            m_content = {width, height};
            Remeasure(-1, -1);
        }
        float total = 0;
        uint32_t rows = 0;
        if (HeaderRows())
            total += RowHeight(0);
        // Counted from the last row upward, so the page is sized by the rows at the end and
        // scrolling fully down shows the final row. With heights of 20, no spacing or header and
        // 70 units of room, 3 rows fit, and a list of 5 goes on to the pass with the bar.
        for (int32_t r = Count() - 1; r >= HeaderRows(); --r) {
            total += RowExtent(r);
            // The small allowance keeps rounding in the sum from turning away a row that fits
            // exactly.
            if (total > height + 0.00001f)
                break;
            ++rows;
        }
        // Never 0, so a row taller than the frame still counts as a page and MaxFirst stays below
        // the number of rows.
        m_rowsPerPage = std::max(1u, rows);
        m_scrollShown = withBar && bar;
        if (withBar || (uint32_t)DataRows() <= m_rowsPerPage)
            break;
    }
    if (bar) {
        // A hidden bar stays a child and is still kept up to date below; it is shown again when
        // the rows need it.
        FrameShow(bar, m_scrollShown ? 1 : 0);
        bool left = FrameTestStyles(m_frame, CTL_LIST_STYLE_SCROLL_ON_LEFT) != 0;
        Coord2f at = {left ? 0 : m_size.x - m_scrollWidth, 0}, size = {m_scrollWidth, m_size.y};
        FrameSetPosition(bar, &at, &size);
    }
    // Comes after the page is known, since the clamp of the position depends on it.
    UpdateScrollBar();
    FrameInvalidateContent(m_frame);
}

// Scrolls to a clamped position. An unchanged one ends here, so a report of the current position
// sends nothing back to the bar and causes no redraw.
void List::SetPos(int32_t pos) {
    pos = std::clamp(pos, 0, MaxFirst());
    if (pos == m_pos)
        return;
    m_pos = pos;
    if (FrameId bar = FrameGetChild(m_frame, 0))
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (uintptr_t)m_pos, 0);
    FrameInvalidateContent(m_frame);
}

// Draws into a rectangle whose y1 is the top edge, as y grows upward. The parts are the waiting
// line, the text to the right of the images, and the images.
void List::DrawCell(int32_t row, int32_t column, Cell* cell, const FrameRect& rect) {
    (void)column;
    float th = TextHeight();
    if (!cell->arrived) {
        // One unit thick and one unit below the top, which centres it in the 3 units a waiting
        // cell measures.
        FrameRect line = {rect.x0, rect.y1 - 2, rect.x1, rect.y1 - 1};
        FrameAddContentSolid(m_frame, &line, 0xff000000, 0, LAYER_TEXT, nullptr);
        return;
    }
    float indent = th * (float)cell->imageCount;
    if (!cell->decoded.empty()) {
        // The indent is held to the right edge, so a narrow column gives an empty rectangle and
        // not a reversed one.
        FrameRect textRect = {std::min(rect.x1, rect.x0 + indent), rect.y0, rect.x1, rect.y1};
        uint32_t flags = (cell->style & CTL_LIST_CELL_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
        if (cell->hasTextStyle) {
            FrameDrawText(m_frame, cell->decoded.c_str(), 0xFFFFFFFF, &textRect, flags, cell->textStyle, 0,
                          cell->textColor, nullptr, nullptr, LAYER_TEXT);
        } else {
            // Without a style of its own the text is sent as a message to this same frame, so a
            // class pushed above can draw it differently. The list's procedure otherwise draws all
            // three kinds alike.
            FrameDrawTextRecord draw = {cell->decoded.c_str(), 0xFFFFFFFF, textRect, flags, 0, nullptr, nullptr};
            // Selected is tested before disabled, so it decides when both hold.
            uint32_t msg = row == m_selection           ? CTL_LIST_MSG_DRAW_TEXT_SELECTED
                           : (cell->style & CTL_LIST_CELL_DISABLED) ? CTL_LIST_MSG_DRAW_TEXT_DISABLED
                                                                    : CTL_LIST_MSG_DRAW_TEXT;
            FrameSendMsg(m_frame, msg, (uintptr_t)&draw, 0);
        }
    }
    if (m_images) {
        // Only whole squares are drawn: with text height 12 and a cell 30 wide, two images fit and
        // a third, reaching 36, is left out. The indent was reserved for all of them, with or
        // without an image list.
        for (uint32_t i = 0; i < cell->imageCount && rect.x0 + th * (float)(i + 1) <= rect.x1; ++i) {
            FrameRect square = {rect.x0 + th * (float)i, rect.y1 - th, rect.x0 + th * (float)(i + 1), rect.y1};
            FrameAddContentImage(m_frame, &square, m_images, cell->images[i], LAYER_TEXT, nullptr);
        }
    }
}

// Picks the rows that fit from the scroll position on, stores where their cells stand, then draws
// the layers asked for. The first loop counts the spacing as the second applies it, none before
// the first row drawn; the two have to agree or rows would run past the frame.
void List::Build(const FramePaintMsg* paint) {
    Ensure();
    float height = m_content.y;
    // A quarter of a unit of tolerance, so that rounding does not drop the last row.
    float limit = height + 0.25f;
    float top = 0;
    m_headerDrawn = false;
    m_rowsDrawn = 0;
    m_drawnFirst = HeaderRows() + First();
    std::vector<int32_t> drawn;
    // The header stands at the top whatever the scroll position and takes its height from the room
    // for data rows.
    if (HeaderRows() && RowHeight(0) <= limit) {
        m_headerDrawn = true;
        drawn.push_back(0);
        top = RowHeight(0);
    }
    for (int32_t r = m_drawnFirst; r < Count(); ++r) {
        float extent = drawn.empty() ? RowHeight(r) : RowExtent(r);
        // Stops at the first row that does not fit whole; no row is drawn cut off.
        if (top + extent > limit)
            break;
        drawn.push_back(r);
        ++m_rowsDrawn;
        top += extent;
    }
    float left = m_metrics.leftBorder;
    if (m_scrollShown && FrameTestStyles(m_frame, CTL_LIST_STYLE_SCROLL_ON_LEFT))
        left += m_scrollWidth + TextHeight() / 4;
    float rowTop = m_metrics.topBorder;
    bool firstDrawn = true;
    for (int32_t r : drawn) {
        if (!firstDrawn)
            rowTop += m_metrics.rowSpacing;
        firstDrawn = false;
        Row& row = *m_rows[r];
        float rowHeight = RowHeight(r);
        float x = left;
        for (uint32_t c = 0; c < row.cells.size(); ++c) {
            Cell* cell = row.cells[c].get();
            // Stored outside the layer tests: HitTest and the mouse notices need the places even
            // when this paint covers other layers.
            cell->x = x;
            cell->y = rowTop;
            cell->width = m_widths[c] * m_content.x;
            cell->height = rowHeight;
            x += m_metrics.columnSpacing + cell->width;
        }
        // Turns the distance from the top into upward coordinates. In a frame 100 high, a row 15
        // high that starts 20 down runs from y0 65 to y1 80.
        float y1 = paint->height - rowTop, y0 = y1 - rowHeight;
        if (r == m_selection && (paint->layers & (1u << LAYER_SELECTION))) {
            FrameRect band = {left, y0, left + m_content.x + m_metrics.columnSpacing * (float)row.cells.size(), y1};
            FrameSendMsgRect(m_frame, 1, 0, &band, LAYER_SELECTION, nullptr);
        }
        if (paint->layers & (1u << LAYER_TEXT)) {
            for (uint32_t c = 0; c < row.cells.size(); ++c) {
                Cell* cell = row.cells[c].get();
                FrameRect rect = {cell->x, y0, cell->x + cell->width, y1};
                DrawCell(r, (int32_t)c, cell, rect);
            }
        }
        rowTop += rowHeight;
    }
}

// Selects a row and scrolls it into view; a row that cannot be selected clears the selection.
// False is returned only when the parent destroyed the list on the notice; no change counts as
// true.
bool List::SetSelection(int32_t row, bool notify) {
    if (FrameTestStyles(m_frame, CTL_LIST_STYLE_NO_SELECT))
        return true;
    if (!Selectable(row))
        row = -1;
    // Moves the page no further than needed. With first row 0 and 4 on a page, data row 6 makes
    // row 3 the first, so row 6 comes last on the page.
    if (row >= 0) {
        int32_t dataRow = row - HeaderRows();
        int32_t first = First();
        if (dataRow < first)
            SetFirst(dataRow);
        else if (dataRow >= first + (int32_t)m_rowsPerPage)
            SetFirst(dataRow - (int32_t)m_rowsPerPage + 1);
    }
    if (row == m_selection)
        return true;
    m_selection = row;
    FrameInvalidateContent(m_frame);
    return !notify || Notify(CTL_LIST_NOTIFY_SELECTION, (uint32_t)m_selection, 0);
}

// Finds the cell at a point in the frame, using the places the last build stored. Points in the
// spacing, the borders or outside the drawn rows give -1, -1.
CtlListField List::HitTest(float x, float y) {
    // The rows the last build drew; the row array may have been shortened
    // since (a server update under the mouse).
    int32_t end = m_drawnFirst + (int32_t)m_rowsDrawn;
    if (end > Count()) {
        if (!m_loggedShortRows) {
            m_loggedShortRows = true;
            std::string codes;
            // Walks up through the parents and lists their codes, so the log tells which list it
            // was.
            for (FrameId f = m_frame; f; f = FrameGetParent(f))
                codes += "," + std::to_string(FrameGetCode(f));
            LogMsg(2, "Field out of bounds %s", codes.c_str());
        }
        end = Count();
    }
    auto inRow = [&](int32_t r) -> CtlListField {
        const Row& row = *m_rows[r];
        for (uint32_t c = 0; c < row.cells.size(); ++c) {
            const Cell* cell = row.cells[c].get();
            float y1 = m_size.y - cell->y, y0 = y1 - row.height;
            // The left and top edges belong to the cell and the right and bottom ones do not, so
            // cells that touch never share a point.
            if (x >= cell->x && x < cell->x + cell->width && y > y0 && y <= y1)
                return {r, (int32_t)c};
        }
        return {-1, -1};
    };
    // The header is tested by itself, because once scrolled it is not next to the first drawn data
    // row.
    if (m_headerDrawn && HeaderRows()) {
        CtlListField f = inRow(0);
        if (f.row >= 0)
            return f;
    }
    for (int32_t r = std::max(m_drawnFirst, HeaderRows()); r < end; ++r) {
        CtlListField f = inRow(r);
        if (f.row >= 0)
            return f;
    }
    return {-1, -1};
}

// Gives 0, 0 when the frame has no parent.
Coord2f List::ToParent(float x, float y) const {
    Coord2f point = {x, y}, out = {0, 0};
    FrameId parent = FrameGetParent(m_frame);
    if (parent)
        FrameMapPoint(&out, m_frame, &point, parent);
    return out;
}

// Adds one row. The array must hold an item for each column, and the index is read from the first
// item alone. An index that is missing, negative or past the end appends.
void List::Insert(const CtlListItem* items) {
    ASSERTMSG(items, "items");
    bool header = Header();
    int32_t at = Count();
    if ((items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index >= 0 && items[0].index < Count())
        at = items[0].index;
    ASSERTMSG(!(header && (items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index == CTL_LIST_INDEX_HEADER) ||
                  m_rows.empty(),
              "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    // Nothing goes above the header: a request for index 0 becomes 1. The header itself arrives
    // while the array is empty and is not moved.
    if (header && !m_rows.empty() && at == 0)
        at = 1;
    auto row = std::make_unique<Row>();
    row->serial = m_nextSerial++;
    for (uint32_t c = 0; c < m_widths.size(); ++c) {
        row->cells.emplace_back(NewCell(items[c]));
        // Set after NewCell has returned, which is why Decoded checks for null.
        row->cells.back()->row = row.get();
    }
    m_rows.insert(m_rows.begin() + at, std::move(row));
    // Rows from the insertion point on move down by one: with row 3 selected, an insert at 3 makes
    // the selection 4. An index of -1 stays, since it is below any insertion point.
    if (m_selection >= at)
        ++m_selection;
    if (m_hover.row >= at)
        ++m_hover.row;
    Changed();
}

// Removes a data row, or the selected one for -1. The selection and hover follow the rows that
// shift.
void List::Remove(int32_t row) {
    if (row == -1)
        row = m_selection;
    ASSERTMSG(IsItem(row), "index < m_rowArray.Count()");
    ASSERTMSG(!(Header() && row == 0), "IsItem(field)");
    if (!IsItem(row) || (Header() && row == 0))
        return;
    // The notice inside may have moved the row, so the returned index replaces the one passed in.
    // When it is negative there may be no list left, and nothing is touched.
    row = FreeRow(row);
    if (row < 0)
        return;
    if (m_hover.row == row)
        m_hover = {-1, -1};
    else if (m_hover.row > row)
        --m_hover.row;
    if (m_selection > row) {
        --m_selection;
    } else if (m_selection == row) {
        // The row that slid into the gap is tried first, then the nearest one above, then below.
        // Removing row 3 of 5 selects the old row 4, now at 3; removing the last row selects the
        // one before it.
        int32_t to = -1;
        if (Selectable(row))
            to = row;
        for (int32_t r = row - 1; to < 0 && r >= 0; --r) {
            if (Selectable(r))
                to = r;
        }
        for (int32_t r = row + 1; to < 0 && r < Count(); ++r) {
            if (Selectable(r))
                to = r;
        }
        // Cleared first, because the new choice often has the same index and SetSelection would
        // take it for no change.
        m_selection = -1;
        // Done at once and not left for later, as SetSelection scrolls by rows per page and needs
        // the value for the shortened list.
        Relayout();
        if (to >= 0)
            SetSelection(to, false);
        // Sent even when the index is the same number, since another row now stands there. Nothing
        // follows it, because the parent may destroy the list.
        FrameNotify(m_frame, CTL_LIST_NOTIFY_SELECTION, (uint32_t)m_selection, 0);
        return;
    }
    Changed();
}

// Frees all data rows from the last up and keeps the header. No selection notice is sent.
void List::Clear() {
    // The rows to free are fixed first: the parent may change the array on
    // each freed notice.
    std::vector<uint64_t> going;
    for (int32_t r = Count() - 1; r >= HeaderRows(); --r)
        going.push_back(m_rows[r]->serial);
    for (uint64_t serial : going) {
        // A row the parent has already removed is skipped, and rows it inserts meanwhile are not
        // in the list of serials and stay.
        int32_t r = IndexOf(serial);
        if (r >= 0 && FreeRow(r) == LIST_GONE)
            return;
    }
    m_selection = -1;
    m_hover = {-1, -1};
    m_pos = 0;
    Changed();
}

// Moves a row so that it ends at index dst, counted after it was taken out: moving 1 to 3 turns A
// B C D into A C D B. The row object itself is kept, so its cells and tags stay valid.
void List::Move(int32_t src, int32_t dst) {
    ASSERTMSG(IsItem(src) && !(Header() && src == 0), "IsItem(msg.srcIndex)");
    ASSERTMSG(IsItem(dst) && !(Header() && dst == 0), "IsItem(msg.dstIndex)");
    if (src == dst)
        return;
    std::unique_ptr<Row> row = std::move(m_rows[src]);
    m_rows.erase(m_rows.begin() + src);
    m_rows.insert(m_rows.begin() + dst, std::move(row));
    // Gives the new index of a row after the move. For 1 to 3: 1 becomes 3, 2 becomes 1 and 3
    // becomes 2. For 3 to 1 the rows between shift the other way.
    auto follow = [&](int32_t i) {
        if (i == src)
            return dst;
        if (src < i && i <= dst)
            return i - 1;
        if (dst <= i && i < src)
            return i + 1;
        return i;
    };
    if (m_selection >= 0)
        m_selection = follow(m_selection);
    if (m_hover.row >= 0)
        m_hover.row = follow(m_hover.row);
    Changed();
}

// Returns the first data row whose cell in the given column matches every field in the mask, or
// -1; an empty mask matches the first data row. Text is compared in its coded form, and a cell
// still waiting for its answer does not match.
int32_t List::Find(const CtlListItem& query) {
    ASSERTMSG(query.column >= 0 && query.column < (int32_t)m_widths.size(), "colIndex < m_widths.Count()");
    uint32_t mask = query.fieldMask;
    for (int32_t r = HeaderRows(); r < Count(); ++r) {
        const Cell* cell = m_rows[r]->cells[(uint32_t)query.column].get();
        if ((mask & CtlListItem::FIELD_TEXT) &&
            (!cell->arrived || StrCmp(cell->coded.c_str(), query.text ? query.text : u"") != 0))
            continue;
        if ((mask & CtlListItem::FIELD_STYLE) && cell->style != query.style)
            continue;
        if (mask & CtlListItem::FIELD_IMAGES) {
            if (cell->imageCount != query.imageCount ||
                !std::equal(cell->images.begin(), cell->images.begin() + cell->imageCount, query.images))
                continue;
        }
        if (mask & CtlListItem::FIELD_DATA) {
            if (cell->dataBytes != query.dataBytes ||
                (cell->dataBytes &&
                 !std::equal(cell->data.begin(), cell->data.begin() + cell->dataBytes,
                             static_cast<const uint8_t*>(query.data))))
                continue;
        }
        if ((mask & CtlListItem::FIELD_USER) && cell->userValue != query.userValue)
            continue;
        if ((mask & CtlListItem::FIELD_TEXT_STYLE) &&
            (!cell->hasTextStyle || cell->textStyle != query.textStyle || cell->textColor != query.textColor))
            continue;
        return r;
    }
    return -1;
}

// Copies the fields asked for out of a cell; -1 stands for the selected row, and an index of -1 on
// return means there was no such cell. Text comes back decoded, unlike the coded text that Find
// compares.
void List::Get(CtlListItem* item) {
    int32_t row = item->index == -1 ? m_selection : item->index;
    if (!IsItem(row) || item->column < 0 || item->column >= (int32_t)m_widths.size()) {
        item->index = -1;
        return;
    }
    item->index = row;
    const Cell* cell = m_rows[row]->cells[(uint32_t)item->column].get();
    uint32_t mask = item->fieldMask;
    if ((mask & CtlListItem::FIELD_TEXT) && item->text && item->textChars)
        StrCopy(item->text, cell->decoded.c_str(), item->textChars);
    if (mask & CtlListItem::FIELD_STYLE)
        item->style = cell->style;
    if (mask & CtlListItem::FIELD_IMAGES) {
        // The counts work both ways: the caller passes the room it has and gets back the number
        // copied. Data bytes follow the same rule.
        uint32_t n = std::min(item->imageCount, cell->imageCount);
        if (item->images)
            std::copy_n(cell->images.begin(), n, item->images);
        item->imageCount = n;
    }
    if (mask & CtlListItem::FIELD_DATA) {
        uint32_t n = std::min(item->dataBytes, cell->dataBytes);
        if (item->data)
            std::copy_n(cell->data.begin(), n, static_cast<uint8_t*>(item->data));
        item->dataBytes = n;
    }
    if (mask & CtlListItem::FIELD_USER)
        item->userValue = cell->userValue;
    if (mask & CtlListItem::FIELD_TEXT_STYLE) {
        item->textStyle = cell->textStyle;
        item->textColor = cell->textColor;
    }
}

// Changes one cell in place; -1 stands for the selected row.
void List::Change(const CtlListItem& item) {
    int32_t row = item.index == -1 ? m_selection : item.index;
    ASSERTMSG(IsItem(row), "field.row < m_rowArray.Count()");
    ASSERTMSG(item.column >= 0 && item.column < (int32_t)m_widths.size(), "field.column < m_widths.Count()");
    Cell* cell = m_rows[row]->cells[(uint32_t)item.column].get();
    ChangeCell(cell, item, false);
    if (!(cell->flags & CELL_MEASURED))
        m_rows[row]->measured = false;
    // Disabling the selected row drops the selection and tells the parent. False means the list
    // went with that notice, so Changed must not run.
    if (row == m_selection && !Selectable(row) && !SetSelection(-1, true))
        return;
    Changed();
}

// A press selects the row and then reports a click or double click, a release acts on the
// selection, and a move without buttons reports the cells entered and left. Points are passed in
// the parent's coordinates and relative to the cell.
void List::OnMouse(uint32_t msgId, const FrameMouseMsg* mouse) {
    CtlListField hit = HitTest(mouse->x, mouse->y);
    Coord2f parent = ToParent(mouse->x, mouse->y);
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        if (hit.row < 0)
            return;
        Cell* cell = m_rows[hit.row]->cells[hit.column].get();
        if (cell->style & CTL_LIST_CELL_DISABLED)
            return;
        // The parent may change the rows on the selection notice: the
        // click goes to the pressed row wherever it went, or nowhere.
        uint64_t pressed = m_rows[hit.row]->serial;
        if (!SetSelection(hit.row, true))
            return;
        hit.row = IndexOf(pressed);
        if (hit.row < 0)
            return;
        // Fetched again, since the earlier pointer may belong to a freed cell. The column is still
        // valid because the number of columns never changes.
        cell = m_rows[hit.row]->cells[hit.column].get();
        if (mouse->button == 0 && mouse->doubleClick) {
            CtlListDoubleClick dbl = {hit.row, hit.column, parent};
            FrameNotify(m_frame, CTL_LIST_NOTIFY_DOUBLE_CLICK, 0, (uintptr_t)&dbl);
        } else if (mouse->button == 0 && mouse->buttonState == 1) {
            // The cell stores its top from the top edge while the mouse counts upward. In a frame
            // 100 high with the cell 20 down, a mouse y of 70 lies 80 - 70 = 10 below the cell's
            // top.
            float y1 = m_size.y - cell->y;
            CtlListClick click = {hit.row, hit.column, cell->userValue, parent,
                                  {mouse->x - cell->x, y1 - mouse->y}, cell->width, cell->height,
                                  mouse->buttonState, mouse->modifiers};
            FrameNotify(m_frame, CTL_LIST_NOTIFY_CLICK, 0, (uintptr_t)&click);
        }
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        // The release goes by the selection and not by the cell under the mouse, so a release
        // elsewhere still names the selected row.
        if (m_selection < 0)
            return;
        CtlListRowNotice notice = {m_selection, parent};
        if (mouse->button == 0)
            FrameNotify(m_frame, CTL_LIST_NOTIFY_ACTIVATE, 0, (uintptr_t)&notice);
        else if (mouse->button == 1)
            FrameNotify(m_frame, CTL_LIST_NOTIFY_RIGHT_CLICK, 0, (uintptr_t)&notice);
    } else if (msgId == FRAME_MSG_MOUSE_MOVE && !mouse->buttonState) {
        // Moving within one cell sends nothing.
        if (hit.row == m_hover.row && hit.column == m_hover.column)
            return;
        auto notice = [&](uint32_t id, CtlListField f) {
            const Cell* cell = m_rows[f.row]->cells[f.column].get();
            float y1 = m_size.y - cell->y;
            CtlListHover hover = {f.row, f.column, cell->userValue, parent, {mouse->x - cell->x, y1 - mouse->y}};
            return Notify(id, 0, (uintptr_t)&hover);
        };
        CtlListField old = m_hover;
        // Stored before the leave notice, so that row changes the parent makes there shift it
        // along; the enter notice then reads m_hover and not the old hit.
        m_hover = hit;
        if (old.row >= 0 && IsItem(old.row) && !notice(CTL_LIST_NOTIFY_CELL_LEAVE, old))
            return;
        // The parent may have shortened the list on the leave notice.
        if (m_hover.row >= 0 && IsItem(m_hover.row))
            notice(CTL_LIST_NOTIFY_CELL_ENTER, m_hover);
    }
}

// Steps to the next selectable row, passing over disabled rows and the header. With no selection,
// down starts from the top and up from the end. There is no wrap: at either end the selection
// stays.
void List::OnKey(uint32_t key) {
    int32_t to = -1;
    if (key == KEY_DOWN || key == KEY_RIGHT) {
        for (int32_t r = m_selection < 0 ? 0 : m_selection + 1; r < Count() && to < 0; ++r) {
            if (Selectable(r))
                to = r;
        }
    } else if (key == KEY_UP || key == KEY_LEFT) {
        for (int32_t r = m_selection < 0 ? Count() - 1 : m_selection - 1; r >= 0 && to < 0; --r) {
            if (Selectable(r))
                to = r;
        }
    } else {
        return;
    }
    if (to >= 0)
        SetSelection(to, true);
}

// Takes an answer to a text request. A tag not in the map belongs to a cell since freed or given
// another text, and the answer is dropped.
void List::Decoded(const FrameTextTagMsg* msg) {
    auto it = m_byTag.find(msg->key);
    if (it == m_byTag.end())
        return;
    Cell* cell = it->second;
    cell->decoded = msg->text ? msg->text : u"";
    cell->arrived = true;
    cell->flags &= ~CELL_MEASURED;
    if (cell->row)
        cell->row->measured = false;
    Changed();
}

// Sends all texts out again, as the language message asks. New tags make answers in the old
// language miss, and the layout is renewed as each new answer comes in.
void List::DecodeAll() {
    for (auto& row : m_rows) {
        for (auto& cell : row->cells) {
            if (!cell->coded.empty())
                SetCellText(cell.get(), std::u16string(cell->coded).c_str());
        }
        row->measured = false;
    }
}

// Checks the creation data and builds the list without rows; the header is inserted later by the
// create message. The owner draw style is read here once and decides the class.
List* Create(FrameId id, const CtlListCreate* create) {
    ASSERTMSG(create, "create");
    ASSERTMSG(create->columns, "create->columns");
    bool header = FrameTestStyles(id, CTL_LIST_STYLE_HEADER) != 0;
    ASSERTMSG(!(header && FrameTestStyles(id, CTL_LIST_STYLE_ORIGIN_BOTTOM)),
              "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
    ASSERTMSG(!header || create->headerItems, "create->headerItems");
    List* list = FrameTestStyles(id, CTL_LIST_STYLE_OWNER_DRAW) ? new OwnerDrawList : new List;
    list->m_frame = id;
    float remaining = 1;
    // Widths are read for all columns but the last, so the array needs one entry fewer than there
    // are columns. With three columns and widths 0.5 and 0.25, the last gets 0.25.
    for (uint32_t c = 0; c + 1 < create->columns; ++c) {
        float w = create->widths[c];
        ASSERTMSG(w > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
        ASSERTMSG(w <= remaining, "colWidth <= remainingWidth");
        list->m_widths.push_back(w);
        remaining -= w;
    }
    list->m_widths.push_back(std::max(0.0f, remaining));
    return list;
}

}  // namespace

// The frame procedure. Creation and messages without a list are dealt with first; then messages
// that depend on positions bring the layout up to date, and the main switch acts. Cases that
// return answer the message themselves, and those that break go on to the default procedure if the
// frame is still valid.
int32_t CtlListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* list = static_cast<List*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* create = *reinterpret_cast<const CtlListCreate* const*>(first);
        // The pointer goes into the param slot before anything below sends a message, since
        // ReadMetrics comes back into this procedure and needs to find the list.
        list = Create(id, create);
        *hdr->param = list;
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        // The bar is the first child, and the rest of the code finds it as child 0.
        FrameCreate(id, 0, 0, CtlScrollProc, nullptr, nullptr);
        list->ReadMetrics();
        list->TakeScrollLook();
        if (FrameTestStyles(id, CTL_LIST_STYLE_HEADER)) {
            // Copied so the caller's items stay untouched while the index and style are forced.
            // The disabled style is joined to a given style, or replaces one the mask does not
            // name.
            std::vector<CtlListItem> items(create->headerItems, create->headerItems + create->columns);
            for (CtlListItem& item : items) {
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.index = CTL_LIST_INDEX_HEADER;
                if (item.fieldMask & CtlListItem::FIELD_STYLE)
                    item.style |= CTL_LIST_CELL_DISABLED;
                else
                    item.style = CTL_LIST_CELL_DISABLED;
                item.fieldMask |= CtlListItem::FIELD_STYLE;
            }
            list->Insert(items.data());
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!list)
        return FrameDefProc(hdr, first, second);
    // These read positions, rows per page or the scroll range, so pending changes have to be
    // worked in before they are handled.
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_NOTIFY_PARENT:
        case CTL_LIST_MSG_HIT_TEST:
        case CTL_LIST_MSG_GET_FIRST:
        case CTL_LIST_MSG_SCROLL_TO:
        case CTL_LIST_MSG_SELECT: list->Ensure(); break;
        default: break;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED:
            list->ReadMetrics();
            list->TakeScrollLook();
            break;
        case FRAME_MSG_DESTROY:
            // The list holds its own duplicate of the image list and closes it here. The slot is
            // then set to null so that later messages go to the default procedure.
            HandleCloseSafe(list->m_images);
            delete list;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(first);
            list->m_size = {layout->width, layout->height};
            list->Relayout();
            break;
        }
        // Reports the size the list would like within the limits given. It calls MeasureCell
        // directly and stores nothing in the cells, because the width offered may differ from the
        // one the list is laid out in.
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            list->ReadMetrics();
            const CtlListMetrics& mt = list->m_metrics;
            float columns = (float)list->m_widths.size();
            float avail = std::max(0.0f, m->width - mt.leftBorder - mt.rightBorder - mt.columnSpacing * columns);
            float widest = 0, height = 0;
            for (int32_t r = 0; r < list->Count(); ++r) {
                float rowWidth = 0, rowHeight = 0;
                for (uint32_t c = 0; c < list->m_widths.size(); ++c) {
                    Coord2f size = list->MeasureCell(r, (int32_t)c, list->m_rows[r]->cells[c].get(),
                                                     {list->m_widths[c] * avail, 0});
                    rowWidth += size.x;
                    rowHeight = std::max(rowHeight, size.y);
                }
                float extent = rowHeight + (r > 0 ? mt.rowSpacing : 0);
                // A height of 0 sets no limit. With rows 20 high, spacing 2 and a limit of 50, two
                // rows give 42 and the third, reaching 64, is left out of both height and width.
                if (m->height > 0 && height + extent > m->height)
                    break;
                widest = std::max(widest, rowWidth);
                height += extent;
            }
            *m->size = {widest + mt.leftBorder + mt.rightBorder + mt.columnSpacing * (columns - 1),
                        height + mt.topBorder + mt.bottomBorder};
            return 0;
        }
        case FRAME_MSG_PAINT: list->Build(reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_TEXT_TAG: list->Decoded(reinterpret_cast<const FrameTextTagMsg*>(first)); break;
        case FRAME_MSG_LANGUAGE: list->DecodeAll(); break;
        case FRAME_MSG_KEY_DOWN: list->OnKey(reinterpret_cast<const FrameKeyMsg*>(first)->key); break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_MOVE: list->OnMouse(hdr->msgId, reinterpret_cast<const FrameMouseMsg*>(first)); break;
        case FRAME_MSG_MOUSE_WHEEL: {
            // The wheel's signed turn comes in the button field. Only its sign is used, so each
            // message moves the position by one row.
            auto delta = (int32_t)reinterpret_cast<const FrameMouseMsg*>(first)->button;
            list->ScrollBy(delta < 0 ? 1 : -1);
            break;
        }
        case FRAME_MSG_HOVER:
            // When the hover ends, the cell last entered gets its leave notice. The hover is reset
            // beforehand so it is not reported twice, and the points are zero because no mouse
            // position comes with the message.
            if (!first && list->m_hover.row >= 0) {
                CtlListField old = list->m_hover;
                list->m_hover = {-1, -1};
                if (list->IsItem(old.row)) {
                    const Cell* cell = list->m_rows[old.row]->cells[old.column].get();
                    CtlListHover hover = {old.row, old.column, cell->userValue, {0, 0}, {0, 0}};
                    FrameNotify(id, CTL_LIST_NOTIFY_CELL_LEAVE, 0, (uintptr_t)&hover);
                }
            }
            break;
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER: {
            // The four drag messages come in two layouts, so the point is read through the one
            // that fits the message.
            bool source = hdr->msgId == FRAME_MSG_DRAG_END || hdr->msgId == FRAME_MSG_DRAG_MOVE;
            const auto* src = reinterpret_cast<const FrameDragSourceMsg*>(first);
            const auto* dst = reinterpret_cast<const FrameDragTargetMsg*>(first);
            const float point[2] = {source ? src->x : dst->x, source ? src->y : dst->y};
            list->Ensure();
            CtlListField hit = list->HitTest(point[0], point[1]);
            // The notice goes out even off the cells, with row -1, user value 0 and a zero cell
            // point.
            CtlListDrag drag = {hit.row, 0, list->ToParent(point[0], point[1]), {0, 0}};
            if (hit.row >= 0) {
                const Cell* cell = list->m_rows[hit.row]->cells[hit.column].get();
                drag.userValue = cell->userValue;
                drag.cellPoint = {point[0] - cell->x, list->m_size.y - cell->y - point[1]};
            }
            uint32_t notice = hdr->msgId == FRAME_MSG_DRAG_END    ? CTL_LIST_NOTIFY_DRAG_END
                              : hdr->msgId == FRAME_MSG_DRAG_MOVE ? CTL_LIST_NOTIFY_DRAG_MOVE
                              : hdr->msgId == FRAME_MSG_DROP      ? CTL_LIST_NOTIFY_DROP
                                                                  : CTL_LIST_NOTIFY_DRAG_OVER;
            FrameNotify(id, notice, 0, (uintptr_t)&drag);
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Only the bar's notices are handled; those of another child go to the default
            // procedure.
            if (n->frameId != FrameGetChild(id, 0))
                break;
            int32_t drawn = (int32_t)list->m_rowsDrawn;
            switch (n->notifyId) {
                case CTL_SCROLL_NOTIFY_LINE_FORWARD: list->ScrollBy(1); break;
                case CTL_SCROLL_NOTIFY_LINE_BACK: list->ScrollBy(-1); break;
                // A page moves by one row less than was drawn, so one row stays in view: 5 drawn
                // rows scroll by 4. It is always at least 1, or a page of one row could not move.
                case CTL_SCROLL_NOTIFY_PAGE_FORWARD: list->ScrollBy(std::max(1, drawn - 1)); break;
                case CTL_SCROLL_NOTIFY_PAGE_BACK: list->ScrollBy(-std::max(1, drawn - 1)); break;
                case CTL_SCROLL_NOTIFY_POSITION: list->SetPos((int32_t)n->notifyData); break;
                default: break;
            }
            return 0;
        }
        case CTL_LIST_MSG_INSERT: list->Insert(reinterpret_cast<const CtlListItem*>(first)); return 0;
        case CTL_LIST_MSG_CLEAR: list->Clear(); return 0;
        case CTL_LIST_MSG_REMOVE: list->Remove((int32_t)first); return 0;
        case CTL_LIST_MSG_REMEASURE: {
            const auto* f = reinterpret_cast<const CtlListField*>(first);
            list->Remeasure(f->row, f->column);
            list->Changed();
            return 0;
        }
        case CTL_LIST_MSG_FIND: {
            auto* query = reinterpret_cast<CtlListItem*>(first);
            query->index = list->Find(*query);
            return 0;
        }
        case CTL_LIST_MSG_HIT_TEST: {
            auto* hit = reinterpret_cast<CtlListHitTest*>(first);
            CtlListField f = list->HitTest(hit->x, hit->y);
            hit->row = f.row;
            hit->column = f.column;
            return 0;
        }
        case CTL_LIST_MSG_GET: list->Get(reinterpret_cast<CtlListItem*>(first)); return 0;
        case CTL_LIST_MSG_GET_COUNT: *reinterpret_cast<uintptr_t*>(second) = (uint32_t)list->Count(); return 0;
        // Left unanswered on purpose: the metrics stay zero unless a class above this one fills
        // them.
        case CTL_LIST_MSG_METRICS: return 0;
        case CTL_LIST_MSG_GET_FIRST:
            *reinterpret_cast<uintptr_t*>(second) = (uint32_t)(list->HeaderRows() + list->First());
            return 0;
        case CTL_LIST_MSG_GET_SELECTION: *reinterpret_cast<uintptr_t*>(second) = (uint32_t)list->m_selection; return 0;
        case CTL_LIST_MSG_ACTIVATE:
        case CTL_LIST_MSG_RIGHT_CLICK: {
            const auto* msg = reinterpret_cast<const CtlListRowPoint*>(first);
            CtlListRowNotice notice = {msg->row == -1 ? list->m_selection : msg->row, list->ToParent(msg->x, msg->y)};
            FrameNotify(id, hdr->msgId == CTL_LIST_MSG_ACTIVATE ? CTL_LIST_NOTIFY_ACTIVATE : CTL_LIST_NOTIFY_RIGHT_CLICK,
                        0, (uintptr_t)&notice);
            return 0;
        }
        case CTL_LIST_MSG_MOVE: {
            const auto* msg = reinterpret_cast<const CtlListMove*>(first);
            list->Move(msg->srcIndex, msg->dstIndex);
            return 0;
        }
        case CTL_LIST_MSG_SET_IMAGES: {
            auto images = reinterpret_cast<HFrameImageList>(first);
            HFrameImageList old = list->m_images;
            // The list keeps a duplicate, so the caller still owns the handle it passed. Null
            // takes the images away, while the cells keep their indent.
            list->m_images = images ? (HFrameImageList)HandleDuplicate(images) : nullptr;
            HandleCloseSafe(old);
            FrameInvalidateContent(id);
            return 0;
        }
        case CTL_LIST_MSG_CHANGE: list->Change(*reinterpret_cast<const CtlListItem*>(first)); return 0;
        case CTL_LIST_MSG_SCROLL_TO: {
            // Any row is clamped; one below the first must not wrap on the
            // way there.
            auto row = std::max((int32_t)first, 0);
            // The message counts the header and SetFirst does not: with a header, row 5 becomes
            // data row 4. The bar is told here because SetFirst only stores the position.
            list->SetFirst(row - list->HeaderRows());
            if (FrameId bar = FrameGetChild(id, 0))
                FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (uintptr_t)list->m_pos, 0);
            FrameInvalidateContent(id);
            return 0;
        }
        case CTL_LIST_MSG_PUSH_SCROLL_PROC:
            if (FrameId bar = FrameGetChild(id, 0))
                FramePushClass(bar, reinterpret_cast<FrameProc>(first), 0);
            return 0;
        case CTL_LIST_MSG_SELECT: {
            auto row = (int32_t)first;
            ASSERTMSG(row == -1 || list->IsItem(row), "index == (unsigned)-1 || IsItem(index)");
            // Selecting by message sends no notice; the mouse and the keys do.
            list->SetSelection(row, false);
            return 0;
        }
        // The plain drawing for all three kinds. A class above the list can catch them to give
        // selected or disabled text another look.
        case CTL_LIST_MSG_DRAW_TEXT:
        case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
        case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
            FrameDrawTextParams(id, reinterpret_cast<const FrameDrawTextRecord*>(first));
            return 0;
        default: break;
    }
    // A notice above may have destroyed the list.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, first, second);
}

// The items must hold one entry for each column of the list.
void CtlListInsertRow(FrameId listId, const CtlListItem* items) {
    FrameSendMsg(listId, CTL_LIST_MSG_INSERT, (uintptr_t)items, 0);
}
// Row -1 survives the cast to the message argument and back, and removes the selected row.
void CtlListRemoveRow(FrameId listId, int32_t row) { FrameSendMsg(listId, CTL_LIST_MSG_REMOVE, (uintptr_t)row, 0); }
void CtlListClear(FrameId listId) { FrameSendMsg(listId, CTL_LIST_MSG_CLEAR, 0, 0); }
int32_t CtlListFind(FrameId listId, CtlListItem* query) {
    // Preset, so a frame that does not answer the message reads as nothing found.
    query->index = -1;
    FrameSendMsg(listId, CTL_LIST_MSG_FIND, (uintptr_t)query, 0);
    return query->index;
}
CtlListField CtlListHit(FrameId listId, float x, float y) {
    CtlListHitTest hit = {x, y, -1, -1};
    FrameSendMsg(listId, CTL_LIST_MSG_HIT_TEST, (uintptr_t)&hit, 0);
    return {hit.row, hit.column};
}
void CtlListGetItem(FrameId listId, CtlListItem* item) { FrameSendMsg(listId, CTL_LIST_MSG_GET, (uintptr_t)item, 0); }
void CtlListChangeItem(FrameId listId, const CtlListItem* item) {
    FrameSendMsg(listId, CTL_LIST_MSG_CHANGE, (uintptr_t)item, 0);
}
// Sends a message whose answer is written through the second argument; 0 when nothing answers.
static uintptr_t Get(FrameId listId, uint32_t msg) {
    uintptr_t out = 0;
    FrameSendMsg(listId, msg, 0, (uintptr_t)&out);
    return out;
}
uint32_t CtlListGetRowCount(FrameId listId) { return (uint32_t)Get(listId, CTL_LIST_MSG_GET_COUNT); }
int32_t CtlListGetFirstRow(FrameId listId) { return (int32_t)Get(listId, CTL_LIST_MSG_GET_FIRST); }
int32_t CtlListGetSelection(FrameId listId) { return (int32_t)Get(listId, CTL_LIST_MSG_GET_SELECTION); }
void CtlListMoveRow(FrameId listId, int32_t srcIndex, int32_t dstIndex) {
    CtlListMove msg = {srcIndex, dstIndex};
    FrameSendMsg(listId, CTL_LIST_MSG_MOVE, (uintptr_t)&msg, 0);
}
void CtlListSelectRow(FrameId listId, int32_t row) { FrameSendMsg(listId, CTL_LIST_MSG_SELECT, (uintptr_t)row, 0); }
void CtlListScrollTo(FrameId listId, int32_t row) { FrameSendMsg(listId, CTL_LIST_MSG_SCROLL_TO, (uintptr_t)row, 0); }
void CtlListSetImageList(FrameId listId, HFrameImageList imageList) {
    FrameSendMsg(listId, CTL_LIST_MSG_SET_IMAGES, (uintptr_t)imageList, 0);
}
