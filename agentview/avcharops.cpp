/*
 * Turns calls that carry an agent id into work on that character's view, or on its data record
 * when there is no view. Queries and setters look the view up afresh through View and keep no
 * pointer between calls. Setters that keep data first check the id and the value's range, then
 * write to the view's data or, failing that, to the CharCache functions. Things to be shown go
 * another way: Effect and Action add a code and its words to the character's queues, and do
 * nothing without a view. The functions towards the end are thin forwards to the earlier ones,
 * some of which reorder or reinterpret their arguments.
 */
#include "agentview/avcharops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "agentview/avaction.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharequip.h"
#include "agentview/avchardata.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharqueue.h"
#include "agentview/avcharview.h"
#include "agentview/avcine.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/avobject.h"
#include "agentview/avselect.h"
#include "agentview/avworldfx.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

// Id 0 is never looked up. A view that is not an AvCharView fails the cast and counts as no view,
// so callers have one null test for both cases.
AvCharView* View(AgentId agent) {
    return agent ? dynamic_cast<AvCharView*>(ManagerFindCharView(agent)) : nullptr;
}

// The setters that keep data reach agents with no view yet; the id still
// has to be one the records can hold.
bool Held(const char* op, AgentId agent) {
    // AGENT_MAX_ID itself is already out of range. A refused id must not reach the CharCache
    // setters, which are called with no further test of it.
    if (agent && agent < AGENT_MAX_ID)
        return true;
    LogMsg(LOG_ERROR, "%s: agent %u refused", op, agent);
    return false;
}

// Guards the narrowing casts in the setters, with the limit itself allowed. Unchecked, a guild of
// 0x10005 would be cast to 16 bits and stored as guild 5, and a level of 256 would become 0.
bool Fits(const char* op, AgentId agent, uint32_t value, uint32_t most) {
    if (value <= most)
        return true;
    LogMsg(LOG_ERROR, "%s: agent %u: value %u refused", op, agent, value);
    return false;
}

// A fraction or amount that is not a number would stay in the record and
// every bar drawn from it.
bool Finite(const char* op, AgentId agent, float x) {
    // Refuses both infinities as well as NaN. Zero and negative numbers pass, so a caller that
    // needs a sign or a range has to test for it.
    if (std::isfinite(x))
        return true;
    LogMsg(LOG_ERROR, "%s: agent %u: value %g refused", op, agent, (double)x);
    return false;
}

// The words belong to an initializer list whose array ends with the caller's statement, so a
// pointer into it must not be kept. A character without a view loses the effect: nothing is
// recorded to be shown later.
void Effect(AgentId agent, uint32_t code, std::initializer_list<uint32_t> words) {
    // Through the data view, which ties an effect to the action it shows.
    if (AvCharView* v = View(agent))
        v->Data().QueueEffect(code, words);
}

// Needs both a view and an action queue for the agent; if either is missing the action is dropped
// without a log line. An action without parameters is queued with a count of 0.
void Action(AgentId agent, uint32_t code, std::initializer_list<uint32_t> params = {}) {
    AvCharActions* q = ManagerFindCharView(agent) ? AvCharActionsFind(agent) : nullptr;
    if (q)
        q->Queue(code, params.begin(), (uint32_t)params.size());
}

