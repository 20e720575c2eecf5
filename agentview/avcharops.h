// The facade's calls about one character: what the interface asks of it and
// the changes the character client reports from the server. A character
// without a view answers from its data record, and the setters that keep
// data write the record (made when missing), so a view made later starts
// from it; calls that only show something do nothing without a view.
// Agent ids, stat indices and values arrive from the server: an id of 0 or
// beyond the agents' range, a stat that is not one, or a timing that is not
// a positive number is logged and dropped.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

namespace IAgentView {
class CCharView;
}

// What the stat queries fill: the shown fraction (0..1), the maximum, the
// rate the shown fraction moves at, the server's fraction and the status.
struct AvCharStatRecord {
    float shown;
    uint32_t maximum;
    float rate;
    float current;
    uint32_t status;
};
constexpr uint8_t AV_CHAR_ALLEGIANCE_NONE = 7;

// Queries. The stat record must not be null. Combo state and team colour
// are asked of characters the interface shows: one without a view is a
// fatal assertion.
void AvCharGetEnergyStats(AgentId agent, AvCharStatRecord* stat);
void AvCharGetStats(AgentId agent, AvCharStatRecord* stat);
uint8_t AvCharGetLevel(AgentId agent);
uint32_t AvCharGetPlayerId(AgentId agent);
void AvCharGetProfessions(AgentId agent, uint8_t* primary, uint8_t* secondary);
uint8_t AvCharGetAllegiance(AgentId agent);
uint32_t AvCharGetStatus(AgentId agent);
bool AvCharIsPlayer(AgentId agent);
bool AvCharIsKnown(AgentId agent);
uint32_t AvCharTestDefFlag(AgentId agent);
IAgentView::CCharView* AvCharFindView(AgentId agent);
uint8_t AvCharGetComboState(AgentId agent);
uint8_t AvCharGetTeamColor(AgentId agent);

// Actions 5 to 8 (emotes: a sequence hash, its flags or tier, a variant),
// 15 (the controlled player's composite) and the world character's
// callback, run once everything queued before it has played (at once when
// nothing is queued).
void AvCharQueueAction5(AgentId agent, uint32_t a, uint32_t b, uint32_t c);
void AvCharQueueAction6(AgentId agent, uint32_t a, uint32_t b);
void AvCharQueueAction7(AgentId agent, uint32_t a, uint32_t b);
void AvCharQueueAction8(AgentId agent, uint32_t a, uint32_t b);
void AvCharAddGeometry(AgentId agent);
using AvQueuedCall = void (*)();
void AvQueueCallback(AvQueuedCall callback);

// Effects shown at the character in their turn: an aura on or off (0),
// the attack-wave broadcast (1), a gain of experience (4) or of a faction
// kind (5), an attack's outcome (7), an allegiance (8), an effect aimed at
// a target (9), a floating number (13) and a channel of some seconds (19).
void AvCharQueueEffect0(AgentId agent, uint32_t aura, uint32_t on);
void AvCharQueueEffect1(AgentId agent);
void AvCharQueueEffect4(AgentId agent, uint32_t amount);
void AvCharQueueEffect5(AgentId agent, uint32_t kind, uint32_t amount);
void AvCharQueueEffect7(AgentId agent, AgentId source, uint32_t outcome);
void AvCharQueueEffect8(AgentId agent, uint32_t allegiance);
void AvCharQueueEffect9(AgentId agent, AgentId source, uint32_t effect);
void AvCharQueueEffect13(AgentId agent, uint32_t a, uint32_t b);
void AvCharQueueEffect19(AgentId agent, float seconds);
// The definition's marker model over the character, and off again.
void AvCharAttachBang(AgentId agent, uint32_t index);
void AvCharDetachBang(AgentId agent);
// 0 takes the combo state down at once; others show in their turn.
void AvCharSetComboState(AgentId agent, uint32_t state);

// The character data. Levels and professions are bytes: a larger value is
// not one and is dropped.
void AvCharSetGuild(AgentId agent, uint32_t guild);
void AvCharForceGuild(AgentId agent, uint32_t guild);
void AvCharGainLevel(AgentId agent, uint32_t level);
void AvCharSetLevel(uint32_t agent, uint32_t level);
void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
void AvCharSetTeamColor(AgentId agent, uint32_t colour);
void AvCharSetPoseVariant(AgentId agent, uint32_t variant);
void AvCharAdjustHealth(AgentId agent, AgentId source, float amount, uint32_t skill, uint32_t flags);
void AvCharChangeStat(AgentId agent, AgentId source, uint32_t stat, float amount, uint32_t skill, uint32_t flags);
void AvCharSetStatBase(AgentId agent, uint32_t stat, float fraction, float rate);
void AvCharSetStatFraction(AgentId agent, uint32_t stat, float fraction);
void AvCharSetStatMax(AgentId agent, uint32_t stat, uint32_t maximum);
void AvCharSetStatRate(AgentId agent, uint32_t stat, float rate);
// Only energy is spent this way (the caller's stat must be 0: fatal
// otherwise).
void AvCharSetEnergy(AgentId agent, uint32_t stat, float value);
// The seconds of one attack and the speed factor, both above 0.
void AvCharSetAttackTiming(AgentId agent, float interval, float modifier);

