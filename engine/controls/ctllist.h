// The multi-column list: rows of cells in fixed columns, an optional header
// row, a vertical scroll bar (child 0), one selected row, hover tracking and
// clicks reported per cell. Each cell shows a coded text (decoded
// asynchronously), a row of small images from the list's image list, and
// may carry caller data.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"

// The record with which cells are added, changed, read and found.
struct CtlListItem {
    enum : uint32_t {
        FIELD_DATA = 0x1,
        FIELD_STYLE = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8,
        FIELD_USER = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_TEXT_STYLE = 0x40,
    };
    uint32_t fieldMask;
    uint32_t dataBytes;
    void* data;
    uint32_t style;  // CTL_LIST_CELL_*
    uint32_t imageCount;
    uint32_t* images;
    int32_t index;  // row; in the find message the result, -1 none
    int32_t column;
    uint32_t userValue;
    uint32_t textChars;  // buffer size when reading
    char16_t* text;      // coded string (adding, changing, finding) or buffer (reading)
    int32_t textStyle;
    uint32_t textColor;
};

constexpr uint32_t CTL_LIST_CELL_DISABLED = 0x1;     // not pressable; on a row's first cell: row not selectable
constexpr uint32_t CTL_LIST_CELL_SINGLE_LINE = 0x2;

constexpr int32_t CTL_LIST_INDEX_HEADER = 0;
constexpr int32_t CTL_LIST_INDEX_NULL = -1;

constexpr uint32_t CTL_LIST_STYLE_HEADER = 0x2000;
constexpr uint32_t CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000;
constexpr uint32_t CTL_LIST_STYLE_NO_SELECT = 0x8000;
constexpr uint32_t CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000;
constexpr uint32_t CTL_LIST_STYLE_OWNER_DRAW = 0x20000;
constexpr uint32_t CTL_LIST_STYLE_SCROLLBAR_ALWAYS = 0x40000;

constexpr uint32_t CTL_LIST_MSG_INSERT = 70;       // first: const CtlListItem[columns]
constexpr uint32_t CTL_LIST_MSG_CLEAR = 71;
constexpr uint32_t CTL_LIST_MSG_REMOVE = 72;       // first: row (-1: the selection)
constexpr uint32_t CTL_LIST_MSG_REMEASURE = 73;    // first: const CtlListField*
constexpr uint32_t CTL_LIST_MSG_FIND = 74;         // first: CtlListItem* (index out)
constexpr uint32_t CTL_LIST_MSG_HIT_TEST = 75;     // first: CtlListHitTest*
constexpr uint32_t CTL_LIST_MSG_GET = 76;          // first: CtlListItem*
constexpr uint32_t CTL_LIST_MSG_GET_COUNT = 77;    // second: uintptr_t*
constexpr uint32_t CTL_LIST_MSG_METRICS = 78;      // second: CtlListMetrics* (sent to itself)
constexpr uint32_t CTL_LIST_MSG_GET_FIRST = 79;    // second: uintptr_t*
constexpr uint32_t CTL_LIST_MSG_GET_SELECTION = 80;  // second: uintptr_t*
constexpr uint32_t CTL_LIST_MSG_ACTIVATE = 81;     // first: const CtlListRowPoint*
constexpr uint32_t CTL_LIST_MSG_MOVE = 82;         // first: const CtlListMove*
constexpr uint32_t CTL_LIST_MSG_RIGHT_CLICK = 83;  // first: const CtlListRowPoint*
constexpr uint32_t CTL_LIST_MSG_SET_IMAGES = 84;   // first: HFrameImageList or null
constexpr uint32_t CTL_LIST_MSG_CHANGE = 85;       // first: const CtlListItem*
constexpr uint32_t CTL_LIST_MSG_SCROLL_TO = 86;    // first: row
constexpr uint32_t CTL_LIST_MSG_PUSH_SCROLL_PROC = 87;  // first: FrameProc
constexpr uint32_t CTL_LIST_MSG_SELECT = 88;       // first: row or -1
constexpr uint32_t CTL_LIST_MSG_DRAW_TEXT = 89;    // first: const FrameDrawTextRecord*
constexpr uint32_t CTL_LIST_MSG_DRAW_TEXT_DISABLED = 90;
constexpr uint32_t CTL_LIST_MSG_DRAW_TEXT_SELECTED = 91;

