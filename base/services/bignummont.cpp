// Montgomery exponentiation on 64-bit limbs: numbers mod m are kept as
// x * R mod m with R = 2^(64n), so each product is reduced by n
// multiply-and-add passes instead of a division. Squarings compute each cross
// product once; the exponent is read in sliding windows of odd powers.
#include <cstring>

#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/services/bignumint.h"

// The fixed sizes unroll whole for speed. Instrumented builds (sanitizers,
// fuzzing coverage) keep the loops: unrolled and instrumented, this file
// alone took minutes to compile, and the loops compute the same limbs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNROLL_LIMBS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNROLL_LIMBS
#endif
#endif
#ifndef UNROLL_LIMBS
#define UNROLL_LIMBS _Pragma("GCC unroll 64")
#endif

namespace {

using Limb = uint64_t;
using Wide = unsigned __int128;

constexpr int MAX_LIMBS = (int)(BIGNUM_MONT_MAX_BITS / 64);
constexpr int MAX_WINDOW = 6;

struct Modulus {
    Limb m[MAX_LIMBS];
    Limb inv;  // -m^-1 mod 2^64
    int n;
};

// A column sum of products, three limbs wide.
struct Column {
    Limb c0 = 0, c1 = 0, c2 = 0;

    void Add(Limb x, Limb y) {
        const Wide p = (Wide)x * y;
        Limb lo = (Limb)p, hi = (Limb)(p >> 64);
        c0 += lo;
        hi += c0 < lo;  // no overflow: the high half of a product is below 2^64 - 1
        c1 += hi;
        c2 += c1 < hi;
    }
    // Hands out the low limb and moves the rest down.
    Limb Next() {
        const Limb low = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
        return low;
    }
};

// r (n limbs, below 2m before the last step) = (value - m) or value: the
// result of a reduction, whose top carry is `top`.
inline void Finish(Limb* r, const Limb* value, Limb top, const Limb* m, int n) {
    bool subtract = top != 0;
    if (!subtract) {
        subtract = true;
        for (int j = n; j-- > 0;) {
            if (value[j] != m[j]) {
                subtract = value[j] > m[j];
                break;
            }
        }
    }
    if (subtract) {
        Limb borrow = 0;
        for (int j = 0; j < n; ++j) {
            const Wide d = (Wide)value[j] - m[j] - borrow;
            r[j] = (Limb)d;
            borrow = (Limb)(d >> 64) & 1;
        }
    } else if (r != value) {
        std::memcpy(r, value, (size_t)n * sizeof(Limb));
    }
}

// r = a * b * R^-1 mod m, column by column: column k takes the products of
// the operands and of the reduction factors u already chosen; while k < n
// the next factor u[k] is chosen to clear the column's low limb. A square
// (b is a) takes the cross products of a column once, doubled.
template <int N, bool SQUARE>
void MontProduct(Limb* r, const Limb* a, const Limb* b, const Modulus& mod) {
    int n = mod.n;
    if constexpr (N)
        n = N;
    if (n < 1 || n > MAX_LIMBS)
        __builtin_unreachable();
    const Limb* m = mod.m;
    // Sized and left unset for the unrolled fixed sizes; the general form
    // clears them (the compiler cannot follow which limbs it set).
    Limb u[N ? N : MAX_LIMBS], out[N ? N : MAX_LIMBS];
    if constexpr (!N) {
        std::memset(u, 0, sizeof(u));
        std::memset(out, 0, sizeof(out));
    }
    Column col;
UNROLL_LIMBS
    for (int k = 0; k < 2 * n - 1; ++k) {
        // The products a[i] * b[k - i] and u[i] * m[k - i] for lo <= i <= hi.
        const int lo = k < n ? 0 : k - n + 1;
        const int hi = k < n ? k : n - 1;
        if constexpr (SQUARE) {
            Column cross;
UNROLL_LIMBS
            for (int i = lo; i < k - i; ++i)
                cross.Add(a[i], a[k - i]);
            // col + 2 * cross
            const Limb d0 = cross.c0 << 1, d1 = (cross.c1 << 1) | (cross.c0 >> 63);
            const Limb d2 = (cross.c2 << 1) | (cross.c1 >> 63);
            col.c0 += d0;
            Limb carry = col.c0 < d0;
            col.c1 += carry;
            carry = col.c1 < carry;
            col.c1 += d1;
            carry += col.c1 < d1;
            col.c2 += d2 + carry;
            if (!(k & 1))
                col.Add(a[k / 2], a[k / 2]);
        } else {
UNROLL_LIMBS
            for (int i = lo; i <= hi; ++i)
                col.Add(a[i], b[k - i]);
        }
        // u[k] is not chosen yet in the columns below n.
        const int last = k < n ? k - 1 : hi;
UNROLL_LIMBS
        for (int i = lo; i <= last; ++i)
            col.Add(u[i], m[k - i]);
        if (k < n) {
            u[k] = col.c0 * mod.inv;
            col.Add(u[k], m[0]);
            col.Next();
        } else {
            out[k - n] = col.Next();
        }
    }
    out[n - 1] = col.Next();
    Finish(r, out, col.c0, m, n);
    // The product and its factors are forms of the base.
    MemWipe(u, sizeof(u));
    MemWipe(out, sizeof(out));
}

template <int N>
void MontMul(Limb* r, const Limb* a, const Limb* b, const Modulus& mod) {
    MontProduct<N, false>(r, a, b, mod);
}

template <int N>
void MontSquare(Limb* r, const Limb* a, const Modulus& mod) {
    MontProduct<N, true>(r, a, a, mod);
}

bool ExponentBit(const BigNum& e, uint32_t bit) {
    return (e.m_data[bit / 32] >> (bit % 32)) & 1;
}

// Left to right: runs of zero bits are squarings; a window of up to w bits
// ending in a one is w squarings and one product with its odd power.
template <int N>
void Power(Limb* acc, const Limb* base, const BigNum& exponent, const Limb* one, const Modulus& mod) {
    const int n = mod.n;
    const uint32_t bits = exponent.Count() ? 32 * exponent.Count() - (uint32_t)__builtin_clz(exponent.m_data[exponent.Count() - 1]) : 0;
    if (!bits) {
        std::memcpy(acc, one, (size_t)n * sizeof(Limb));
        return;
    }
    const int w = bits > 671 ? 6 : bits > 239 ? 5 : bits > 79 ? 4 : bits > 23 ? 3 : 1;
    static_assert(MAX_WINDOW >= 6);
    // Odd powers base^1, base^3, ... base^(2^w - 1).
    Limb table[1 << (MAX_WINDOW - 1)][MAX_LIMBS];
    std::memcpy(table[0], base, (size_t)n * sizeof(Limb));
    if (w > 1) {
        Limb square[MAX_LIMBS];
        MontSquare<N>(square, base, mod);
        for (int k = 1; k < (1 << (w - 1)); ++k)
            MontMul<N>(table[k], table[k - 1], square, mod);
        MemWipe(square, sizeof(square));
    }
    bool started = false;
    for (int64_t i = (int64_t)bits - 1; i >= 0;) {
        if (!ExponentBit(exponent, (uint32_t)i)) {
            MontSquare<N>(acc, acc, mod);  // started: the top bit is set
            --i;
            continue;
        }
        int length = (int)(i + 1 < w ? i + 1 : w);
        while (!ExponentBit(exponent, (uint32_t)(i - length + 1)))
            --length;
        uint32_t value = 0;
        for (int k = 0; k < length; ++k)
            value = (value << 1) | ExponentBit(exponent, (uint32_t)(i - k));
        if (started) {
            for (int k = 0; k < length; ++k)
                MontSquare<N>(acc, acc, mod);
            MontMul<N>(acc, acc, table[value >> 1], mod);
        } else {
            std::memcpy(acc, table[value >> 1], (size_t)n * sizeof(Limb));
            started = true;
        }
        i -= length;
    }
    MemWipe(table, (size_t)(1 << (w - 1)) * sizeof(table[0]));
}

void ToLimbs(Limb* limbs, int n, const BigNum& number) {
    std::memset(limbs, 0, (size_t)n * sizeof(Limb));
    for (uint32_t i = 0; i < number.Count(); ++i)
        limbs[i / 2] |= (Limb)number.m_data[i] << (32 * (i % 2));
}

void FromLimbs(BigNum* number, const Limb* limbs, int n) {
    number->SetCount(2 * (uint32_t)n);
    for (int i = 0; i < n; ++i) {
        number->m_data[2 * i] = (uint32_t)limbs[i];
        number->m_data[2 * i + 1] = (uint32_t)(limbs[i] >> 32);
    }
    number->Trim();
}

template <int N>
void Run(Limb* out, const Limb* baseR, const Limb* r2, const BigNum& exponent, const Modulus& mod) {
    const int n = mod.n;
    // R mod m, the Montgomery form of 1: 1 * R^2 * R^-1.
    Limb unit[MAX_LIMBS] = {1};
    Limb one[MAX_LIMBS];
    MontMul<N>(one, unit, r2, mod);
    Limb base[MAX_LIMBS];
    MontMul<N>(base, baseR, r2, mod);
    Limb acc[MAX_LIMBS];
    Power<N>(acc, base, exponent, one, mod);
    // Out of the Montgomery form: acc * 1 * R^-1.
    MontMul<N>(out, acc, unit, mod);
    MemWipe(base, sizeof(base));
    MemWipe(acc, sizeof(acc));
    (void)n;
}

}  // namespace

