/*
 * Produces random numbers from two kinds of generator. The Random functions step the pair of
 * states in the current context's slot, while the Rand functions step a RandGen that the caller
 * owns and sets up with RandInit. Equal seeds give equal sequences in both.
 */
#include "base/rtl/random.h"

#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

constexpr uint32_t SEED_A = 0x1F123BB5;
constexpr uint32_t SEED_B = 0x159A55E5;
constexpr uint32_t RAND_DEFAULT_SEED = 123459876;

struct RandomState {
    uint32_t seedA;
    uint32_t seedB;
    uint32_t stateA;
    uint32_t stateB;
};

RandomState s_defaultGenerator = {SEED_A, SEED_B, SEED_A, SEED_B};

// Requires a current context whose random slot is filled; unlike PropGet, it does not turn to the
// default context.
RandomState* Generator() {
    PropContext* context = PropContextGet();
    auto* state = context ? static_cast<RandomState*>(context->slots[PROP_SLOT_RANDOM]) : nullptr;
    ASSERTMSG(state, "context");
    return state;
}

}  // namespace

void* RandomPropCreate() {
    auto* state = static_cast<RandomState*>(MemAlloc(sizeof(RandomState), 0, "base\\rtl\\random", 48));
    *state = {SEED_A, SEED_B, SEED_A, SEED_B};
    return state;
}

void RandomPropDestroy(void* value) {
    // The default generator is static storage, so it must not reach MemFree.
    if (value != &s_defaultGenerator)
        MemFree(value);
}

void* RandomDefaultGenerator() {
    return &s_defaultGenerator;
}

void RandomSeed(uint32_t a, uint32_t b) {
    RandomState* state = Generator();
    if (!state)
        return;
    state->seedA = state->stateA = a ? a : SEED_A;
    state->seedB = state->stateB = b ? b : SEED_B;
}

uint32_t RandomGet() {
    RandomState* state = Generator();
    if (!state)
        return 0;
    // Low half times the constant, plus the high half as carry: at most 36970 * 65535, which fits
    // 32 bits. A state of 0 would yield 0 for good, hence the fallback to the seed.
    uint32_t b = 36969 * (state->stateB & 0xFFFF) + (state->stateB >> 16);
    state->stateB = b ? b : SEED_B;
    uint32_t a = 18000 * (state->stateA & 0xFFFF) + (state->stateA >> 16);
    state->stateA = a ? a : SEED_A;
    return ((state->stateB & 0xFFFF) << 16) + state->stateA;
}

uint32_t RandomRange(uint32_t low, uint32_t high) {
    // Wrapping arithmetic also serves signed bounds passed as unsigned: -2 and 3 give a span of 5
    // and results from -2 to 2.
    uint32_t span = high - low;
    if (!span)
        return low;
    return low + RandomGet() % span;
}

float RandomFloat() {
    // The factor is (1 - 2^-24) / 2^32, so even a draw that rounds up to 2^32 as a float gives a
    // result below 1.
    return (float)((double)(float)RandomGet() * 0x1.fffffep-33);
}

float RandomFloatRange(float low, float high) {
    // Rounding back to float can reach high: from 1 to 2, the largest draw returns 2.
    return (float)((double)low + (double)RandomFloat() * ((double)high - (double)low));
}

void RandInit(RandGen* gen, uint32_t seed) {
    ASSERT(gen);
    gen->seed = gen->state = seed ? seed : RAND_DEFAULT_SEED;
}

uint32_t RandNext(RandGen* gen) {
    uint32_t s = gen->state;
    // Both products may wrap, but their difference fits a signed 32-bit number: s = 44488 gives
    // 2147480248 - 2147483647 = -3399.
    uint32_t d = 48271u * s - (s / 44488u) * 2147483647u;
    if ((int32_t)d < 0)
        d += 0x80000000u;
    gen->state = d ? d : RAND_DEFAULT_SEED;
    return gen->state;
}

uint32_t RandRange(RandGen* gen, uint32_t low, uint32_t high) {
    // Draws before testing the span, so even an empty range advances the state; RandomRange leaves
    // it alone.
    uint32_t state = RandNext(gen);
    uint32_t span = high - low + 1;
    if (!span)
        return low;
    return low + state % span;
}

float RandFloat(RandGen* gen) {
    // States just below 2^31 round up to it as floats, so the result can be exactly 1.
    return (float)RandNext(gen) * 0x1p-31f;
}
