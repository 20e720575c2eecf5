// The Inventory window (floating dialog 17): the bag bar and, below it, the
// bag window of the one open bag. The value preference "InventoryBag" keeps
// the bag opened last; while the aggregate window shows bags 0 to 3 only bag
// 4 opens here.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t INV_PREF_BAG = 9;
constexpr uint32_t INV_NO_BAG = 21;
constexpr uint32_t INV_CARRIED_BAGS = 5;

enum : int32_t {
    INV_CODE_BAG_BAR = 6,
    INV_CODE_EQUIPMENT = 7,
    INV_CODE_ROSTER = 9,
};

// Messages from the game view.
constexpr uint32_t INV_MSG_AGGREGATE_OPENED = 70;
constexpr uint32_t INV_MSG_AGGREGATE_CLOSED = 71;
constexpr uint32_t INV_MSG_OPEN_BAG = 72;    // first: bag slot
constexpr uint32_t INV_MSG_TOGGLE_BAG = 73;  // first: bag slot
constexpr uint32_t INV_MSG_GET_OPEN_BAG = 74;  // second: uint32_t*

// Notifications to the game view.
constexpr uint32_t INV_NOTIFY_BAG_OPENED = 6;      // data: bag slot
constexpr uint32_t INV_NOTIFY_CLOSE_AGGREGATE = 7;
constexpr uint32_t INV_NOTIFY_ASK_AGGREGATE = 8;  // param: uint32_t* answer

// Key actions 178 to 181 open bags 0 to 3.
constexpr uint32_t INV_KEY_FIRST_BAG = 178;

int32_t InventoryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The bag bar: slots "Slot1" to "Slot5" for bag slots 0 to 4. Message 70
// marks the open bag; notifications 6 (a bag slot clicked) and 7 (a drag
// hovered over a bag slot) carry the bag slot as data.
constexpr uint32_t INV_BAGS_MSG_MARK_OPEN = 70;
constexpr uint32_t INV_BAGS_NOTIFY_CLICKED = 6;
constexpr uint32_t INV_BAGS_NOTIFY_HOVERED = 7;
int32_t InvBagsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The equipment panel: the nine equip slots of the agent it shows (message
// 70 selects it; broadcast 0x1000019c is answered with it). A drop an equip
// slot takes asks the game view to equip the item on that agent.
constexpr uint32_t INV_EQUIPMENT_MSG_SELECT = 70;  // first: agent id
constexpr int32_t INV_EQUIPMENT_FIRST_SLOT = 3;
int32_t InvEquipmentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
