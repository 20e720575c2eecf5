#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/services/bignum.h"

namespace {

using Digits = std::vector<uint32_t>;

Digits DigitsOf(const BigNum& n) {
    return Digits(n.Ptr(), n.Ptr() + n.Count());
}

void Set(BigNum* n, const Digits& d) {
    BigNumSetBytes(n, (uint32_t)(d.size() * 4), d.data());
}

// GMP view of a number, for the oracle checks.
struct Mpz {
    mpz_t z;
    Mpz() { mpz_init(z); }
    explicit Mpz(const BigNum& n) {
        mpz_init(z);
        mpz_import(z, n.Count(), -1, sizeof(uint32_t), 0, 0, n.Ptr());
    }
    ~Mpz() { mpz_clear(z); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    Digits ToDigits() const {
        Digits d((mpz_sizeinbase(z, 2) + 31) / 32);
        size_t count = 0;
        mpz_export(d.data(), &count, -1, sizeof(uint32_t), 0, 0, z);
        d.resize(count);
        return d;
    }
};

// Random operands of 1 to maxBits bits with the top bit set. Digits are now
// and then all ones, zero or a lone top bit, which steer long division into
// its rare corrections.
class Operands {
public:
    explicit Operands(uint64_t seed) : m_rng(seed) {}

    void Fill(BigNum* n, uint32_t bits) {
        Digits d((bits + 31) / 32);
        for (auto& v : d) {
            switch (m_rng() % 8) {
            case 0: v = 0xFFFFFFFF; break;
            case 1: v = 0; break;
            case 2: v = 0x80000000; break;
            default: v = (uint32_t)m_rng(); break;
            }
        }
        const uint32_t top = (bits - 1) % 32;
        d.back() &= (top == 31) ? 0xFFFFFFFF : ((1u << (top + 1)) - 1);
        d.back() |= 1u << top;
        Set(n, d);
    }
    uint32_t Uniform(uint32_t lo, uint32_t hi) { return lo + (uint32_t)(m_rng() % (hi - lo + 1)); }
    // Lengths spread evenly over their logarithm, so that small numbers are
    // well covered and large ones keep the run short.
    uint32_t LogUniform(uint32_t maxBits) {
        std::uniform_real_distribution<double> e(0.0, std::log2((double)maxBits));
        return std::min<uint32_t>(maxBits, (uint32_t)std::exp2(e(m_rng)));
    }

private:
    std::mt19937_64 m_rng;
};

TEST(BigNum, ByteForm) {
    const uint8_t five[] = {1, 0, 0, 0, 2};
    BigNum n;
    BigNumInitBytes(&n, sizeof(five), five);
    EXPECT_EQ(DigitsOf(n), (Digits{1, 2}));
    uint32_t bytes = 0;
    const uint8_t* data = BigNumGetBytes(n, &bytes);
    ASSERT_EQ(bytes, 8u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));

    // Byte j is bits 8j to 8j + 7; zero bytes on top are trimmed away.
    const uint8_t le[] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0, 0, 0, 0};
    BigNumSetBytes(&n, sizeof(le), le);
    EXPECT_EQ(DigitsOf(n), (Digits{0x12345678, 0x9ABC}));

    const uint8_t zeros[6] = {};
    BigNumSetBytes(&n, sizeof(zeros), zeros);
    EXPECT_EQ(n.Count(), 0u);
    BigNumSetBytes(&n, 0, nullptr);
    EXPECT_EQ(n.Count(), 0u);
    BigNumGetBytes(n, &bytes);
    EXPECT_EQ(bytes, 0u);

    BigNumInit(&n, 0);
    EXPECT_EQ(n.Count(), 0u);
    BigNumInit(&n, 7);
    EXPECT_EQ(DigitsOf(n), (Digits{7}));
}

