// Characters come and go with the character client's agents: a creation (a
// player's with its player id, 0 for others), a destruction and the agent
// the local player controls, which the camera and the HUD follow.
#pragma once

#include <cstdint>
#include <memory>

#include "agentview/avview.h"

// The character view's maker, registered by the view's own code; without
// one (or when it makes none) a character is known by its data record
// alone, as one out of range is.
using AvCharViewMaker = std::unique_ptr<AvView> (*)(AgentId agent, uint32_t definition, uint32_t player);
void AvCharSetViewMaker(AvCharViewMaker maker);

// Agent 0, ids beyond the agents' and agents the engine does not hold are
// refused (logged): the ids come from the game server. The interface hears
// of a creation (0x10000007).
void AvCharCreate(uint32_t agent, uint32_t definition, uint32_t player);
// Removes the agent's view when it has one; the interface hears of it in
// every case (0x10000008).
void AvAgentDestroy(uint32_t agent);
void AvSetControlledAgent(uint32_t agent);
