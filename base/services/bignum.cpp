#include "base/services/bignum.h"

#include <bit>

#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/services/bignumint.h"

using Val = BigNum::Val;

namespace {

constexpr uint32_t VAL_BITS = 8 * sizeof(Val);

// Digits of the temporaries of division and exponentiation kept on the
// stack: a product of two 2048-bit numbers plus a shift digit.
constexpr uint32_t STACK_DIGITS = 2 * 64 + 4;
using BigNumTemp = TBigNumStack<STACK_DIGITS>;

// Arbitrary fixed values: the mask mixed into the seed's digits on the first
// pass, and the digit given to a seed that has none. Any values serve.
constexpr uint32_t SEED_MASK = 0x6C2E91B5;
constexpr uint32_t SEED_EMPTY_DIGIT = 0x3A7F0D19;

void AssertNormalized(const BigNum& b) {
    ASSERTMSG(!b.Count() || b.m_data[b.Count() - 1], "b.Count() && b[b.Count() - 1]");
}

uint32_t HighBitPos(Val v) {
    return VAL_BITS - 1 - (uint32_t)std::countl_zero(v);
}

// Adds a 64-bit value into r at position pos and carries upward. The caller
// guarantees that the sum fits in n digits.
void AddAt(Val* r, uint32_t n, uint32_t pos, uint64_t v) {
    uint64_t sum = (uint64_t)r[pos] + (uint32_t)v;
    r[pos] = (Val)sum;
    uint64_t carry = (sum >> 32) + (v >> 32);
    for (uint32_t i = pos + 1; carry; ++i) {
        ASSERT(i < n);
        sum = (uint64_t)r[i] + carry;
        r[i] = (Val)sum;
        carry = sum >> 32;
    }
}

// Compares the nd + 1 digit window w with d (nd digits).
bool WindowAtLeast(const Val* w, const Val* d, uint32_t nd) {
    if (w[nd])
        return true;
    for (uint32_t i = nd; i-- > 0;) {
        if (w[i] != d[i])
            return w[i] > d[i];
    }
    return true;
}

void WindowSubtract(Val* w, const Val* d, uint32_t nd) {
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < nd; ++i) {
        uint64_t diff = (uint64_t)w[i] - d[i] - borrow;
        w[i] = (Val)diff;
        borrow = (diff >> 32) & 1;
    }
    uint64_t diff = (uint64_t)w[nd] - borrow;
    w[nd] = (Val)diff;
    ASSERT(!((diff >> 32) & 1));
}

// Long division by a denominator whose top digit has its top bit set.
void BigNumDivide(const BigNum& numer, const BigNum& denom, BigNum* remainder, BigNum* quotient) {
    AssertNormalized(numer);
    AssertNormalized(denom);
    ASSERTMSG(denom.Count() && HighBitPos(denom.m_data[denom.Count() - 1]) == VAL_BITS - 1,
              "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");

    if (BigNumCompare(numer, denom) < 0) {
        if (remainder)
            BigNumCopy(remainder, numer);
        if (quotient)
            BigNumInit(quotient, 0);
        return;
    }

    const uint32_t nn = numer.Count();
    const uint32_t nd = denom.Count();
    const uint32_t qn = nn - nd + 1;

    BigNumTemp work;
    work.SetCount(nn + 1);
    MemCopy(work.m_data, numer.m_data, (size_t)nn * sizeof(Val));
    work.m_data[nn] = 0;
    BigNumTemp quo;
    quo.SetCount(qn);

    Val* w = work.m_data;
    const Val* d = denom.m_data;
    const uint64_t t = (uint64_t)d[nd - 1] + 1;
    for (uint32_t p = qn; p-- > 0;) {
        Val* win = w + p;
        const uint64_t high = win[nd];
        ASSERTMSG(high < t, "high < t");
        // Never overestimates: the divisor is rounded up.
        uint64_t q = ((high << 32) | win[nd - 1]) / t;
        if (q) {
            uint64_t carry = 0, borrow = 0;
            for (uint32_t i = 0; i < nd; ++i) {
                uint64_t prod = q * d[i] + carry;
                carry = prod >> 32;
                uint64_t diff = (uint64_t)win[i] - (Val)prod - borrow;
                win[i] = (Val)diff;
                borrow = (diff >> 32) & 1;
            }
            uint64_t diff = (uint64_t)win[nd] - carry - borrow;
            win[nd] = (Val)diff;
            ASSERTMSG(!((diff >> 32) & 1), "!borrow");
        }
        while (WindowAtLeast(win, d, nd)) {
            WindowSubtract(win, d, nd);
            ++q;
        }
        ASSERT(q <= 0xFFFFFFFFu);
        quo.m_data[p] = (Val)q;
    }

    if (quotient) {
        quo.Trim();
        BigNumCopy(quotient, quo);
    }
    if (remainder) {
        work.Trim();
        BigNumCopy(remainder, work);
    }
}

