/*
 * Records item view calls in a bounded list of its own, apart from the character fake's, and
 * tracks the current item and value for each agent.
 */
#include "agentview/fake/avitemfake.h"

#include "agentview/fake/avfakerecord.h"
#include "agentview/fake/avfakeweak.h"

#include "base/rtl/log.h"

namespace {

AvItemFake s_fake;

void Record(uint32_t call, uint32_t agent, uint32_t value) {
    AvFakeRecordAppend(&s_fake.calls, AvItemFakeRecord{call, agent, value});
}

}  // namespace

AV_FAKE_WEAK void AvItemCreate(uint32_t agent, uint32_t item) {
    Record(AV_ITEM_CREATE, agent, item);
    // Creating again replaces the view and sets its value back to 0.
    s_fake.views[agent] = {item, 0};
}

AV_FAKE_WEAK void AvItemSetValue(uint32_t agent, uint32_t value) {
    Record(AV_ITEM_SET_VALUE, agent, value);
    const auto found = s_fake.views.find(agent);
    // An agent without a view gets none here, though the call was recorded.
    if (found != s_fake.views.end())
        found->second.value = value;
}

AV_FAKE_WEAK void AvItemRefresh(uint32_t agent) {
    Record(AV_ITEM_REFRESH, agent, 0);
}

AV_FAKE_WEAK void AvItemRelease(uint32_t agent) {
    Record(AV_ITEM_RELEASE, agent, 0);
    s_fake.views.erase(agent);
}

AV_FAKE_WEAK void AvItemSetTarget(uint32_t agent, uint32_t otherAgent) {
    Record(AV_ITEM_SET_TARGET, agent, otherAgent);
}

// The value comes first in the signature, but the record holds the agent before it.
AV_FAKE_WEAK void AvAgentItemEvent(uint32_t value, uint32_t agent) {
    Record(AV_AGENT_ITEM_EVENT, agent, value);
    LogMsg(LOG_NOTE, "Agent view stand-in: item event %u for agent %u", value, agent);
}

AvItemFake& AvItemFakeGet() {
    return s_fake;
}

void AvItemFakeReset() {
    s_fake = AvItemFake{};
}
