// The block functions of the digests, open to the tests: the portable forms
// run everywhere, the others only where the processor has the SHA
// instructions (CPU_FEATURE_SHA). Each runs `blocks` 64-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// The round constants of SHA-256 (FIPS 180-4).
extern const uint32_t SHA256_K[64];

void ShsBlocksPortable(uint32_t digest[5], const uint8_t* data, size_t blocks);
void ShsBlocksSha(uint32_t digest[5], const uint8_t* data, size_t blocks);
void Sha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t blocks);
void Sha256BlocksSha(uint32_t state[8], const uint8_t* data, size_t blocks);
