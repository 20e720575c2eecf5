// The merchant's buy page "VnBuy": the items it sells at twice their value
// times the price factor of its descriptor; the player picks one and a
// quantity and buys.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_BUY_BTN_BUY = 0;
constexpr int32_t VN_BUY_BTN_EXIT = 1;
constexpr int32_t VN_BUY_LIST = 2;
constexpr int32_t VN_BUY_GOLD_INV = 3;
constexpr int32_t VN_BUY_DETAIL = 4;
constexpr int32_t VN_BUY_HELP = 5;
constexpr int32_t VN_BUY_TXT_GOLD = 6;
constexpr int32_t VN_BUY_ERROR = 7;

constexpr int32_t VN_BUY_ITEM_GOLD = 4;
constexpr int32_t VN_BUY_ITEM_QUANTITY = 5;

// From a buy item: whether the chosen quantity is affordable (0 or 1); the
// price factor query (param: float*).
constexpr uint32_t VN_BUY_NOTIFY_AFFORDABLE = 9;
constexpr uint32_t VN_BUY_NOTIFY_FACTOR = 10;

int32_t VnBuyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnBuyItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
