// The trader's pages: the goods it sells ("VnTradeBuy") and the player's
// items it takes ("VnTradeSell"), each deal at a price the game server
// quotes. A page asks for a quote, shows it, and deals only on a held
// quote; a quote walked away from is cancelled.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

enum VnTradeState : uint32_t {
    VN_TRADE_HAVE_QUOTE,
    VN_TRADE_IDLE,
    VN_TRADE_REQUESTING_QUOTE,
    VN_TRADE_TRANSACTION_ISSUED,
    VN_TRADE_CREATING,
};

// The answers: a price list {service, count, item ids, prices} and a
// quote {item, price}, records of uintptr_t.
constexpr uint32_t VN_MSG_QUOTE_LIST = 0x100000b7;
constexpr uint32_t VN_MSG_QUOTE = 0x100000bb;
// Items a quote request names each way.
constexpr uint32_t VN_QUOTE_MAX_ITEMS = 16;
// Ids a price list may name; more are not the client's.
constexpr uint32_t VN_QUOTE_LIST_MAX = 4096;
constexpr uint32_t VN_FAILURE_NOT_OFFERED = 10;

// Trader kinds (descriptor word 4).
constexpr uint32_t VN_TRADER_PROFESSIONS = 257;
constexpr uint32_t VN_TRADER_HELP_OTHER = 14;

constexpr int32_t VN_TBUY_QUOTE_BACKGROUND = 0;
constexpr int32_t VN_TBUY_BTN_BUY = 1;
constexpr int32_t VN_TBUY_BTN_EXIT = 2;
constexpr int32_t VN_TBUY_PROF_FIRST = 3;  // "profBtn0"; 13 is "profBtn10"
constexpr int32_t VN_TBUY_PROF_LAST = 13;
constexpr int32_t VN_TBUY_BTN_QUOTE = 14;
constexpr int32_t VN_TBUY_ERROR = 15;
constexpr int32_t VN_TBUY_GOLD_INV = 16;
constexpr int32_t VN_TBUY_DETAIL = 17;
constexpr int32_t VN_TBUY_LIST = 18;
constexpr int32_t VN_TBUY_TXT_GOLD = 19;
constexpr int32_t VN_TBUY_HELP = 20;
constexpr int32_t VN_TBUY_HELP_QUOTE = 21;

constexpr int32_t VN_TSELL_QUOTE_BACKGROUND = 0;
constexpr int32_t VN_TSELL_BTN_EXIT = 1;
constexpr int32_t VN_TSELL_BTN_QUOTE = 2;
constexpr int32_t VN_TSELL_BTN_SELL = 3;
constexpr int32_t VN_TSELL_ERROR = 4;
constexpr int32_t VN_TSELL_DETAIL = 5;
constexpr int32_t VN_TSELL_INVENTORY = 6;
constexpr int32_t VN_TSELL_HELP = 7;
constexpr int32_t VN_TSELL_HELP_QUOTE = 8;

// The trader item controls' children and messages: the price (0 for none
// known yet) and, for the sell item, the lot size.
constexpr int32_t VN_TITEM_GOLD = 4;
constexpr int32_t VN_TITEM_GOLD_LABEL = 5;
constexpr int32_t VN_TITEM_GOLD_UNKNOWN = 6;
constexpr int32_t VN_TITEM_QUANTITY = 7;
constexpr uint32_t VN_TITEM_MSG_PRICE = 77;
constexpr uint32_t VN_TITEM_MSG_LOT = 78;
constexpr uint32_t VN_TITEM_COLOR_LOTS = 0xFFFFEAB8;
constexpr uint32_t VN_TITEM_COLOR_SHORT = 0xFFFC423B;

int32_t VnTradeBuyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnTradeBuyItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnTradeSellProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnTradeSellItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// 1 hides an item the trader of that kind does not take.
uint32_t VnTradeSellFilter(uint32_t item, uintptr_t kind);
// Whole lots in a stack; a lot size of 0 counts as 1.
uint32_t VnTradeLots(uint32_t stack, uint32_t lotSize);

// The profession buttons: 81 answers the profession (second: uint32_t*),
// 82 sets it.
constexpr uint32_t VN_PROF_MSG_GET = 81;
constexpr uint32_t VN_PROF_MSG_SET = 82;
constexpr uint32_t VN_PROFESSION_NONE = 11;
int32_t VnProfessionButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