// An effect at a map point (world effect 10): {a, b (the effect), the
// point, c seconds (at most 255, 0 the model's own length), d colour}. It
// shows at once; a colour beyond a byte is no colour.
void AvWorldQueueEffect10(const AgentPoint& point, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// The party changed: outside an outpost the character's ally mark (every
// character's with All) is decided again.
void AvCharRefreshParty(AgentId agent);
void AvCharRefreshPartyAll();

// Cut-scenes fade a character to an opacity (0..1, taken into that range;
// one that is not a number is dropped) over the milliseconds, 0 at once.
void AvCharSetAlpha(AgentId agent, float opacity, uint32_t milliseconds);
void AvCharFadeAlpha(uint32_t agent, float alpha, uint32_t ms);

// The character client's names for the same calls, by the server's value
// codes (9, 11, 12, 13, 20, 22 with its stored parameters, 29 to 31, 35,
// 38, 41 and 42, 54, 65, 66), its float codes (16 to 18, 33, 34, 43, 44,
// 52 to 56, 61 to 63) and its other messages.
void AvCharEvent9(uint32_t agent);
void AvCharEvent11(uint32_t agent, uint32_t value);
void AvCharEvent12(uint32_t agent);
void AvCharEvent13(uint32_t agent);
void AvCharEvent20(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent22(uint32_t agent, uint32_t value, uint32_t parameter24, uint32_t parameter23);
void AvCharEvent22Kind25(uint32_t agent, uint32_t value, uint32_t parameter);
void AvCharEvent22Kind26(uint32_t agent, uint32_t value, uint32_t parameter);
void AvCharEvent22Kind27(uint32_t agent, uint32_t value, uint32_t parameter);
void AvCharEvent30(uint32_t agent, uint32_t value);
void AvCharEvent31(uint32_t agent, uint32_t value);
void AvCharEvent35(uint32_t agent, float x);
void AvCharEvent38(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent41(uint32_t agent, uint32_t index, uint32_t value);
void AvCharEvent54(uint32_t agent, uint32_t zero, uint32_t value);
void AvCharEvent65(uint32_t agent, uint32_t value);
void AvCharEvent66(uint32_t agent, uint32_t value);
void AvCharFloatEvent16(uint32_t agent, uint32_t source, float x, uint32_t pending, uint32_t mode);
void AvCharFloatEvent52(uint32_t agent, uint32_t source, uint32_t flag, float x, uint32_t pending, uint32_t mode);
void AvCharFloatEvent61(uint32_t agent, float x);
void AvCharSetFloatA(uint32_t agent, uint32_t index, float x);
void AvCharSetFloatB(uint32_t agent, uint32_t index, float x);
void AvCharSetStat(uint32_t agent, uint32_t zero, float x);
void AvCharSetLevelHero(uint32_t agent, uint32_t level);
void AvCharSetPoolValues(uint32_t agent, uint32_t zero, float fraction, float rate);
void AvCharSetState(uint32_t agent, uint32_t state);
// Message 53's two floats as they came.
void AvCharSetModifier(uint32_t agent, uint32_t base, uint32_t modifier);
void AvCharSetEffect(uint32_t agent, uint32_t effect, uint32_t on);
void AvCharShowGainA(uint32_t agent, uint32_t amount);
void AvCharShowGain(uint32_t agent, uint32_t kind, uint32_t amount);
void AvCharSetRelation(uint32_t agent, uint32_t relation);
void AvQueueCall(AvQueuedCall callback);
// Nonzero while a cut-scene has the views.
uint32_t AvTestMode();
// The controlled character's target (message 91) becomes the selection;
// one without a view is logged and left.
void AvSetControlledTarget(uint32_t target, uint32_t value);
void AvUpdatePartyMember(uint32_t agent);
void AvUpdatePartyMembers();
void AvFollowMarker(uint32_t marker);
// Message 160: the effect at the point, from the agent.
void AvPointEvent(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
