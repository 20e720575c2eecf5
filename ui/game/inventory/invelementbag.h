// The material storage: one slot per crafting material element, each
// showing how many of that material the account stores. Items dropped here
// go to their element's slot; the others are refused.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Message 70, first: const InvSlotMove* (as a bag window's).
constexpr uint32_t INV_ELEMENT_BAG_MSG_MOVE_HERE = 70;
// To the parent: a drag from one of its slots ended.
constexpr uint32_t INV_ELEMENT_BAG_NOTIFY_DRAG_ENDED = 6;

// The element slot: 71 highlight (first: bool), 72 item (first: the id).
constexpr uint32_t INV_ELEMENT_SLOT_MSG_HIGHLIGHT = 71;
constexpr uint32_t INV_ELEMENT_SLOT_MSG_ITEM = 72;
constexpr uint32_t INV_ELEMENT_SLOT_NOTIFY_CLICK = 6;  // param: const Coord2f* in the parent
constexpr uint32_t INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED = 9;
constexpr int32_t INV_ELEMENT_SLOT_CODE_TEXT = 1;
constexpr uint32_t INV_ELEMENT_SLOT_TEXT = 4;  // the quantity as its first number

constexpr uint32_t INV_ELEMENT_NONE = 41;
constexpr uint32_t INV_ELEMENT_FLAG_HIDDEN = 0x2;
constexpr uint32_t INV_ELEMENT_COLOR_HIGHLIGHT = 0xffffffff;
constexpr uint32_t INV_ELEMENT_COLOR_STORED = 0xffffeab8;
constexpr uint32_t INV_ELEMENT_COLOR_NONE = 0xffa0a0a0;

// The display position of an element, INV_ELEMENT_NONE when it is not shown
// (past the table, hidden or placed nowhere).
uint32_t InvElementPosition(uint32_t element);

// Create parameter: the bag slot, as the pointer's value. Children are the
// shown elements' slots, code position + 1.
int32_t InvElementBagProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Create parameter: the element, as the pointer's value.
int32_t InvElementSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
