#include "agentview/fake/avcharfake.h"

#include "agentview/fake/avfakeweak.h"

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

AV_FAKE_WEAK void AvCharCreate(uint32_t agent, uint32_t classId, uint32_t playerId) {
    Record("AvCharCreate", agent, {double(classId), double(playerId)});
    s_fake.presentations.insert(agent);
    FrameBroadcastMsg(0x10000007, agent, 0);
}

AV_FAKE_WEAK void AvAgentDestroy(uint32_t agent) {
    Record("AvAgentDestroy", agent);
    s_fake.presentations.erase(agent);
    FrameBroadcastMsg(0x10000008, agent, 0);
}

AV_FAKE_WEAK void AvSetControlledAgent(uint32_t agent) {
    Record("AvSetControlledAgent", agent);
    s_fake.controlled = agent;
    FrameBroadcastMsg(0x10000022, agent, 0);
}

AV_FAKE_WEAK uint32_t AvTestMode() {
    return s_fake.testMode;
}

AV_FAKE_WEAK void AvCharActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    Record("AvCharActionAtPoint", agent,
           {position.x, position.y, double(position.plane), double(position.reserved), x, double(a), double(b)});
}

AV_FAKE_WEAK void AvCharPlaySound(uint32_t agent, const char16_t* fileName, uint32_t flags) {
    // The name's units, then the flags.
    std::vector<double> args;
    for (const char16_t* c = fileName; c && *c; ++c)
        args.push_back(*c);
    args.push_back(flags);
    Record("AvCharPlaySound", agent, std::move(args));
}

AV_FAKE_WEAK void AvCharResetDisplay(uint32_t agent) {
    Record("AvCharResetDisplay", agent);
}

AV_FAKE_WEAK void AvCharSetRelation(uint32_t agent, uint32_t relation) {
    Record("AvCharSetRelation", agent, {double(relation)});
}

AV_FAKE_WEAK void AvSelectSetAgent(uint32_t agent) {
    Record("AvSelectSetAgent", agent);
    s_fake.selected = agent;
}

AV_FAKE_WEAK uint32_t AvSelectGetManualAgent() {
    return s_fake.selected;
}

AV_FAKE_WEAK void AvFollowMarker(uint32_t marker) {
    Record("AvFollowMarker", 0, {double(marker)});
}

AV_FAKE_WEAK void AvSetControlledTarget(uint32_t a, uint32_t b) {
    Record("AvSetControlledTarget", 0, {double(a), double(b)});
}

AV_FAKE_WEAK void AvCharEvent1(uint32_t agent) {
    Record("AvCharEvent1", agent);
}

AV_FAKE_WEAK void AvCharEvent2(uint32_t agent) {
    Record("AvCharEvent2", agent);
}

AV_FAKE_WEAK void AvCharEvent3(uint32_t agent) {
    Record("AvCharEvent3", agent);
}

AV_FAKE_WEAK void AvCharEvent9(uint32_t agent) {
    Record("AvCharEvent9", agent);
}

AV_FAKE_WEAK void AvCharEvent12(uint32_t agent) {
    Record("AvCharEvent12", agent);
}

AV_FAKE_WEAK void AvCharEvent13(uint32_t agent) {
    Record("AvCharEvent13", agent);
}

AV_FAKE_WEAK void AvCharEvent19(uint32_t agent) {
    Record("AvCharEvent19", agent);
}

AV_FAKE_WEAK void AvCharEvent46(uint32_t agent) {
    Record("AvCharEvent46", agent);
}

AV_FAKE_WEAK void AvCharEvent47(uint32_t agent) {
    Record("AvCharEvent47", agent);
}

AV_FAKE_WEAK void AvCharEvent49(uint32_t agent) {
    Record("AvCharEvent49", agent);
}

AV_FAKE_WEAK void AvCharEvent58(uint32_t agent) {
    Record("AvCharEvent58", agent);
}