// Shared by the energy and health queries, which differ in the stat index they pass. The index
// goes straight into the stat array, so a new caller must pass one of the AV_CHAR_STAT constants.
void Stats(AgentId agent, uint32_t stat, AvCharStatRecord* out) {
    ASSERTMSG(out, "stat");
    AvCharView* v = View(agent);
    if (!v) {
        // Without a view the record's answer is copied field by field. The order follows
        // AvCharStatRecord (shown, maximum, rate, current, status), so reordering that struct
        // would silently mix up the values in both branches.
        AvCharStatInfo info;
        CharDataGetStat(agent, stat, &info);
        *out = {info.fraction, info.maximum, info.shownRate, info.value, info.status};
        return;
    }
    const IAgentView::CCharData& data = v->Data().m_dataVisible;
    // The shown fraction is the lower of the two and is held to 0..1, while current has a floor of
    // 0 but no ceiling. With value 0.8 and shown 0.6 the record gets shown 0.6 and current 0.8;
    // with value 0.4 and shown 0.6 both are 0.4; with value -0.1 both are 0.
    const CharStat& s = data.stat[stat];
    *out = {std::clamp(std::min(s.value, s.shown), 0.0f, 1.0f), s.maximum, s.shownRate, std::max(s.value, 0.0f),
            data.status};
    // Death overrides what was just computed: the bar is empty and does not move, whatever the
    // stat still holds, and current reads 1. The maximum and the status are left as filled.
    if (data.status & CHAR_STATUS_DEAD) {
        out->shown = 0;
        out->rate = 0;
        out->current = 1.0f;
    }
}

// Adapter between the world queue's function with one integer parameter and a plain callback. The
// integer must be a pointer that AvQueueCallback converted, since it is called without a test.
void RunCall(uintptr_t param) {
    reinterpret_cast<AvQueuedCall>(param)();
}

}  // namespace

void AvCharGetEnergyStats(AgentId agent, AvCharStatRecord* stat) {
    Stats(agent, AV_CHAR_STAT_ENERGY, stat);
}

void AvCharGetStats(AgentId agent, AvCharStatRecord* stat) {
    Stats(agent, AV_CHAR_STAT_HEALTH, stat);
}

// Reads m_dataVisible, as the status query does, whereas AvCharGetTeamColor reads m_data. Keep the
// two apart when adding a query.
uint8_t AvCharGetLevel(AgentId agent) {
    AvCharView* v = View(agent);
    return v ? v->Data().m_dataVisible.level : CharDataGetLevel(agent);
}

// There is no fallback to the record here: without a view the answer is 0, the same as for a
// character that is not a player.
uint32_t AvCharGetPlayerId(AgentId agent) {
    AvCharView* v = View(agent);
    return v ? v->m_playerId : 0;
}

// Both pointers are written on either path and must not be null. With a view the primary comes
// from the view's own method and the secondary from the visible data, so the two need not share a
// source.
void AvCharGetProfessions(AgentId agent, uint8_t* primary, uint8_t* secondary) {
    if (AvCharView* v = View(agent)) {
        *primary = v->PrimaryProfession();
        *secondary = v->Data().m_dataVisible.secondaryProfession;
        return;
    }
    *primary = CharDataGetProfession(agent, 0);
    *secondary = CharDataGetProfession(agent, 1);
}

// Allegiance is kept on the view, so a character known from its record alone still answers
// AV_CHAR_ALLEGIANCE_NONE.
uint8_t AvCharGetAllegiance(AgentId agent) {
    AvCharView* v = View(agent);
    return v ? v->m_allegiance : AV_CHAR_ALLEGIANCE_NONE;
}

uint32_t AvCharGetStatus(AgentId agent) {
    AvCharView* v = View(agent);
    return v ? v->Data().m_dataVisible.status : CharDataGetStatus(agent);
}

bool AvCharIsPlayer(AgentId agent) {
    AvCharView* v = View(agent);
    return v && v->m_playerId;
}

bool AvCharIsKnown(AgentId agent) {
    return View(agent) || CharDataIsKnown(agent);
}

// Picks out bit 4 of the definition's flags as 0 or 1: flags of 0x30 give 3 after the shift and 1
// after the mask, flags of 0x20 give 2 and then 0.
uint32_t AvCharTestDefFlag(AgentId agent) {
    AvCharView* v = View(agent);
    return v ? (v->DefFlags() >> 4) & 1 : 0;
}

IAgentView::CCharView* AvCharFindView(AgentId agent) {
    return View(agent);
}

