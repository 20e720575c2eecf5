// Key search and the quaternion blend that every bone track goes through.
#include <cmath>

#include "engine/model/mdlanim.h"

ModelKeyPos MdlKeyFind(const int32_t* times, uint32_t count, int32_t time) {
    if (count < 2 || time <= times[0])
        return {0, 0.0f};
    if (time >= times[count - 1])
        return {count - 2, 1.0f};
    // Last key at or before the time; equal key times are skipped over, so
    // the interval found always has a length.
    uint32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (times[mid] <= time)
            lo = mid;
        else
            hi = mid;
    }
    int64_t span = (int64_t)times[lo + 1] - times[lo];
    return {lo, (float)((double)((int64_t)time - times[lo]) / (double)span)};
}

void MdlQuatNlerp(float out[4], const float q0[4], const float q1[4], float f) {
    float dot = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    float g = dot < 0 ? -f : f;
    float q[4];
    float len = 0;
    for (int k = 0; k < 4; ++k) {
        q[k] = (1.0f - f) * q0[k] + g * q1[k];
        len += q[k] * q[k];
    }
    float n;
    if (len == 0)
        n = 1.0f;  // zero keys stay zero: the identity rotation rows
    else if (len < 0.9f || len > 1.1f)
        n = 1.0f / std::sqrt(len);
    else {
        float a = 3.0f - len;
        n = a * (12.0f - len * a * a) / 16.0f;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = q[k] * n;
}

void MdlQuatRows(float r[3][4], const float q[4], const float p[3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * y * y - 2 * z * z;
    r[0][1] = 2 * x * y + 2 * w * z;
    r[0][2] = 2 * x * z - 2 * w * y;
    r[0][3] = p[0];
    r[1][0] = 2 * x * y - 2 * w * z;
    r[1][1] = 1 - 2 * x * x - 2 * z * z;
    r[1][2] = 2 * y * z + 2 * w * x;
    r[1][3] = p[1];
    r[2][0] = 2 * x * z + 2 * w * y;
    r[2][1] = 2 * y * z - 2 * w * x;
    r[2][2] = 1 - 2 * x * x - 2 * y * y;
    r[2][3] = p[2];
}
