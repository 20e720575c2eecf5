/*
 * Keeps one record per agent id in a table of pointers indexed by id, with the blocks taken from a
 * pool. The setters reach it through CharDataGet, which creates a missing record; the getters use
 * CharDataFind, which does not, and answer with defaults. Each stat pairs the server's fraction
 * with a shown one: changes are added to the shown one, CharDataStepAll moves both with time, and
 * CharDataGetStat reports the smaller. Some setters then broadcast a message or call the refresh
 * hook. The filter test at the end uses none of this state.
 */
#include "agentview/avchardata.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "agentview/avview.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"

using IAgentView::CCharData;

namespace {

// Indexed by agent id; a null entry is an id that has been passed over but has no record yet.
std::vector<CCharData*>& Records() {
    static std::vector<CCharData*> records;
    return records;
}

CBlockPool& Pool() {
    static CBlockPool pool;
    return pool;
}

// Null until CharCacheSetRefresh is called, so it is tested before each use.
CharCacheRefreshFn s_refresh;
// Colour ids 1..7; 0 none.
constexpr uint32_t kTeamColors = 8;


// The setters ask this before CharDataGet, so a bad index does not create a record as a side
// effect.
bool StatIndexOk(const char* what, uint32_t stat) {
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsg(2, "%s: stat index %u is not a stat", what, stat);
    return false;
}

float Shown(const CharStat& s) {
    return std::min(s.value, s.shown);
}

// The server's fraction and rate stay. The shown rate has to go as well, or the next step would
// lift the shown fraction off 0 again.
void ZeroShown(CCharData* data) {
    for (CharStat& s : data->stat) {
        s.shown = 0;
        s.shownRate = 0;
    }
}

// Works in amounts: a gain in maximum is added to the amount held, a loss is taken off it. Half of
// 100 going to 120 is 50 + 20 = 70, so 70/120 or about 0.58; half of 120 going to 100 is 60 - 20 =
// 40, so 0.4. A small fraction can end below 0 when the maximum shrinks. The rate keeps its amount
// per second: 0.12 of 100 becomes 0.1 of 120. The new maximum must not be 0, as it divides.
void CarryOver(float* fraction, float* rate, uint32_t oldMax, uint32_t newMax) {
    float k = (float)oldMax;
    float m = (float)newMax;
    float g = k * *fraction;
    float e = m - k;
    if (e > 0)
        e = std::min(e, m - g);
    *fraction = (g + e) / m;
    *rate = *rate * k / m;
}

}  // namespace

float CharStatClampAdd(float a, float x, float* applied) {
    float s = a + x;
    // From 0.3, adding -0.5 stops at 0 and applies -0.3. From -0.1, adding -0.2 stays at -0.1 and
    // applies 0, while adding 0.05 is let through to -0.05.
    float lower = a > 0 ? 0.0f : a;
    float result;
    if (s > 1.0f)
        result = 1.0f;
    else if (s < lower)
        result = lower;
    else
        result = s;
    // A fraction that is not a number would stay one for good.
    if (std::isnan(result))
        result = std::isnan(a) ? 0.0f : a;
    // The part of x that took effect after clamping, which can be smaller than what was asked.
    if (applied)
        *applied = result - a;
    return result;
}

// Starts from the smaller of the two fractions and writes the shown one: with value 0.6 and shown
// 0.8, adding -0.1 leaves shown at 0.5.
void CharStatAddToShown(CharStat* stat, float x) {
    stat->shown = CharStatClampAdd(Shown(*stat), x, nullptr);
}

// Rates are fractions per second. A stat with rate 0 is skipped altogether, so a fraction stored
// outside the range is not clamped here until it has a rate.
void CharStatStep(CharStat* stat, float seconds) {
    if (stat->shownRate != 0)
        stat->shown = CharStatClampAdd(stat->shown, stat->shownRate * seconds, nullptr);
    if (stat->valueRate != 0)
        stat->value = CharStatClampAdd(stat->value, stat->valueRate * seconds, nullptr);
}

