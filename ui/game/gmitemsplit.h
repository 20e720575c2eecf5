// The small modal dialog that asks how many items of a stack to take. The
// owner creates it with FrameCreate (GmItemSplitProc, a GmItemSplitParam)
// and pushes UiCtlDlgProc on top; on OK it notifies 6 with a
// GmItemSplitResult, to itself and then to its parent, and closes. Cancel,
// or the item leaving its bag, closes it without a result.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

struct GmItemSplitParam {
    uint32_t itemId;
    const char16_t* okText;      // coded
    const char16_t* promptText;  // coded
};

struct GmItemSplitResult {
    uint32_t itemId;
    uint32_t count;
};

// The two values a creator keeps with the dialog (a target bag and slot).
struct GmItemSplitTarget {
    uint32_t bag;
    uint32_t slot;
};

constexpr uint32_t GM_ITEM_SPLIT_MSG_GET_TARGET = 70;  // second: GmItemSplitTarget*
constexpr uint32_t GM_ITEM_SPLIT_MSG_SET_TARGET = 71;  // first: const GmItemSplitTarget*

enum : int32_t {
    GM_ITEM_SPLIT_PROMPT = 0,
    GM_ITEM_SPLIT_EDIT = 1,
    GM_ITEM_SPLIT_SPINNER = 2,
    GM_ITEM_SPLIT_OK = 3,
    GM_ITEM_SPLIT_MAX = 4,
    GM_ITEM_SPLIT_CANCEL = 5,
};

constexpr uint32_t GM_ITEM_SPLIT_TEXT_CANCEL = 24;
constexpr uint32_t GM_ITEM_SPLIT_TEXT_MAX = 962;
constexpr uint32_t GM_ITEM_SPLIT_EDIT_CHARS = 6;

int32_t GmItemSplitProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The typed count as the C library's strtoul reads it with base 0: leading
// white space, a sign (a minus negates modulo 2^64), "0x" hexadecimal, a
// leading "0" octal, digits up to the first that is not one; the largest
// value on overflow; 0 for no number.
uint64_t GmItemSplitParseCount(const char16_t* text);
