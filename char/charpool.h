// A regenerating pool (health, energy and the like): a value that moves
// towards its maximum at a rate in units per second.
#pragma once

#include <cstdint>

struct CharPool {
    float value;
    float max;
    float rate;     // units per second
    uint32_t time;  // milliseconds of the last update
};

// Value 1, max 1, rate 0, time 0.
void CharPoolInit(CharPool* pool);
// Advances the pool to t and returns its value.
float CharPoolUpdate(CharPool* pool, uint32_t t);
// The value at t, the pool left as it is.
float CharPoolGetValue(const CharPool* pool, uint32_t t);
// Value base + delta at t, capped at max; with `floor`, a result below the
// floor (0 for a positive base, else the base) is raised to it.
float CharPoolAddValue(CharPool* pool, uint32_t t, float base, float delta, bool floor);
// Value fraction x max at t; fraction at most 1.
void CharPoolSetFraction(CharPool* pool, uint32_t t, float fraction);
void CharPoolSetValue(CharPool* pool, uint32_t t, float value);
// 0 when the maximum is already `max` (not 0); else advances to t, sets it
// and returns 1. With `adjust` the value follows the change.
int CharPoolSetMax(CharPool* pool, uint32_t t, uint32_t max, bool adjust);
// 0 when the rate is unchanged; else advances to t, sets it and returns 1.
int CharPoolSetRate(CharPool* pool, uint32_t t, float rate);
