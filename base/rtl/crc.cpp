#include "base/rtl/crc.h"

#include <immintrin.h>

#include "base/rtl/byteio.h"
#include "base/rtl/cpu.h"
#include "base/rtl/crcint.h"
#include "base/rtl/rtlassert.h"

namespace {

// Table 0 is the classic byte table; table k advances a byte through k more
// zero bytes, so eight bytes are folded with eight independent lookups.
struct CrcTables {
    uint32_t value[8][256];
    constexpr CrcTables() : value() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int bit = 0; bit < 8; ++bit)
                r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
            value[0][i] = r;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                value[k][i] = (value[k - 1][i] >> 8) ^ value[0][value[k - 1][i] & 0xFF];
    }
};

constexpr CrcTables s_crc;

// The register (the inverted running value) through the bytes.
uint32_t TableRegister(uint32_t r, const uint8_t* p, size_t bytes) {
    for (; bytes >= 8; bytes -= 8, p += 8) {
        // Little-endian loads, so the result is the same on any byte order.
        uint32_t lo = r ^ ByteLoadU32(p);
        uint32_t hi = ByteLoadU32(p + 4);
        r = s_crc.value[7][lo & 0xFF] ^ s_crc.value[6][(lo >> 8) & 0xFF] ^
            s_crc.value[5][(lo >> 16) & 0xFF] ^ s_crc.value[4][lo >> 24] ^
            s_crc.value[3][hi & 0xFF] ^ s_crc.value[2][(hi >> 8) & 0xFF] ^
            s_crc.value[1][(hi >> 16) & 0xFF] ^ s_crc.value[0][hi >> 24];
    }
    while (bytes--)
        r = (r >> 8) ^ s_crc.value[0][(r ^ *p++) & 0xFF];
    return r;
}

// x^n mod P in the bit-reflected form the register uses (bit 31 is x^0).
constexpr uint64_t ReflectedPower(unsigned n) {
    uint32_t r = 0x80000000u;  // x^0
    for (unsigned i = 0; i < n; ++i)
        r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    // As a 33-bit operand of the carry-less multiply: one bit to the left.
    return (uint64_t)r << 1;
}

// Folding a 128-bit lane over d bits multiplies its two halves by x^(d+32)
// and x^(d-32) modulo P.
constexpr uint64_t FOLD4_LO = ReflectedPower(4 * 128 + 32), FOLD4_HI = ReflectedPower(4 * 128 - 32);
constexpr uint64_t FOLD1_LO = ReflectedPower(128 + 32), FOLD1_HI = ReflectedPower(128 - 32);
constexpr uint64_t FOLD16_LO = ReflectedPower(16 * 128 + 32), FOLD16_HI = ReflectedPower(16 * 128 - 32);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

#define TQ_CLMUL_512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

// Four 128-bit lanes at once, each folded as Fold does.
TQ_CLMUL_512 inline __m512i Fold512(__m512i lanes, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(lanes, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(lanes, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

TQ_CLMUL_512 inline __m512i Load512(const uint8_t* at) {
    return _mm512_loadu_si512(at);
}

// The fold constants of Fold in every lane.
TQ_CLMUL_512 inline __m512i Constant512(uint64_t lo, uint64_t hi) {
    return _mm512_set_epi64((long long)hi, (long long)lo, (long long)hi, (long long)lo, (long long)hi, (long long)lo,
                            (long long)hi, (long long)lo);
}

}  // namespace

uint32_t Crc32Table(uint32_t crc, const void* data, size_t bytes) {
    return ~TableRegister(~crc, static_cast<const uint8_t*>(data), bytes);
}

// Four 128-bit lanes are folded 64 bytes ahead at a time, then into one lane,
// then one lane at a time. What is left is a 128-bit value congruent to the
// message so far, so the table method finishes it from a zero register.
__attribute__((target("pclmul,sse4.1"))) uint32_t Crc32Fold(uint32_t crc, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes < 64)
        return Crc32Table(crc, p, bytes);
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128((int)~crc));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    bytes -= 64;
    const __m128i k4 = _mm_set_epi64x((long long)FOLD4_HI, (long long)FOLD4_LO);
    for (; bytes >= 64; bytes -= 64, p += 64) {
        x0 = Fold(x0, k4, load(p));
        x1 = Fold(x1, k4, load(p + 16));
        x2 = Fold(x2, k4, load(p + 32));
        x3 = Fold(x3, k4, load(p + 48));
    }
    const __m128i k1 = _mm_set_epi64x((long long)FOLD1_HI, (long long)FOLD1_LO);
    x0 = Fold(x0, k1, x1);
    x0 = Fold(x0, k1, x2);
    x0 = Fold(x0, k1, x3);
    for (; bytes >= 16; bytes -= 16, p += 16)
        x0 = Fold(x0, k1, load(p));
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x0);
    return ~TableRegister(TableRegister(0, rest, 16), p, bytes);
}

// The same with four 512-bit registers, 256 bytes ahead at a time; then into
// one register, and its four lanes into one.
TQ_CLMUL_512 uint32_t Crc32Fold512(uint32_t crc, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes < 256)
        return Crc32Fold(crc, p, bytes);
    __m512i x0 = _mm512_xor_si512(Load512(p), _mm512_maskz_set1_epi32(1, (int)~crc));
    __m512i x1 = Load512(p + 64), x2 = Load512(p + 128), x3 = Load512(p + 192);
    p += 256;
    bytes -= 256;
    const __m512i k16 = Constant512(FOLD16_LO, FOLD16_HI);
    for (; bytes >= 256; bytes -= 256, p += 256) {
        x0 = Fold512(x0, k16, Load512(p));
        x1 = Fold512(x1, k16, Load512(p + 64));
        x2 = Fold512(x2, k16, Load512(p + 128));
        x3 = Fold512(x3, k16, Load512(p + 192));
    }
    const __m512i k4 = Constant512(FOLD4_LO, FOLD4_HI);
    x0 = Fold512(x0, k4, x1);
    x0 = Fold512(x0, k4, x2);
    x0 = Fold512(x0, k4, x3);
    for (; bytes >= 64; bytes -= 64, p += 64)
        x0 = Fold512(x0, k4, Load512(p));
    const __m128i k1 = _mm_set_epi64x((long long)FOLD1_HI, (long long)FOLD1_LO);
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, x0);
    auto lane = [&lanes](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
    __m128i r = Fold(lane(0), k1, lane(1));
    r = Fold(r, k1, lane(2));
    r = Fold(r, k1, lane(3));
    for (; bytes >= 16; bytes -= 16, p += 16)
        r = Fold(r, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), r);
    return ~TableRegister(TableRegister(0, rest, 16), p, bytes);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    if (bytes >= 256 && CpuHasFeatures(CPU_FEATURE_CLMUL_512))
        return Crc32Fold512(crc, data, bytes);
    if (bytes >= 64 && CpuHasFeatures(CPU_FEATURE_CLMUL))
        return Crc32Fold(crc, data, bytes);
    return Crc32Table(crc, data, bytes);
}
