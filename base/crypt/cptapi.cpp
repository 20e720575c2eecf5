/*
 * Picks a digest or cipher by algorithm number and drives the lower-level code for it. A digest
 * runs init, one update per buffer and final inside a single call, so no state outlives it. A
 * cipher key is instead an object behind a handle: creation runs the key schedule, and each
 * processing call moves the same state on, so the order of calls decides the output. Key folding
 * stands apart and turns material into 20 bytes.
 */
#include "base/crypt/cptapi.h"

#include <bit>

#include "base/crypt/cptrc4.h"
#include "base/crypt/cptsha.h"
#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"

namespace {

constexpr uint32_t CRYPT_KEY_ACCESS = HandleKey("cryp");

// The state changes with each use, so two streams that must start from the same point need a key
// object each.
class CCryptKey : public HandleObject {
public:
    Rc4State m_rc4;
};

} // namespace

void CryptDigest(uint32_t algorithm, void* digest, uint32_t bufferCount, const uint32_t sizes[],
                 const void* const data[]) {
    ASSERT(digest);
    ASSERT(sizes || !bufferCount);
    ASSERT(data || !bufferCount);
    switch (algorithm) {
    case CRYPT_ALGORITHM_SHA1: {
        ShsInfo info;
        uint32_t words[SHS_DIGEST_WORDS];
        ShsInit(&info, words);
        for (uint32_t n = 0; n < bufferCount; ++n)
            ShsUpdate(&info, words, data[n], sizes[n]);
        ShsFinal(&info, words);
        // The words go out low byte first, so 0x67452301 becomes 01 23 45 67. Standard SHA-1
        // output has the high byte of each word first.
        for (uint32_t n = 0; n < SHS_DIGEST_WORDS; ++n)
            ByteStoreU32((uint8_t*)digest + 4 * n, words[n]);
        break;
    }
    case CRYPT_ALGORITHM_SHA256: {
        Sha256Info info;
        Sha256Init(&info);
        for (uint32_t n = 0; n < bufferCount; ++n)
            Sha256Update(&info, data[n], sizes[n]);
        Sha256Final(&info, (uint8_t*)digest);
        break;
    }
    default:
        ASSERT_SWITCH(algorithm);
    }
}

void CryptDigestBuffer(uint32_t algorithm, void* digest, uint32_t bytes, const void* data) {
    CryptDigest(algorithm, digest, 1, &bytes, &data);
}

HCryptKey CryptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data) {
    switch (algorithm) {
    case CRYPT_ALGORITHM_RC4: {
        ASSERT(bytes);
        ASSERT(data);
        CCryptKey* key = new CCryptKey;
        Rc4Init(&key->m_rc4, (const uint8_t*)data, bytes);
        return (HCryptKey)HandleCreate(key, "HCryptKey", CRYPT_KEY_ACCESS, nullptr, nullptr);
    }
    default:
        ASSERT_SWITCH(algorithm);
    }
}

void CryptKeyProcess(HCryptKey hKey, TArray<uint8_t>* output, uint32_t length, const void* input) {
    CCryptKey* key = static_cast<CCryptKey*>(HandleLookup(hKey, CRYPT_KEY_ACCESS));
    ASSERT(key);
    ASSERT(output);
    ASSERT(input || !length);
    // Input held by the output array must be its own bytes, which then stay
    // in place: growing could move or free them.
    const uint8_t* in = (const uint8_t*)input;
    // The range is the whole allocation, not just the bytes in use. With 100 bytes held, input at
    // Ptr() with length 60 meets both assertions; input at Ptr() + 1 does not.
    if (length && in >= output->Ptr() && in < output->Ptr() + output->m_alloc) {
        ASSERT(in == output->Ptr());
        ASSERT(length <= output->Count());
    }
    output->SetCount(length);
    Rc4Process(&key->m_rc4, output->Ptr(), in, length);
}

void CryptKeyFold(uint32_t algorithm, uint32_t length, const void* material, TArray<uint8_t>* output) {
    switch (algorithm) {
    case CRYPT_ALGORITHM_RC4:
        break;
    default:
        ASSERT_SWITCH(algorithm);
    }
    ASSERT(length);
    ASSERT(material);
    ASSERT(output);
    const uint8_t* src = (const uint8_t*)material;
    uint8_t folded[CRYPT_FOLDED_KEY_BYTES];
    // Short material repeats: 3 bytes fill positions 0, 1, 2, 0, 1 and so on. Longer material
    // gives its first 20 bytes here, and the next loop XORs in the rest, byte 20 onto position 0.
    for (uint32_t i = 0; i < CRYPT_FOLDED_KEY_BYTES; ++i)
        folded[i] = src[i % length];
    for (uint32_t k = CRYPT_FOLDED_KEY_BYTES; k < length; ++k)
        folded[k % CRYPT_FOLDED_KEY_BYTES] ^= src[k];

    // Five rounds of SHA-1's compression from its initial value, with the
    // folded words as the message words of those rounds.
    uint32_t w[5];
    for (uint32_t i = 0; i < 5; ++i)
        w[i] = ByteLoadU32(folded + 4 * i);
    uint32_t a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476, e = 0xC3D2E1F0;
    for (uint32_t t = 0; t < 5; ++t) {
        const uint32_t temp = std::rotl(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999 + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    // The sums go onto the folded words, where SHA-1 would add to its chaining value.
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;

    // The material has been read in full by now, so resizing the output cannot disturb it.
    output->SetCount(CRYPT_FOLDED_KEY_BYTES);
    for (uint32_t i = 0; i < 5; ++i)
        ByteStoreU32(output->Ptr() + 4 * i, w[i]);
}
