// The portable forms of the hybrid filter bank's transforms and of the
// polyphase synthesis, and the choice of kernels.
#include <cmath>

#include "engine/sound/mp3/mp3int.h"

namespace {

// These kernels turn frequency lines into time samples and those into 16-bit output, using tables
// in s_mp3 that must be built beforehand. The long and short transforms each emit 18 samples and
// leave the second half of their result in the overlap for the next call. Synthesis keeps its
// history in a 16-slot ring per channel. Mp3UseKernels decides which versions are called.
void LongPortable(const float* in, const float* window, float* overlap, float* out) {
    float y[18] = {};
    for (int k = 0; k < 18; ++k) {
        const float x = in[k];
        const float* m = s_mp3.m_imdct36[k];
        for (int r = 0; r < 18; ++r)
            y[r] += x * m[r];
    }
    float t[36];
    // The first half of the output is antisymmetric and the second symmetric, so 18 values give
    // all 36: y[0] fills t[0] and, negated, t[17].
    for (int i = 0; i < 9; ++i) {
        t[i] = y[i];
        t[17 - i] = -y[i];
        t[18 + i] = y[9 + i];
        t[35 - i] = y[9 + i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = t[i] * window[i] + overlap[i];
        overlap[i] = t[18 + i] * window[18 + i];
    }
}

void ShortPortable(const float* in, float* overlap, float* out) {
    float t[36] = {};
    for (int w = 0; w < 3; ++w) {
        float y[6] = {};
        for (int k = 0; k < 6; ++k) {
            const float x = in[3 * k + w];
            for (int r = 0; r < 6; ++r)
                y[r] += x * s_mp3.m_imdct12[k][r];
        }
        float z[12];
        for (int i = 0; i < 3; ++i) {
            z[i] = y[i];
            z[5 - i] = -y[i];
            z[6 + i] = y[3 + i];
            z[11 - i] = y[3 + i];
        }
        // The windows start at 6, 12 and 18, each overlapping the next by six samples; t[0..5] and
        // t[30..35] stay zero.
        for (int i = 0; i < 12; ++i)
            t[6 + 6 * w + i] += z[i] * s_mp3.m_window12[i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = t[i] + overlap[i];
        overlap[i] = t[18 + i];
    }
}

int16_t ToSample(float v) {
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return (int16_t)std::lrintf(v);
}

void SynthPortable(const float* in, float (*ring)[64], uint32_t index, int16_t* out, uint32_t stride) {
    // y[j] = sum of in[k] cos((2k + 1) j pi / 64), by halves.
    float even[16] = {}, odd[16] = {};
    for (int k = 0; k < 16; ++k) {
        // Mirrored inputs share cosines up to a sign that alternates with j, so sums feed the even
        // outputs and differences the odd.
        const float a = in[k] + in[31 - k], b = in[k] - in[31 - k];
        if (a != 0.0f)
            for (int m = 0; m < 16; ++m)
                even[m] += a * s_mp3.m_dctEven[k][m];
        if (b != 0.0f)
            for (int m = 0; m < 16; ++m)
                odd[m] += b * s_mp3.m_dctOdd[k][m];
    }
    float y[32];
    for (int m = 0; m < 16; ++m) {
        y[2 * m] = even[m];
        y[2 * m + 1] = odd[m];
    }
    float* v = ring[index];
    for (int i = 0; i < 16; ++i)
        v[i] = y[16 + i];
    // This entry stands for j = 32, where every cosine is zero.
    v[16] = 0.0f;
    for (int i = 17; i <= 48; ++i)
        v[i] = -y[48 - i];
    for (int i = 49; i < 64; ++i)
        v[i] = -y[i - 48];
    const float* d = s_mp3.m_synthWindow;
    for (int j = 0; j < 32; ++j) {
        float sum = 0.0f;
        // Slots above index count as older, wrapping at 16: with index 15, i = 1 reads slots 1 and
        // 2.
        for (uint32_t i = 0; i < 8; ++i) {
            sum += d[64 * i + j] * ring[(index + 2 * i) & 15][j];
            sum += d[64 * i + 32 + j] * ring[(index + 2 * i + 1) & 15][32 + j];
        }
        out[j * stride] = ToSample(sum);
    }
}

}  // namespace

const Mp3Kernels s_mp3Portable = {LongPortable, ShortPortable, SynthPortable};

void Mp3UseKernels(uint32_t features) {
    // Starting from the full portable set keeps m_short valid, as the SSE branch replaces just the
    // other two.
    s_mp3.m_kernels = s_mp3Portable;
    if (features & MP3_CPU_SSE) {
        s_mp3.m_kernels.m_long = s_mp3Sse.m_long;
        s_mp3.m_kernels.m_synth = s_mp3Sse.m_synth;
    }
}
