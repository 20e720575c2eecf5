// The character client's names for a character's coming and going (a
// player's with its player id, 0 for others) and for the agent the local
// player controls, which the camera and the HUD follow. Creation and removal
// are the facade's (AvCharCreatePlayer, AvCharDestroy).
#pragma once

#include <cstdint>

void AvCharCreate(uint32_t agent, uint32_t definition, uint32_t player);
void AvAgentDestroy(uint32_t agent);
void AvSetControlledAgent(uint32_t agent);