bool BigNumModExpMont(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    const uint32_t mc = modulus.Count();
    if (!mc || !(modulus.m_data[0] & 1) || (mc == 1 && modulus.m_data[0] == 1) || mc * 32 > BIGNUM_MONT_MAX_BITS)
        return false;
    Modulus mod;
    mod.n = (int)(mc + 1) / 2;
    ToLimbs(mod.m, mod.n, modulus);
    // Newton's iteration doubles the correct low bits of m^-1 each step.
    Limb inv = mod.m[0];
    for (int k = 0; k < 6; ++k)
        inv *= 2 - mod.m[0] * inv;
    mod.inv = (Limb)0 - inv;

    // The base reduced, and R^2 mod m, by division once.
    TBigNumStack<2 * MAX_LIMBS * 2 + 4> reduced, r2;
    BigNumDivMod(base, modulus, &reduced, nullptr);
    BigNumSetBitRun(&r2, 128 * (uint32_t)mod.n, 1);
    BigNumDivMod(r2, modulus, &r2, nullptr);
    Limb baseLimbs[MAX_LIMBS], r2Limbs[MAX_LIMBS], out[MAX_LIMBS];
    ToLimbs(baseLimbs, mod.n, reduced);
    ToLimbs(r2Limbs, mod.n, r2);

    switch (mod.n) {
    case 8:
        Run<8>(out, baseLimbs, r2Limbs, exponent, mod);
        break;
    case 16:
        Run<16>(out, baseLimbs, r2Limbs, exponent, mod);
        break;
    case 32:
        Run<32>(out, baseLimbs, r2Limbs, exponent, mod);
        break;
    default:
        Run<0>(out, baseLimbs, r2Limbs, exponent, mod);
        break;
    }
    FromLimbs(result, out, mod.n);
    // The base may be a secret (a padded password block): each buffer that
    // held a form of it is wiped where it lies, whichever frame the compiler
    // gave it.
    MemWipe(baseLimbs, sizeof(baseLimbs));
    MemWipe(r2Limbs, sizeof(r2Limbs));
    MemWipe(out, sizeof(out));
    return true;
}
