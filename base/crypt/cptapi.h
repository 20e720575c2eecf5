// Digests and the stream cipher, selected by algorithm number.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"

enum CryptAlgorithm : uint32_t {
    CRYPT_ALGORITHM_SHA1 = 0,  // 20-byte digest: the chaining words, little-endian
    CRYPT_ALGORITHM_SHA256 = 1,  // 32-byte digest
    CRYPT_ALGORITHM_RC4 = 2,
};

constexpr uint32_t CRYPT_FOLDED_KEY_BYTES = 20;

DECLARE_HANDLE(HCryptKey);

// The digest of the buffers taken one after another as one message.
void CryptDigest(uint32_t algorithm, void* digest, uint32_t bufferCount, const uint32_t sizes[],
                 const void* const data[]);
void CryptDigestBuffer(uint32_t algorithm, void* digest, uint32_t bytes, const void* data);

// A new key after the key schedule; closed with HandleClose.
HCryptKey CryptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data);
// Sets the output to `length` bytes of input XOR the key stream, which goes on
// from where the previous call stopped. The input may be the output's own
// bytes.
void CryptKeyProcess(HCryptKey key, TArray<uint8_t>* output, uint32_t length, const void* input);
// Folds key material of any length into a 20-byte key.
void CryptKeyFold(uint32_t algorithm, uint32_t length, const void* material, TArray<uint8_t>* output);
