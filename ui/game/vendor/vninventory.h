// The player's inventory as the pages that take items show it
// ("VnPlayerInventory"): the equipped items and bags 0-4 as sections of one
// list, one selection over them, an optional filter of the page, and the
// bag row ("BagSelect") whose buttons choose the sections shown.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Sections: the equipped items, then the bags by their bag slot.
constexpr int32_t VN_SECTION_EQUIPPED = 21;
constexpr uint32_t VN_INV_BAGS = 5;

constexpr int32_t VN_INV_BAG_SELECT = 0;
constexpr int32_t VN_INV_GOLD = 1;
constexpr int32_t VN_INV_LIST = 2;
constexpr int32_t VN_INV_TXT_GOLD = 3;

// Control messages: the entry frame of an item (second: FrameId*), whether
// its entry exists and is shown (second: uint32_t*); bags 0-4 only.
constexpr uint32_t VN_INV_MSG_ITEM_FRAME = 70;
constexpr uint32_t VN_INV_MSG_ITEM_SHOWN = 71;
// To the parent: the item whose entry was double-clicked; an entry added
// (the item); the selection (param: const uint32_t* item id, or 0).
constexpr uint32_t VN_INV_NOTIFY_DOUBLE_CLICK = 6;
constexpr uint32_t VN_INV_NOTIFY_ADDED = 7;
constexpr uint32_t VN_INV_NOTIFY_SELECTION = 8;

// The item broadcasts the inventory follows ({inventory, item, bag slot},
// {inventory, item}) and the bag row's ({inventory, bag slot}).
constexpr uint32_t VN_MSG_BAG_ADDED = 0x100000e1;
constexpr uint32_t VN_MSG_BAG_REMOVED = 0x100000e4;
constexpr uint32_t VN_MSG_ITEM_ADDED = 0x100000ec;
constexpr uint32_t VN_MSG_ITEM_EQUIPPED = 0x100000ed;
constexpr uint32_t VN_MSG_ITEM_REMOVED = 0x100000ef;
constexpr uint32_t VN_MSG_ITEM_UNEQUIPPED = 0x100000f0;

constexpr uint32_t VN_ITEM_TYPE_HIDDEN = 6;
constexpr uint32_t VN_TEXT_EQUIPPED = 1042;
constexpr uint32_t VN_TEXT_SECTION_EMPTY = 1041;

// Nonzero hides the item.
using VnInventoryFilter = uint32_t (*)(uint32_t item, uintptr_t param);
// The create parameter.
struct VnInventoryCreate {
    uint32_t bagRowStyles;
    VnInventoryFilter filter;
    uintptr_t filterParam;
    FrameProc itemProc;
};

int32_t VnPlayerInventoryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The bag row: one check button per section (child code = section), 21
// first. Style 0x1000 checks the equipped section's button.
constexpr uint32_t VN_BAG_ROW_STYLE_EQUIPPED = 0x1000;
constexpr uint32_t VN_BAG_MSG_IS_SELECTED = 70;  // first: section, second: uint32_t*
constexpr uint32_t VN_BAG_NOTIFY_SHOWN = 6;      // data: section
constexpr uint32_t VN_BAG_NOTIFY_HIDDEN = 7;     // data: section
int32_t VnBagSelectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

constexpr uint32_t VN_BAG_BTN_MSG_SECTION = 81;
int32_t VnBagButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The picture of a bag button: its image in the shared list of 20, -1 for
// none. State as the check button keeps it.
int32_t VnBagButtonImage(int32_t section, bool disabled, bool pushed, bool checked);

// The flag preference that remembers whether a bag's section is shown;
// VN_PREF_FLAGS (none) for any other slot.
constexpr uint32_t VN_PREF_FLAGS = 93;
uint32_t VnBagGetPrefFlag(uint32_t bagSlot);