AV_FAKE_WEAK void AvCharEvent59(uint32_t agent) {
    Record("AvCharEvent59", agent);
}

AV_FAKE_WEAK void AvCharEvent4(uint32_t agent, uint32_t source, uint32_t zero) {
    Record("AvCharEvent4", agent, {double(source), double(zero)});
}

AV_FAKE_WEAK void AvCharEvent11(uint32_t agent, uint32_t value) {
    Record("AvCharEvent11", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent29(uint32_t agent, uint32_t value) {
    Record("AvCharEvent29", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent30(uint32_t agent, uint32_t value) {
    Record("AvCharEvent30", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent31(uint32_t agent, uint32_t value) {
    Record("AvCharEvent31", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent39(uint32_t agent, uint32_t value) {
    Record("AvCharEvent39", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent65(uint32_t agent, uint32_t value) {
    Record("AvCharEvent65", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent66(uint32_t agent, uint32_t value) {
    Record("AvCharEvent66", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent20(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent20", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent38(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent38", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent50(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent50", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent60(uint32_t agent, uint32_t source, uint32_t value) {
    Record("AvCharEvent60", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent54(uint32_t agent, uint32_t zero, uint32_t value) {
    Record("AvCharEvent54", agent, {double(zero), double(value)});
}

AV_FAKE_WEAK void AvCharEvent22(uint32_t agent, uint32_t value, uint32_t parameter24, uint32_t parameter23) {
    Record("AvCharEvent22", agent, {double(value), double(parameter24), double(parameter23)});
}

AV_FAKE_WEAK void AvCharEvent22Kind25(uint32_t agent, uint32_t value, uint32_t parameter) {
    Record("AvCharEvent22Kind25", agent, {double(value), double(parameter)});
}

AV_FAKE_WEAK void AvCharEvent22Kind26(uint32_t agent, uint32_t value, uint32_t parameter) {
    Record("AvCharEvent22Kind26", agent, {double(value), double(parameter)});
}

AV_FAKE_WEAK void AvCharEvent22Kind27(uint32_t agent, uint32_t value, uint32_t parameter) {
    Record("AvCharEvent22Kind27", agent, {double(value), double(parameter)});
}

AV_FAKE_WEAK void AvCharEvent35(uint32_t agent, float x) {
    Record("AvCharEvent35", agent, {x});
}

AV_FAKE_WEAK void AvCharEvent41(uint32_t agent, uint32_t index, uint32_t value) {
    Record("AvCharEvent41", agent, {double(index), double(value)});
}

AV_FAKE_WEAK void AvCharFloatEvent16(uint32_t agent, uint32_t source, float x, uint32_t pending, uint32_t mode) {
    Record("AvCharFloatEvent16", agent, {double(source), x, double(pending), double(mode)});
}

AV_FAKE_WEAK void AvCharFloatEvent52(uint32_t agent, uint32_t source, uint32_t flag, float x, uint32_t pending, uint32_t mode) {
    Record("AvCharFloatEvent52", agent, {double(source), double(flag), x, double(pending), double(mode)});
}

AV_FAKE_WEAK void AvCharFloatEvent61(uint32_t agent, float x) {
    Record("AvCharFloatEvent61", agent, {x});
}

AV_FAKE_WEAK void AvCharSetFloatA(uint32_t agent, uint32_t index, float x) {
    Record("AvCharSetFloatA", agent, {double(index), x});
}

AV_FAKE_WEAK void AvCharSetFloatB(uint32_t agent, uint32_t index, float x) {
    Record("AvCharSetFloatB", agent, {double(index), x});
}

AV_FAKE_WEAK void AvCharSetStat(uint32_t agent, uint32_t zero, float x) {
    Record("AvCharSetStat", agent, {double(zero), x});
}

AV_FAKE_WEAK void AvCharSetLevel(uint32_t agent, uint32_t level) {
    Record("AvCharSetLevel", agent, {double(level)});
}

AV_FAKE_WEAK void AvCharSetLevelHero(uint32_t agent, uint32_t level) {
    Record("AvCharSetLevelHero", agent, {double(level)});
}

AV_FAKE_WEAK void AvCharSetPoolValues(uint32_t agent, uint32_t zero, float fraction, float rate) {
    Record("AvCharSetPoolValues", agent, {double(zero), fraction, rate});
}

AV_FAKE_WEAK void AvCharSetStatusA(uint32_t agent, uint32_t status) {
    Record("AvCharSetStatusA", agent, {double(status)});
}

AV_FAKE_WEAK void AvCharSetStatusB(uint32_t agent, uint32_t status) {
    Record("AvCharSetStatusB", agent, {double(status)});
}

AV_FAKE_WEAK void AvCharSetState(uint32_t agent, uint32_t state) {
    Record("AvCharSetState", agent, {double(state)});
}

AV_FAKE_WEAK void AvCharSetModifier(uint32_t agent, uint32_t base, uint32_t modifier) {
    Record("AvCharSetModifier", agent, {double(base), double(modifier)});
}

AV_FAKE_WEAK void AvCharSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    Record("AvCharSetValues", agent, {double(a), double(b)});
}

AV_FAKE_WEAK void AvCharSetEffect(uint32_t agent, uint32_t effect, uint32_t on) {
    Record("AvCharSetEffect", agent, {double(effect), double(on)});
}

AV_FAKE_WEAK void AvCharEquip(uint32_t agent, uint32_t viewSlot, uint32_t item) {
    Record("AvCharEquip", agent, {double(viewSlot), double(item)});
}

AV_FAKE_WEAK void AvCharUnequip(uint32_t agent, uint32_t viewSlot) {
    Record("AvCharUnequip", agent, {double(viewSlot)});
}

AV_FAKE_WEAK void AvCharShowGainA(uint32_t agent, uint32_t amount) {
    Record("AvCharShowGainA", agent, {double(amount)});
}

AV_FAKE_WEAK void AvCharShowGain(uint32_t agent, uint32_t kind, uint32_t amount) {
    Record("AvCharShowGain", agent, {double(kind), double(amount)});
}

AV_FAKE_WEAK void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    Record("AvCharSetProfessions", agent, {double(primary), double(secondary)});
}

AV_FAKE_WEAK void AvCharSetModel(uint32_t agent, uint32_t classId) {
    Record("AvCharSetModel", agent, {double(classId)});
}

AV_FAKE_WEAK void AvCharClearModel(uint32_t agent) {
    Record("AvCharClearModel", agent);
}

AV_FAKE_WEAK void AvCharRefreshLook(uint32_t agent, uint32_t value) {
    Record("AvCharRefreshLook", agent, {double(value)});
}

// Agent events: the view's objects, flags, point events and gadgets.
AV_FAKE_WEAK void AvObjectAdd(const uint32_t fields[AV_OBJECT_FIELDS]) {
    Record("AvObjectAdd", 0, std::vector<double>(fields, fields + AV_OBJECT_FIELDS));
}

AV_FAKE_WEAK void AvObjectRemove(uint32_t object) {
    Record("AvObjectRemove", 0, {double(object)});
}

AV_FAKE_WEAK void AvFlagPlace(uint32_t flag, const float vector[3], float x, float y) {
    Record("AvFlagPlace", 0, {double(flag), vector[0], vector[1], vector[2], x, y});
}

AV_FAKE_WEAK void AvPointEvent(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    Record("AvPointEvent", agent, {point.x, point.y, double(point.plane), double(a), double(b), double(c)});
}

AV_FAKE_WEAK void AvGadgetActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    Record("AvGadgetActionAtPoint", agent,
           {position.x, position.y, double(position.plane), double(position.reserved), x, double(a), double(b)});
}

AV_FAKE_WEAK void AvGadgetSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    Record("AvGadgetSetValues", agent, {double(a), double(b)});
}
