#include "agentview/fake/avcharfake.h"

#include "engine/frame/frapi.h"

namespace {

AvCharFake s_fake;

void Record(const char* name, uint32_t agent, std::vector<double> args = {}) {
    s_fake.calls.push_back({name, agent, std::move(args)});
}

}  // namespace

AvCharFake& AvCharFakeGet() {
    return s_fake;
}

void AvCharFakeReset() {
    s_fake = AvCharFake{};
}

std::vector<AvCharFakeCall> AvCharFakeCallsOf(const std::string& name) {
    std::vector<AvCharFakeCall> out;
    for (const AvCharFakeCall& call : s_fake.calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

void AvCharCreate(uint32_t agent, uint32_t classId, uint32_t playerId) {
    Record("AvCharCreate", agent, {double(classId), double(playerId)});
    s_fake.presentations.insert(agent);
    FrameBroadcastMsg(0x10000007, agent, 0);
}

void AvAgentDestroy(uint32_t agent) {
    Record("AvAgentDestroy", agent);
    s_fake.presentations.erase(agent);
    FrameBroadcastMsg(0x10000008, agent, 0);
}

void AvSetControlledAgent(uint32_t agent) {
    Record("AvSetControlledAgent", agent);
    s_fake.controlled = agent;
    FrameBroadcastMsg(0x10000022, agent, 0);
}

uint32_t AvTestMode() {
    return s_fake.testMode;
}

void AvCharActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    Record("AvCharActionAtPoint", agent,
           {position.x, position.y, double(position.plane), double(position.reserved), x, double(a), double(b)});
}

void AvCharPlaySound(uint32_t agent, const char16_t* fileName, uint32_t flags) {
    // The name's units, then the flags.
    std::vector<double> args;
    for (const char16_t* c = fileName; c && *c; ++c)
        args.push_back(*c);
    args.push_back(flags);
    Record("AvCharPlaySound", agent, std::move(args));
}

void AvCharResetDisplay(uint32_t agent) {
    Record("AvCharResetDisplay", agent);
}

void AvCharSetRelation(uint32_t agent, uint32_t relation) {
    Record("AvCharSetRelation", agent, {double(relation)});
}

void AvSelectSetAgent(uint32_t agent) {
    Record("AvSelectSetAgent", agent);
    s_fake.selected = agent;
}

uint32_t AvSelectGetManualAgent() {
    return s_fake.selected;
}

void AvFollowMarker(uint32_t marker) {
    Record("AvFollowMarker", 0, {double(marker)});
}

void AvSetControlledTarget(uint32_t a, uint32_t b) {
    Record("AvSetControlledTarget", 0, {double(a), double(b)});
}

void AvCharEvent1(uint32_t agent) {
    Record("AvCharEvent1", agent);
}

void AvCharEvent2(uint32_t agent) {
    Record("AvCharEvent2", agent);
}

void AvCharEvent3(uint32_t agent) {
    Record("AvCharEvent3", agent);
}

void AvCharEvent9(uint32_t agent) {
    Record("AvCharEvent9", agent);
}

void AvCharEvent12(uint32_t agent) {
    Record("AvCharEvent12", agent);
}

void AvCharEvent13(uint32_t agent) {
    Record("AvCharEvent13", agent);
}

void AvCharEvent19(uint32_t agent) {
    Record("AvCharEvent19", agent);
}

void AvCharEvent46(uint32_t agent) {
    Record("AvCharEvent46", agent);
}

void AvCharEvent47(uint32_t agent) {
    Record("AvCharEvent47", agent);
}

void AvCharEvent49(uint32_t agent) {
    Record("AvCharEvent49", agent);
}

void AvCharEvent58(uint32_t agent) {
    Record("AvCharEvent58", agent);
}

void AvCharEvent59(uint32_t agent) {
    Record("AvCharEvent59", agent);
}

void AvCharEvent4(uint32_t agent, uint32_t source, uint32_t zero) {
    Record("AvCharEvent4", agent, {double(source), double(zero)});
}

void AvCharEvent11(uint32_t agent, uint32_t value) {
    Record("AvCharEvent11", agent, {double(value)});
}

void AvCharEvent29(uint32_t agent, uint32_t value) {
    Record("AvCharEvent29", agent, {double(value)});
}

void AvCharEvent30(uint32_t agent, uint32_t value) {
    Record("AvCharEvent30", agent, {double(value)});
}

void AvCharEvent31(uint32_t agent, uint32_t value) {
    Record("AvCharEvent31", agent, {double(value)});
}

void AvCharEvent39(uint32_t agent, uint32_t value) {
    Record("AvCharEvent39", agent, {double(value)});
}

void AvCharEvent65(uint32_t agent, uint32_t value) {
    Record("AvCharEvent65", agent, {double(value)});
}

void AvCharEvent66(uint32_t agent, uint32_t value) {
    Record("AvCharEvent66", agent, {double(value)});
}

void AvCharEvent20(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent20", agent, {double(source), double(value)});
}

void AvCharEvent38(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent38", agent, {double(source), double(value)});
}

void AvCharEvent50(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent50", agent, {double(source), double(value)});
}

void AvCharEvent60(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent60", agent, {double(source), double(value)});
}

void AvCharEvent54(uint32_t agent, uint32_t zero, uint32_t value) {
    Record("AvCharEvent54", agent, {double(zero), double(value)});
}

void AvCharEvent22(uint32_t agent, uint32_t value, uint32_t parameter24, uint32_t parameter23) {
    Record("AvCharEvent22", agent, {double(value), double(parameter24), double(parameter23)});
}

void AvCharEvent22Kind25(uint32_t agent, uint32_t value, uint32_t parameter) {
    Record("AvCharEvent22Kind25", agent, {double(value), double(parameter)});
}

void AvCharEvent22Kind26(uint32_t agent, uint32_t value, uint32_t parameter) {
    Record("AvCharEvent22Kind26", agent, {double(value), double(parameter)});
}

void AvCharEvent22Kind27(uint32_t agent, uint32_t value, uint32_t parameter) {
    Record("AvCharEvent22Kind27", agent, {double(value), double(parameter)});
}

void AvCharEvent35(uint32_t agent, float x) {
    Record("AvCharEvent35", agent, {x});
}

void AvCharEvent41(uint32_t agent, uint32_t index, uint32_t value) {
    Record("AvCharEvent41", agent, {double(index), double(value)});
}

void AvCharFloatEvent16(uint32_t agent, uint32_t source, float x, uint32_t pending, uint32_t mode) {
    Record("AvCharFloatEvent16", agent, {double(source), x, double(pending), double(mode)});
}

void AvCharFloatEvent52(uint32_t agent, uint32_t source, uint32_t flag, float x, uint32_t pending, uint32_t mode) {
    Record("AvCharFloatEvent52", agent, {double(source), double(flag), x, double(pending), double(mode)});
}

void AvCharFloatEvent61(uint32_t agent, float x) {
    Record("AvCharFloatEvent61", agent, {x});
}

void AvCharSetFloatA(uint32_t agent, uint32_t index, float x) {
    Record("AvCharSetFloatA", agent, {double(index), x});
}

void AvCharSetFloatB(uint32_t agent, uint32_t index, float x) {
    Record("AvCharSetFloatB", agent, {double(index), x});
}

void AvCharSetStat(uint32_t agent, uint32_t zero, float x) {
    Record("AvCharSetStat", agent, {double(zero), x});
}

void AvCharSetLevel(uint32_t agent, uint32_t level) {
    Record("AvCharSetLevel", agent, {double(level)});
}

void AvCharSetLevelHero(uint32_t agent, uint32_t level) {
    Record("AvCharSetLevelHero", agent, {double(level)});
}

void AvCharSetPoolValues(uint32_t agent, uint32_t zero, float fraction, float rate) {
    Record("AvCharSetPoolValues", agent, {double(zero), fraction, rate});
}

void AvCharSetStatusA(uint32_t agent, uint32_t status) {
    Record("AvCharSetStatusA", agent, {double(status)});
}

void AvCharSetStatusB(uint32_t agent, uint32_t status) {
    Record("AvCharSetStatusB", agent, {double(status)});
}

void AvCharSetState(uint32_t agent, uint32_t state) {
    Record("AvCharSetState", agent, {double(state)});
}

void AvCharSetModifier(uint32_t agent, uint32_t base, uint32_t modifier) {
    Record("AvCharSetModifier", agent, {double(base), double(modifier)});
}

void AvCharSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    Record("AvCharSetValues", agent, {double(a), double(b)});
}

