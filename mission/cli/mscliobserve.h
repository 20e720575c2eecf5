// Observable games: the list of games in progress that the server offers to
// watch, replaced whole each time the server sends it, and the requests to
// list them and to watch one.
#pragma once

#include <cstdint>

constexpr uint32_t MISSION_OBSERVE_SIDES = 2;
constexpr uint32_t MISSION_OBSERVE_GUILD_VALUES = 7;
constexpr uint32_t MISSION_OBSERVE_NAME_UNITS = 48;
// The list was replaced, or a request was answered from the current list.
constexpr uint32_t MISSION_UI_OBSERVE_LIST = 0x10000000 + 0x10d;

struct MissionObserveSide {
    uint32_t value;
    uint32_t flag0;  // bit 0 of the side's flags
    uint32_t flag1;  // bit 1
    uint32_t guild[MISSION_OBSERVE_GUILD_VALUES];
    const char16_t* name;  // null beyond the side count
};

struct MissionObserveGame {
    uint32_t gameKey;
    uint32_t values16[2];
    uint32_t values8[3];
    uint32_t sideCount;
    MissionObserveSide sides[MISSION_OBSERVE_SIDES];  // all zero beyond the count
};

uint32_t MissionCliGetObserveCount();
// Null when n is not below the count.
const MissionObserveGame* MissionCliGetObserveEntry(uint32_t n);
const MissionObserveGame* MissionCliFindObserveEntry(uint32_t gameKey);
// Asks to watch a listed game; a key that is no longer listed (the list may
// have been replaced since it was shown) sends nothing.
void MissionCliObserveGame(uint32_t gameKey);
// Asks for the list, at most once in 15 s; a request within that time is
// answered with the list held.
void MissionCliRequestObserveList();
