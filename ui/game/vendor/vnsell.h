// The merchant's sell page "VnSell": the player's inventory, the item
// picked and how many of it; the merchant pays the plain value of each.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_SELL_BTN_EXIT = 0;
constexpr int32_t VN_SELL_BTN_SELL = 1;
constexpr int32_t VN_SELL_DETAIL = 2;
constexpr int32_t VN_SELL_INVENTORY = 3;
constexpr int32_t VN_SELL_HELP = 4;
constexpr int32_t VN_SELL_ERROR = 5;
constexpr int32_t VN_SELL_QUESTION = 6;

constexpr int32_t VN_SELL_ITEM_GOLD = 4;
constexpr int32_t VN_SELL_ITEM_COUNT = 5;
constexpr int32_t VN_SELL_ITEM_QUANTITY = 6;

// Item flags and the sell question's text: an item that carries any of
// these is confirmed before it is sold.
constexpr uint32_t VN_SELL_ASK_FLAGS = 0x10 | 0x20000;
constexpr uint32_t VN_SELL_TEXT_QUESTION = 36303;
constexpr uint32_t VN_SELL_NO_EQUIP_SLOT = 9;

int32_t VnSellProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnSellItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Whether selling the item asks first.
bool VnSellNeedsQuestion(uint32_t item);
