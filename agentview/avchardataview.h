// A character view's two copies of its character data: the record the
// server's messages change at once, and the visible copy that the queued
// effects bring up to date when their moment comes.
#pragma once

#include <cstdint>
#include <vector>

#include "agentview/avchardata.h"

constexpr uint32_t AV_MSG_CHAR_COMBO = 0x1000000A;

// Effect codes the setters queue.
constexpr uint32_t AV_EFFECT_DAMAGE = 2;
constexpr uint32_t AV_EFFECT_COMBO = 3;
constexpr uint32_t AV_EFFECT_LEVEL = 6;
constexpr uint32_t AV_EFFECT_STAT_CHANGE = 11;
constexpr uint32_t AV_EFFECT_STAT_VALUE = 12;
constexpr uint32_t AV_EFFECT_STAT_MAXIMUM = 14;
constexpr uint32_t AV_EFFECT_STAT_SHOWN_RATE = 15;
constexpr uint32_t AV_EFFECT_ENERGY = 16;
constexpr uint32_t AV_EFFECT_STATUS = 17;
constexpr uint32_t AV_EFFECT_STATUS_CHANGED = 18;

struct AvActionChar;

struct AvCharEffect {
    uint32_t code;
    uint32_t word[6];
    // The action it came with: while `wait` is set the effect waits for that
    // action's moment; the rest stays once the action is done.
    const AvActionChar* wait = nullptr;
    AgentId actionAgent = 0;
    uint32_t actionCode = 0;
    uint32_t actionParam = 0;
};

class AvCharDataView {
public:
    explicit AvCharDataView(AgentId agent);
    ~AvCharDataView();
    AvCharDataView(const AvCharDataView&) = delete;
    AvCharDataView& operator=(const AvCharDataView&) = delete;

    // True when the guild or team colour changed (the view re-applies the
    // team colour).
    bool SetGuild(uint16_t guild);
    void SetProfessions(uint8_t primary, uint8_t secondary);
    void SetLevel(uint8_t level, bool withEffect);
    bool SetTeamColor(uint8_t color);
    void SetPoseVariant(uint8_t variant);
    // Stat indices are the server's: others are logged and dropped.
    void SetStatValue(uint32_t stat, float value, float rate);
    void SetStatShown(uint32_t stat, float shown);
    void SetStatShownRate(uint32_t stat, float rate);
    void SetStatMaximum(uint32_t stat, uint32_t maximum, uint32_t mapKind);
    void EnergyChange(uint32_t stat, float x);
    void Damage(AgentId source, float x, uint32_t skill, uint32_t flags);
    void SetComboState(uint32_t combo);
    void StatChange(AgentId source, uint32_t stat, float x, uint32_t skill, uint32_t flags);
    // Effect 17's form and effect 18's (zeroing only on a new death).
    void SetStatus(uint32_t status);
    void SetStatusChanged(uint32_t status);
    // Both stats of the visible copy, while alive.
    void Step(float seconds);
    // The visible fractions catch up with the record (no effect waiting).
    void RefreshVisible();
    bool IsDead() const { return m_dead; }

    AgentId m_agent;
    IAgentView::CCharData* m_data;
    IAgentView::CCharData m_dataVisible;
    uint32_t m_comboState = 0;
    // Effects queued for the visible copy, in order; they run with the
    // effect queue. The facade's rows queue theirs here too.
    std::vector<AvCharEffect> m_effects;
    // At the tail, waiting for the last queued action it comes with.
    void QueueEffect(uint32_t code, std::initializer_list<uint32_t> words);

private:
    bool m_dead = false;
};
