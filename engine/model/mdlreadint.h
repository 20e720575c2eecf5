// Shared helpers of the full-form readers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/rtl/byteio.h"

// True when count records of size bytes are still held (no overflow).
inline bool MdlFits(const ByteReader& r, uint64_t count, uint64_t size) {
    return r.Ok() && (size == 0 || count <= r.Remaining() / size);
}

// A time in seconds as ticks of 1/100000 s, truncated toward zero; false
// when it does not fit a signed 32-bit count.
inline bool MdlSecondsToTicks(float seconds, int32_t* ticks) {
    double t = (double)seconds * 100000.0;
    if (!std::isfinite(t) || t <= -2147483649.0 || t >= 2147483648.0)
        return false;
    *ticks = (int32_t)t;
    return true;
}

// Logs a broken rule of a model file.
void MdlRuleBroken(const char* rule);
