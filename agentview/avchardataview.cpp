/*
 * Applies the server's changes to one agent's shared record at once and, for most of them, queues
 * an effect carrying the same figures for the visible copy. A few setters write both copies
 * directly and queue nothing. Floats travel in the effects as raw bits, since an effect holds
 * plain words. The visible copy then moves on its own through Step, while the record is stepped
 * along with all the others by CharDataStepAll.
 */
#include "agentview/avchardataview.h"

#include <algorithm>
#include <cstring>

#include "agentview/avcharfx.h"
#include "agentview/avview.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kTeamColors = 8;

// Copies the bit pattern without converting the number: 0.5 becomes 0x3F000000, where a cast would
// give 0.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

bool StatOk(AgentId agent, const char* what, uint32_t stat) {
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsg(2, "%s: agent %u: stat index %u is not a stat", what, agent, stat);
    return false;
}

// Called on the shared record; the visible copy is not touched here.
void ZeroShown(IAgentView::CCharData* data) {
    for (CharStat& s : data->stat) {
        s.shown = 0;
        s.shownRate = 0;
    }
}

}  // namespace

AvCharDataView::AvCharDataView(AgentId agent) : m_agent(agent), m_data(CharDataGet(agent)) {
    // CharDataGet answers null for an id beyond the agent ids, and the other methods use m_data
    // without a test.
    ASSERTMSG(m_data, "agent");
    // The record may be older than the view, so the view starts from its present state, death
    // included, with no effects needed. The view does not own the record, which outlives it.
    m_dataVisible = *m_data;
    m_dead = m_data->status & CHAR_STATUS_DEAD;
}

AvCharDataView::~AvCharDataView() {
    // AvCharFxPair was handed this view's address, so the effects code is told before the address
    // goes stale.
    AvCharFxForget(this);
}

// Unused words are 0 and words beyond the sixth are dropped. The push may move the whole queue, so
// pointers into m_effects do not survive a call.
void AvCharDataView::QueueEffect(uint32_t code, std::initializer_list<uint32_t> words) {
    AvCharEffect e{code, {}};
    std::copy(words.begin(), words.begin() + std::min<size_t>(words.size(), 6), e.word);
    // Has to come before the push, which copies the effect: anything the pairing writes into it
    // later would miss the queue.
    AvCharFxPair(this, &e);
    m_effects.push_back(e);
}

// The visible copy's guild is not updated; ApplyTeamColor reads the record's.
bool AvCharDataView::SetGuild(uint16_t guild) {
    bool changed = m_data->guild != guild;
    m_data->guild = guild;
    return changed;
}

void AvCharDataView::SetProfessions(uint8_t primary, uint8_t secondary) {
    // Both copies change together, so no effect is queued and the message can go out at once.
    m_data->primaryProfession = m_dataVisible.primaryProfession = primary;
    m_data->secondaryProfession = m_dataVisible.secondaryProfession = secondary;
    uint32_t record[3] = {m_agent, primary, secondary};
    AvBroadcast(AV_MSG_CHAR_PROFESSIONS, (uintptr_t)record, 0);
}

void AvCharDataView::SetLevel(uint8_t level, bool withEffect) {
    m_data->level = level;
    // With an effect, the visible level and the message are left for later; without one, both
    // follow right here.
    if (withEffect) {
        QueueEffect(AV_EFFECT_LEVEL, {level});
        return;
    }
    m_dataVisible.level = level;
    uint32_t record[2] = {m_agent, level};
    AvBroadcast(AV_MSG_CHAR_LEVEL, (uintptr_t)record, 0);
}

bool AvCharDataView::SetTeamColor(uint8_t color) {
    if (color >= kTeamColors) {
        LogMsg(2, "SetTeamColor: agent %u: no team colour %u", m_agent, color);
        return false;
    }
    // An unchanged colour answers false, which spares the caller applying it again.
    if (m_data->teamColor == color)
        return false;
    m_data->teamColor = color;
    return true;
}

void AvCharDataView::SetPoseVariant(uint8_t variant) {
    m_data->poseVariant = m_dataVisible.poseVariant = variant;
}

void AvCharDataView::SetStatValue(uint32_t stat, float value, float rate) {
    if (!StatOk(m_agent, "SetStatValue", stat))
        return;
    m_data->stat[stat].value = value;
    m_data->stat[stat].valueRate = rate;
    // The visible copy keeps its old value and rate for now; the effect carries the new ones.
    QueueEffect(AV_EFFECT_STAT_VALUE, {stat, Bits(value), Bits(rate)});
}

void AvCharDataView::SetStatShown(uint32_t stat, float shown) {
    if (!StatOk(m_agent, "SetStatShown", stat))
        return;
    // Written to both copies at once, ahead of any effects still in the queue.
    m_data->stat[stat].shown = m_dataVisible.stat[stat].shown = shown;
}

void AvCharDataView::SetStatShownRate(uint32_t stat, float rate) {
    if (!StatOk(m_agent, "SetStatShownRate", stat))
        return;
    m_data->stat[stat].shownRate = rate;
    QueueEffect(AV_EFFECT_STAT_SHOWN_RATE, {stat, Bits(rate)});
}

