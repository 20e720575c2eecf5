/*
 * Decodes the variable-length integers of packed skeletons and builds rotation keys from them.
 * Both integer codes put a continuation bit, a sign bit and six magnitude bits in the first byte,
 * with further magnitude bits in the bytes after it. One code adds its delta to a given 16-bit
 * base, the other to a straight-line forecast from the last two values. Rotation keys chain the
 * first code over three angles, turn them into a quaternion by way of a matrix, and choose its
 * sign to agree with the key before.
 */
#include "engine/model/mdldecompvle.h"

#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"

namespace {

bool SignedError(int level) {
    LogMsg(LOG_WARNING, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return false;
}

bool DeltaDeltaError(int level) {
    LogMsg(LOG_WARNING, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
    return false;
}

}  // namespace

// Bit 0x40 means subtract. With base 100, the bytes C5 01 give magnitude 5 + (1 << 6) = 69 and the
// result 31. Sums wrap at 16 bits, and out is left alone on failure.
bool ExpandSignedDeltaVLEToWord(ByteReader* reader, uint16_t* out, uint16_t base) {
    if (!reader->Has(1))
        return SignedError(0);
    uint8_t b = reader->U8();
    bool subtract = (b & 0x40) != 0;
    uint32_t magnitude = b & 0x3F;
    if (b & 0x80) {
        if (!reader->Has(1))
            return SignedError(1);
        b = reader->U8();
        magnitude |= (uint32_t)(b & 0x7F) << 6;
        if (b & 0x80) {
            if (!reader->Has(1))
                return SignedError(2);
            b = reader->U8();
            // 6 + 7 bits are already filled, so only 3 more fit in a 16-bit magnitude.
            if (b >= 8)
                return SignedError(3);
            magnitude |= (uint32_t)b << 13;
        }
    }
    *out = (uint16_t)(subtract ? base - magnitude : base + magnitude);
    return true;
}

// Each value is forecast as 2 * last - previous and then corrected; here bit 0x40 means add, the
// reverse of the signed code. The bytes 00 4A 4A 05 give 0, 10, 30 and 45, the last being 2 * 30 -
// 10 - 5. Evenly spaced times thus cost one byte each. On failure the cursor stays put, though
// some values may already be written.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** outCursor, ByteReader* reader, uint32_t count) {
    uint32_t last = 0, previous = 0;
    uint32_t* out = *outCursor;
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader->Has(1))
            return false;
        uint8_t b = reader->U8();
        bool add = (b & 0x40) != 0;
        uint32_t magnitude = b & 0x3F;
        int shift = 6;
        for (int level = 0; (b & 0x80) && level < 4; ++level) {
            if (!reader->Has(1))
                return DeltaDeltaError(level);
            b = reader->U8();
            if (level == 3) {
                // 6 + 3 * 7 = 27 bits are filled by now, leaving room for 5.
                if (b >= 32)
                    return DeltaDeltaError(4);
                magnitude |= (uint32_t)b << 27;
                break;
            }
            magnitude |= (uint32_t)(b & 0x7F) << shift;
            shift += 7;
        }
        uint32_t value = 2 * last - previous;
        value = add ? value + magnitude : value - magnitude;
        // Enforces the non-decreasing order; equal neighbours are allowed.
        if (value < last) {
            LogMsg(LOG_WARNING, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, last,
                   previous, magnitude);
            return DeltaDeltaError(5);
        }
        out[i] = value;
        previous = last;
        last = value;
    }
    *outCursor = out + count;
    return true;
}

void MdlDecompAnglesToQuat(const uint16_t codes[3], float quat[4]) {
    // 65535 steps make a full turn, so codes 0 and 65535 are the same angle, and zero falls midway
    // between codes 32767 and 32768.
    const float step = 2.0f * 3.14159265358979323846f / 65535.0f;
    const float pi = 3.14159265358979323846f;
    float c[3], s[3];
    for (int j = 0; j < 3; ++j) {
        float angle = (float)((double)codes[j] * (double)step - (double)pi);
        c[j] = std::cos(angle);
        s[j] = std::sin(angle);
    }
    const float X[3][3] = {{1, 0, 0}, {0, c[0], s[0]}, {0, -s[0], c[0]}};
    const float Y[3][3] = {{c[1], 0, -s[1]}, {0, 1, 0}, {s[1], 0, c[1]}};
    const float Z[3][3] = {{c[2], s[2], 0}, {-s[2], c[2], 0}, {0, 0, 1}};
    float XY[3][3], M[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            XY[r][k] = X[r][0] * Y[0][k] + X[r][1] * Y[1][k] + X[r][2] * Y[2][k];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            M[r][k] = XY[r][0] * Z[0][k] + XY[r][1] * Z[1][k] + XY[r][2] * Z[2][k];

    float x, y, z, w;
    float t = M[0][0] + M[1][1] + M[2][2];
    // With a positive trace w is large enough to divide by. A quarter turn about x has trace 1, so
    // sq = 1.414, w = 0.707 and x = 2 * 0.354 = 0.707.
    if (t > 0) {
        float sq = std::sqrt(t + 1.0f);
        w = sq * 0.5f;
        float f = 0.5f / sq;
        x = (M[1][2] - M[2][1]) * f;
        y = (M[2][0] - M[0][2]) * f;
        z = (M[0][1] - M[1][0]) * f;
    } else if (M[0][0] > M[1][1] && M[0][0] > M[2][2]) {
        float sq = std::sqrt(M[0][0] - M[1][1] - M[2][2] + 1.0f);
        x = sq * 0.5f;
        float f = sq != 0 ? 0.5f / sq : sq;
        w = (M[1][2] - M[2][1]) * f;
        y = (M[1][0] + M[0][1]) * f;
        z = (M[2][0] + M[0][2]) * f;
    } else if (M[1][1] <= M[2][2]) {
        float sq = std::sqrt(M[2][2] - M[0][0] - M[1][1] + 1.0f);
        z = sq * 0.5f;
        float f = sq != 0 ? 0.5f / sq : sq;
        w = (M[0][1] - M[1][0]) * f;
        x = (M[2][0] + M[0][2]) * f;
        y = (M[2][1] + M[1][2]) * f;
    } else {
        float sq = std::sqrt(M[1][1] - M[0][0] - M[2][2] + 1.0f);
        y = sq * 0.5f;
        float f = sq != 0 ? 0.5f / sq : sq;
        w = (M[2][0] - M[0][2]) * f;
        x = (M[1][0] + M[0][1]) * f;
        z = (M[2][1] + M[1][2]) * f;
    }
    quat[0] = x;
    quat[1] = y;
    quat[2] = z;
    quat[3] = w;
}

// quats must hold 4 * count floats. The codes carry over from key to key, so deltas of 100 and
// then -30 give codes 100 and 70.
bool MdlDecompRotationKeys(ByteReader* reader, uint32_t count, float* quats) {
    uint16_t codes[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        for (int j = 0; j < 3; ++j)
            if (!ExpandSignedDeltaVLEToWord(reader, &codes[j], codes[j]))
                return false;
        float* q = quats + 4 * (size_t)i;
        MdlDecompAnglesToQuat(codes, q);
        bool flip;
        if (i == 0) {
            flip = q[3] < 0;
        } else {
            // The previous key already has its final sign, so each choice builds on the last.
            // Negating all four components leaves the rotation unchanged, while a negative dot
            // product would send blending the long way round.
            const float* p = q - 4;
            flip = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] < 0;
        }
        if (flip)
            for (int k = 0; k < 4; ++k)
                q[k] = -q[k];
    }
    return true;
}
