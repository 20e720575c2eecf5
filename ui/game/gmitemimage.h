// The item image control: the item (client item, PvP item or unlock) that a
// slot, a tooltip or a drag shows, its stack count and the display word and
// key label its owner chooses. Messages it does not know go on to the class
// below it, so a slot can stand under it.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_ITEM_IMAGE_MSG_GET_ITEM = 70;     // second: uint32_t*
constexpr uint32_t GM_ITEM_IMAGE_MSG_GET_COUNT = 71;    // second: uint32_t*
constexpr uint32_t GM_ITEM_IMAGE_MSG_SET_COUNT = 72;    // first: the count (at most 250) or -1
constexpr uint32_t GM_ITEM_IMAGE_MSG_SET_DISPLAY = 73;  // first: display word
constexpr uint32_t GM_ITEM_IMAGE_MSG_SET_KEY = 74;      // first: key label (0 none)
constexpr uint32_t GM_ITEM_IMAGE_MSG_SET_ITEM = 75;     // first: const GmItemImageItem*
constexpr uint32_t GM_ITEM_IMAGE_MSG_GET_DISPLAY = 90;  // second: uint32_t*
constexpr uint32_t GM_ITEM_IMAGE_MSG_GET_KEY = 91;      // second: uint32_t*

constexpr uint32_t ITEM_STACK_SIZE_MAX = 250;

struct GmItemImageItem {
    uint32_t unused;
    uint32_t item;
    uint32_t type;  // 0 client item, 1 PvP item, 2 unlock
};

// Create parameter: a const GmItemImageCreate* or null.
struct GmItemImageCreate {
    uint32_t size;
    uint32_t unused;
    uint32_t item;
    uint32_t type;
};

int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
