// A recording fake of what the network layer asks of the agents, standing in
// until the agent module lands: the game server's message connection handed
// over for the agents' sends (none when it goes).
#pragma once

#include <cstdint>

struct MsgConn;

void AgentSetConnection(MsgConn* conn);

// The fake's own record.
MsgConn* AgentFakeGetConnection();
uint32_t AgentFakeSetCount();
void AgentFakeReset();

// Removes every agent from both agent worlds (after a step of zero time when
// stepFirst is set): a recorded call, "Agent stand-in: remove all".
void AgentRemoveAll(uint32_t stepFirst);
uint32_t AgentFakeRemoveAllCount();
uint32_t AgentFakeRemoveAllStep();