// One 16-bit step of the seeded generator (Park-Miller constants).
uint32_t SeedStep(uint32_t state) {
    return (48271u * state + state / 44488u) & 0x7FFFFFFFu;
}

} // namespace

BigNum::~BigNum() {
    BigNumDestroy(this);
}

Val& BigNum::operator[](uint32_t index) {
    ASSERT(index < m_count);
    return m_data[index];
}

const Val& BigNum::operator[](uint32_t index) const {
    ASSERT(index < m_count);
    return m_data[index];
}

void BigNum::SetCount(uint32_t count) {
    if (count > m_alloc) {
        uint32_t alloc = ArrayGrowSize(count, m_alloc, &m_chunkSize);
        ASSERT((size_t)alloc * sizeof(Val) < MAX_ALLOC);
        Val* block = (Val*)MEMALLOC((size_t)alloc * sizeof(Val), 0);
        if (m_count)
            MemCopy(block, m_data, (size_t)m_count * sizeof(Val));
        // A number may be a secret (a key exchange's exponent, a padded
        // password block): the digits it leaves behind are wiped.
        if (m_data)
            MemWipe(m_data, (size_t)m_alloc * sizeof(Val));
        if (!m_stackStorage)
            MemFree(m_data);
        m_data = block;
        m_alloc = alloc;
        m_stackStorage = false;
    }
    if (count > m_count)
        MemZero(m_data + m_count, (size_t)(count - m_count) * sizeof(Val));
    m_count = count;
}

void BigNum::Trim() {
    while (m_count && !m_data[m_count - 1])
        --m_count;
}

void BigNumDestroy(BigNum* number) {
    if (number->m_data)
        MemWipe(number->m_data, (size_t)number->m_alloc * sizeof(Val));
    if (!number->m_stackStorage)
        MemFree(number->m_data);
    number->m_data = nullptr;
    number->m_alloc = 0;
    number->m_count = 0;
    number->m_stackStorage = false;
}

void BigNumInit(BigNum* number, uint32_t value) {
    number->SetCount(0);
    if (value) {
        number->SetCount(1);
        number->m_data[0] = value;
    }
}

void BigNumInitBytes(BigNum* number, uint32_t bytes, const void* data) {
    BigNumSetBytes(number, bytes, data);
}

void BigNumSetBytes(BigNum* number, uint32_t bytes, const void* data) {
    ASSERT(data || !bytes);
    const uint8_t* src = (const uint8_t*)data;
    const uint32_t digits = bytes / 4 + (bytes % 4 != 0);
    number->SetCount(0);
    number->SetCount(digits);
    Val* d = number->m_data;
    for (uint32_t i = 0; i < bytes; ++i)
        d[i / 4] |= (Val)src[i] << (8 * (i % 4));
    number->Trim();
}

const uint8_t* BigNumGetBytes(const BigNum& number, uint32_t* bytes) {
    // The digits' memory is the byte form on a little-endian host.
    static_assert(std::endian::native == std::endian::little);
    *bytes = number.Count() * (uint32_t)sizeof(Val);
    return (const uint8_t*)number.m_data;
}

void BigNumCopy(BigNum* dest, const BigNum& source) {
    if (dest == &source)
        return;
    dest->SetCount(0);
    dest->SetCount(source.Count());
    if (source.Count())
        MemCopy(dest->m_data, source.m_data, (size_t)source.Count() * sizeof(Val));
}

int BigNumCompare(const BigNum& a, const BigNum& b) {
    const uint32_t thisCount = a.Count();
    ASSERTMSG(!thisCount || a.m_data[thisCount - 1], "!thisCount || (*this)[thisCount - 1]");
    const uint32_t otherCount = b.Count();
    ASSERTMSG(!otherCount || b.m_data[otherCount - 1], "!thisCount || (*this)[thisCount - 1]");
    if (thisCount != otherCount)
        return thisCount > otherCount ? 1 : -1;
    for (uint32_t i = thisCount; i-- > 0;) {
        if (a.m_data[i] != b.m_data[i])
            return a.m_data[i] > b.m_data[i] ? 1 : -1;
    }
    return 0;
}

