// Digests and the stream cipher beside OpenSSL's low-level calls, one whole
// message per iteration on each side: ours through CryptDigestBuffer (init,
// update, final) against SHA1_Init/Update/Final and SHA256_Init/Update/Final,
// which skip the algorithm fetch of OpenSSL's one-shot SHA1() and SHA256();
// RC4 with the key scheduled once on both sides. Ours takes the SHA
// instructions where the processor has them, as OpenSSL does.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <vector>

#include "base/crypt/cptapi.h"
#include "base/rtl/handle.h"
#include "tests/bench/benchpair.h"

namespace {

// Byte i is i * 131 + 7 modulo 256, so the message starts 7, 138, 13. As 131 is odd, any 256
// neighbouring bytes all differ, and then the pattern repeats. It depends on n alone, so both
// sides of a pair work on the same bytes.
std::vector<uint8_t> Input(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = (uint8_t)(i * 131 + 7);
    return data;
}

void BM_Sha1(benchmark::State& state) {
    const auto data = Input((size_t)state.range(0));
    uint8_t digest[20];
    for (auto _ : state) {
        CryptDigestBuffer(CRYPT_ALGORITHM_SHA1, digest, (uint32_t)data.size(), data.data());
        // Marks the digest as used; without it the compiler could drop work whose result nothing
        // reads.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_Sha1_OpenSsl(benchmark::State& state) {
    const auto data = Input((size_t)state.range(0));
    uint8_t digest[20];
    for (auto _ : state) {
        // The context sits inside the loop because SHA1_Final ends the message. Each iteration
        // must begin again with SHA1_Init, which matches the full init, update and final that
        // CryptDigestBuffer does per call.
        SHA_CTX context;
        SHA1_Init(&context);
        SHA1_Update(&context, data.data(), data.size());
        SHA1_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_Sha256(benchmark::State& state) {
    const auto data = Input((size_t)state.range(0));
    uint8_t digest[32];
    for (auto _ : state) {
        CryptDigestBuffer(CRYPT_ALGORITHM_SHA256, digest, (uint32_t)data.size(), data.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_Sha256_OpenSsl(benchmark::State& state) {
    const auto data = Input((size_t)state.range(0));
    uint8_t digest[32];
    for (auto _ : state) {
        SHA256_CTX context;
        SHA256_Init(&context);
        SHA256_Update(&context, data.data(), data.size());
        SHA256_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_Rc4(benchmark::State& state) {
    const auto data = Input((size_t)state.range(0));
    const uint8_t keyData[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Created before the timed loop, so the key schedule is left out of the result. The key stream
    // runs on from one iteration to the next, so the output bytes change while the work per byte
    // stays the same.
    HCryptKey key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof(keyData), keyData);
    // Kept across iterations: the first call sets the size and later ones ask for the same count.
    TArray<uint8_t> out;
    for (auto _ : state) {
        CryptKeyProcess(key, &out, (uint32_t)data.size(), data.data());
        benchmark::DoNotOptimize(out.Ptr());
    }
    HandleClose(key);
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_Rc4_OpenSsl(benchmark::State& state) {
    const auto data = Input((size_t)state.range(0));
    const uint8_t keyData[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    RC4_KEY key;
    RC4_set_key(&key, sizeof(keyData), keyData);
    // Sized up front, as RC4 writes through a bare pointer and cannot grow the buffer.
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        RC4(&key, data.size(), data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

} // namespace

// A 64-byte message takes two SHA blocks, since its padding no longer fits in the first. 16384
// bytes take 256 blocks and one of padding, so there the block loop dominates.
BENCHMARK(BM_Sha1)->Arg(64)->Arg(16384);
BENCHMARK(BM_Sha1_OpenSsl)->Arg(64)->Arg(16384);
BENCHMARK(BM_Sha256)->Arg(64)->Arg(16384);
BENCHMARK(BM_Sha256_OpenSsl)->Arg(64)->Arg(16384);
BENCHMARK(BM_Rc4)->Arg(64)->Arg(16384);
BENCHMARK(BM_Rc4_OpenSsl)->Arg(64)->Arg(16384);

// The strings are the names Google Benchmark gives the runs: function name, slash, argument. A
// renamed function or a changed Arg must be followed here.
BENCH_PAIR("SHA-1, 64 bytes", "BM_Sha1/64", "BM_Sha1_OpenSsl/64");
BENCH_PAIR("SHA-1, 16 KiB", "BM_Sha1/16384", "BM_Sha1_OpenSsl/16384", 0.5);
BENCH_PAIR("SHA-256, 64 bytes", "BM_Sha256/64", "BM_Sha256_OpenSsl/64");
BENCH_PAIR("SHA-256, 16 KiB", "BM_Sha256/16384", "BM_Sha256_OpenSsl/16384", 0.5);
BENCH_PAIR("RC4, 64 bytes", "BM_Rc4/64", "BM_Rc4_OpenSsl/64");
BENCH_PAIR("RC4, 16 KiB", "BM_Rc4/16384", "BM_Rc4_OpenSsl/16384");
