// Modular exponentiation by Montgomery multiplication, behind BigNumModExp.
#pragma once

#include "base/services/bignum.h"

// result = base^exponent mod modulus for an odd modulus above 1 of at most
// BIGNUM_MONT_MAX_BITS bits; false (nothing written) for any other modulus,
// which the caller handles by division.
constexpr uint32_t BIGNUM_MONT_MAX_BITS = 4096;
bool BigNumModExpMont(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus);
