// Stand-in for the agents' path-data mismatch notice, beside the other agent
// stand-ins of the program until the agent module is wired in: it counts and
// writes one log line, "Agent stand-in: path data mismatch". Callers use the
// real module's name.
#pragma once

#include <cstdint>

void AgentSetPathDataMismatch();

uint32_t AgentPathFakeCalls();
void AgentPathFakeClear();
