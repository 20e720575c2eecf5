// The guild service page "VnGuildAddService": the guild hall services an NPC
// sells to the player's guild, those the guild owns marked; the player picks
// one and buys it for the guild with his gold.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_GUILD_SVC_TEXT = 0;
constexpr int32_t VN_GUILD_SVC_BTN_BUY = 1;
constexpr int32_t VN_GUILD_SVC_BTN_CLOSE = 2;
constexpr int32_t VN_GUILD_SVC_LIST = 3;
constexpr int32_t VN_GUILD_SVC_DETAIL = 4;
constexpr int32_t VN_GUILD_SVC_ERROR = 5;

// One service, as a list entry or (style VN_GUILD_ENTRY_STYLE_DETAIL) the
// detail; create parameter {service, owned}.
constexpr uint32_t VN_GUILD_ENTRY_STYLE_DETAIL = 0x1000;
constexpr int32_t VN_GUILD_ENTRY_ICON = 0;
constexpr int32_t VN_GUILD_ENTRY_OWNED = 1;
constexpr int32_t VN_GUILD_ENTRY_NAME = 2;
constexpr int32_t VN_GUILD_ENTRY_DESC = 3;
constexpr int32_t VN_GUILD_ENTRY_GOLD = 4;
constexpr int32_t VN_GUILD_ENTRY_SELECTION = 5;
constexpr uint32_t VN_GUILD_ENTRY_MSG_DESELECT = 70;
constexpr uint32_t VN_GUILD_ENTRY_MSG_SELECT = 71;
constexpr uint32_t VN_GUILD_ENTRY_MSG_OWNED = 72;  // first: 0 or 1
constexpr uint32_t VN_GUILD_ENTRY_MSG_SET = 73;    // first: the service
constexpr uint32_t VN_GUILD_ENTRY_NOTIFY_CLICK = 7;
constexpr uint32_t VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK = 8;

// The guild hall services, 1..14; GUILD_SERVICES (const/) means none.
constexpr uint32_t VN_GUILD_SERVICE_FIRST = 1;
constexpr uint32_t VN_GUILD_SERVICE_LAST = 14;
// A service's name and description text ids and its icon (-1: none);
// numbers outside 1..14 have none.
struct VnGuildServiceInfo {
    uint32_t nameText;
    uint32_t descText;
    int32_t icon;
};
VnGuildServiceInfo VnGuildGetServiceInfo(uint32_t service);
// What the guild pays for a service; 0 for a number the tables lack.
uint32_t VnGuildGetServiceCost(uint32_t service);

int32_t VnGuildAddServiceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnGuildServiceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
