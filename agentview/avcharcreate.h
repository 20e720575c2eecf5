// Characters come and go with the character client's agents: a creation (a
// player's with its player id, 0 for others), a destruction and the agent
// the local player controls, which the camera and the HUD follow.
#pragma once

#include <cstdint>
#include <memory>

#include "agentview/avview.h"

constexpr uint32_t AV_MSG_CHAR_CREATED = 0x10000007;
constexpr uint32_t AV_MSG_CHAR_DESTROYED = 0x10000008;

// The character view's maker, registered by the view's own code; without
// one (or when it makes none) a character is known by its data record
// alone, as one out of range is.
using AvCharViewMaker = std::unique_ptr<AvView> (*)(AgentId agent, uint32_t definition, uint32_t player);
void AvCharSetViewMaker(AvCharViewMaker maker);

// Agent 0 and ids beyond the agents' are refused (logged): the ids come
// from the game server.
void AvCharCreate(uint32_t agent, uint32_t definition, uint32_t player);
// Removes the agent's view when it has one; the interface hears of it in
// every case.
void AvAgentDestroy(uint32_t agent);
void AvSetControlledAgent(uint32_t agent);
