// The frame list: a container whose items are child frames named by their
// child codes, kept in the order a sort handler gives, stacked from the top
// (or placed by an arrange function) and measured as a column. The selection
// layer, pushed above it, adds one selected item.
#pragma once

#include <cstdint>

#include "engine/frame/frrect.h"
#include "engine/frame/frapi.h"

constexpr uint32_t CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART = 0x2000;
constexpr uint32_t CTLFRAMELIST_STYLE_MEASURE_WIDEST = 0x4000;
constexpr uint32_t CTLFRAMELIST_STYLE_SELECT_MOVES_ON = 0x8000;
constexpr uint32_t CTLFRAMELIST_STYLE_SELECT_FIRST = 0x10000;

// Relations: the item right after the sibling, right before it, the first,
// the last.
constexpr uint32_t CTLFRAMELIST_AFTER = 0;
constexpr uint32_t CTLFRAMELIST_BEFORE = 1;
constexpr uint32_t CTLFRAMELIST_FIRST = 2;
constexpr uint32_t CTLFRAMELIST_LAST = 3;

constexpr uint32_t CTLFRAMELIST_NOTIFY_ITEM = 6;         // param: FrameNotifyRec* copy of the item's
constexpr uint32_t CTLFRAMELIST_NOTIFY_DESELECTED = 7;   // data: the old child code
constexpr uint32_t CTLFRAMELIST_NOTIFY_SELECTED = 8;     // data: the child code

struct CtlFrameListItems {
    const FrameId* frames;
    uint32_t count;
};
// Nonzero when a belongs after b.
using CtlFrameListSortHandler = int (*)(FrameId a, FrameId b);
using CtlFrameListArrangeFunc = void (*)(const CtlFrameListItems* items, const FrameLayoutMsg* layout);
using CtlFrameListMeasureFunc = void (*)(const CtlFrameListItems* items, const FrameMeasureMsg* measure);

struct CtlFrameListAddMsg {
    uint32_t styles;
    int32_t childCode;
    FrameProc frameProc;
    void* createParam;
};
struct CtlFrameListGetMsg {
    uint32_t relation;
    int32_t siblingCode;
    FrameId* frameOut;
    int32_t* codeOut;
};
struct CtlFrameListMoveMsg {
    int32_t childCode;
    uint32_t relation;
    int32_t siblingCode;
};
struct CtlFrameListShowMsg {
    int32_t childCode;
    uint32_t shown;
};
struct CtlFrameListSelection {
    uint32_t hasSelection;
    int32_t selectedCode;
};

int32_t CtlFrameListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t CtlFrameListSelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

FrameId CtlFrameListAddItem(FrameId listId, uint32_t styles, int32_t childCode, FrameProc frameProc,
                            void* createParam);
void CtlFrameListGetItem(FrameId listId, uint32_t relation, int32_t siblingCode, FrameId* frameOut,
                         int32_t* codeOut);
void CtlFrameListGetShownItem(FrameId listId, uint32_t relation, int32_t siblingCode, FrameId* frameOut,
                              int32_t* codeOut);
FrameId CtlFrameListGetItemFrameId(FrameId listId, int32_t childCode);
FrameRect CtlFrameListGetItemRect(FrameId listId, int32_t childCode);
bool CtlFrameListIsEmpty(FrameId listId);
bool CtlFrameListIsItemShown(FrameId listId, int32_t childCode);
void CtlFrameListMoveItem(FrameId listId, int32_t childCode, uint32_t relation, int32_t siblingCode);
void CtlFrameListSort(FrameId listId);
void CtlFrameListSetMeasureFunc(FrameId listId, CtlFrameListMeasureFunc func);
void CtlFrameListSetSortHandler(FrameId listId, CtlFrameListSortHandler handler);
void CtlFrameListShowItem(FrameId listId, int32_t childCode, bool shown);
void CtlFrameListClearSelection(FrameId listId);
// Asserts "selectedCode" when nothing is selected; see CtlFrameListTryGetSelection.
int32_t CtlFrameListGetSelection(FrameId listId);
CtlFrameListSelection CtlFrameListTryGetSelection(FrameId listId);
void CtlFrameListSelectItem(FrameId listId, int32_t childCode);