constexpr uint32_t CTL_LIST_NOTIFY_DOUBLE_CLICK = 6;  // CtlListDoubleClick*
constexpr uint32_t CTL_LIST_NOTIFY_ROW_FREED = 7;     // data: the row
constexpr uint32_t CTL_LIST_NOTIFY_CLICK = 8;         // CtlListClick*
constexpr uint32_t CTL_LIST_NOTIFY_DRAW_CELL = 9;     // CtlListCellDraw*
constexpr uint32_t CTL_LIST_NOTIFY_ACTIVATE = 10;     // CtlListRowNotice*
constexpr uint32_t CTL_LIST_NOTIFY_MEASURE_CELL = 11; // CtlListCellMeasure*
// Drag messages 36, 37, 38 and 40 over the list: CtlListDrag*.
constexpr uint32_t CTL_LIST_NOTIFY_DRAG_END = 12;
constexpr uint32_t CTL_LIST_NOTIFY_DRAG_MOVE = 13;
constexpr uint32_t CTL_LIST_NOTIFY_DROP = 14;
constexpr uint32_t CTL_LIST_NOTIFY_DRAG_OVER = 15;
constexpr uint32_t CTL_LIST_NOTIFY_RIGHT_CLICK = 16;  // CtlListRowNotice*
constexpr uint32_t CTL_LIST_NOTIFY_SELECTION = 17;    // data: the selection
constexpr uint32_t CTL_LIST_NOTIFY_CELL_ENTER = 18;   // CtlListHover*
constexpr uint32_t CTL_LIST_NOTIFY_CELL_LEAVE = 19;   // CtlListHover*

struct CtlListCreate {
    uint32_t columns;
    const float* widths;  // columns - 1 fractions; the last column takes what remains
    const CtlListItem* headerItems;  // one per column, with CTL_LIST_STYLE_HEADER
};

struct CtlListField {
    int32_t row, column;
};
struct CtlListHitTest {
    float x, y;
    int32_t row, column;
};
struct CtlListMove {
    int32_t srcIndex, dstIndex;
};
struct CtlListRowPoint {
    int32_t row;
    uint32_t value;
    float x, y;
};
struct CtlListMetrics {
    FrameProc scrollProc;
    float leftBorder, topBorder, rightBorder, bottomBorder;
    float rowSpacing, columnSpacing;
};

struct CtlListDoubleClick {
    int32_t row, column;
    Coord2f parentPoint;
};
struct CtlListClick {
    int32_t row, column;
    uint32_t userValue;
    Coord2f parentPoint, cellPoint;
    float cellWidth, cellHeight;
    uint32_t buttons, modifiers;
};
struct CtlListCellDraw {
    int32_t row, column;
    FrameRect rect;
    Coord2f position;
    TArray<HGrModel>* models;
};
struct CtlListRowNotice {
    int32_t row;
    Coord2f parentPoint;
};
struct CtlListCellMeasure {
    int32_t row, column;
    Coord2f maximum;
    Coord2f size;  // answered
};
struct CtlListDrag {
    int32_t row;  // -1 outside the cells
    uint32_t userValue;
    Coord2f parentPoint, cellPoint;
};
struct CtlListHover {
    int32_t row, column;
    uint32_t userValue;
    Coord2f parentPoint, cellPoint;
};

// Create parameter: const CtlListCreate*.
int32_t CtlListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The senders.
void CtlListInsertRow(FrameId listId, const CtlListItem* items);
void CtlListRemoveRow(FrameId listId, int32_t row);
void CtlListClear(FrameId listId);
int32_t CtlListFind(FrameId listId, CtlListItem* query);
CtlListField CtlListHit(FrameId listId, float x, float y);
void CtlListGetItem(FrameId listId, CtlListItem* item);
void CtlListChangeItem(FrameId listId, const CtlListItem* item);
uint32_t CtlListGetRowCount(FrameId listId);
int32_t CtlListGetFirstRow(FrameId listId);
int32_t CtlListGetSelection(FrameId listId);
void CtlListMoveRow(FrameId listId, int32_t srcIndex, int32_t dstIndex);
void CtlListSelectRow(FrameId listId, int32_t row);
void CtlListScrollTo(FrameId listId, int32_t row);
void CtlListSetImageList(FrameId listId, HFrameImageList imageList);