TEST(BigNum, CompareAndCopy) {
    struct Case {
        Digits a, b;
        int expected;
    } cases[] = {
        {{}, {}, 0},
        {{}, {1}, -1},
        {{5, 1}, {0xFFFFFFFF}, 1},
        {{5, 1}, {4, 1}, 1},
        {{4, 1}, {5, 1}, -1},
        {{0, 7, 9}, {0, 7, 9}, 0},
    };
    for (const auto& c : cases) {
        BigNum a, b;
        Set(&a, c.a);
        Set(&b, c.b);
        EXPECT_EQ(BigNumCompare(a, b), c.expected);
        EXPECT_EQ(BigNumCompare(b, a), -c.expected);
        BigNumCopy(&b, a);
        EXPECT_EQ(BigNumCompare(a, b), 0);
        BigNumCopy(&a, a);
        EXPECT_EQ(DigitsOf(a), c.a);
    }
}

TEST(BigNum, SetBitRun) {
    struct Case {
        uint32_t first, count;
        Digits expected;
    } cases[] = {
        {5, 0, {}},
        {0, 1, {1}},
        {31, 1, {0x80000000}},
        {0, 32, {0xFFFFFFFF}},
        {4, 8, {0xFF0}},
        {30, 4, {0xC0000000, 3}},
        {32, 64, {0, 0xFFFFFFFF, 0xFFFFFFFF}},
        {1, 95, {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        BigNum n;
        BigNumInit(&n, 99);
        BigNumSetBitRun(&n, c.first, c.count);
        EXPECT_EQ(DigitsOf(n), c.expected) << c.first << "+" << c.count;
    }
}

TEST(BigNum, KnownResults) {
    // 2^64 / (2^32 + 1) = 2^32 - 1 remainder 1.
    BigNum numer, denom, rem, quo;
    Set(&numer, {0, 0, 1});
    Set(&denom, {1, 1});
    BigNumDivMod(numer, denom, &rem, &quo);
    EXPECT_EQ(DigitsOf(quo), (Digits{0xFFFFFFFF}));
    EXPECT_EQ(DigitsOf(rem), (Digits{1}));

    // A smaller numerator is all remainder.
    BigNumDivMod(denom, numer, &rem, &quo);
    EXPECT_EQ(quo.Count(), 0u);
    EXPECT_EQ(DigitsOf(rem), (Digits{1, 1}));

    struct Case {
        uint32_t base, exponent, modulus, expected;
    } cases[] = {
        {2, 10, 1000, 24},
        {2, 0, 1000, 1},
        {0, 0, 1000, 1},
        {0, 5, 1000, 0},
        {7, 0, 1, 0},
        {7, 3, 1, 0},
        {3, 1, 0x80000000, 3},
        {0xFFFFFFFF, 2, 0xFFFFFFFB, 16},
        {1234, 1, 1000, 234},
    };
    for (const auto& c : cases) {
        BigNum base, exponent, modulus, result;
        BigNumInit(&base, c.base);
        BigNumInit(&exponent, c.exponent);
        BigNumInit(&modulus, c.modulus);
        ASSERT_TRUE(BigNumModExp(&result, base, exponent, modulus));
        Digits expected;
        if (c.expected)
            expected.push_back(c.expected);
        EXPECT_EQ(DigitsOf(result), expected) << c.base << "^" << c.exponent << " mod " << c.modulus;
    }
}

TEST(BigNum, ResultMaySharePlaceWithOperand) {
    const Digits x = {0x89ABCDEF, 0xFFFFFFFF, 0x01234567};
    const Digits y = {0xFFFFFFFF, 0x80000001};
    BigNum a, b, expected;
    Set(&a, x);
    Set(&b, y);
    BigNumMultiply(&expected, a, b);

    BigNumMultiply(&a, a, b);
    EXPECT_EQ(DigitsOf(a), DigitsOf(expected));
    Set(&a, x);
    BigNumMultiply(&b, a, b);
    EXPECT_EQ(DigitsOf(b), DigitsOf(expected));

    Set(&a, x);
    BigNumSquare(&expected, a);
    BigNumMultiply(&b, a, a);
    EXPECT_EQ(DigitsOf(b), DigitsOf(expected));
    BigNumMultiply(&a, a, a);
    EXPECT_EQ(DigitsOf(a), DigitsOf(expected));
    Set(&a, x);
    BigNumSquare(&a, a);
    EXPECT_EQ(DigitsOf(a), DigitsOf(expected));

    Set(&a, x);
    BigNumShiftLeft(&a, a, 7);
    BigNumShiftRight(&a, a, 7);
    EXPECT_EQ(DigitsOf(a), x);

    // Remainder and quotient in the places of the operands.
    BigNum rem, quo;
    Set(&a, x);
    Set(&b, y);
    BigNumDivMod(a, b, &rem, &quo);
    BigNumDivMod(a, b, &a, &b);
    EXPECT_EQ(DigitsOf(a), DigitsOf(rem));
    EXPECT_EQ(DigitsOf(b), DigitsOf(quo));

    // Base and exponent as the result.
    BigNum e, m, r;
    Set(&a, x);
    Set(&e, y);
    Set(&m, {0x12345, 0x80000000});
    ASSERT_TRUE(BigNumModExp(&r, a, e, m));
    ASSERT_TRUE(BigNumModExp(&a, a, e, m));
    EXPECT_EQ(DigitsOf(a), DigitsOf(r));
    Set(&a, x);
    ASSERT_TRUE(BigNumModExp(&e, a, e, m));
    EXPECT_EQ(DigitsOf(e), DigitsOf(r));
}

// Numbers that outgrow the stack storage of the temporaries move to the heap.
TEST(BigNum, LargeOperandsOutgrowStackStorage) {
    Operands ops(7);
    for (uint32_t bits : {4100u, 9000u}) {
        BigNum a, b, m, e, rem, quo, r;
        ops.Fill(&a, 2 * bits);
        ops.Fill(&b, bits);
        ops.Fill(&m, bits);
        ops.Fill(&e, 40);
        BigNumDivMod(a, b, &rem, &quo);
        Mpz za(a), zb(b), zq, zr;
        mpz_fdiv_qr(zq.z, zr.z, za.z, zb.z);
        EXPECT_EQ(DigitsOf(quo), zq.ToDigits());
        EXPECT_EQ(DigitsOf(rem), zr.ToDigits());
        ASSERT_TRUE(BigNumModExp(&r, a, e, m));
        Mpz ze(e), zm(m), zx;
        mpz_powm(zx.z, za.z, ze.z, zm.z);
        EXPECT_EQ(DigitsOf(r), zx.ToDigits());
    }
}

TEST(BigNum, ModExpRefusesZeroOrUntrimmedModulus) {
    BigNum base, exponent, modulus, result;
    BigNumInit(&base, 3);
    BigNumInit(&exponent, 5);
    BigNumInit(&result, 42);

    BigNumInit(&modulus, 0);
    EXPECT_FALSE(BigNumModExp(&result, base, exponent, modulus));
    EXPECT_EQ(DigitsOf(result), (Digits{42}));

    // A zero top digit, as a hand-built number could have.
    BigNumInit(&modulus, 7);
    modulus.SetCount(2);
    EXPECT_FALSE(BigNumModExp(&result, base, exponent, modulus));
    EXPECT_EQ(DigitsOf(result), (Digits{42}));
}

TEST(BigNum, RandomFromSeed) {
    // The generator step the seed digits go through.
    auto step = [](uint32_t s) { return (48271u * s + s / 44488u) & 0x7FFFFFFFu; };

    BigNum seed, r;
    Set(&seed, {0x11111111, 0x22222222, 0x33333333});
    BigNumRandomFromSeed(&r, 0, &seed);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(DigitsOf(seed), (Digits{0x11111111, 0x22222222, 0x33333333}));

    // One digit drawn from seed digit 0; the seed turns so that its next
    // unused digit comes first and the used one, advanced, goes last.
    BigNumRandomFromSeed(&r, 32, &seed);
    ASSERT_LE(r.Count(), 1u);
    Digits s = DigitsOf(seed);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], 0x22222222u);
    EXPECT_EQ(s[1], 0x33333333u);
    EXPECT_LT(s[2], 0x80000000u);
    const uint32_t digit = r.Count() ? r[0] : 0;
    EXPECT_EQ(digit >> 16, s[2] & 0xFFFF);

    // 33 bits: at most two digits, the second at most 1.
    for (uint32_t trial = 0; trial < 8; ++trial) {
        BigNumRandomFromSeed(&r, 33, &seed);
        ASSERT_LE(r.Count(), 2u);
        if (r.Count() == 2) {
            EXPECT_LE(r[1], 1u);
        }
    }

    // A one-digit seed wraps: the second digit comes from the state the
    // first left behind, without the mask.
    Set(&seed, {0x5EED});
    BigNumRandomFromSeed(&r, 64, &seed);
    ASSERT_EQ(seed.Count(), 1u);
    BigNum again, seed2;
    Set(&seed2, {0x5EED});
    BigNumRandomFromSeed(&again, 32, &seed2);
    const uint32_t mid = seed2[0];
    const uint32_t s1 = step(mid), s2 = step(s1);
    Digits expected = {again.Count() ? again[0] : 0, (s1 & 0xFFFF) | ((s2 & 0xFFFF) << 16)};
    while (!expected.empty() && !expected.back())
        expected.pop_back();
    EXPECT_EQ(DigitsOf(r), expected);
    EXPECT_EQ(seed[0], s2);

    // Same seed, same numbers; the advanced seed gives new ones.
    BigNum a, b, sa, sb;
    Set(&sa, {1, 2, 3, 4});
    Set(&sb, {1, 2, 3, 4});
    BigNumRandomFromSeed(&a, 512, &sa);
    BigNumRandomFromSeed(&b, 512, &sb);
    EXPECT_EQ(DigitsOf(a), DigitsOf(b));
    EXPECT_EQ(DigitsOf(sa), DigitsOf(sb));
    BigNumRandomFromSeed(&b, 512, &sb);
    EXPECT_NE(DigitsOf(a), DigitsOf(b));
    EXPECT_GT(a.Count(), 12u);

    // An empty seed is given a digit first.
    BigNum empty;
    BigNumRandomFromSeed(&a, 16, &empty);
    EXPECT_EQ(empty.Count(), 1u);
    EXPECT_LE(a.Count(), 1u);
    if (a.Count()) {
        EXPECT_LT(a[0], 0x10000u);
    }
}

