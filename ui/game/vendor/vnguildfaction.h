// The faction donation page "VnGuildAdjustFaction": a guild member with
// enough points of his guild's faction gives 5000 of them to the guild,
// confirming by typing his character's name.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_FACTION_STATUS = 0;
constexpr int32_t VN_FACTION_HEADING = 1;
constexpr int32_t VN_FACTION_BTN_DONATE = 2;
constexpr int32_t VN_FACTION_BTN_CLOSE = 3;
constexpr int32_t VN_FACTION_CONFIRM = 4;
constexpr int32_t VN_FACTION_ERROR = 5;

// The confirmation's children and messages.
constexpr int32_t VN_CONFIRM_HEADING = 0;
constexpr int32_t VN_CONFIRM_LINE = 1;
constexpr int32_t VN_CONFIRM_EDIT = 2;
constexpr uint32_t VN_CONFIRM_MSG_MATCHES = 70;  // second: uint32_t*
constexpr uint32_t VN_CONFIRM_MSG_NAME = 71;     // first: the player's name
constexpr uint32_t VN_CONFIRM_NOTIFY_MATCH = 6;  // data: matches
constexpr uint32_t VN_CONFIRM_NOTIFY_ENTER = 7;
constexpr uint32_t VN_CONFIRM_NOTIFY_NAME = 8;   // param: const char16_t** to fill

constexpr uint32_t VN_FACTION_DONATION = 5000;
constexpr uint32_t VN_FACTION_NAME_CHARS = 20;
constexpr uint32_t VN_FACTION_NONE = 4;

// The player's stat changed (first: the stat); the guild's data arrived,
// was cleared, changed.
constexpr uint32_t VN_MSG_STAT_CHANGED = 0x10000066;
constexpr uint32_t VN_MSG_GUILD_ARRIVED = 0x100000c9;
constexpr uint32_t VN_MSG_GUILD_CLEARED = 0x100000ca;
constexpr uint32_t VN_MSG_GUILD_CHANGED = 0x100000d2;

// One faction's constant record: the stats of its points, the texts.
struct VnFactionRecord {
    uint32_t pointsStat, secondStat, otherStat;
    uint32_t heading, canDonate, leansOther, below2500, guildOther, from2500, noGuild;
    uint32_t confirmHeading, confirmLine;
};
const VnFactionRecord* VnGetFactionRecord(uint32_t faction);

// The status text's id for the player's state.
struct VnFactionState {
    uint32_t leaning;
    uint32_t guild;
    uint32_t guildFaction;
    uint32_t points;
};
uint32_t VnFactionStatusText(uint32_t faction, const VnFactionState& state);
bool VnFactionBase(uint32_t faction, const VnFactionState& state);
bool VnFactionCanDonate(uint32_t faction, const VnFactionState& state);

int32_t VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnGuildFactionConfirmProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
