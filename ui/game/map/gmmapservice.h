// What the world map asks of the game's modules: the mission client's map
// and account, the character client's quest, explored grid and travel
// unlocks, the map's rectangle and the guild client's location value.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

struct GmMapServices {
    uint32_t (*isObserver)();
    // The current map's kind (0 outpost, 1 game map), mission id (MISSIONS
    // when none) and flags.
    uint32_t (*mapKind)();
    uint32_t (*mapId)();
    uint32_t (*mapFlags)();
    // Bit 1 << chapter for every chapter open to the account.
    uint32_t (*unlockedChapters)();
    uint32_t (*localPlayerFlag11)();
    // The active quest's mission as the server gave it; false without one.
    bool (*activeQuest)(uint32_t* mission);
    // The explored grid: its dimensions in cells of 32 map pixels, and a
    // cell's bit (false outside the grid).
    void (*exploredDims)(uint32_t* x, uint32_t* y);
    bool (*exploredCell)(uint32_t x, uint32_t y);
    // Whether the character may travel to a mission's map; false past the
    // table.
    bool (*travelBit)(uint32_t mission);
    // The current map's rectangle in world units; all zero without a map.
    void (*mapRect)(MathRect* rect);
    // The guild client's value that contested locations are held against.
    uint32_t (*guildLocationValue)();
    // The agent view's footprint grid around the player: w x h cells of 12
    // map pixels from the area's left and bottom edges, row by row; null
    // without one. May be null: no footprints.
    const uint16_t* (*footprintGrid)(uint32_t* w, uint32_t* h);
};

// The table is copied; null installs one whose every answer is neutral.
void GmMapSetServices(const GmMapServices* services);
const GmMapServices& GmMapGetServices();
