// 512-bit modular exponentiation (the key exchange's size) beside GMP's.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <vector>

#include "base/services/bignum.h"

namespace {

std::vector<uint32_t> Random512(std::mt19937& rng) {
    std::vector<uint32_t> d(16);
    for (auto& v : d)
        v = (uint32_t)rng();
    d.back() |= 0x80000000;
    return d;
}

struct Operands {
    std::vector<uint32_t> base, exponent, modulus;
    Operands() {
        std::mt19937 rng(512);
        base = Random512(rng);
        exponent = Random512(rng);
        modulus = Random512(rng);
        modulus[0] |= 1;  // an odd modulus, as a prime is
    }
};

void BM_ModExp512(benchmark::State& state) {
    Operands ops;
    BigNum base, exponent, modulus, result;
    BigNumSetBytes(&base, 64, ops.base.data());
    BigNumSetBytes(&exponent, 64, ops.exponent.data());
    BigNumSetBytes(&modulus, 64, ops.modulus.data());
    for (auto _ : state) {
        BigNumModExp(&result, base, exponent, modulus);
        benchmark::DoNotOptimize(result.Ptr());
    }
}

void BM_ModExp512_Gmp(benchmark::State& state) {
    Operands ops;
    mpz_t base, exponent, modulus, result;
    mpz_inits(base, exponent, modulus, result, nullptr);
    mpz_import(base, 16, -1, 4, 0, 0, ops.base.data());
    mpz_import(exponent, 16, -1, 4, 0, 0, ops.exponent.data());
    mpz_import(modulus, 16, -1, 4, 0, 0, ops.modulus.data());
    for (auto _ : state) {
        mpz_powm(result, base, exponent, modulus);
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(base, exponent, modulus, result, nullptr);
}

} // namespace

BENCHMARK(BM_ModExp512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModExp512_Gmp)->Unit(benchmark::kMicrosecond);
