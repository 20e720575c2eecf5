// The account storage window (floating dialog 18): a tab per storage page
// over its bag window, the stored gold and the Deposit and Withdraw buttons
// that move gold between the carried and the stored sums.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t INV_ACCOUNT_PREF_PAGE = 20;  // "StorageBagPage"
constexpr uint32_t INV_ACCOUNT_FIRST_BAG_SLOT = 7;
constexpr uint32_t INV_ACCOUNT_PAGES = 14;
constexpr uint32_t INV_ACCOUNT_MATERIAL_PAGE = 14;
constexpr uint32_t INV_ACCOUNT_MATERIAL_BAG_SLOT = 5;

enum : int32_t {
    INV_ACCOUNT_CODE_PAGES = 0,
    INV_ACCOUNT_CODE_GOLD = 1,
    INV_ACCOUNT_CODE_DEPOSIT = 2,
    INV_ACCOUNT_CODE_WITHDRAW = 3,
    INV_ACCOUNT_CODE_DEPOSIT_DIALOG = 4,
    INV_ACCOUNT_CODE_WITHDRAW_DIALOG = 5,
};

// Create parameter: the game view's record (0x10000040's payload, words as
// wide as a pointer); its second word adds the material page, its third one
// more usable page.
struct InvAccountParam {
    uintptr_t agent;
    uintptr_t materials;
    uintptr_t extra;
};

// Usable pages: one plus the access mask's expansion bits (at most four in
// all), plus the bought storage (at most nine).
uint32_t InvAccountUsablePages(uint32_t accessMaskA, uint32_t featureCount);

int32_t InvAccountProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The pages control: the game's tabbed control whose tabs are
// InvAccountTabProc (an icon and a tooltip per page, a drop target for
// items). Create parameter: const InvAccountPagesParam*.
struct InvAccountPagesParam {
    uint32_t usable;  // the bought pages, without the extra one
    uint32_t extra;   // 0 or 1
};
constexpr uint32_t INV_ACCOUNT_PAGES_MSG_INFO = 79;  // second: InvAccountPagesParam*
constexpr uint32_t INV_ACCOUNT_TAB_NOTIFY_DROP = 9;  // param: const InvSlotMove*
int32_t InvAccountPagesProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t InvAccountTabProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A tab's tooltip text and icon index for page p (the material page is
// INV_ACCOUNT_MATERIAL_PAGE), with `usable` bought pages and the extra one
// or not.
uint32_t InvAccountTabText(uint32_t page, uint32_t usable, uint32_t extra);
uint32_t InvAccountTabIcon(uint32_t page, uint32_t usable, uint32_t extra);
constexpr uint32_t INV_ACCOUNT_TAB_ICONS = 18;
constexpr float INV_ACCOUNT_TAB_HOVER_SECONDS = 0.5f;
