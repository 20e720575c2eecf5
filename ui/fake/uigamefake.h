// Stand-in for the character screen's "play" and the game view's taking of
// a map, until the user interface lands: after a login it enters the game
// with the account's first character (a game server request for the first
// map that has a game type) and takes every map the mission client
// announces, as the game view will, setting the agent world to the map's
// rectangle. Each step writes one log line, "Game
// view stand-in: ...".
#pragma once

#include <cstdint>

// After a successful login; nothing without a character.
void UiGameFakeEnter();

struct UiGameFakeRecord {
    uint32_t enters = 0;
    uint32_t mapsTaken = 0;
    uint32_t lastMapId = 0;
    // Maps whose rectangle the agent world took.
    uint32_t agentWorlds = 0;
};
const UiGameFakeRecord& UiGameFakeGet();
