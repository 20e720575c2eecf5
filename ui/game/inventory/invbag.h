// The bag window: a grid of item slots mirroring one bag slot of the local
// inventory, kept current from the item module's broadcasts, that turns its
// slots' notifications into item requests and game-view broadcasts.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Styles.
constexpr uint32_t INV_BAG_STYLE_OWNER_FRAME = 0x1000;
constexpr uint32_t INV_BAG_STYLE_WIDE = 0x2000;
constexpr uint32_t INV_BAG_STYLE_CONTINUOUS = 0x4000;

// Message 70, first: const InvSlotMove* (into any slot of this bag).
constexpr uint32_t INV_BAG_MSG_MOVE_HERE = 70;

// To the parent.
constexpr uint32_t INV_BAG_NOTIFY_DRAG_ENDED = 6;
constexpr uint32_t INV_BAG_NOTIFY_REBUILT = 7;

// Slot frames are children index + 2.
constexpr int32_t INV_BAG_FIRST_SLOT = 2;
constexpr uint32_t INV_BAG_ANY_SLOT = 255;

constexpr float INV_BAG_SLOT_WIDTH = 39, INV_BAG_SLOT_HEIGHT = 48;
constexpr float INV_BAG_COLUMN_STEP = 41, INV_BAG_ROW_STEP = 50;

// Broadcasts to the game view.
constexpr uint32_t INV_MSG_ASK_AGENT = 0x1000019c;  // first: uint32_t* agent, pre-set
constexpr uint32_t INV_MSG_EQUIP = 0x1000019d;      // first: const uint32_t[2] {item, agent}
constexpr uint32_t INV_MSG_MOVE = 0x1000019e;       // first: const uint32_t[4] {item, bag slot, slot, split}
constexpr uint32_t INV_MSG_OPEN_DYE = 0x10000190;   // first: const uint32_t[2] {dye, item}

// Create parameter: the bag slot, as the pointer's value.
int32_t InvBagProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Grid geometry: the columns for a width, and the first row's starting
// column when bags stack in one list.
uint32_t InvBagColumns(uint32_t styles, float width);
uint32_t InvBagFirstColumn(uint32_t styles, uint32_t bagSlot, uint32_t columns);
