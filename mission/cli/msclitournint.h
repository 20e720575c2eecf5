// The tournament tables held in the mission client's record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mission/cli/msclitourn.h"

// Growth limits against a server that never ends its lists.
constexpr uint32_t MISSION_TOURNEY_MAX_ENTRIES = 1024;
constexpr uint32_t MISSION_TOURNEY_MAX_PENDING_MATCHES = 1024;
constexpr uint32_t MISSION_TOURNEY_MAX_STAGES = 256;

struct TournamentStage {
    uint32_t time = 0;
    uint32_t value = 0;
    // Held by pointer, so a growing vector leaves each match at its address.
    std::vector<std::unique_ptr<TournamentMatch>> matches;
};

struct MissionTourney {
    TournamentRecord record = {};
    std::map<uint32_t, TournamentStage> stages;
};

// A record's id is the index of its slot, so a walk by id runs up to Slots() and has to skip null
// slots. Count() answers a number kept apart and scans nothing.
class MissionTourneyTable {
public:
    // An id past the vector and an empty slot both give null. The table stays the owner of what it
    // returns.
    MissionTourney* Find(uint32_t id) const { return id < m_slots.size() ? m_slots[id].get() : nullptr; }
    void Put(std::unique_ptr<MissionTourney> tourney);
    void Remove(uint32_t id);
    void Clear();
    uint32_t Count() const { return m_count; }
    uint32_t Slots() const { return (uint32_t)m_slots.size(); }

private:
    std::vector<std::unique_ptr<MissionTourney>> m_slots;
    uint32_t m_count = 0;
};

// shown and filling are indices into tables. While they are equal, Shown() and Filling() are the
// same table; when they differ, as with 0 and 1, a batch is being built apart from what the user
// interface reads.
struct MissionTourneyState {
    MissionTourneyTable tables[2];
    uint32_t shown = 0;
    uint32_t filling = 0;
    uint32_t flags = 0;
    std::vector<TournamentEntry> entries;
    std::vector<std::unique_ptr<TournamentMatch>> pendingMatches;

    bool IsBatching() const { return shown != filling; }
    MissionTourneyTable& Shown() { return tables[shown]; }
    MissionTourneyTable& Filling() { return tables[filling]; }
    void Clear();
};
constexpr uint32_t MISSION_TOURNEY_FLAG_NOTICE = 0x2;

// The handlers of messages 366 to 376.
int MissionCliOnTourneyBegin(const void* record, void*);
int MissionCliOnTourneyEnd(const void* record, void*);
int MissionCliOnTourneyRecord(const void* record, void*);  // 368, 371
int MissionCliOnTourneyRemove(const void* record, void*);
int MissionCliOnTourneyReset(const void* record, void*);
int MissionCliOnTourneyEntry(const void* record, void*);  // 372 to 374
int MissionCliOnTourneyMatch(const void* record, void*);
int MissionCliOnTourneyStage(const void* record, void*);
