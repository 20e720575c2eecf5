// The item slot: one square that shows one item (or an empty place), starts
// drags of it, accepts or refuses what is dragged over it, carries out
// drops and tells its parent of clicks. The item image control stands on
// top of it and draws the item.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Drag kinds and the accept codes a target writes.
constexpr uint32_t INV_DRAG_PAGE = 1;
constexpr uint32_t INV_DRAG_CARRIED_GOLD = 3;
constexpr uint32_t INV_DRAG_STORED_GOLD = 4;
constexpr uint32_t INV_DRAG_ITEM = 5;
constexpr uint32_t INV_DRAG_BAG = 6;
constexpr uint32_t INV_DRAG_DYE_TOOL = 12;  // a dye being applied; ends at the next click

constexpr int32_t INV_ACCEPT_NONE = 0;
constexpr int32_t INV_ACCEPT_MOVE = 3;
constexpr int32_t INV_ACCEPT_DESTROY = 4;
constexpr int32_t INV_ACCEPT_TAKE = 5;
constexpr int32_t INV_ACCEPT_EQUIP = 6;
constexpr int32_t INV_ACCEPT_DYE = 7;
constexpr int32_t INV_ACCEPT_BAG_IN_USE = 8;

// Owner messages.
constexpr uint32_t INV_SLOT_MSG_SET_KIND = 78;   // first: background kind
constexpr uint32_t INV_SLOT_MSG_SET_MASK = 79;   // first: equip mask
constexpr uint32_t INV_SLOT_MSG_SET_FLAGS = 80;  // first: slot flags
constexpr uint32_t INV_SLOT_MSG_SET_KEY = 81;    // first: key label
constexpr uint32_t INV_SLOT_MSG_SET_ITEM = 82;   // first: item id
constexpr uint32_t INV_SLOT_MSG_HIGHLIGHT = 83;  // first: bool
constexpr uint32_t INV_SLOT_MSG_GET_ITEM = 84;   // second: uint32_t*
constexpr uint32_t INV_SLOT_MSG_GET_FLAGS = 85;  // second: uint32_t*
// A tool drag of the slot's item (first: the drag kind): it rides on the
// pointer until the next press, and ends when the item leaves its bag.
constexpr uint32_t INV_SLOT_MSG_TOOL_DRAG = 77;

// Slot flags.
constexpr uint32_t INV_SLOT_EMPTY_BAGS = 0x1;
constexpr uint32_t INV_SLOT_FILLED_BAGS = 0x2;
constexpr uint32_t INV_SLOT_ITEMS = 0x4;
constexpr uint32_t INV_SLOT_NO_BACKGROUND = 0x8;
constexpr uint32_t INV_SLOT_LOCKED = 0x100;
constexpr uint32_t INV_SLOT_NO_EQUIPPED = 0x200;
constexpr uint32_t INV_SLOT_DRAGGING = 0x1000;

// Background kinds.
constexpr int32_t INV_KIND_NONE = 15;
constexpr int32_t INV_KIND_OPEN_BAG = 13;
constexpr int32_t INV_KIND_FILLED = 16;

// Notifications (data word or param as noted).
constexpr uint32_t INV_SLOT_NOTIFY_PAGE = 6;          // param: const uint32_t[2] {item, page}
constexpr uint32_t INV_SLOT_NOTIFY_CLICK = 7;         // param: const Coord2f* in the parent
constexpr uint32_t INV_SLOT_NOTIFY_DOUBLE_CLICK = 8;  // param: const Coord2f* in the parent
constexpr uint32_t INV_SLOT_NOTIFY_HOVER_OPEN = 9;    // data: the slot's item
constexpr uint32_t INV_SLOT_NOTIFY_MOVE = 10;         // param: const InvSlotMove*
constexpr uint32_t INV_SLOT_NOTIFY_EQUIP = 11;        // data: item
constexpr uint32_t INV_SLOT_NOTIFY_DRAG_ENDED = 12;

struct InvSlotMove {
    uint32_t item;
    uint32_t split;
};

// The bag slot whose bag only takes equippable items.
constexpr uint32_t INV_EQUIP_BAG_SLOT = 4;

int32_t InvSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The display word the slot hands the item image.
uint32_t InvSlotDisplayWord(uint32_t flags, int32_t kind, bool filled, bool accepting, bool highlighted);
