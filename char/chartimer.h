// Arming the timer of the character client, a character or the observer for
// the earliest of its pending targets.
#pragma once

#include <cstdint>

class AgentTimer;

// Bit i (i modulo 32) of the mask marks times[i] as pending; with none
// pending the timer leaves its queue.
void CharTimerArm(AgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t* times);

// The move of a queued timer's target since it was armed at *armedMs (the
// server's clock reset moves queued targets with the clock, a crowded
// millisecond defers them by one), added to every pending time and to
// *armedMs; 0 when the timer is not queued or has not moved. Kept times
// would otherwise lie away from the queue's, in the past or far ahead.
uint32_t CharTimerFollowQueue(const AgentTimer* timer, uint32_t* armedMs, uint32_t mask, uint32_t count,
                              uint32_t* times);