void CharStatRescale(CharStat* stat, uint32_t maximum) {
    // Without a maximum there are no amounts to carry and the division would fail, so the stat
    // goes back to full with no rates.
    if (!maximum) {
        *stat = {0, 0, 1.0f, 1.0f, 0};
        return;
    }
    // A first maximum has no old amount to convert: the fractions are kept as they are and just
    // gain their scale.
    if (stat->maximum) {
        CarryOver(&stat->shown, &stat->shownRate, stat->maximum, maximum);
        CarryOver(&stat->value, &stat->valueRate, stat->maximum, maximum);
    }
    stat->maximum = maximum;
}

// Everything is cleared except the pose variant, which is saved across the wipe. Stats start full,
// with maximum 0 and no rates.
void CharDataSetDefaults(CCharData* data) {
    uint8_t pose = data->poseVariant;
    *data = {};
    data->level = AV_CHAR_LEVEL_UNKNOWN;
    for (CharStat& s : data->stat) {
        s.value = 1.0f;
        s.shown = 1.0f;
    }
    data->poseVariant = pose;
}

CCharData* CharDataGet(AgentId agent) {
    if (agent >= AGENT_MAX_ID) {
        LogMsg(2, "CharDataGet: agent %u is beyond the agent ids", agent);
        return nullptr;
    }
    auto& records = Records();
    if (records.size() <= agent)
        records.resize(agent + 1, nullptr);
    // The table may grow and move, but a record stays where it was allocated, so pointers handed
    // out earlier remain good.
    if (!records[agent]) {
        auto* data = static_cast<CCharData*>(PoolAlloc(&Pool(), sizeof(CCharData), "CCharData"));
        // CharDataSetDefaults reads this field in order to keep it, so a new block needs a value
        // here first.
        data->poseVariant = 0;
        CharDataSetDefaults(data);
        records[agent] = data;
    }
    return records[agent];
}

// Creates nothing: null means that no record has been asked for under this id.
CCharData* CharDataFind(AgentId agent) {
    auto& records = Records();
    return agent < records.size() ? records[agent] : nullptr;
}

// Creates the record if there is none, and tells no listener.
void CharDataReset(AgentId agent) {
    if (CCharData* data = CharDataGet(agent))
        CharDataSetDefaults(data);
}

uint8_t CharDataGetLevel(AgentId agent) {
    const CCharData* data = CharDataFind(agent);
    return data ? data->level : AV_CHAR_LEVEL_UNKNOWN;
}

uint8_t CharDataGetProfession(AgentId agent, uint32_t index) {
    const CCharData* data = CharDataFind(agent);
    if (!data)
        return 0;
    return index == 0 ? data->primaryProfession : index == 1 ? data->secondaryProfession : 0;
}

uint32_t CharDataGetStatus(AgentId agent) {
    const CCharData* data = CharDataFind(agent);
    return data ? data->status : 0;
}

// A record alone is not enough: one made by another setter, or just reset, still has the unknown
// level and counts as not known.
bool CharDataIsKnown(AgentId agent) {
    const CCharData* data = CharDataFind(agent);
    return data && data->level != AV_CHAR_LEVEL_UNKNOWN;
}

void CharDataGetStat(AgentId agent, uint32_t stat, AvCharStatInfo* out) {
    const CCharData* data = CharDataFind(agent);
    // With nothing to report the fraction reads full and the other fields 0.
    if (!data || stat >= AV_CHAR_STATS) {
        *out = {1.0f, 0, 0, 0, 0};
        return;
    }
    const CharStat& s = data->stat[stat];
    bool dead = data->status & CHAR_STATUS_DEAD;
    // Death overrides what is stored, so a shown fraction raised after death still reports 0.
    // Stored fractions may lie outside 0 to 1, hence the clamp.
    out->fraction = dead ? 0.0f : std::clamp(Shown(s), 0.0f, 1.0f);
    out->maximum = s.maximum;
    out->shownRate = dead ? 0.0f : s.shownRate;
    out->value = std::max(s.value, 0.0f);
    out->status = data->status;
}