uint8_t AvCharGetComboState(AgentId agent) {
    AvCharView* v = View(agent);
    ASSERTMSG(v, "agent");
    return (uint8_t)v->Data().m_comboState;
}

uint8_t AvCharGetTeamColor(AgentId agent) {
    AvCharView* v = View(agent);
    ASSERTMSG(v, "agent");
    return v->Data().m_data->teamColor;
}

// The last two parameters change places in the queue. AvCharEvent22 passes value, parameter24,
// parameter23, so the queued words are value, parameter23, parameter24; whoever reads action 5
// relies on that order.
void AvCharQueueAction5(AgentId agent, uint32_t a, uint32_t b, uint32_t c) {
    Action(agent, 5, {a, c, b});
}

void AvCharQueueAction6(AgentId agent, uint32_t a, uint32_t b) {
    Action(agent, 6, {a, b});
}

void AvCharQueueAction7(AgentId agent, uint32_t a, uint32_t b) {
    Action(agent, 7, {a, b});
}

void AvCharQueueAction8(AgentId agent, uint32_t a, uint32_t b) {
    Action(agent, 8, {a, b});
}

void AvCharAddGeometry(AgentId agent) {
    Action(agent, 15);
}

void AvQueueCallback(AvQueuedCall callback) {
    // RunCall calls the pointer when its turn comes, so a null one is stopped here, where the
    // caller can still be seen on the stack.
    ASSERTMSG(callback, "callback");
    WorldQueueCallback(RunCall, reinterpret_cast<uintptr_t>(callback));
}

void AvCharQueueEffect0(AgentId agent, uint32_t aura, uint32_t on) {
    Effect(agent, AV_EFFECT_AURA, {aura, on});
}

void AvCharQueueEffect1(AgentId agent) {
    Effect(agent, 1, {});
}

void AvCharQueueEffect4(AgentId agent, uint32_t amount) {
    Effect(agent, 4, {amount});
}

void AvCharQueueEffect5(AgentId agent, uint32_t kind, uint32_t amount) {
    Effect(agent, 5, {kind, amount});
}

void AvCharQueueEffect7(AgentId agent, AgentId source, uint32_t outcome) {
    Effect(agent, 7, {source, outcome});
}

void AvCharQueueEffect8(AgentId agent, uint32_t allegiance) {
    Effect(agent, 8, {allegiance});
}

void AvCharQueueEffect9(AgentId agent, AgentId source, uint32_t effect) {
    Effect(agent, AV_EFFECT_TARGETED, {source, effect});
}

void AvCharQueueEffect13(AgentId agent, uint32_t a, uint32_t b) {
    Effect(agent, 13, {a, b});
}

// The queue carries 32-bit words, so the float travels as its bits: 1.5 seconds goes in as
// 0x3FC00000. The reader must cast the bits back, as a numeric conversion would give a huge
// number.
void AvCharQueueEffect19(AgentId agent, float seconds) {
    Effect(agent, 19, {std::bit_cast<uint32_t>(seconds)});
}

void AvCharAttachBang(AgentId agent, uint32_t index) {
    if (AvCharView* v = View(agent))
        AvCharEffectsGet()->MarkerShow(agent, index, v->DefFlags());
}

// The view is looked up as a condition only; the marker itself is found by the agent id.
void AvCharDetachBang(AgentId agent) {
    if (View(agent))
        AvCharEffectsGet()->MarkerHide(agent);
}

// Not kept in the record: a state that arrives before the view exists is dropped.
void AvCharSetComboState(AgentId agent, uint32_t state) {
    if (AvCharView* v = View(agent))
        v->Data().SetComboState(state);
}

void AvCharSetGuild(AgentId agent, uint32_t guild) {
    if (!Held("AvCharSetGuild", agent) || !Fits("AvCharSetGuild", agent, guild, 0xFFFF))
        return;
    if (AvCharView* v = View(agent)) {
        // The name is recoloured only when SetGuild returns true. The record's path needs no
        // recolouring, as there is no view to apply it to.
        if (v->Data().SetGuild((uint16_t)guild))
            v->ApplyTeamColor();
    } else {
        CharCacheSetGuild(agent, (uint16_t)guild);
    }
}

