#include "agentview/fake/avcharfake.h"

#include "agentview/fake/avfakerecord.h"
#include "agentview/fake/avfakeweak.h"

#include "engine/frame/frapi.h"

namespace {

AvCharFake s_fake;

}  // namespace

// Copies the name into a std::string, so it must not be null. When the list already holds 65536
// calls, the oldest 32768 go first and the new one lands at index 32768, so an index or count kept
// across a long run stops matching. Unlike the entry points below it is not weak, so it stays when
// the real view is linked.
void AvCharFakeRecord(const char* name, uint32_t agent, std::vector<double> args) {
    AvFakeRecordAppend(&s_fake.calls, AvCharFakeCall{name, agent, std::move(args)});
}

// The reference is mutable on purpose of use: testMode has no setter here, so a test assigns it
// through this.
AvCharFake& AvCharFakeGet() {
    return s_fake;
}

// Assigns into the same object, so a reference from AvCharFakeGet stays valid, while references to
// single calls do not. The agents set through AvCineFakeSetAgent are kept elsewhere and need their
// own reset.
void AvCharFakeReset() {
    s_fake = AvCharFake{};
}

// Compares whole names, so asking for "AvCharEvent2" does not return "AvCharEvent20". The result
// holds copies, which outlive a reset or the dropping of old calls, and is empty when nothing
// matches.
std::vector<AvCharFakeCall> AvCharFakeCallsOf(const std::string& name) {
    std::vector<AvCharFakeCall> out;
    for (const AvCharFakeCall& call : s_fake.calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

AV_FAKE_WEAK void AvCharCreate(uint32_t agent, uint32_t classId, uint32_t playerId) {
    // The casts are needed: inside braces, uint32_t to double is a narrowing conversion and would
    // not compile. A float widens without one, so floats are passed bare below.
    AvCharFakeRecord("AvCharCreate", agent, {double(classId), double(playerId)});
    // Creating the same agent twice leaves one entry here but two calls in the record.
    s_fake.presentations.insert(agent);
    // The broadcast comes last, so a handler that looks at the fake finds the call and the
    // presentation already there.
    FrameBroadcastMsg(0x10000007, agent, 0);
}

AV_FAKE_WEAK void AvAgentDestroy(uint32_t agent) {
    AvCharFakeRecord("AvAgentDestroy", agent);
    // Erasing an agent that has no presentation does nothing, yet the call is still recorded and
    // broadcast. The controlled and selected agents keep their values.
    s_fake.presentations.erase(agent);
    FrameBroadcastMsg(0x10000008, agent, 0);
}

// Takes the agent as given, without looking for a presentation, and broadcasts even when the value
// does not change.
AV_FAKE_WEAK void AvSetControlledAgent(uint32_t agent) {
    AvCharFakeRecord("AvSetControlledAgent", agent);
    s_fake.controlled = agent;
    FrameBroadcastMsg(0x10000022, agent, 0);
}

// Leaves no record, so code that polls it does not fill the list. It returns 0 until a test sets
// testMode.
AV_FAKE_WEAK uint32_t AvTestMode() {
    return s_fake.testMode;
}

// Records seven arguments: the four members of the position at indexes 0 to 3, then x at 4, a at 5
// and b at 6.
AV_FAKE_WEAK void AvCharActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    AvCharFakeRecord("AvCharActionAtPoint", agent,
                     {position.x, position.y, double(position.plane), double(position.reserved), x, double(a), double(b)});
}

AV_FAKE_WEAK void AvCharPlaySound(uint32_t agent, const char16_t* fileName, uint32_t flags) {
    // The name's units, then the flags.
    std::vector<double> args;
    // A null name counts as empty, and the terminator is not recorded. For the name u"ab" with
    // flags 3 the arguments are {97, 98, 3}.
    for (const char16_t* c = fileName; c && *c; ++c)
        args.push_back(*c);
    // Since the flags come last, the length of the name is the argument count minus one.
    args.push_back(flags);
    AvCharFakeRecord("AvCharPlaySound", agent, std::move(args));
}

AV_FAKE_WEAK void AvCharResetDisplay(uint32_t agent) {
    AvCharFakeRecord("AvCharResetDisplay", agent);
}

AV_FAKE_WEAK void AvCharSetRelation(uint32_t agent, uint32_t relation) {
    AvCharFakeRecord("AvCharSetRelation", agent, {double(relation)});
}

// Remembers the agent for AvSelectGetManualAgent. Unlike AvSetControlledAgent it broadcasts
// nothing.
AV_FAKE_WEAK void AvSelectSetAgent(uint32_t agent) {
    AvCharFakeRecord("AvSelectSetAgent", agent);
    s_fake.selected = agent;
}

AV_FAKE_WEAK uint32_t AvSelectGetManualAgent() {
    return s_fake.selected;
}

// A marker is not an agent, so it goes in as an argument and the record's agent is 0.
AV_FAKE_WEAK void AvFollowMarker(uint32_t marker) {
    AvCharFakeRecord("AvFollowMarker", 0, {double(marker)});
}

AV_FAKE_WEAK void AvSetControlledTarget(uint32_t a, uint32_t b) {
    AvCharFakeRecord("AvSetControlledTarget", 0, {double(a), double(b)});
}

// Events without a value leave the argument list empty through the default of AvCharFakeRecord;
// only the name tells them apart.
AV_FAKE_WEAK void AvCharEvent1(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent1", agent);
}

AV_FAKE_WEAK void AvCharEvent2(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent2", agent);
}

AV_FAKE_WEAK void AvCharEvent3(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent3", agent);
}

AV_FAKE_WEAK void AvCharEvent9(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent9", agent);
}

AV_FAKE_WEAK void AvCharEvent12(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent12", agent);
}

AV_FAKE_WEAK void AvCharEvent13(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent13", agent);
}

AV_FAKE_WEAK void AvCharEvent19(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent19", agent);
}

AV_FAKE_WEAK void AvCharEvent46(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent46", agent);
}

AV_FAKE_WEAK void AvCharEvent47(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent47", agent);
}

AV_FAKE_WEAK void AvCharEvent49(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent49", agent);
}

AV_FAKE_WEAK void AvCharEvent58(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent58", agent);
}

AV_FAKE_WEAK void AvCharEvent59(uint32_t agent) {
    AvCharFakeRecord("AvCharEvent59", agent);
}

// The last argument is recorded as it comes and not checked to be 0, so a test can assert it.
AV_FAKE_WEAK void AvCharEvent4(uint32_t agent, uint32_t source, uint32_t zero) {
    AvCharFakeRecord("AvCharEvent4", agent, {double(source), double(zero)});
}

// One value becomes a list of one element: {double(5)} holds a single 5.0, not five entries.
AV_FAKE_WEAK void AvCharEvent11(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent11", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent29(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent29", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent30(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent30", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent31(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent31", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent39(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent39", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent65(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent65", agent, {double(value)});
}

AV_FAKE_WEAK void AvCharEvent66(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharEvent66", agent, {double(value)});
}

// In the events with a source, the source is at index 0 and the value follows it.
AV_FAKE_WEAK void AvCharEvent20(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharFakeRecord("AvCharEvent20", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent38(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharFakeRecord("AvCharEvent38", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent50(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharFakeRecord("AvCharEvent50", agent, {double(source), double(value)});
}

AV_FAKE_WEAK void AvCharEvent60(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharFakeRecord("AvCharEvent60", agent, {double(source), double(value)});
}

// Here the value is at index 1, behind the argument named zero.
AV_FAKE_WEAK void AvCharEvent54(uint32_t agent, uint32_t zero, uint32_t value) {
    AvCharFakeRecord("AvCharEvent54", agent, {double(zero), double(value)});
}

// Note the order: parameter24 comes before parameter23, in the signature and in the record. Both
// are uint32_t, so a swap compiles silently and shows only in the recorded arguments.
AV_FAKE_WEAK void AvCharEvent22(uint32_t agent, uint32_t value, uint32_t parameter24, uint32_t parameter23) {
    AvCharFakeRecord("AvCharEvent22", agent, {double(value), double(parameter24), double(parameter23)});
}

// The Kind variants have names of their own, so AvCharFakeCallsOf("AvCharEvent22") does not
// include them.
AV_FAKE_WEAK void AvCharEvent22Kind25(uint32_t agent, uint32_t value, uint32_t parameter) {
    AvCharFakeRecord("AvCharEvent22Kind25", agent, {double(value), double(parameter)});
}

AV_FAKE_WEAK void AvCharEvent22Kind26(uint32_t agent, uint32_t value, uint32_t parameter) {
    AvCharFakeRecord("AvCharEvent22Kind26", agent, {double(value), double(parameter)});
}

AV_FAKE_WEAK void AvCharEvent22Kind27(uint32_t agent, uint32_t value, uint32_t parameter) {
    AvCharFakeRecord("AvCharEvent22Kind27", agent, {double(value), double(parameter)});
}

// Widening keeps the float's exact value, so 0.1f must be compared with 0.1f; the double 0.1 is a
// different number. A NaN makes two otherwise equal records unequal.
AV_FAKE_WEAK void AvCharEvent35(uint32_t agent, float x) {
    AvCharFakeRecord("AvCharEvent35", agent, {x});
}

AV_FAKE_WEAK void AvCharEvent41(uint32_t agent, uint32_t index, uint32_t value) {
    AvCharFakeRecord("AvCharEvent41", agent, {double(index), double(value)});
}

// The float is at index 1 here, but at index 2 in AvCharFloatEvent52, where a flag precedes it.
AV_FAKE_WEAK void AvCharFloatEvent16(uint32_t agent, uint32_t source, float x, uint32_t pending, uint32_t mode) {
    AvCharFakeRecord("AvCharFloatEvent16", agent, {double(source), x, double(pending), double(mode)});
}

AV_FAKE_WEAK void AvCharFloatEvent52(uint32_t agent, uint32_t source, uint32_t flag, float x, uint32_t pending, uint32_t mode) {
    AvCharFakeRecord("AvCharFloatEvent52", agent, {double(source), double(flag), x, double(pending), double(mode)});
}

AV_FAKE_WEAK void AvCharFloatEvent61(uint32_t agent, float x) {
    AvCharFakeRecord("AvCharFloatEvent61", agent, {x});
}

AV_FAKE_WEAK void AvCharSetFloatA(uint32_t agent, uint32_t index, float x) {
    AvCharFakeRecord("AvCharSetFloatA", agent, {double(index), x});
}

AV_FAKE_WEAK void AvCharSetFloatB(uint32_t agent, uint32_t index, float x) {
    AvCharFakeRecord("AvCharSetFloatB", agent, {double(index), x});
}

AV_FAKE_WEAK void AvCharSetStat(uint32_t agent, uint32_t zero, float x) {
    AvCharFakeRecord("AvCharSetStat", agent, {double(zero), x});
}

AV_FAKE_WEAK void AvCharSetLevel(uint32_t agent, uint32_t level) {
    AvCharFakeRecord("AvCharSetLevel", agent, {double(level)});
}

AV_FAKE_WEAK void AvCharSetLevelHero(uint32_t agent, uint32_t level) {
    AvCharFakeRecord("AvCharSetLevelHero", agent, {double(level)});
}

// Fraction and rate are kept as passed, with no clamping.
AV_FAKE_WEAK void AvCharSetPoolValues(uint32_t agent, uint32_t zero, float fraction, float rate) {
    AvCharFakeRecord("AvCharSetPoolValues", agent, {double(zero), fraction, rate});
}

AV_FAKE_WEAK void AvCharSetStatusA(uint32_t agent, uint32_t status) {
    AvCharFakeRecord("AvCharSetStatusA", agent, {double(status)});
}

AV_FAKE_WEAK void AvCharSetStatusB(uint32_t agent, uint32_t status) {
    AvCharFakeRecord("AvCharSetStatusB", agent, {double(status)});
}

AV_FAKE_WEAK void AvCharSetState(uint32_t agent, uint32_t state) {
    AvCharFakeRecord("AvCharSetState", agent, {double(state)});
}

AV_FAKE_WEAK void AvCharSetModifier(uint32_t agent, uint32_t base, uint32_t modifier) {
    AvCharFakeRecord("AvCharSetModifier", agent, {double(base), double(modifier)});
}

AV_FAKE_WEAK void AvCharSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    AvCharFakeRecord("AvCharSetValues", agent, {double(a), double(b)});
}

// The on argument is not reduced to 0 or 1; another nonzero value shows up as itself.
AV_FAKE_WEAK void AvCharSetEffect(uint32_t agent, uint32_t effect, uint32_t on) {
    AvCharFakeRecord("AvCharSetEffect", agent, {double(effect), double(on)});
}

AV_FAKE_WEAK void AvCharEquip(uint32_t agent, uint32_t viewSlot, uint32_t item) {
    AvCharFakeRecord("AvCharEquip", agent, {double(viewSlot), double(item)});
}

// No equipment is tracked, so unequipping a slot that was never filled is recorded all the same.
AV_FAKE_WEAK void AvCharUnequip(uint32_t agent, uint32_t viewSlot) {
    AvCharFakeRecord("AvCharUnequip", agent, {double(viewSlot)});
}

AV_FAKE_WEAK void AvCharShowGainA(uint32_t agent, uint32_t amount) {
    AvCharFakeRecord("AvCharShowGainA", agent, {double(amount)});
}

// The amount is at index 1 here, after the kind, but at index 0 in AvCharShowGainA.
AV_FAKE_WEAK void AvCharShowGain(uint32_t agent, uint32_t kind, uint32_t amount) {
    AvCharFakeRecord("AvCharShowGain", agent, {double(kind), double(amount)});
}

AV_FAKE_WEAK void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    AvCharFakeRecord("AvCharSetProfessions", agent, {double(primary), double(secondary)});
}

// Changes no presentation state; only creating and destroying touch the set.
AV_FAKE_WEAK void AvCharSetModel(uint32_t agent, uint32_t classId) {
    AvCharFakeRecord("AvCharSetModel", agent, {double(classId)});
}

AV_FAKE_WEAK void AvCharClearModel(uint32_t agent) {
    AvCharFakeRecord("AvCharClearModel", agent);
}

AV_FAKE_WEAK void AvCharRefreshLook(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvCharRefreshLook", agent, {double(value)});
}

// Agent events: the view's objects, flags, point events and gadgets.
AV_FAKE_WEAK void AvObjectAdd(const uint32_t fields[AV_OBJECT_FIELDS]) {
    // The array parameter is really a pointer, so its length is not checked: the caller must
    // supply 18 readable fields.
    AvCharFakeRecord("AvObjectAdd", 0, std::vector<double>(fields, fields + AV_OBJECT_FIELDS));
}

AV_FAKE_WEAK void AvObjectRemove(uint32_t object) {
    AvCharFakeRecord("AvObjectRemove", 0, {double(object)});
}

// Needs three readable floats in vector. The flag is not checked against AV_FLAGS.
AV_FAKE_WEAK void AvFlagPlace(uint32_t flag, const float vector[3], float x, float y) {
    AvCharFakeRecord("AvFlagPlace", 0, {double(flag), vector[0], vector[1], vector[2], x, y});
}

// The agent goes into the record's own field, not the arguments. The point's reserved member is
// left out, so a is at index 3.
AV_FAKE_WEAK void AvPointEvent(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    AvCharFakeRecord("AvPointEvent", agent, {point.x, point.y, double(point.plane), double(a), double(b), double(c)});
}

// Uses the same seven-argument layout as AvCharActionAtPoint, so tests can read both alike.
AV_FAKE_WEAK void AvGadgetActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    AvCharFakeRecord("AvGadgetActionAtPoint", agent,
                     {position.x, position.y, double(position.plane), double(position.reserved), x, double(a), double(b)});
}

AV_FAKE_WEAK void AvGadgetSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    AvCharFakeRecord("AvGadgetSetValues", agent, {double(a), double(b)});
}
