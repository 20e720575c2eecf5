// Arming the timer of the character client, a character or the observer for
// the earliest of its pending targets.
#pragma once

#include <cstdint>

class AgentTimer;

// Bit i (i modulo 32) of the mask marks times[i] as pending; with none
// pending the timer leaves its queue.
void CharTimerArm(AgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t* times);

// On a firing at `target`: the shift that brings the earliest pending time
// to the queue's target, already added to every pending time; 0 when they
// agree or nothing is pending. The server's clock reset moves queued
// targets with the clock, and a crowded millisecond defers them by one;
// kept times would otherwise lie in the past.
uint32_t CharTimerFollowQueue(uint32_t target, uint32_t mask, uint32_t count, uint32_t* times);