// Division, multiplication and squaring against GMP on 100,000 operand pairs
// of 1 to 1,024 bits, in shards that CTest can run side by side.
class BigNumOracle : public testing::TestWithParam<int> {};

TEST_P(BigNumOracle, ArithmeticAgreesWithGmp) {
    Operands ops(1000 + GetParam());
    BigNum a, b, rem, quo, prod, sq, sh;
    Mpz za, zb, zq, zr, zp;
    for (int i = 0; i < 12500; ++i) {
        ops.Fill(&a, ops.Uniform(1, 1024));
        ops.Fill(&b, ops.Uniform(1, 1024));
        Mpz ma(a), mb(b);
        BigNumDivMod(a, b, &rem, &quo);
        mpz_fdiv_qr(zq.z, zr.z, ma.z, mb.z);
        ASSERT_EQ(DigitsOf(quo), zq.ToDigits()) << i;
        ASSERT_EQ(DigitsOf(rem), zr.ToDigits()) << i;

        if (i % 4 == 0) {
            BigNumMultiply(&prod, a, b);
            mpz_mul(zp.z, ma.z, mb.z);
            ASSERT_EQ(DigitsOf(prod), zp.ToDigits()) << i;
            BigNumSquare(&sq, a);
            mpz_mul(zp.z, ma.z, ma.z);
            ASSERT_EQ(DigitsOf(sq), zp.ToDigits()) << i;
            const uint32_t bits = i % 32;
            BigNumShiftLeft(&sh, a, bits);
            mpz_mul_2exp(zp.z, ma.z, bits);
            ASSERT_EQ(DigitsOf(sh), zp.ToDigits()) << i;
            BigNumShiftRight(&sh, a, bits);
            mpz_fdiv_q_2exp(zp.z, ma.z, bits);
            ASSERT_EQ(DigitsOf(sh), zp.ToDigits()) << i;
        }
    }
}