// Unlike AvCharSetGuild this writes the field directly and recolours every time, even when the
// guild is the same. Without a view it does nothing, and the record is not touched.
void AvCharForceGuild(AgentId agent, uint32_t guild) {
    AvCharView* v = View(agent);
    if (v && Fits("AvCharForceGuild", agent, guild, 0xFFFF)) {
        v->Data().m_data->guild = (uint16_t)guild;
        v->ApplyTeamColor();
    }
}

// Differs from AvCharSetLevel in the true passed to the view's SetLevel. Without a view the two do
// the same thing and the gain leaves no trace beyond the new level.
void AvCharGainLevel(AgentId agent, uint32_t level) {
    if (!Held("AvCharGainLevel", agent) || !Fits("AvCharGainLevel", agent, level, 0xFF))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetLevel((uint8_t)level, true);
    else
        CharCacheSetLevel(agent, (uint8_t)level);
}

void AvCharSetLevel(uint32_t agent, uint32_t level) {
    if (!Held("AvCharSetLevel", agent) || !Fits("AvCharSetLevel", agent, level, 0xFF))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetLevel((uint8_t)level, false);
    else
        CharCacheSetLevel(agent, (uint8_t)level);
}

// Both values are checked before either is written, so one bad profession leaves the old pair
// whole.
void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    if (!Held("AvCharSetProfessions", agent) || !Fits("AvCharSetProfessions", agent, primary, 0xFF) ||
        !Fits("AvCharSetProfessions", agent, secondary, 0xFF))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetProfessions((uint8_t)primary, (uint8_t)secondary);
    else
        CharCacheSetProfessions(agent, (uint8_t)primary, (uint8_t)secondary);
}

void AvCharSetTeamColor(AgentId agent, uint32_t colour) {
    if (!Held("AvCharSetTeamColor", agent) || !Fits("AvCharSetTeamColor", agent, colour, 0xFF))
        return;
    if (AvCharView* v = View(agent)) {
        if (v->Data().SetTeamColor((uint8_t)colour))
            v->ApplyTeamColor();
        return;
    }
    // The record is written before the selection is refreshed, so a refresh that reads the record
    // finds the new colour. With a view this step is skipped, and ApplyTeamColor does the work
    // instead.
    CharCacheSetTeamColor(agent, (uint8_t)colour);
    SelectRefresh(agent);
}

void AvCharSetPoseVariant(AgentId agent, uint32_t variant) {
    if (!Held("AvCharSetPoseVariant", agent) || !Fits("AvCharSetPoseVariant", agent, variant, 0xFF))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetPoseVariant((uint8_t)variant);
    else
        CharCacheSetPoseVariant(agent, (uint8_t)variant);
}

// The source and the skill matter to the view alone. The record takes just the amount and the
// flags, so who caused the change is lost for a character without a view.
void AvCharAdjustHealth(AgentId agent, AgentId source, float amount, uint32_t skill, uint32_t flags) {
    if (!Held("AvCharAdjustHealth", agent) || !Finite("AvCharAdjustHealth", agent, amount))
        return;
    if (AvCharView* v = View(agent))
        v->Data().Damage(source, amount, skill, flags);
    else
        CharCacheDamage(agent, amount, flags);
}

void AvCharChangeStat(AgentId agent, AgentId source, uint32_t stat, float amount, uint32_t skill, uint32_t flags) {
    if (!Held("AvCharChangeStat", agent) || !Finite("AvCharChangeStat", agent, amount))
        return;
    if (AvCharView* v = View(agent))
        v->Data().StatChange(source, stat, amount, skill, flags);
    else
        CharCacheStatChange(agent, stat, amount, flags);
}

