// Modular exponentiation beside GMP's mpz_powm, one whole exponentiation per
// iteration on each side with the operands converted beforehand: a full-size
// base and exponent and an odd modulus (a prime is odd) of 512 bits (the key
// exchange's size) and of 1,024 bits.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <vector>

#include "base/services/bignum.h"
#include "tests/bench/benchpair.h"

namespace {

// Digits run from least to most significant. Setting the top bit gives the number its full length,
// so digits must be at least 1.
std::vector<uint32_t> RandomDigits(std::mt19937& rng, size_t digits) {
    std::vector<uint32_t> d(digits);
    for (auto& v : d)
        v = (uint32_t)rng();
    d.back() |= 0x80000000;
    return d;
}

struct Operands {
    std::vector<uint32_t> base, exponent, modulus;
    explicit Operands(size_t bits) {
        // The seed depends only on the size, so both benchmarks of a pair work on identical
        // operands.
        std::mt19937 rng((uint32_t)bits);
        base = RandomDigits(rng, bits / 32);
        exponent = RandomDigits(rng, bits / 32);
        modulus = RandomDigits(rng, bits / 32);
        // An odd modulus lets BigNumModExp try BigNumModExpMont, ahead of its scaled long
        // division.
        modulus[0] |= 1;
    }
};

void BM_ModExp(benchmark::State& state) {
    Operands ops((size_t)state.range(0));
    const uint32_t bytes = (uint32_t)state.range(0) / 8;
    BigNum base, exponent, modulus, result;
    // BigNumSetBytes reads the least significant byte first, which matches the digits' memory on a
    // little-endian host.
    BigNumSetBytes(&base, bytes, ops.base.data());
    BigNumSetBytes(&exponent, bytes, ops.exponent.data());
    BigNumSetBytes(&modulus, bytes, ops.modulus.data());
    for (auto _ : state) {
        BigNumModExp(&result, base, exponent, modulus);
        benchmark::DoNotOptimize(result.Ptr());
    }
}

void BM_ModExp_Gmp(benchmark::State& state) {
    Operands ops((size_t)state.range(0));
    const size_t digits = ops.base.size();
    mpz_t base, exponent, modulus, result;
    mpz_inits(base, exponent, modulus, result, nullptr);
    // The arguments mean least significant word first, 4 bytes a word, native byte order and no
    // unused bits, so GMP gets the same number as BigNumSetBytes.
    mpz_import(base, digits, -1, 4, 0, 0, ops.base.data());
    mpz_import(exponent, digits, -1, 4, 0, 0, ops.exponent.data());
    mpz_import(modulus, digits, -1, 4, 0, 0, ops.modulus.data());
    for (auto _ : state) {
        mpz_powm(result, base, exponent, modulus);
        // Marks the result as used, so the compiler cannot drop the work being timed.
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(base, exponent, modulus, result, nullptr);
}

} // namespace

BENCHMARK(BM_ModExp)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModExp_Gmp)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The strings must equal the registered names, function and argument joined by a slash, so a new
// size needs an Arg on both benchmarks as well as a pair.
BENCH_PAIR("modular exponentiation, 512 bits", "BM_ModExp/512", "BM_ModExp_Gmp/512", 0.5);
BENCH_PAIR("modular exponentiation, 1,024 bits", "BM_ModExp/1024", "BM_ModExp_Gmp/1024", 0.5);