void AvCharSetEffect(uint32_t agent, uint32_t effect, uint32_t on) {
    Record("AvCharSetEffect", agent, {double(effect), double(on)});
}

void AvCharEquip(uint32_t agent, uint32_t viewSlot, uint32_t item) {
    Record("AvCharEquip", agent, {double(viewSlot), double(item)});
}

void AvCharUnequip(uint32_t agent, uint32_t viewSlot) {
    Record("AvCharUnequip", agent, {double(viewSlot)});
}

void AvCharShowGainA(uint32_t agent, uint32_t amount) {
    Record("AvCharShowGainA", agent, {double(amount)});
}

void AvCharShowGain(uint32_t agent, uint32_t kind, uint32_t amount) {
    Record("AvCharShowGain", agent, {double(kind), double(amount)});
}

void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    Record("AvCharSetProfessions", agent, {double(primary), double(secondary)});
}

void AvCharSetModel(uint32_t agent, uint32_t classId) {
    Record("AvCharSetModel", agent, {double(classId)});
}

void AvCharClearModel(uint32_t agent) {
    Record("AvCharClearModel", agent);
}

void AvCharRefreshLook(uint32_t agent, uint32_t value) {
    Record("AvCharRefreshLook", agent, {double(value)});
}

// Agent events: the view's objects, flags, point events and gadgets.
void AvObjectAdd(const uint32_t fields[AV_OBJECT_FIELDS]) {
    Record("AvObjectAdd", 0, std::vector<double>(fields, fields + AV_OBJECT_FIELDS));
}

void AvObjectRemove(uint32_t object) {
    Record("AvObjectRemove", 0, {double(object)});
}

void AvFlagPlace(uint32_t flag, const float vector[3], float x, float y) {
    Record("AvFlagPlace", 0, {double(flag), vector[0], vector[1], vector[2], x, y});
}

void AvPointEvent(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    Record("AvPointEvent", agent, {point.x, point.y, double(point.plane), double(a), double(b), double(c)});
}

void AvGadgetActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    Record("AvGadgetActionAtPoint", agent,
           {position.x, position.y, double(position.plane), double(position.reserved), x, double(a), double(b)});
}

void AvGadgetSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    Record("AvGadgetSetValues", agent, {double(a), double(b)});
}
