// Tournaments: the schedule that the server publishes, the player's own
// registrations in it (entries), the matches of each stage, and the one
// notice of the nearest tournament event that concerns the player.
#pragma once

#include <cstdint>

// Tournament ids name slots of a table; the server's ids stay below this.
constexpr uint32_t MISSION_TOURNEY_IDS = 4096;
constexpr uint32_t MISSION_TOURNEY_VALUES = 14;
constexpr uint32_t MISSION_TOURNEY_NAME_UNITS = 32;
constexpr uint32_t MISSION_TOURNEY_TAG_UNITS = 5;

// UI messages (0x10000000 + n).
constexpr uint32_t MISSION_UI_TOURNEY_ENTRIES = 0x10000000 + 0x114;  // no data
constexpr uint32_t MISSION_UI_TOURNEY_NOTICE = 0x10000000 + 0x13b;   // MissionTourneyNotice*
constexpr uint32_t MISSION_UI_TOURNEY_LIST = 0x10000000 + 0x15b;     // no data
constexpr uint32_t MISSION_UI_TOURNEY_STAGE = 0x10000000 + 0x15c;    // tournament, stage

struct TournamentRecord {
    uint32_t id;
    uint32_t kind;      // 1 and 0 tie it to an outpost kind
    uint32_t nameText;  // coded-string id
    uint32_t value;
    // Index 2 is the offset in seconds from the start of the event that the
    // notice counts down to; 3 the schedule kind; 5 and 7 the first and
    // second values (the rounds and the current round of the schedule).
    uint32_t values[MISSION_TOURNEY_VALUES];
    uint32_t pair[2];
    uint32_t lastValue;
    uint32_t state;  // 1, 2 and 3 select the notice text
    uint32_t start;  // Unix seconds
};
constexpr uint32_t MISSION_TOURNEY_VALUE_OFFSET = 2;
constexpr uint32_t MISSION_TOURNEY_VALUE_SCHEDULE = 3;
constexpr uint32_t MISSION_TOURNEY_VALUE_FIRST = 5;
constexpr uint32_t MISSION_TOURNEY_VALUE_SECOND = 7;

struct TournamentEntry {
    uint32_t key;  // tournament id
    uint32_t value;
    uint32_t kind;
    char16_t name[MISSION_TOURNEY_NAME_UNITS];
};

struct TournamentMatch {
    uint32_t first;
    char16_t name[MISSION_TOURNEY_NAME_UNITS];
    char16_t tag[MISSION_TOURNEY_TAG_UNITS];
    int32_t second;  // -1 for none
    uint32_t sideA[4];
    uint32_t pairA[2];
    uint32_t sideB[4];
    uint32_t pairB[2];
    uint32_t values[3];
    uint32_t index;  // 1-based within its stage
    uint32_t last;
};

// Message 0x13b's record; all zero when the notice goes away.
struct MissionTourneyNotice {
    const char16_t* text;
    uint32_t kind;
    uint32_t tournament;
    uint32_t remaining;  // seconds
};

// All read the list the user interface is shown.
uint32_t MissionCliGetTournamentCount();
const TournamentRecord* MissionCliGetTournament(uint32_t id);
// The first record at or after *index, with *index moved past it; null at
// the end.
const TournamentRecord* MissionCliNextTournament(uint32_t* index);
uint32_t MissionCliGetTournamentEntryValue(uint32_t key);
// Match n (from 0) of a stage, or null.
const TournamentMatch* MissionCliGetTournamentMatch(uint32_t tournament, uint32_t stage, uint32_t n);
uint32_t MissionCliGetTournamentMatchCount(uint32_t tournament, uint32_t stage);
// Asks for a stage's matches; within 2 s of the last request or refresh it
// sends nothing and answers the milliseconds that have passed (at least 1),
// else 0.
uint32_t MissionCliRequestTournamentStage(uint32_t tournament, uint32_t stage);
void MissionCliRefreshTournamentNotice();

// What the notice asks of the clock and of the party client; the tests put
// their own in place. Null restores the defaults.
struct MissionTourneyHooks {
    uint32_t (*unixNow)();
    // The party client's questions, in its own types.
    bool (*isEntryFinal)();
    bool (*isEnteringMission)();
    bool (*isLeader)();
};
void MissionCliSetTourneyHooks(const MissionTourneyHooks* hooks);
