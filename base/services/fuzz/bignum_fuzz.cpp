// Big numbers from bytes as the network hands them (the key exchange's
// values), checked against GMP: bytes round trip, compare, multiply, square,
// shifts, division with remainder and modular exponentiation.
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/services/bignum.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void ToGmp(mpz_t out, const BigNum& n) {
    mpz_import(out, n.Count(), -1, sizeof(uint32_t), 0, 0, n.Ptr());
}

bool Same(const BigNum& n, const mpz_t expected) {
    mpz_t got;
    mpz_init(got);
    ToGmp(got, n);
    bool same = mpz_cmp(got, expected) == 0;
    mpz_clear(got);
    // Always trimmed: no zero top digit.
    return same && (!n.Count() || n[n.Count() - 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    // Lengths of the three numbers, then their bytes (cut to what is there).
    size_t lengths[3] = {(size_t)data[0] % 97, (size_t)data[1] % 97, (size_t)data[2] % 65};
    unsigned shift = data[3] % 32;  // the shifts take 0 to 31 bits
    const uint8_t* p = data + 4;
    size_t left = size - 4;
    BigNum n[3];
    mpz_t g[3];
    for (int i = 0; i < 3; ++i) {
        size_t len = lengths[i] < left ? lengths[i] : left;
        BigNumInitBytes(&n[i], (uint32_t)len, p);
        mpz_init(g[i]);
        mpz_import(g[i], len, -1, 1, 0, 0, p);
        CHECK(Same(n[i], g[i]));
        uint32_t bytes = 0;
        const uint8_t* back = BigNumGetBytes(n[i], &bytes);
        CHECK(bytes == n[i].Count() * 4);
        mpz_t again;
        mpz_init(again);
        mpz_import(again, bytes, -1, 1, 0, 0, back);
        CHECK(mpz_cmp(again, g[i]) == 0);
        mpz_clear(again);
        p += len;
        left -= len;
    }
    int cmp = BigNumCompare(n[0], n[1]);
    int expected = mpz_cmp(g[0], g[1]);
    CHECK((cmp > 0) == (expected > 0) && (cmp < 0) == (expected < 0));

    mpz_t want;
    mpz_init(want);
    BigNum result;
    BigNumMultiply(&result, n[0], n[1]);
    mpz_mul(want, g[0], g[1]);
    CHECK(Same(result, want));
    BigNumSquare(&result, n[0]);
    mpz_mul(want, g[0], g[0]);
    CHECK(Same(result, want));
    BigNumShiftLeft(&result, n[0], shift);
    mpz_mul_2exp(want, g[0], shift);
    CHECK(Same(result, want));
    BigNumShiftRight(&result, n[0], shift);
    mpz_fdiv_q_2exp(want, g[0], shift);
    CHECK(Same(result, want));
    if (n[1].Count()) {
        BigNum remainder, quotient;
        BigNumDivMod(n[0], n[1], &remainder, &quotient);
        mpz_t r;
        mpz_init(r);
        mpz_fdiv_qr(want, r, g[0], g[1]);
        CHECK(Same(quotient, want));
        CHECK(Same(remainder, r));
        mpz_clear(r);
    }
    // base^exponent mod modulus: a zero modulus is refused.
    BigNum power;
    bool ok = BigNumModExp(&power, n[0], n[2], n[1]);
    CHECK(ok == (n[1].Count() != 0));
    if (ok) {
        mpz_powm(want, g[0], g[2], g[1]);
        CHECK(Same(power, want));
    }
    mpz_clear(want);
    for (mpz_t& x : g)
        mpz_clear(x);
    return 0;
}
