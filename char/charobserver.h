// The observer of a match: while the local player watches, it follows an
// agent or a map marker and ranks the teams by their presence around it,
// again every five seconds on the agents' timer queue.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/agent/agent.h"

struct CharCliContext;

struct CharObserverWeight {
    float weight;
    uint32_t token;
};

constexpr uint32_t CHAR_OBSERVER_TIMER_RANK = 0x1;
constexpr uint32_t CHAR_OBSERVER_RANK_MS = 5000;
constexpr uint32_t CHAR_OBSERVER_WEIGHT_CHUNK = 32;

class CharObserver : public AgentTimer {
public:
    ~CharObserver() override;
    void OnTimer() override;

    void FollowAgent(uint32_t agent);
    void FollowMarker(uint32_t marker);
    // Ranks now and arms the next ranking; nothing to rank around stops it.
    void Rank();
    // Forgets what it follows and what is pending; a queued timer stays and
    // leaves its queue when it fires with nothing pending.
    void Reset();

    // Sorted by token.
    TArray<CharObserverWeight> m_weights{CHAR_OBSERVER_WEIGHT_CHUNK};
    uint32_t m_timerBits = 0;
    uint32_t m_rankTargetMs = 0;
    uint32_t m_agent = 0;
    uint32_t m_marker = 0;

private:
    bool ReferencePoint(CharCliContext* context, float out[2]) const;
    CharObserverWeight* FindWeight(uint32_t token);
    void AddToken(uint32_t token);
};
