// The closed combo box: it shows the selected item's text and, when opened,
// a one-column list under itself from which the user picks an item with the
// mouse or the keys. Items carry a coded text (decoded asynchronously) and a
// data word; the list may be kept sorted by a caller's function, and with
// the tab-stop style typing a prefix selects the first item that starts
// with it.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t CTL_LIST = 0;  // the open list's child code
constexpr uint32_t CTL_DROPLIST_INDEX_NULL = 0xFFFFFFFF;
constexpr uint32_t CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000;

constexpr uint32_t CTL_DROPLIST_MSG_ADD = 70;           // first: const CtlDropListAdd*
constexpr uint32_t CTL_DROPLIST_MSG_ADD_DISABLED = 71;  // first: const CtlDropListAdd*
constexpr uint32_t CTL_DROPLIST_MSG_CLEAR = 72;
constexpr uint32_t CTL_DROPLIST_MSG_CLOSE = 73;
constexpr uint32_t CTL_DROPLIST_MSG_GET_COUNT = 74;      // second: uintptr_t*
constexpr uint32_t CTL_DROPLIST_MSG_POPUP = 75;          // second: CtlDropListPopup* (sent to itself)
constexpr uint32_t CTL_DROPLIST_MSG_GET_SELECTION = 76;  // second: uintptr_t*
constexpr uint32_t CTL_DROPLIST_MSG_GET_TEXT = 77;       // first: const CtlDropListText*
constexpr uint32_t CTL_DROPLIST_MSG_GET_DATA = 78;       // first: index; second: uintptr_t*
constexpr uint32_t CTL_DROPLIST_MSG_OPEN = 79;
constexpr uint32_t CTL_DROPLIST_MSG_SET_SIZE = 80;       // first: const float*
constexpr uint32_t CTL_DROPLIST_MSG_SELECT = 81;         // first: index, -1 the last
constexpr uint32_t CTL_DROPLIST_MSG_SET_SORT = 82;       // first: CtlDropListSortProc or null
constexpr uint32_t CTL_DROPLIST_MSG_SET_DATA = 83;       // first: const CtlDropListData*
constexpr uint32_t CTL_DROPLIST_MSG_DRAW_TEXT = 84;      // first: const FrameTextMsg* (sent to itself)

constexpr uint32_t CTL_DROPLIST_NOTIFY_SELECTION = 6;  // value: the new index
constexpr uint32_t CTL_DROPLIST_NOTIFY_CLOSED = 7;
constexpr uint32_t CTL_DROPLIST_NOTIFY_OPENED = 8;

struct CtlDropListAdd {
    const char16_t* codedText;
    uint32_t data;
};
struct CtlDropListText {
    uint32_t index;
    uint32_t chars;  // buffer size in characters
    char16_t* buffer;
};
struct CtlDropListData {
    uint32_t index;  // -1: the last item
    uint32_t data;
};
// The open list's procedure (null: the default list) and the offsets of its
// rectangle from the control's.
struct CtlDropListPopup {
    FrameProc listProc;
    float left, top, right, bottom;
};
// True when the first item goes before the second.
using CtlDropListSortProc = bool (*)(const char16_t* textA, uint32_t dataA, const char16_t* textB, uint32_t dataB);

// Create parameter: coded strings one after another, each zero-terminated,
// ended by an empty one; or null.
int32_t CtlDropListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

void CtlDropListAddItem(FrameId frameId, const char16_t* codedText, uint32_t data);
void CtlDropListAddItemDisabled(FrameId frameId, const char16_t* codedText, uint32_t data);
void CtlDropListClose(FrameId frameId);
uint32_t CtlDropListGetCount(FrameId frameId);
uint32_t CtlDropListGetSelection(FrameId frameId);
void CtlDropListGetItemText(FrameId frameId, uint32_t index, uint32_t chars, char16_t* buffer);
uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index);
void CtlDropListOpen(FrameId frameId);
void CtlDropListSetListSize(FrameId frameId, float size);
void CtlDropListSetItemData(FrameId frameId, uint32_t index, uint32_t data);
void CtlDropListSetSort(FrameId frameId, CtlDropListSortProc sort);
int CtlDropListIsOpen(FrameId frameId);
// The decoding tag the next item text will be requested under; tags count
// up by one per request (tests answer the requests by them).
uint32_t CtlDropListNextTag();
