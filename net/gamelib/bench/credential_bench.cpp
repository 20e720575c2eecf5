// Credential encryptions per second (RSA-2048 with OAEP and SHA-1) beside
// OpenSSL's OAEP encryption with the same public key, in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>

#include "net/gamelib/credential.h"

namespace {

// Times two ways of enciphering the same pair of texts, so that their items per second can be
// compared. CredentialEncrypt formats the pair, loads the modulus and exponent and wipes its
// buffers inside each timed call, while the OpenSSL side prepares one context before its loop and
// times the encryption alone.
void BM_CredentialEncrypt(benchmark::State& state) {
    uint8_t block[CREDENTIAL_BLOCK_BYTES];
    for (auto _ : state) {
        CredentialEncrypt(sizeof(block), block, u"4111222233334444", u"123");
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CredentialEncrypt);

void BM_OpenSslOaepEncrypt(benchmark::State& state) {
    FILE* file = fopen(TQ_TEST_KEY, "r");
    if (!file) {
        state.SkipWithError("no test key");
        return;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    fclose(file);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
    const unsigned char message[] = "4111222233334444:123";
    unsigned char block[256];
    for (auto _ : state) {
        // Set again on each pass, since the call reads it as the room in the block and overwrites
        // it with the length written.
        size_t bytes = sizeof(block);
        // Leaves out the terminator: 16 + 1 + 3 = 20 bytes, as CredentialEncrypt encodes.
        EVP_PKEY_encrypt(ctx, block, &bytes, message, sizeof(message) - 1);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
}
BENCHMARK(BM_OpenSslOaepEncrypt);

}  // namespace
