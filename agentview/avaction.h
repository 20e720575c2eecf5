// The global action list of the character views: every action they queue,
// in queue order, so that a stall anywhere shows. The views' own queues,
// codes and triggers come with the character view.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "engine/agent/agent.h"

namespace IAgentView {
class CTrigger;
}

using AvActionCallback = void (*)(uintptr_t param);

struct AvActionChar {
    uint32_t code;
    AgentId agent;  // 0: the world character
    double time;    // agent-view clock when queued
    uint32_t param[6];
    TLink sequenceLink;
    TLink queueLink;  // in its view's queue or sideline queue
    IAgentView::CTrigger* trigger = nullptr;  // what a parked action waits on
    AvActionCallback callback = nullptr;      // code 16
    uintptr_t callbackParam = 0;
};

constexpr uint32_t ACTION_CALLBACK = 16;

// Queued now (the trigger clock) at the tail of the global list.
AvActionChar* AvActionQueue(uint32_t code, AgentId agent);
// Unlinks and frees a queued action.
void AvActionFinish(AvActionChar* action);
// Takes an action out of the global list only.
void AvActionUnlinkGlobal(AvActionChar* action);
// Runs the callback at once when nothing is queued, else once every action
// queued before it is finished.
void WorldQueueCallback(AvActionCallback callback, uintptr_t param);
// Runs and frees the callbacks at the head of the global list.
void RunGlobalCallbacks();
AvActionChar* AvActionGlobalHead();
AvActionChar* AvActionGlobalNext(const AvActionChar* action);
// The oldest action is more than 5 seconds older than the clock, and the
// clock is past 30 seconds.
bool GlobalQueueStalled();
// Finishes what the world character (agent 0) has queued.
void WorldCharFlush();
// Frees every action left.
void AvActionShutdown();
