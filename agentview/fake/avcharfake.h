// A recording stand-in of the agent view's character presentations, until
// the agent view lands: every call is kept in order as {name, agent,
// arguments}, and the agents with a presentation as a set. Creating,
// destroying and controlling broadcast their UI messages as the view does.
// Callers use the real module's names.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/agent/agent.h"

// The record of a call: integer arguments as they came, floats exactly
// (a double holds both).
struct AvCharFakeCall {
    std::string name;
    uint32_t agent;
    std::vector<double> args;
    bool operator==(const AvCharFakeCall&) const = default;
};
struct AvCharFake {
    std::vector<AvCharFakeCall> calls;
    std::set<uint32_t> presentations;
    uint32_t controlled = 0;
    uint32_t testMode = 0;
    uint32_t selected = 0;  // the manual selection
};
AvCharFake& AvCharFakeGet();
void AvCharFakeReset();
// The calls of one name, in order.
std::vector<AvCharFakeCall> AvCharFakeCallsOf(const std::string& name);
// Keeps a call (bounded: avfakerecord.h).
void AvCharFakeRecord(const char* name, uint32_t agent, std::vector<double> args = {});

// Lifetime and control.
void AvCharCreate(uint32_t agent, uint32_t classId, uint32_t playerId = 0);
void AvAgentDestroy(uint32_t agent);
void AvCharResetDisplay(uint32_t agent);
void AvCharSetRelation(uint32_t agent, uint32_t relation);
void AvSetControlledAgent(uint32_t agent);
uint32_t AvTestMode();
void AvSelectSetAgent(uint32_t agent);
// The manual selection, 0 none.
uint32_t AvSelectGetManualAgent();
// The view follows a map marker (the observer).
void AvFollowMarker(uint32_t marker);
void AvSetControlledTarget(uint32_t a, uint32_t b);

// Presentation events of a character.
void AvCharEvent1(uint32_t agent);
void AvCharEvent2(uint32_t agent);
void AvCharEvent3(uint32_t agent);
void AvCharEvent9(uint32_t agent);
void AvCharEvent12(uint32_t agent);
void AvCharEvent13(uint32_t agent);
void AvCharEvent19(uint32_t agent);
void AvCharEvent46(uint32_t agent);
void AvCharEvent47(uint32_t agent);
void AvCharEvent49(uint32_t agent);
void AvCharEvent58(uint32_t agent);
void AvCharEvent59(uint32_t agent);
void AvCharEvent4(uint32_t agent, uint32_t source, uint32_t zero);
void AvCharEvent11(uint32_t agent, uint32_t value);
void AvCharEvent29(uint32_t agent, uint32_t value);
void AvCharEvent30(uint32_t agent, uint32_t value);
void AvCharEvent31(uint32_t agent, uint32_t value);
void AvCharEvent39(uint32_t agent, uint32_t value);
void AvCharEvent65(uint32_t agent, uint32_t value);
void AvCharEvent66(uint32_t agent, uint32_t value);
void AvCharEvent20(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent38(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent50(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent60(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent54(uint32_t agent, uint32_t zero, uint32_t value);
void AvCharEvent22(uint32_t agent, uint32_t value, uint32_t parameter24, uint32_t parameter23);
void AvCharEvent22Kind25(uint32_t agent, uint32_t value, uint32_t parameter);
void AvCharEvent22Kind26(uint32_t agent, uint32_t value, uint32_t parameter);
void AvCharEvent22Kind27(uint32_t agent, uint32_t value, uint32_t parameter);
void AvCharEvent35(uint32_t agent, float x);
void AvCharEvent41(uint32_t agent, uint32_t index, uint32_t value);
void AvCharFloatEvent16(uint32_t agent, uint32_t source, float x, uint32_t pending, uint32_t mode);
void AvCharFloatEvent52(uint32_t agent, uint32_t source, uint32_t flag, float x, uint32_t pending, uint32_t mode);
void AvCharFloatEvent61(uint32_t agent, float x);
void AvCharSetFloatA(uint32_t agent, uint32_t index, float x);
void AvCharSetFloatB(uint32_t agent, uint32_t index, float x);
void AvCharSetStat(uint32_t agent, uint32_t zero, float x);
void AvCharSetLevel(uint32_t agent, uint32_t level);
void AvCharSetLevelHero(uint32_t agent, uint32_t level);
void AvCharSetPoolValues(uint32_t agent, uint32_t zero, float fraction, float rate);
void AvCharSetStatusA(uint32_t agent, uint32_t status);
void AvCharSetStatusB(uint32_t agent, uint32_t status);
void AvCharSetState(uint32_t agent, uint32_t state);
void AvCharSetModifier(uint32_t agent, uint32_t base, uint32_t modifier);
void AvCharSetValues(uint32_t agent, uint32_t a, uint32_t b);
void AvCharActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b);
void AvCharSetEffect(uint32_t agent, uint32_t effect, uint32_t on);
void AvCharEquip(uint32_t agent, uint32_t viewSlot, uint32_t item);
void AvCharUnequip(uint32_t agent, uint32_t viewSlot);
void AvCharShowGainA(uint32_t agent, uint32_t amount);
void AvCharShowGain(uint32_t agent, uint32_t kind, uint32_t amount);
void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
void AvCharSetModel(uint32_t agent, uint32_t classId);
void AvCharClearModel(uint32_t agent);
void AvCharRefreshLook(uint32_t agent, uint32_t value);
void AvCharPlaySound(uint32_t agent, const char16_t* fileName, uint32_t flags);

// Agent events: the view's objects, flags, point events and gadgets.
constexpr uint32_t AV_OBJECT_FIELDS = 18;
void AvObjectAdd(const uint32_t fields[AV_OBJECT_FIELDS]);
void AvObjectRemove(uint32_t object);
// Command flags the view has markers for; it holds the flag below this.
constexpr uint32_t AV_FLAGS = 8;
void AvFlagPlace(uint32_t flag, const float vector[3], float x, float y);
void AvPointEvent(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void AvGadgetActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b);
void AvGadgetSetValues(uint32_t agent, uint32_t a, uint32_t b);