// A rate that is not finite refuses the fraction too, so the stored pair always comes from one
// call.
void AvCharSetStatBase(AgentId agent, uint32_t stat, float fraction, float rate) {
    if (!Held("AvCharSetStatBase", agent) || !Finite("AvCharSetStatBase", agent, fraction) ||
        !Finite("AvCharSetStatBase", agent, rate))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetStatValue(stat, fraction, rate);
    else
        CharCacheSetStatValue(agent, stat, fraction, rate);
}

void AvCharSetStatFraction(AgentId agent, uint32_t stat, float fraction) {
    if (!Held("AvCharSetStatFraction", agent) || !Finite("AvCharSetStatFraction", agent, fraction))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetStatShown(stat, fraction);
    else
        CharCacheSetStatShown(agent, stat, fraction);
}

// The maximum is an integer and has no upper limit here. The map's kind is handed to the view's
// data but not to the record.
void AvCharSetStatMax(AgentId agent, uint32_t stat, uint32_t maximum) {
    if (!Held("AvCharSetStatMax", agent))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetStatMaximum(stat, maximum, AvMapGetKind());
    else
        CharCacheSetStatMaximum(agent, stat, maximum);
}

void AvCharSetStatRate(AgentId agent, uint32_t stat, float rate) {
    if (!Held("AvCharSetStatRate", agent) || !Finite("AvCharSetStatRate", agent, rate))
        return;
    if (AvCharView* v = View(agent))
        v->Data().SetStatShownRate(stat, rate);
    else
        CharCacheSetStatShownRate(agent, stat, rate);
}

void AvCharSetEnergy(AgentId agent, uint32_t stat, float value) {
    // This comes before the id check, so a wrong stat is fatal even for an agent that would have
    // been refused.
    ASSERTMSG(stat == AV_CHAR_STAT_ENERGY, "stat == AV_CHAR_STAT_ENERGY");
    if (!Held("AvCharSetEnergy", agent) || !Finite("AvCharSetEnergy", agent, value))
        return;
    if (AvCharView* v = View(agent))
        v->Data().EnergyChange(stat, value);
    else
        CharCacheEnergyChange(agent, stat, value);
}

// Both numbers live on the view and have no place in the record, so without a view the timing is
// logged and lost.
void AvCharSetAttackTiming(AgentId agent, float interval, float modifier) {
    AvCharView* v = View(agent);
    if (!v) {
        LogMsg(LOG_WARNING, "AvCharSetAttackTiming: agent %u has no character view", agent);
        return;
    }
    // An attack plays over their product: a timing that is not a positive
    // number would hold the swing forever or not at all.
    if (!(interval > 0) || !std::isfinite(interval) || !(modifier > 0) || !std::isfinite(modifier)) {
        // One bad number refuses both, and the earlier timing stays. NaN is caught because the
        // test is written as not greater than 0, which is true for NaN; infinity passes that test
        // and needs isfinite.
        LogMsg(LOG_ERROR, "AvCharSetAttackTiming: agent %u: interval %g, modifier %g refused", agent,
               (double)interval, (double)modifier);
        return;
    }
    v->m_attackInterval = interval;
    v->m_attackModifier = modifier;
}

void AvWorldQueueEffect10(const AgentPoint& point, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // A bad colour does not cost the effect: it is logged, set to 0, and the effect still plays.
    // Left as it was, its high bits would spill past the second byte of the packed word.
    if (d > 0xFF) {
        LogMsg(LOG_ERROR, "AvWorldQueueEffect10: colour %u refused", d);
        d = 0;
    }
    // The last word packs two bytes: the seconds, capped at 255, in the low one and the colour
    // above it. With c 300 and d 2 that is 255 | 512, or 767. The point's coordinates go in as
    // float bits, the plane as a plain integer.
    const AvCharEffect e{AV_EFFECT_AT_POINT,
                         {a, b, std::bit_cast<uint32_t>(point.x), std::bit_cast<uint32_t>(point.y),
                          (uint32_t)point.plane, std::min(c, 255u) | d << 8}};
    AvWorldFxQueue(e);
}

