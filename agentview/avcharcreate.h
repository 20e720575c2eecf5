// The character client's names for a character's coming and going (a
// player's with its player id, 0 for others) and for the agent the local
// player controls, which the camera and the HUD follow. Creation and removal
// are the facade's (AvCharCreatePlayer, AvCharDestroy).
#pragma once

#include <cstdint>

void AvCharCreate(uint32_t agent, uint32_t definition, uint32_t player);
void AvAgentDestroy(uint32_t agent);
void AvSetControlledAgent(uint32_t agent);
// The agent's character data back to its defaults when the character client
// lets go of the agent, so that its id, given again, shows nothing of the
// last character. An agent without a record is left without one: a new
// record starts from the defaults.
void AvCharResetDisplay(uint32_t agent);
