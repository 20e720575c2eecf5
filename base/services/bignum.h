// Unsigned multi-precision integers for public-key work: the key exchange's
// modular exponentiation and the login's public-key block.
//
// A number is its 32-bit digits, least significant first, always trimmed so
// that the top digit is not zero (zero has no digits).
#pragma once

#include <cstdint>

struct BigNum {
    using Val = uint32_t;

    Val* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;
    uint32_t m_chunkSize = 0;
    // Set while the digits live in memory the caller provided (temporaries
    // on the stack); such digits are never freed.
    bool m_stackStorage = false;

    BigNum() = default;
    BigNum(Val* storage, uint32_t capacity) : m_data(storage), m_alloc(capacity), m_stackStorage(true) {}
    ~BigNum();
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    uint32_t Count() const { return m_count; }
    Val* Ptr() { return m_data; }
    const Val* Ptr() const { return m_data; }
    Val& operator[](uint32_t index);
    const Val& operator[](uint32_t index) const;

    // Changes the digit count, keeping the digits below it; new digits are 0.
    void SetCount(uint32_t count);
    // Drops zero digits from the top.
    void Trim();
};

// A number whose digits start in a buffer of its own; it moves to the heap
// only when it outgrows the buffer.
template <uint32_t N>
struct TBigNumStack : BigNum {
    Val m_buffer[N];
    TBigNumStack() : BigNum(m_buffer, N) {}
};

void BigNumInit(BigNum* number, uint32_t value);
void BigNumInitBytes(BigNum* number, uint32_t bytes, const void* data);
void BigNumSetBytes(BigNum* number, uint32_t bytes, const void* data);
// The digits as little-endian bytes (4 per digit), owned by the number.
const uint8_t* BigNumGetBytes(const BigNum& number, uint32_t* bytes);
void BigNumCopy(BigNum* dest, const BigNum& source);
int BigNumCompare(const BigNum& a, const BigNum& b);
void BigNumMultiply(BigNum* result, const BigNum& a, const BigNum& b);
void BigNumSquare(BigNum* result, const BigNum& a);
void BigNumShiftLeft(BigNum* result, const BigNum& a, uint32_t bits);
void BigNumShiftRight(BigNum* result, const BigNum& a, uint32_t bits);
void BigNumSetBitRun(BigNum* number, uint32_t firstBit, uint32_t bitCount);
void BigNumDivMod(const BigNum& numer, const BigNum& denom, BigNum* remainder, BigNum* quotient);
// The top digit of m must have its top bit set.
void BigNumMod(BigNum* result, const BigNum& a, const BigNum& m);
// result = base^exponent mod modulus. The modulus usually comes from a
// server, so a zero or untrimmed modulus is refused (false, result
// untouched) rather than asserted.
bool BigNumModExp(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus);
// A number of at most `bits` bits drawn from the seed, which it advances.
void BigNumRandomFromSeed(BigNum* result, uint32_t bits, BigNum* seed);
void BigNumDestroy(BigNum* number);