void AvCharRefreshParty(AgentId agent) {
    if (AvMapGetKind() == AV_MAP_OUTPOST)
        return;
    if (AvCharView* v = View(agent))
        v->RecountAlly();
}

void AvCharRefreshPartyAll() {
    if (AvMapGetKind() == AV_MAP_OUTPOST)
        return;
    // The ids are gathered first and each view is looked up again in the loop, so an agent that
    // has no AvCharView by then is passed over.
    std::vector<AgentId> agents;
    ManagerEnumAgents(AV_TYPE_CHAR, &agents);
    for (AgentId agent : agents)
        if (AvCharView* v = View(agent))
            v->RecountAlly();
}

void AvCharSetAlpha(AgentId agent, float opacity, uint32_t milliseconds) {
    AvCharView* v = View(agent);
    if (!v)
        return;
    // The script's percentage: the opacity byte takes 0..255 only.
    if (std::isnan(opacity)) {
        LogMsg(LOG_ERROR, "AvCharSetAlpha: agent %u: opacity not a number", agent);
        return;
    }
    v->SetFade(std::clamp(opacity, 0.0f, 1.0f), milliseconds);
}

void AvCharFadeAlpha(uint32_t agent, float alpha, uint32_t ms) {
    AvCharSetAlpha(agent, alpha, ms);
}

void AvCharEvent9(uint32_t agent) {
    AvCharQueueEffect1(agent);
}

void AvCharEvent11(uint32_t agent, uint32_t value) {
    AvCharAttachBang(agent, value);
}

void AvCharEvent12(uint32_t agent) {
    AvCharDetachBang(agent);
}

void AvCharEvent13(uint32_t agent) {
    AvCharAddGeometry(agent);
}

void AvCharEvent20(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharQueueEffect9(agent, source, value);
}

void AvCharEvent22(uint32_t agent, uint32_t value, uint32_t parameter24, uint32_t parameter23) {
    AvCharQueueAction5(agent, value, parameter24, parameter23);
}

// Kinds 25, 26 and 27 of event 22 become actions 6, 7 and 8, with their parameters in the order
// they came.
void AvCharEvent22Kind25(uint32_t agent, uint32_t value, uint32_t parameter) {
    AvCharQueueAction6(agent, value, parameter);
}

void AvCharEvent22Kind26(uint32_t agent, uint32_t value, uint32_t parameter) {
    AvCharQueueAction7(agent, value, parameter);
}

void AvCharEvent22Kind27(uint32_t agent, uint32_t value, uint32_t parameter) {
    AvCharQueueAction8(agent, value, parameter);
}

void AvCharEvent30(uint32_t agent, uint32_t value) {
    AvCharSetGuild(agent, value);
}

void AvCharEvent31(uint32_t agent, uint32_t value) {
    AvCharForceGuild(agent, value);
}

void AvCharEvent35(uint32_t agent, float x) {
    AvCharQueueEffect19(agent, x);
}

void AvCharEvent38(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharQueueEffect7(agent, source, value);
}

void AvCharEvent41(uint32_t agent, uint32_t index, uint32_t value) {
    AvCharSetStatMax(agent, index, value);
}

void AvCharEvent54(uint32_t agent, uint32_t zero, uint32_t value) {
    AvCharQueueEffect13(agent, zero, value);
}

void AvCharEvent29(uint32_t agent, uint32_t value) {
    AvCharSetGlow(agent, value);
}

void AvCharEvent65(uint32_t agent, uint32_t value) {
    AvCharSetTeamColor(agent, value);
}

void AvCharEvent66(uint32_t agent, uint32_t value) {
    AvCharSetPoseVariant(agent, value);
}

