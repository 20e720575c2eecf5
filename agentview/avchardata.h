// The persistent character record kept for every character agent, with or
// without a view: stats, status, professions, level, guild and team colour.
// Also the name colours and the filter test the character view answers
// with, from the few facts they read.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
constexpr uint32_t AV_CHAR_STAT_HEALTH = 1;
constexpr uint32_t AV_CHAR_STATS = 2;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
// The status bits the user interface hears about.
constexpr uint32_t CHAR_STATUS_REPORTED = 0x80008892;
constexpr uint8_t AV_CHAR_LEVEL_UNKNOWN = 255;

constexpr uint32_t AV_MSG_CHAR_STATUS = 0x10000009;
constexpr uint32_t AV_MSG_CHAR_LEVEL = 0x10000014;
constexpr uint32_t AV_MSG_CHAR_PROFESSIONS = 0x1000001D;

struct CharStat {
    float valueRate;
    float shownRate;
    float value;  // the server's fraction
    float shown;  // follows what has been displayed
    uint32_t maximum;
};

namespace IAgentView {

struct CCharData {
    uint16_t guild;
    uint8_t primaryProfession;
    uint8_t secondaryProfession;
    uint8_t level;
    uint8_t teamColor;
    uint8_t poseVariant;
    CharStat stat[AV_CHAR_STATS];
    uint32_t status;
};

}  // namespace IAgentView

// What CharDataGetStat reports.
struct AvCharStatInfo {
    float fraction;
    uint32_t maximum;
    float shownRate;
    float value;
    uint32_t status;
};

// (result, applied) of adding x to a fraction: never above 1, and a fall
// stops at 0, or at the start when that was already at or below 0.
float CharStatClampAdd(float a, float x, float* applied);
void CharStatAddToShown(CharStat* stat, float x);
void CharStatStep(CharStat* stat, float seconds);
// A new maximum carrying the fractions over as amounts.
void CharStatRescale(CharStat* stat, uint32_t maximum);
void CharDataSetDefaults(IAgentView::CCharData* data);

// Records live until CharDataShutdown. Ids at or above AGENT_MAX_ID have
// none: Get answers null and the setters drop them.
IAgentView::CCharData* CharDataGet(AgentId agent);
IAgentView::CCharData* CharDataFind(AgentId agent);
void CharDataReset(AgentId agent);
uint8_t CharDataGetLevel(AgentId agent);
uint8_t CharDataGetProfession(AgentId agent, uint32_t index);
uint32_t CharDataGetStatus(AgentId agent);
bool CharDataIsKnown(AgentId agent);
void CharDataGetStat(AgentId agent, uint32_t stat, AvCharStatInfo* out);
// Steps both stats of every record.
void CharDataStepAll(float seconds);
void CharDataShutdown();

// The setters for an agent without a view. Stat indices and team colours
// come from the server: out-of-range ones are logged and dropped.
void CharCacheSetGuild(AgentId agent, uint16_t guild);
void CharCacheSetProfessions(AgentId agent, uint8_t primary, uint8_t secondary);
void CharCacheSetLevel(AgentId agent, uint8_t level);
void CharCacheSetTeamColor(AgentId agent, uint8_t color);
void CharCacheSetPoseVariant(AgentId agent, uint8_t variant);
void CharCacheSetStatValue(AgentId agent, uint32_t stat, float value, float rate);
void CharCacheSetStatShown(AgentId agent, uint32_t stat, float shown);
void CharCacheSetStatShownRate(AgentId agent, uint32_t stat, float rate);
void CharCacheSetStatMaximum(AgentId agent, uint32_t stat, uint32_t maximum);
void CharCacheEnergyChange(AgentId agent, uint32_t stat, float x);
void CharCacheDamage(AgentId agent, float x, uint32_t flags);
void CharCacheStatChange(AgentId agent, uint32_t stat, float x, uint32_t flags);
// Effect 17's form (broadcast every time when asked) and effect 18's (only
// reported bits that changed, and the stats zeroed only on a new death).
void CharCacheSetStatus(AgentId agent, uint32_t status, bool broadcast);
void CharCacheSetStatusChanged(AgentId agent, uint32_t status, bool broadcast);
// Who hears of team colour changes of agents without a view (the
// selection's markers).
using CharCacheRefreshFn = void (*)(AgentId agent);
void CharCacheSetRefresh(CharCacheRefreshFn fn);

// The facts a character's name colour depends on.
struct AvCharNameFacts {
    bool dead;
    uint32_t allegiance;
    bool player;
    bool own;
    uint32_t mapKind;
    uint32_t mapRowFlags;
    uint32_t linkedValue;  // the player's linked record value
    uint8_t teamColor;
    uint32_t partyValue;
};
uint32_t AvCharNameColor(const AvCharNameFacts& facts, bool light);

// The facts the filter test reads.
struct AvCharFilterFacts {
    uint32_t defFlags;
    bool player;
    uint32_t charFlags;
    uint32_t allegiance;
    bool dead;
    bool local;
    uint32_t visibleStatus;
};
bool AvCharMatchesFilter(const AvCharFilterFacts& facts, uint32_t mask, float* out);
