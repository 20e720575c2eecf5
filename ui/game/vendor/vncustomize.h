// The customizer's page "VnCustomize": binds an item of the inventory to
// the player for the gold of its descriptor.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_CUSTOMIZE_BTN_EXIT = 0;
constexpr int32_t VN_CUSTOMIZE_BTN_CUSTOMIZE = 1;
constexpr int32_t VN_CUSTOMIZE_DETAIL = 2;
constexpr int32_t VN_CUSTOMIZE_INVENTORY = 3;
constexpr int32_t VN_CUSTOMIZE_HELP = 4;
constexpr int32_t VN_CUSTOMIZE_ERROR = 5;
// The question before an item on the marketplace is customized.
constexpr int32_t VN_CUSTOMIZE_MARKET = 6;
constexpr uint32_t VN_CUSTOMIZE_MARKET_REASON = 0;

constexpr int32_t VN_CUSTOMIZE_ITEM_GOLD = 4;
constexpr int32_t VN_CUSTOMIZE_ITEM_DONE = 5;
// To a customize item: the price; from the detail: whether it is
// affordable (0 or 1).
constexpr uint32_t VN_CUSTOMIZE_ITEM_MSG_PRICE = 77;
constexpr uint32_t VN_CUSTOMIZE_NOTIFY_AFFORDABLE = 9;
constexpr uint32_t VN_CUSTOMIZE_TEXT_DONE = 979;

int32_t VnCustomizeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnCustomizeItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Nonzero hides the item: only customizable kinds, already customized or
// still open to it.
uint32_t VnCustomizeFilter(uint32_t item, uintptr_t param);