// Modular exponentiation against GMP on 100,000 operand triples of 1 to
// 1,024 bits (lengths spread by their logarithm), plus full 512-bit triples
// as the key exchange uses them.
TEST_P(BigNumOracle, ModExpAgreesWithGmp) {
    Operands ops(2000 + GetParam());
    BigNum base, exponent, modulus, result;
    Mpz zx;
    for (int i = 0; i < 12500; ++i) {
        const bool keyExchange = i % 125 == 0;
        ops.Fill(&base, keyExchange ? 512 : ops.LogUniform(1024));
        ops.Fill(&exponent, keyExchange ? 512 : ops.LogUniform(1024));
        ops.Fill(&modulus, keyExchange ? 512 : ops.LogUniform(1024));
        ASSERT_TRUE(BigNumModExp(&result, base, exponent, modulus));
        Mpz zb(base), ze(exponent), zm(modulus);
        mpz_powm(zx.z, zb.z, ze.z, zm.z);
        ASSERT_EQ(DigitsOf(result), zx.ToDigits()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, BigNumOracle, testing::Range(0, 8));

// Odd moduli of every size the exponentiation treats apart (whole 64-bit
// limbs of 512, 1,024 and 2,048 bits, an odd count of 32-bit digits, the
// largest size it takes in limbs and one digit more) with the values at the
// edges of the reduction: bases 0, 1, m - 1, m, m + 1 and above m, and
// moduli of all ones or with a lone top bit.
TEST(BigNum, ModExpOddModuliAtTheEdges) {
    std::mt19937_64 rng(77);
    auto random = [&rng](uint32_t digits) {
        Digits d(digits);
        for (auto& v : d)
            v = (uint32_t)rng();
        d.back() |= 0x80000000;
        return d;
    };
    for (uint32_t digits : {1u, 3u, 16u, 17u, 32u, 64u, 128u, 129u}) {
        Digits allOnes(digits, 0xFFFFFFFF), loneTop(digits, 0), plain = random(digits);
        loneTop[0] = 1;
        loneTop.back() |= 0x80000000;
        plain[0] |= 1;
        for (const Digits& m : {allOnes, loneTop, plain}) {
            BigNum modulus, base, exponent, result, one, mMinus1, mPlus1, above;
            Set(&modulus, m);
            BigNumInit(&one, 1);
            Mpz zm(modulus);
            mpz_sub_ui(zm.z, zm.z, 1);
            Set(&mMinus1, zm.ToDigits());
            Mpz zp(modulus);
            mpz_add_ui(zp.z, zp.z, 1);
            Set(&mPlus1, zp.ToDigits());
            Set(&above, random(digits + 2));
            Digits zero;
            for (const BigNum* b : {&one, &mMinus1, &modulus, &mPlus1, &above}) {
                for (uint32_t eBits : {0u, 1u, 2u, 64u, 521u}) {
                    Digits e = eBits ? random((eBits + 31) / 32) : zero;
                    if (eBits % 32)
                        e.back() >>= 32 - eBits % 32;
                    Set(&exponent, e);
                    BigNumCopy(&base, *b);
                    ASSERT_TRUE(BigNumModExp(&result, base, exponent, modulus));
                    Mpz zb(base), ze(exponent), zmod(modulus), zx;
                    mpz_powm(zx.z, zb.z, ze.z, zmod.z);
                    ASSERT_EQ(DigitsOf(result), zx.ToDigits()) << digits << " digits, exponent bits " << eBits;
                }
            }
            BigNum zeroBase;
            Set(&exponent, random(4));
            ASSERT_TRUE(BigNumModExp(&result, zeroBase, exponent, modulus));
            EXPECT_EQ(result.Count(), 0u) << digits;
        }
    }
}

// What the calls before left on the stack below this frame.
__attribute__((noinline)) void StackBelow(std::vector<uint8_t>* copy) {
    uint8_t* area = static_cast<uint8_t*>(__builtin_alloca(copy->size()));
    __asm__ __volatile__("" : : "r"(area) : "memory");
    std::memcpy(copy->data(), area, copy->size());
}

// Clears the stack below this frame, so that only the call looked at can
// have left anything there.
__attribute__((noinline)) void ClearStackBelow(size_t bytes) {
    uint8_t* area = static_cast<uint8_t*>(__builtin_alloca(bytes));
    std::memset(area, 0, bytes);
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

__attribute__((noinline)) void PowerAtDepth(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    BigNum result;
    EXPECT_TRUE(BigNumModExp(&result, base, exponent, modulus));
    __asm__ __volatile__("" : : "r"(&result) : "memory");
}

std::vector<uint8_t> BytesOf(const Mpz& value, size_t bytes) {
    std::vector<uint8_t> out(bytes, 0);
    size_t count = 0;
    mpz_export(out.data(), &count, -1, 1, 0, 0, value.z);
    return out;
}

// The base may be a secret (a padded password block): once the power is
// taken, the stack the exponentiation used holds neither the base nor its
// odd powers in the Montgomery form (times R = 2^1024, mod m) it worked in.
TEST(BigNum, ModExpLeavesNoFormOfTheBaseOnTheStack) {
    std::mt19937_64 rng(91);
    Digits m(32), b(31), e(32);
    for (auto* d : {&m, &b, &e})
        for (auto& v : *d)
            v = (uint32_t)rng();
    m[0] |= 1;
    m.back() |= 0x80000000;
    e.back() |= 0x80000000;
    BigNum modulus, base, exponent;
    Set(&modulus, m);
    Set(&base, b);
    Set(&exponent, e);
    Mpz zm(modulus), zb(base), r, form;
    mpz_setbit(r.z, 1024);
    std::vector<std::vector<uint8_t>> sought = {BytesOf(zb, 124)};
    for (unsigned power : {1u, 3u, 31u}) {
        mpz_powm_ui(form.z, zb.z, power, zm.z);
        mpz_mul(form.z, form.z, r.z);
        mpz_mod(form.z, form.z, zm.z);
        sought.push_back(BytesOf(form, 128));
    }
    std::vector<uint8_t> stack(64 * 1024);
    ClearStackBelow(stack.size() + 4096);
    PowerAtDepth(base, exponent, modulus);
    StackBelow(&stack);
    for (size_t i = 0; i < sought.size(); ++i) {
        // 32 bytes from the middle of each.
        const std::vector<uint8_t> part(sought[i].begin() + 48, sought[i].begin() + 80);
        EXPECT_TRUE(std::search(stack.begin(), stack.end(), part.begin(), part.end()) == stack.end()) << i;
    }
}

TEST(BigNumDeathTest, CallerErrorsAreFatal) {
    BigNum a, b, zero, r, q, untrimmed;
    BigNumInit(&a, 100);
    BigNumInit(&b, 7);
    BigNumInit(&untrimmed, 5);
    untrimmed.SetCount(2);
    EXPECT_DEATH(BigNumDivMod(a, zero, &r, &q), "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_DEATH(BigNumDivMod(a, b, &r, &r), "remainder != quotient");
    EXPECT_DEATH(BigNumShiftLeft(&r, a, 32), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_DEATH(BigNumShiftRight(&r, a, 40), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_DEATH(BigNumCompare(untrimmed, a), "!thisCount");
    EXPECT_DEATH(BigNumMod(&r, a, b), "MathHighBitPos");
    EXPECT_DEATH(BigNumSetBytes(&r, 4, nullptr), "data \\|\\| !bytes");
    EXPECT_DEATH(BigNumRandomFromSeed(&a, 32, &a), "seed != result");
}

} // namespace
