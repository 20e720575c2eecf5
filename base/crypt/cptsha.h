// SHA-1 and SHA-256 (FIPS 180-4).
//
// An SHA-1 digest is kept as the five chaining words H0 to H4 in host order
// (little-endian bytes), so its 20 bytes are the standard digest with each
// group of four reversed; the servers expect that form. An SHA-256 digest is
// the standard 32 bytes.
#pragma once

#include <cstdint>

constexpr uint32_t SHS_DIGEST_WORDS = 5;
constexpr uint32_t SHA256_DIGEST_BYTES = 32;

struct ShsInfo {
    uint32_t countLo;  // message length in bits
    uint32_t countHi;
    uint8_t data[64];
};

// The chaining words live in the caller's digest words throughout.
void ShsInit(ShsInfo* shsInfo, uint32_t digest[SHS_DIGEST_WORDS]);
void ShsUpdate(ShsInfo* shsInfo, uint32_t digest[SHS_DIGEST_WORDS], const void* buffer, uint32_t bytes);
void ShsFinal(ShsInfo* shsInfo, uint32_t digest[SHS_DIGEST_WORDS]);

// The SHA-1 compression function over one 64-byte block.
void ShsTransform(uint32_t digest[SHS_DIGEST_WORDS], const uint8_t block[64]);

struct Sha256Info {
    uint32_t state[8];
    uint64_t bitCount;
    uint32_t waiting;  // bytes held in data
    uint8_t data[64];
};

void Sha256Init(Sha256Info* info);
void Sha256Update(Sha256Info* info, const void* data, uint32_t bytes);
void Sha256Final(Sha256Info* info, uint8_t digest[SHA256_DIGEST_BYTES]);