void AvCharDataView::SetStatMaximum(uint32_t stat, uint32_t maximum, uint32_t mapKind) {
    if (!StatOk(m_agent, "SetStatMaximum", stat))
        return;
    CharStat& s = m_data->stat[stat];
    // Rescaling would bring a dead agent's shown fraction off 0: going from 100 to 120 turns 0
    // into 20/120.
    if (m_data->status & CHAR_STATUS_DEAD)
        s.maximum = maximum;
    else
        CharStatRescale(&s, maximum);
    // A visible copy that has no maximum yet takes this one now; otherwise the old one stands and
    // the effect carries the new.
    if (!m_dataVisible.stat[stat].maximum)
        m_dataVisible.stat[stat].maximum = maximum;
    // In an outpost the record's shown fraction is put to full, though readers still limit it by
    // the server's fraction.
    if (mapKind == kMapOutpost)
        s.shown = 1.0f;
    QueueEffect(AV_EFFECT_STAT_MAXIMUM, {stat, maximum});
}

void AvCharDataView::EnergyChange(uint32_t stat, float x) {
    // Only energy is spent this way; the server's word decides nothing else.
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsg(2, "EnergyChange: agent %u: stat %u is not energy", m_agent, stat);
        return;
    }
    CharStatAddToShown(&m_data->stat[AV_CHAR_STAT_ENERGY], x);
    QueueEffect(AV_EFFECT_ENERGY, {stat, Bits(x)});
}

void AvCharDataView::Damage(AgentId source, float x, uint32_t skill, uint32_t flags) {
    // The adjusted amount replaces x, so the record and the effect work with the same figure.
    x = AvFxDamageAmount(m_agent, x, flags);
    float applied = 0;
    // With bit 0x2 the stat is spared and applied stays 0, but the effect is still queued.
    // Otherwise a shown 0.3 hit by -0.5 falls to 0, and the effect carries both -0.5 and the -0.3
    // that was applied.
    if (!(flags & 0x2)) {
        CharStat& h = m_data->stat[AV_CHAR_STAT_HEALTH];
        h.shown = CharStatClampAdd(std::min(h.value, h.shown), x, &applied);
    }
    QueueEffect(AV_EFFECT_DAMAGE, {source, Bits(x), Bits(applied), skill, flags});
}

void AvCharDataView::SetComboState(uint32_t combo) {
    auto first = std::find_if(m_effects.begin(), m_effects.end(),
                              [](const AvCharEffect& e) { return e.code == AV_EFFECT_COMBO; });
    // A waiting combo effect is superseded: left in the queue, it could bring back an older state
    // after this one.
    if (first != m_effects.end())
        m_effects.erase(first);
    if (combo) {
        QueueEffect(AV_EFFECT_COMBO, {combo});
        return;
    }
    // Clearing does not wait in the queue: the state drops and the message goes out now.
    m_comboState = 0;
    uint32_t record[2] = {m_agent, 0};
    AvBroadcast(AV_MSG_CHAR_COMBO, (uintptr_t)record, 0);
}

void AvCharDataView::StatChange(AgentId source, uint32_t stat, float x, uint32_t skill, uint32_t flags) {
    if (!StatOk(m_agent, "StatChange", stat))
        return;
    CharStat& s = m_data->stat[stat];
    float applied = 0;
    // The same sum as CharStatAddToShown, written out because the effect also needs the applied
    // part.
    s.shown = CharStatClampAdd(std::min(s.value, s.shown), x, &applied);
    QueueEffect(AV_EFFECT_STAT_CHANGE, {source, stat, Bits(x), Bits(applied), skill, flags});
}

void AvCharDataView::SetStatus(uint32_t status) {
    m_data->status = status;
    if (status & CHAR_STATUS_DEAD)
        ZeroShown(m_data);
    QueueEffect(AV_EFFECT_STATUS, {status});
    // Set without waiting for the effect, so Step freezes the visible stats from here on.
    m_dead = status & CHAR_STATUS_DEAD;
}

void AvCharDataView::SetStatusChanged(uint32_t status) {
    // The old status is still needed for this test, so it is overwritten afterwards.
    if ((status & CHAR_STATUS_DEAD) && !(m_data->status & CHAR_STATUS_DEAD))
        ZeroShown(m_data);
    m_data->status = status;
    QueueEffect(AV_EFFECT_STATUS_CHANGED, {status});
}

void AvCharDataView::Step(float seconds) {
    if (m_dead)
        return;
    for (CharStat& s : m_dataVisible.stat)
        CharStatStep(&s, seconds);
}

void AvCharDataView::RefreshVisible() {
    // Only the shown fraction is copied, limited by the record's value; the visible copy keeps its
    // own value, rates and maximum.
    for (uint32_t i = 0; i < AV_CHAR_STATS; ++i)
        m_dataVisible.stat[i].shown = std::min(m_data->stat[i].value, m_data->stat[i].shown);
}
