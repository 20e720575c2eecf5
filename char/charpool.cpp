#include "char/charpool.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"

namespace {

// A draining pool stops at 0; one already below 0 sinks no further.
float Floor(float old) {
    return old > 0 ? 0.0f : old;
}

// A time behind the pool's own (a reading taken before its last change)
// moves it nowhere: as an unsigned span it would be weeks of regeneration.
bool IsBehind(const CharPool* pool, uint32_t t) {
    return (int32_t)(t - pool->time) < 0;
}

float ValueAt(const CharPool* pool, uint32_t t) {
    if (IsBehind(pool, t))
        return pool->value;
    const uint32_t elapsed = t - pool->time;
    float value = pool->value + pool->rate * (float)elapsed * 0.001f;
    value = std::min(value, pool->max);
    return std::max(value, Floor(pool->value));
}

}  // namespace

void CharPoolInit(CharPool* pool) {
    ASSERT(pool);
    pool->value = 1.0f;
    pool->max = 1.0f;
    pool->rate = 0.0f;
    pool->time = 0;
}

float CharPoolUpdate(CharPool* pool, uint32_t t) {
    if (IsBehind(pool, t))
        return pool->value;
    pool->value = ValueAt(pool, t);
    pool->time = t;
    return pool->value;
}

float CharPoolGetValue(const CharPool* pool, uint32_t t) {
    return ValueAt(pool, t);
}

float CharPoolAddValue(CharPool* pool, uint32_t t, float base, float delta, bool floor) {
    float value = std::min(base + delta, pool->max);
    if (floor)
        value = std::max(value, Floor(base));
    pool->time = t;
    pool->value = value;
    return value;
}

void CharPoolSetFraction(CharPool* pool, uint32_t t, float fraction) {
    ASSERTMSG(fraction <= 1.0f, "fraction <= 1.0f");
    pool->value = fraction * pool->max;
    pool->time = t;
}

void CharPoolSetValue(CharPool* pool, uint32_t t, float value) {
    pool->value = std::min(value, pool->max);
    pool->time = t;
}

int CharPoolSetMax(CharPool* pool, uint32_t t, uint32_t max, bool adjust) {
    ASSERTMSG(max > 0, "range > 0");
    const float newMax = (float)max;
    if (newMax == pool->max)
        return 0;
    CharPoolUpdate(pool, t);
    if (adjust) {
        if (newMax > pool->max)
            pool->value += std::min(newMax - pool->max, newMax - pool->value);
        else
            pool->value -= pool->max - newMax;
    }
    pool->max = newMax;
    // A lower maximum holds the value as well.
    pool->value = std::min(pool->value, newMax);
    return 1;
}

int CharPoolSetRate(CharPool* pool, uint32_t t, float rate) {
    if (rate == pool->rate)
        return 0;
    CharPoolUpdate(pool, t);
    pool->rate = rate;
    return 1;
}