// Columns are summed from the top down, and column k writes only digits k
// and above, whose operand digits are already used: so the result may share
// storage with either operand.
void BigNumMultiply(BigNum* result, const BigNum& a, const BigNum& b) {
    const uint32_t na = a.Count(), nb = b.Count();
    if (!na || !nb) {
        result->SetCount(0);
        return;
    }
    const uint32_t n = na + nb;
    result->SetCount(n);
    Val* r = result->m_data;
    const Val* ap = a.m_data;
    const Val* bp = b.m_data;
    // The top digit only receives carries; it may still hold an old digit.
    r[n - 1] = 0;
    for (uint32_t k = n - 1; k-- > 0;) {
        const uint32_t lo = k + 1 > nb ? k + 1 - nb : 0;
        const uint32_t hi = k < na - 1 ? k : na - 1;
        unsigned __int128 sum = 0;
        for (uint32_t i = lo; i <= hi; ++i)
            sum += (uint64_t)ap[i] * bp[k - i];
        r[k] = (Val)sum;
        AddAt(r, n, k + 1, (uint64_t)(sum >> 32));
    }
    result->Trim();
}

void BigNumSquare(BigNum* result, const BigNum& a) {
    const uint32_t na = a.Count();
    if (!na) {
        result->SetCount(0);
        return;
    }
    const uint32_t n = 2 * na;
    result->SetCount(n);
    Val* r = result->m_data;
    const Val* ap = a.m_data;
    r[n - 1] = 0;
    for (uint32_t k = n - 1; k-- > 0;) {
        const uint32_t lo = k + 1 > na ? k + 1 - na : 0;
        unsigned __int128 cross = 0;
        uint32_t i = lo, j = k - lo;
        for (; i < j; ++i, --j)
            cross += (uint64_t)ap[i] * ap[j];
        unsigned __int128 sum = cross << 1;
        if (i == j)
            sum += (uint64_t)ap[i] * ap[i];
        r[k] = (Val)sum;
        AddAt(r, n, k + 1, (uint64_t)(sum >> 32));
    }
    result->Trim();
}

void BigNumShiftLeft(BigNum* result, const BigNum& a, uint32_t bits) {
    ASSERTMSG(bits < VAL_BITS, "b < 8 * sizeof(Val)");
    const uint32_t n = a.Count();
    if (!n) {
        result->SetCount(0);
        return;
    }
    result->SetCount(n + 1);
    Val* r = result->m_data;
    const Val* ap = a.m_data;
    if (!bits) {
        r[n] = 0;
        if (r != ap)
            MemCopy(r, ap, (size_t)n * sizeof(Val));
    } else {
        r[n] = ap[n - 1] >> (VAL_BITS - bits);
        for (uint32_t i = n - 1; i > 0; --i)
            r[i] = (ap[i] << bits) | (ap[i - 1] >> (VAL_BITS - bits));
        r[0] = ap[0] << bits;
    }
    result->Trim();
}

void BigNumShiftRight(BigNum* result, const BigNum& a, uint32_t bits) {
    ASSERTMSG(bits < VAL_BITS, "b < 8 * sizeof(Val)");
    const uint32_t n = a.Count();
    if (result != &a)
        result->SetCount(n);
    if (!n)
        return;
    Val* r = result->m_data;
    const Val* ap = a.m_data;
    if (!bits) {
        if (r != ap)
            MemCopy(r, ap, (size_t)n * sizeof(Val));
    } else {
        for (uint32_t i = 0; i + 1 < n; ++i)
            r[i] = (ap[i] >> bits) | (ap[i + 1] << (VAL_BITS - bits));
        r[n - 1] = ap[n - 1] >> bits;
    }
    result->Trim();
}

void BigNumSetBitRun(BigNum* number, uint32_t firstBit, uint32_t bitCount) {
    number->SetCount(0);
    if (!bitCount)
        return;
    ASSERT(firstBit + bitCount > firstBit);
    const uint32_t end = firstBit + bitCount;
    number->SetCount(end / VAL_BITS + (end % VAL_BITS != 0));
    for (uint32_t bit = firstBit; bit < end;) {
        const uint32_t shift = bit % VAL_BITS;
        const uint32_t run = end - bit < VAL_BITS - shift ? end - bit : VAL_BITS - shift;
        const Val mask = run == VAL_BITS ? ~(Val)0 : (((Val)1 << run) - 1) << shift;
        number->m_data[bit / VAL_BITS] |= mask;
        bit += run;
    }
}

