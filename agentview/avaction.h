// The global action list of the character views: every action they queue,
// in queue order, so that a stall anywhere shows. The views' own queues,
// codes and triggers come with the character view.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "engine/agent/agent.h"

struct AvActionChar {
    uint32_t code;
    AgentId agent;  // 0: the world character
    double time;    // agent-view clock when queued
    uint32_t param[6];
    TLink sequenceLink;
};

// Queued now (the trigger clock) at the tail of the global list.
AvActionChar* AvActionQueue(uint32_t code, AgentId agent);
// Unlinks and frees a queued action.
void AvActionFinish(AvActionChar* action);
AvActionChar* AvActionGlobalHead();
AvActionChar* AvActionGlobalNext(const AvActionChar* action);
// The oldest action is more than 5 seconds older than the clock, and the
// clock is past 30 seconds.
bool GlobalQueueStalled();
// Finishes what the world character (agent 0) has queued.
void WorldCharFlush();
// Frees every action left.
void AvActionShutdown();
