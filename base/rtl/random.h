// Random numbers: the context's generator (slot 0, two 16-bit
// multiply-with-carry generators) and stand-alone Park-Miller generators.
#pragma once

#include <cstdint>

void RandomSeed(uint32_t a, uint32_t b);
uint32_t RandomGet();
// A value in [low, high); an empty range answers low.
uint32_t RandomRange(uint32_t low, uint32_t high);
float RandomFloat();
float RandomFloatRange(float low, float high);

struct RandGen {
    uint32_t seed;
    uint32_t state;
};
void RandInit(RandGen* gen, uint32_t seed);
uint32_t RandNext(RandGen* gen);
// A value in [low, high]; an empty range (high = low - 1) answers low.
uint32_t RandRange(RandGen* gen, uint32_t low, uint32_t high);
float RandFloat(RandGen* gen);

// The slot's creator and destroyer, and the default context's generator.
void* RandomPropCreate();
void RandomPropDestroy(void* value);
void* RandomDefaultGenerator();
