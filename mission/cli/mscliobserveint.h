// The observable games held in the mission client's record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mission/cli/mscliobserve.h"

// A pending list stops growing here; a server never offers more games.
constexpr uint32_t MISSION_OBSERVE_MAX_PENDING = 1024;

struct ObserveEntry {
    MissionObserveGame game = {};
    // The sides' names one after another, each terminated.
    std::u16string names;
};

class MissionObserveTable {
public:
    // Message 412: a game of the list being received.
    void AddPending(std::unique_ptr<ObserveEntry> entry);
    // Message 413: the received games replace the list.
    void Commit();
    void Clear();

    uint32_t Count() const { return (uint32_t)m_entries.size(); }
    const MissionObserveGame* Get(uint32_t n) const;
    const MissionObserveGame* Find(uint32_t gameKey) const;
    uint32_t PendingCount() const { return (uint32_t)m_pending.size(); }

private:
    std::vector<std::unique_ptr<ObserveEntry>> m_entries;
    std::vector<std::unique_ptr<ObserveEntry>> m_pending;
    std::unordered_map<uint32_t, const ObserveEntry*> m_byKey;
};

// The handlers of messages 412 and 413.
int MissionCliOnObserveEntry(const void* record, void*);
int MissionCliOnObserveCommit(const void* record, void*);