// Dead agents' records are stepped too; their shown fraction holds at 0 as long as no new shown
// rate or change arrives.
void CharDataStepAll(float seconds) {
    for (CCharData* data : Records())
        if (data)
            for (CharStat& s : data->stat)
                CharStatStep(&s, seconds);
}

void CharDataShutdown() {
    // The table points into the pool, so it is emptied before the pool goes. Pointers obtained
    // from CharDataGet must not be used after this.
    Records().clear();
    Records().shrink_to_fit();
    PoolDestroy(&Pool());
}

void CharCacheSetGuild(AgentId agent, uint16_t guild) {
    if (CCharData* data = CharDataGet(agent))
        data->guild = guild;
}

void CharCacheSetProfessions(AgentId agent, uint8_t primary, uint8_t secondary) {
    CCharData* data = CharDataGet(agent);
    if (!data)
        return;
    data->primaryProfession = primary;
    data->secondaryProfession = secondary;
    uint32_t record[3] = {agent, primary, secondary};
    // Sent after the fields are stored, and even when they did not change. The record is a local
    // array, so its address is good just for the duration of the call.
    AvBroadcast(AV_MSG_CHAR_PROFESSIONS, (uintptr_t)record, 0);
}

void CharCacheSetLevel(AgentId agent, uint8_t level) {
    CCharData* data = CharDataGet(agent);
    if (!data)
        return;
    data->level = level;
    uint32_t record[2] = {agent, level};
    AvBroadcast(AV_MSG_CHAR_LEVEL, (uintptr_t)record, 0);
}

void CharCacheSetTeamColor(AgentId agent, uint8_t color) {
    if (color >= kTeamColors) {
        LogMsg(2, "CharCacheSetTeamColor: agent %u: no team colour %u", agent, color);
        return;
    }
    CCharData* data = CharDataGet(agent);
    if (!data)
        return;
    data->teamColor = color;
    // Called even when the colour is the same as before.
    if (s_refresh)
        s_refresh(agent);
}

void CharCacheSetPoseVariant(AgentId agent, uint8_t variant) {
    if (CCharData* data = CharDataGet(agent))
        data->poseVariant = variant;
}

void CharCacheSetStatValue(AgentId agent, uint32_t stat, float value, float rate) {
    CCharData* data = StatIndexOk("CharCacheSetStatValue", stat) ? CharDataGet(agent) : nullptr;
    if (!data)
        return;
    // Stored unclamped; the next step with a non-zero rate brings it into range.
    data->stat[stat].value = value;
    data->stat[stat].valueRate = rate;
}

void CharCacheSetStatShown(AgentId agent, uint32_t stat, float shown) {
    CCharData* data = StatIndexOk("CharCacheSetStatShown", stat) ? CharDataGet(agent) : nullptr;
    if (data)
        data->stat[stat].shown = shown;
}

void CharCacheSetStatShownRate(AgentId agent, uint32_t stat, float rate) {
    CCharData* data = StatIndexOk("CharCacheSetStatShownRate", stat) ? CharDataGet(agent) : nullptr;
    if (data)
        data->stat[stat].shownRate = rate;
}

void CharCacheSetStatMaximum(AgentId agent, uint32_t stat, uint32_t maximum) {
    CCharData* data = StatIndexOk("CharCacheSetStatMaximum", stat) ? CharDataGet(agent) : nullptr;
    // The fractions are not rescaled here, unlike in the view's SetStatMaximum: half of 200
    // becomes half of 100.
    if (data)
        data->stat[stat].maximum = maximum;
}

void CharCacheEnergyChange(AgentId agent, uint32_t stat, float x) {
    // Only energy is spent this way; the server's word decides nothing else.
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsg(2, "CharCacheEnergyChange: agent %u: stat %u is not energy", agent, stat);
        return;
    }
    if (CCharData* data = CharDataGet(agent))
        CharStatAddToShown(&data->stat[AV_CHAR_STAT_ENERGY], x);
}

void CharCacheDamage(AgentId agent, float x, uint32_t flags) {
    // With bit 0x2 the damage leaves the stat untouched and creates no record.
    if (flags & 0x2)
        return;
    if (CCharData* data = CharDataGet(agent))
        CharStatAddToShown(&data->stat[AV_CHAR_STAT_HEALTH], x);
}

