// A recording stand-in of the agent view's item views, until the agent view
// lands: each call is kept in order as {call, agent, value}, and each item
// view as agent -> {item, value}. Callers use the real module's names.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

void AvItemCreate(uint32_t agent, uint32_t item);
void AvItemSetValue(uint32_t agent, uint32_t value);
void AvItemRefresh(uint32_t agent);
void AvItemRelease(uint32_t agent);
void AvItemSetTarget(uint32_t agent, uint32_t otherAgent);
void AvAgentItemEvent(uint32_t value, uint32_t agent);

enum AvItemFakeCall : uint32_t {
    AV_ITEM_CREATE,
    AV_ITEM_SET_VALUE,
    AV_ITEM_REFRESH,
    AV_ITEM_RELEASE,
    AV_ITEM_SET_TARGET,
    AV_AGENT_ITEM_EVENT,
};
struct AvItemFakeRecord {
    uint32_t call;
    uint32_t agent;
    uint32_t value;
    bool operator==(const AvItemFakeRecord&) const = default;
};
struct AvItemFakeView {
    uint32_t item;
    uint32_t value;
};
struct AvItemFake {
    std::vector<AvItemFakeRecord> calls;
    std::map<uint32_t, AvItemFakeView> views;
};
AvItemFake& AvItemFakeGet();
void AvItemFakeReset();
