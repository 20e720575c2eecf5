// Credential encryption for the store's card payment: RSA with the
// service's built-in 2048-bit public key, OAEP padding with SHA-1.
#pragma once

#include <cstdint>

constexpr uint32_t CREDENTIAL_BLOCK_BYTES = 256;
// Longest message a block carries: 256 - 2 * 20 - 2.
constexpr uint32_t CREDENTIAL_MAX_BYTES = 214;

// Enciphers "first:second" in UTF-8 into `out` (at least 256 bytes, a
// shorter number placed behind leading zeros) and returns 256. A pair longer
// than 214 bytes in UTF-8 is a fatal assertion.
uint32_t CredentialEncrypt(uint32_t outBytes, uint8_t* out, const char16_t* first, const char16_t* second);
uint32_t CredentialEncryptBytes(uint32_t outBytes, uint8_t* out, const uint8_t* message, uint32_t messageBytes);
// Tests: the hook is handed the random OAEP seed of each block and may
// replace it; null restores.
using CredentialSeedHook = void (*)(uint8_t seed[20]);
void CredentialSetSeedHook(CredentialSeedHook hook);
// Writes a number given least significant byte first (`bytes` at most 256)
// into the field most significant byte first, a shorter number behind zero
// bytes.
void CredentialPlaceNumber(uint8_t out[CREDENTIAL_BLOCK_BYTES], const uint8_t* digits, uint32_t bytes);
// XORs the MGF1-SHA-1 mask of the seed into the data.
void CredentialMask(const uint8_t* seed, uint32_t seedBytes, uint8_t* data, uint32_t dataBytes);