void BigNumDivMod(const BigNum& numer, const BigNum& denom, BigNum* remainder, BigNum* quotient) {
    AssertNormalized(denom);
    ASSERTMSG(denom.Count(), "b.Count() && b[b.Count() - 1]");
    ASSERT(!remainder || remainder != quotient);
    AssertNormalized(numer);

    const uint32_t shift = VAL_BITS - 1 - HighBitPos(denom.m_data[denom.Count() - 1]);
    BigNumTemp n, d;
    BigNumShiftLeft(&n, numer, shift);
    BigNumShiftLeft(&d, denom, shift);
    BigNumDivide(n, d, remainder, quotient);
    if (remainder)
        BigNumShiftRight(remainder, *remainder, shift);
}

void BigNumMod(BigNum* result, const BigNum& a, const BigNum& m) {
    BigNumDivide(a, m, result, nullptr);
}

// The running value R is kept scaled by 2^s, where s makes the modulus's top
// bit the top bit of its digit, so every reduction divides by a normalized
// M = modulus * 2^s: the product of two scaled values is shifted back by s,
// the product of a scaled value and a plain table entry is not.
bool BigNumModExp(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    const uint32_t mc = modulus.Count();
    if (!mc || !modulus.m_data[mc - 1])
        return false;
    AssertNormalized(base);
    AssertNormalized(exponent);
    // Odd moduli (every prime of a key exchange) take the Montgomery form;
    // the scaled long division below serves the others.
    if (BigNumModExpMont(result, base, exponent, modulus))
        return true;

    const uint32_t s = VAL_BITS - 1 - HighBitPos(modulus.m_data[mc - 1]);
    BigNumTemp m;
    BigNumShiftLeft(&m, modulus, s);

    // Table of base, base^2 and base^3, reduced.
    BigNumTemp table[3];
    BigNumDivMod(base, modulus, &table[0], nullptr);
    BigNumSquare(&table[1], table[0]);
    BigNumDivMod(table[1], modulus, &table[1], nullptr);
    BigNumMultiply(&table[2], table[1], table[0]);
    BigNumDivMod(table[2], modulus, &table[2], nullptr);

    // R = 1 scaled; reduced too, for a modulus of 1.
    BigNumTemp r, tmp;
    BigNumSetBitRun(&r, s, 1);
    BigNumMod(&r, r, m);

    bool started = false;
    for (uint32_t digit = exponent.Count(); digit-- > 0;) {
        const Val e = exponent.m_data[digit];
        for (int shift = (int)VAL_BITS - 2; shift >= 0; shift -= 2) {
            const uint32_t pair = (e >> shift) & 3;
            if (started) {
                for (int sq = 0; sq < 2; ++sq) {
                    BigNumSquare(&tmp, r);
                    BigNumShiftRight(&tmp, tmp, s);
                    BigNumMod(&r, tmp, m);
                }
            }
            if (pair) {
                started = true;
                BigNumMultiply(&tmp, r, table[pair - 1]);
                BigNumMod(&r, tmp, m);
            }
        }
    }
    BigNumShiftRight(result, r, s);
    return true;
}

void BigNumRandomFromSeed(BigNum* result, uint32_t bits, BigNum* seed) {
    ASSERT(seed != result);
    const uint32_t w = bits / VAL_BITS + (bits % VAL_BITS != 0);
    result->SetCount(0);
    if (!w)
        return;
    if (!seed->Count()) {
        seed->SetCount(1);
        seed->m_data[0] = SEED_EMPTY_DIGIT;
    }
    result->SetCount(w);
    const uint32_t sc = seed->Count();
    uint32_t j = 0;
    for (uint32_t i = 0; i < w; ++i) {
        uint32_t state = seed->m_data[j];
        if (i == j)
            state ^= SEED_MASK;
        state = SeedStep(state);
        Val digit = state & 0xFFFF;
        state = SeedStep(state);
        digit |= (state & 0xFFFF) << 16;
        result->m_data[i] = digit;
        seed->m_data[j] = state;
        if (++j == sc)
            j = 0;
    }
    if (bits % VAL_BITS)
        result->m_data[w - 1] &= ((Val)1 << (bits % VAL_BITS)) - 1;
    result->Trim();

    if (j) {
        BigNumTemp old;
        BigNumCopy(&old, *seed);
        for (uint32_t k = 0; k < sc; ++k)
            seed->m_data[k] = old.m_data[(k + j) % sc];
    }
}
