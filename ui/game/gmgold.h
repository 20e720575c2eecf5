// Money on screen: GmGold shows an amount as platinum and gold with coin
// icons (following the carried or stored gold, red when unaffordable, coins
// that can be dragged out); GmGoldEdit types or steps an amount within
// limits that follow the player's gold; GmGoldSplit is the modal dialog that
// asks for an amount. One platinum is 1000 gold.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_GOLD_PER_PLATINUM = 1000;
constexpr uint32_t GM_GOLD_MAX_CARRIED = 100000;
constexpr uint32_t GM_GOLD_MAX_STORED = 1000000;

constexpr uint32_t GM_GOLD_COLOR_AMOUNT = 0xFFFFEAB8;
constexpr uint32_t GM_GOLD_COLOR_UNAFFORDABLE = 0xFFFC423B;

constexpr uint32_t GM_GOLD_ART_COINS = 122674;
constexpr uint32_t GM_GOLD_TEXT_GOLD_TIP = 765;
constexpr uint32_t GM_GOLD_TEXT_PLATINUM_TIP = 766;

// The most gold that can move from the carried gold into storage, and from
// storage into the carried gold.
uint32_t GmGoldGetDepositLimit();
uint32_t GmGoldGetWithdrawLimit();

// GmGoldEdit. Styles: limits that follow the player's gold.
constexpr uint32_t GM_GOLD_EDIT_STYLE_DEPOSIT = 0x1000;
constexpr uint32_t GM_GOLD_EDIT_STYLE_WITHDRAW = 0x2000;
constexpr uint32_t GM_GOLD_EDIT_STYLE_CARRIED = 0x4000;
constexpr uint32_t GM_GOLD_EDIT_STYLE_LIMITS = 0x7000;

constexpr uint32_t GM_GOLD_EDIT_MSG_REGISTER = 70;  // first: on or off
constexpr uint32_t GM_GOLD_EDIT_MSG_GET_VALUE = 71;  // second: uint32_t*
constexpr uint32_t GM_GOLD_EDIT_MSG_GET_MAX = 72;    // second: uint32_t*
constexpr uint32_t GM_GOLD_EDIT_MSG_SET_VALUE = 73;  // first: amount, clamped
constexpr uint32_t GM_GOLD_EDIT_MSG_SET_TO_MAX = 74;
constexpr uint32_t GM_GOLD_EDIT_MSG_SET_MAX = 75;  // first: amount
constexpr uint32_t GM_GOLD_EDIT_MSG_SET_MIN = 76;  // first: amount

// To the parent, the value in the notification's data word.
constexpr uint32_t GM_GOLD_EDIT_NOTIFY_VALUE = 6;
constexpr uint32_t GM_GOLD_EDIT_NOTIFY_MAX = 7;
constexpr uint32_t GM_GOLD_EDIT_NOTIFY_BELOW_MIN = 8;

enum : int32_t {
    GM_GOLD_EDIT_GOLD = 0,
    GM_GOLD_EDIT_PLATINUM = 1,
    GM_GOLD_EDIT_ICON_GOLD = 2,
    GM_GOLD_EDIT_ICON_PLATINUM = 3,
    GM_GOLD_EDIT_SPIN_GOLD = 4,
    GM_GOLD_EDIT_SPIN_PLATINUM = 5,
};

int32_t GmGoldEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// GmGoldSplit: its own style GM_GOLD_EDIT_STYLE_DEPOSIT or _WITHDRAW picks
// the edit's limits, otherwise the carried gold. Notifies its parent 6 with
// the amount (data word) and closes.
struct GmGoldSplitParam {
    const char16_t* promptText;  // coded
    const char16_t* okText;      // coded
};

enum : int32_t {
    GM_GOLD_SPLIT_PROMPT = 0,
    GM_GOLD_SPLIT_EDIT = 1,
    GM_GOLD_SPLIT_MAX = 2,
    GM_GOLD_SPLIT_OK = 3,
    GM_GOLD_SPLIT_CANCEL = 4,
};

constexpr uint32_t GM_GOLD_SPLIT_TEXT_MAX = 963;

int32_t GmGoldSplitProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The decimal number of an edit box's digits: 0 for none, the largest value
// on overflow.
uint64_t GmGoldParseDecimal(const char16_t* text);

// GmGold: an amount as platinum and gold with coin icons. Message 70 shows
// an amount; its parent hears a coin's drag end as notification 6.
constexpr uint32_t GM_GOLD_STYLE_LEFT = 0x1000;
constexpr uint32_t GM_GOLD_STYLE_ALWAYS_PLATINUM = 0x2000;
constexpr uint32_t GM_GOLD_STYLE_NO_DRAG = 0x4000;
constexpr uint32_t GM_GOLD_STYLE_CARRIED = 0x8000;
constexpr uint32_t GM_GOLD_STYLE_STORED = 0x10000;
constexpr uint32_t GM_GOLD_STYLE_AFFORD = 0x20000;
constexpr uint32_t GM_GOLD_STYLE_AFFORD_WITH_STORAGE = 0x40000;
constexpr uint32_t GM_GOLD_STYLE_GOLD_ONLY = 0x80000;

constexpr uint32_t GM_GOLD_MSG_SHOW = 70;  // first: the amount
constexpr uint32_t GM_GOLD_TEXT_AMOUNT = 4;
constexpr uint32_t GM_GOLD_TEXT_EXTRA = 31685;

enum : int32_t {
    GM_GOLD_COIN_GOLD = 0,
    GM_GOLD_COIN_PLATINUM = 1,
    GM_GOLD_AMOUNT_GOLD = 2,
    GM_GOLD_AMOUNT_PLATINUM = 3,
    GM_GOLD_EXTRA = 4,
};

int32_t GmGoldProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