// Despite its name, pending arrives as the skill and mode as the flags of the health change.
void AvCharFloatEvent16(uint32_t agent, uint32_t source, float x, uint32_t pending, uint32_t mode) {
    AvCharAdjustHealth(agent, source, x, pending, mode);
}

// The parameter called flag is the index of the stat to change, and pending and mode are again the
// skill and the flags.
void AvCharFloatEvent52(uint32_t agent, uint32_t source, uint32_t flag, float x, uint32_t pending, uint32_t mode) {
    AvCharChangeStat(agent, source, flag, x, pending, mode);
}

void AvCharFloatEvent61(uint32_t agent, float x) {
    AvCharSetSkillTime(agent, x);
}

// Sets the stat's fraction, while AvCharSetFloatB sets its rate; in both the index is the stat.
void AvCharSetFloatA(uint32_t agent, uint32_t index, float x) {
    AvCharSetStatFraction(agent, index, x);
}

void AvCharSetFloatB(uint32_t agent, uint32_t index, float x) {
    AvCharSetStatRate(agent, index, x);
}

// The parameter called zero is passed as the stat, and AvCharSetEnergy asserts that it is energy.
void AvCharSetStat(uint32_t agent, uint32_t zero, float x) {
    AvCharSetEnergy(agent, zero, x);
}

void AvCharSetLevelHero(uint32_t agent, uint32_t level) {
    AvCharGainLevel(agent, level);
}

void AvCharSetPoolValues(uint32_t agent, uint32_t zero, float fraction, float rate) {
    AvCharSetStatBase(agent, zero, fraction, rate);
}

void AvCharSetState(uint32_t agent, uint32_t state) {
    AvCharSetComboState(agent, state);
}

// The two integers hold float bits, so 0x3F800000 means 1.0. Any pattern can arrive, including
// NaN, and AvCharSetAttackTiming is what refuses the bad ones.
void AvCharSetModifier(uint32_t agent, uint32_t base, uint32_t modifier) {
    AvCharSetAttackTiming(agent, std::bit_cast<float>(base), std::bit_cast<float>(modifier));
}

void AvCharSetEffect(uint32_t agent, uint32_t effect, uint32_t on) {
    AvCharQueueEffect0(agent, effect, on);
}

void AvCharShowGainA(uint32_t agent, uint32_t amount) {
    AvCharQueueEffect4(agent, amount);
}

void AvCharShowGain(uint32_t agent, uint32_t kind, uint32_t amount) {
    AvCharQueueEffect5(agent, kind, amount);
}

void AvCharSetRelation(uint32_t agent, uint32_t relation) {
    AvCharQueueEffect8(agent, relation);
}

void AvQueueCall(AvQueuedCall callback) {
    AvQueueCallback(callback);
}

uint32_t AvTestMode() {
    return AvIsCinematic() ? 1 : 0;
}

void AvSetControlledTarget(uint32_t target, uint32_t value) {
    // Target 0 skips the lookup and is passed on to the selection. The lookup takes any kind of
    // agent, not just characters, and a failed one leaves the current selection as it is. The
    // value appears in the log line alone.
    if (target && !ManagerFindAgent(target)) {
        LogMsg(LOG_WARNING, "AvSetControlledTarget: agent %u has no view (value %u)", target, value);
        return;
    }
    AvSelectSetAgent(target);
}

void AvUpdatePartyMember(uint32_t agent) {
    AvCharRefreshParty(agent);
}

void AvUpdatePartyMembers() {
    AvCharRefreshPartyAll();
}

void AvFollowMarker(uint32_t marker) {
    AvSetFocusMarker(marker);
}

// The arguments move along by one: the agent becomes the effect's first word, a its second, b the
// seconds and c the colour. An event that AvPointEventValid rejects queues nothing.
void AvPointEvent(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    if (AvPointEventValid(point, agent))
        AvWorldQueueEffect10(point, agent, a, b, c);
}
