// The SSE2 forms of the 36-point IMDCT and of the polyphase synthesis: the
// same sums as the portable forms, four lanes at a time.
#include <emmintrin.h>

#include "engine/sound/mp3/mp3int.h"

namespace {

// Works input by input: each of the 18 values scales its whole row of m_imdct36, so no lane sums
// are needed. Rows are read 20 floats wide, so the table must hold that many; y[18] and y[19] go
// unused.
void LongSse(const float* in, const float* window, float* overlap, float* out) {
    __m128 y0 = _mm_setzero_ps(), y1 = y0, y2 = y0, y3 = y0, y4 = y0;
    for (int k = 0; k < 18; ++k) {
        const __m128 x = _mm_set1_ps(in[k]);
        const float* m = s_mp3.m_imdct36[k];
        y0 = _mm_add_ps(y0, _mm_mul_ps(x, _mm_loadu_ps(m)));
        y1 = _mm_add_ps(y1, _mm_mul_ps(x, _mm_loadu_ps(m + 4)));
        y2 = _mm_add_ps(y2, _mm_mul_ps(x, _mm_loadu_ps(m + 8)));
        y3 = _mm_add_ps(y3, _mm_mul_ps(x, _mm_loadu_ps(m + 12)));
        y4 = _mm_add_ps(y4, _mm_mul_ps(x, _mm_loadu_ps(m + 16)));
    }
    alignas(16) float y[20];
    _mm_store_ps(y, y0);
    _mm_store_ps(y + 4, y1);
    _mm_store_ps(y + 8, y2);
    _mm_store_ps(y + 12, y3);
    _mm_store_ps(y + 16, y4);
    alignas(16) float t[36];
    // Only 18 of the 36 outputs are independent: the first half is antisymmetric, the second
    // symmetric. For i = 0, t[0] = y[0], t[17] = -y[0] and t[18] = t[35] = y[9].
    for (int i = 0; i < 9; ++i) {
        t[i] = y[i];
        t[17 - i] = -y[i];
        t[18 + i] = y[9 + i];
        t[35 - i] = y[9 + i];
    }
    // A fifth step of four would run past sample 17, so the last two go singly. The old overlap
    // must be added before the new half replaces it.
    for (int i = 0; i < 16; i += 4) {
        const __m128 o = _mm_add_ps(_mm_mul_ps(_mm_load_ps(t + i), _mm_loadu_ps(window + i)), _mm_loadu_ps(overlap + i));
        _mm_storeu_ps(out + i, o);
        _mm_storeu_ps(overlap + i, _mm_mul_ps(_mm_loadu_ps(t + 18 + i), _mm_loadu_ps(window + 18 + i)));
    }
    for (int i = 16; i < 18; ++i) {
        out[i] = t[i] * window[i] + overlap[i];
        overlap[i] = t[18 + i] * window[18 + i];
    }
}

void SynthSse(const float* in, float (*ring)[64], uint32_t index, int16_t* out, uint32_t stride) {
    __m128 even[4], odd[4];
    for (int q = 0; q < 4; ++q)
        even[q] = odd[q] = _mm_setzero_ps();
    for (int k = 0; k < 16; ++k) {
        // Bands k and 31 - k share their cosines, with the sign turned at odd outputs: sums feed
        // the even outputs, differences the odd ones.
        const float a = in[k] + in[31 - k], b = in[k] - in[31 - k];
        if (a != 0.0f) {
            const __m128 x = _mm_set1_ps(a);
            for (int q = 0; q < 4; ++q)
                even[q] = _mm_add_ps(even[q], _mm_mul_ps(x, _mm_load_ps(s_mp3.m_dctEven[k] + 4 * q)));
        }
        if (b != 0.0f) {
            const __m128 x = _mm_set1_ps(b);
            for (int q = 0; q < 4; ++q)
                odd[q] = _mm_add_ps(odd[q], _mm_mul_ps(x, _mm_load_ps(s_mp3.m_dctOdd[k] + 4 * q)));
        }
    }
    alignas(16) float y[32];
    for (int q = 0; q < 4; ++q) {
        // Interleave: y[2m] even, y[2m + 1] odd.
        _mm_store_ps(y + 8 * q, _mm_unpacklo_ps(even[q], odd[q]));
        _mm_store_ps(y + 8 * q + 4, _mm_unpackhi_ps(even[q], odd[q]));
    }
    // Symmetry unfolds 32 values into 64: v[0] = y[16], v[17] = -y[31], v[48] = -y[0], v[63] =
    // -y[15].
    float* v = ring[index];
    for (int i = 0; i < 16; ++i)
        v[i] = y[16 + i];
    v[16] = 0.0f;
    for (int i = 17; i <= 48; ++i)
        v[i] = -y[48 - i];
    for (int i = 49; i < 64; ++i)
        v[i] = -y[i - 48];
    const float* d = s_mp3.m_synthWindow;
    const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
    for (int j = 0; j < 32; j += 4) {
        __m128 sum = _mm_setzero_ps();
        // ring[(index + n) & 15] is taken as the vector made n calls ago, so index must step down
        // by one per call. At index 15, i = 0 pairs ring[15] with ring[0].
        for (uint32_t i = 0; i < 8; ++i) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(d + 64 * i + j), _mm_load_ps(ring[(index + 2 * i) & 15] + j)));
            sum = _mm_add_ps(sum,
                _mm_mul_ps(_mm_load_ps(d + 64 * i + 32 + j), _mm_load_ps(ring[(index + 2 * i + 1) & 15] + 32 + j)));
        }
        // Clamping comes before the conversion, which turns values beyond int32 into 0x80000000,
        // and that would narrow to 0.
        sum = _mm_max_ps(_mm_min_ps(sum, hi), lo);
        alignas(16) int32_t s[4];
        _mm_store_si128((__m128i*)s, _mm_cvtps_epi32(sum));
        for (int l = 0; l < 4; ++l)
            out[(j + l) * stride] = (int16_t)s[l];
    }
}

}  // namespace

// The short blocks' three small transforms gain little from vectors.
const Mp3Kernels s_mp3Sse = {LongSse, nullptr, SynthSse};