void CharCacheStatChange(AgentId agent, uint32_t stat, float x, uint32_t flags) {
    if (flags & 0x1)
        return;
    CCharData* data = StatIndexOk("CharCacheStatChange", stat) ? CharDataGet(agent) : nullptr;
    if (data)
        CharStatAddToShown(&data->stat[stat], x);
}

void CharCacheSetStatus(AgentId agent, uint32_t status, bool broadcast) {
    CCharData* data = CharDataGet(agent);
    if (!data)
        return;
    data->status = status;
    if (status & CHAR_STATUS_DEAD)
        ZeroShown(data);
    if (broadcast) {
        // The words are the agent, the reported bits of the new status, and a mask of the bits the
        // message speaks for: here all reported ones, changed or not.
        uint32_t record[3] = {agent, status & CHAR_STATUS_REPORTED, CHAR_STATUS_REPORTED};
        AvBroadcast(AV_MSG_CHAR_STATUS, (uintptr_t)record, 0);
    }
}

void CharCacheSetStatusChanged(AgentId agent, uint32_t status, bool broadcast) {
    CCharData* data = CharDataGet(agent);
    if (!data)
        return;
    uint32_t old = data->status;
    // A repeated death must not wipe a shown fraction that was set since the first one.
    if ((status & CHAR_STATUS_DEAD) && !(old & CHAR_STATUS_DEAD))
        ZeroShown(data);
    data->status = status;
    // Going from 0x2 to 0x16 changes 0x14, of which 0x10 is reported; the message then carries
    // status 0x12 and mask 0x10. A change in unreported bits alone sends nothing.
    uint32_t changed = (status ^ old) & CHAR_STATUS_REPORTED;
    if (broadcast && changed) {
        uint32_t record[3] = {agent, status & CHAR_STATUS_REPORTED, changed};
        AvBroadcast(AV_MSG_CHAR_STATUS, (uintptr_t)record, 0);
    }
}

void CharCacheSetRefresh(CharCacheRefreshFn fn) {
    s_refresh = fn;
}

// Several refusals come after `out` may have been set, and the first comes before it is written,
// so read it only when the answer is true.
bool AvCharMatchesFilter(const AvCharFilterFacts& f, uint32_t mask, float* out) {
    if (f.defFlags & 0x10000)
        return false;
    // Any of these three pairs admits the character without the allegiance test below; the later
    // refusals still apply.
    bool direct = ((mask & 0x100) && f.player) || ((mask & 0x20) && (f.defFlags & 0x10)) ||
                  ((mask & 0x4) && (f.charFlags & 0x2));
    if (!direct) {
        *out = 0;
        if (!(mask & AV_TYPE_CHAR))
            return false;
        static constexpr uint32_t kAllegianceBit[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
        // Index 0 is a filler so that allegiance indexes directly: allegiance 3 needs mask bit
        // 0x8.
        if (f.allegiance < 1 || f.allegiance > 6 || !(mask & kAllegianceBit[f.allegiance]))
            return false;
    }
    *out = 0;
    // A direct match may have any allegiance. Outside 1 to 6 the shifts below would be out of
    // range, so they are skipped.
    bool known = f.allegiance >= 1 && f.allegiance <= 6;
    if (f.dead) {
        if (!(f.defFlags & 0x8))
            return false;
        // One refusal bit for each allegiance: 0x800 for 1 up to 0x10000 for 6. The living have
        // their own run, 0x40000 up to 0x800000.
        if (known && (mask & (0x800u << (f.allegiance - 1))))
            return false;
        if ((mask & 0x20000) && (f.visibleStatus & 0x4))
            return false;
        if (mask & 0x4000000)
            *out = 1.0f;
    } else if (known && (mask & (0x40000u << (f.allegiance - 1)))) {
        return false;
    }
    if ((mask & 0x2000000) && f.local)
        return false;
    if ((mask & 0x8000000) && f.allegiance == 6)
        *out = 1.0f;
    return true;
}
