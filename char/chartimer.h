// Arming the timer of the character client, a character or the observer for
// the earliest of its pending targets.
#pragma once

#include <cstdint>

class AgentTimer;

// Bit i (i modulo 32) of the mask marks times[i] as pending; with none
// pending the timer leaves its queue.
void CharTimerArm(AgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t* times);
