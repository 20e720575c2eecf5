// Credential encryption: a pair of texts enciphered with the service's
// built-in RSA public key under OAEP padding with SHA-1 and an empty label,
// so that only the authentication server can read it.
#include "net/gamelib/credential.h"

#include <atomic>

#include "base/crypt/cptsha.h"
#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "base/services/bignum.h"
#include "net/gamelib/netrandom.h"

namespace {

constexpr uint32_t HASH_LEN = 20;
constexpr uint32_t MAX_UNITS = 2 * CREDENTIAL_MAX_BYTES;
// Deeper than the frames of the hashing and the big numbers' powers below
// the encryption, sanitizer red zones included.
constexpr size_t STACK_WIPE_BYTES = 32 * 1024;

// The modulus and exponent, least significant byte first.
const uint8_t s_modulus[CREDENTIAL_BLOCK_BYTES] = {
    0xf1, 0xa2, 0x73, 0xef, 0x3d, 0x96, 0xcd, 0xe9, 0x60, 0xea, 0x2f, 0xc9, 0x03, 0x6a, 0x58, 0x9a,
    0xd0, 0xaa, 0xb4, 0x91, 0x12, 0x17, 0x85, 0x08, 0x00, 0x23, 0xba, 0xbc, 0x7b, 0x9e, 0x85, 0xbc,
    0x33, 0x56, 0x09, 0xc5, 0xdd, 0x0e, 0x48, 0xdd, 0xbd, 0x3a, 0xc3, 0x75, 0xcf, 0x01, 0x54, 0x08,
    0x38, 0x3a, 0xfd, 0xaa, 0xbd, 0x55, 0x78, 0xe8, 0x22, 0x31, 0xa5, 0x36, 0xba, 0x21, 0x5d, 0x31,
    0xd5, 0x08, 0xe1, 0x22, 0x7e, 0x65, 0x96, 0x23, 0xa0, 0x82, 0xfe, 0x1f, 0xc1, 0x98, 0xfe, 0xfb,
    0x68, 0x63, 0xa1, 0xb0, 0xe2, 0x8c, 0x75, 0x02, 0xdb, 0xf6, 0x9a, 0xb6, 0x02, 0xbb, 0xfe, 0xef,
    0xd5, 0xf3, 0xc1, 0xec, 0x45, 0x0e, 0x7a, 0x29, 0x65, 0x69, 0xbe, 0x25, 0xd5, 0xa2, 0x73, 0x3a,
    0x17, 0x74, 0x65, 0x3f, 0x4a, 0x3a, 0x93, 0xb3, 0xb8, 0x80, 0x20, 0x94, 0x80, 0xd9, 0x50, 0x0e,
    0xa4, 0xb9, 0xc8, 0x9a, 0xc6, 0x2d, 0x54, 0x41, 0x05, 0x59, 0xb2, 0xd0, 0x53, 0x43, 0x1d, 0xdd,
    0x22, 0xf2, 0xdd, 0x2d, 0xd2, 0x42, 0xe5, 0xd7, 0x72, 0xb3, 0x00, 0x4f, 0xe0, 0x12, 0x99, 0x6b,
    0x3c, 0x66, 0x23, 0x4d, 0x41, 0xd2, 0x1f, 0x18, 0xe1, 0x56, 0xe6, 0x09, 0x16, 0x8f, 0xa4, 0x95,
    0x79, 0xbb, 0x88, 0x96, 0xea, 0x6d, 0x66, 0x54, 0x6f, 0xcd, 0x19, 0x56, 0xc7, 0xe7, 0x92, 0x41,
    0x3d, 0x18, 0x81, 0xb3, 0x58, 0x87, 0xa2, 0x17, 0x1a, 0x57, 0xdb, 0x6a, 0x96, 0xb5, 0x50, 0x77,
    0xa6, 0xb4, 0xbf, 0x3f, 0xd1, 0x08, 0x86, 0x7c, 0x12, 0x5f, 0x37, 0x23, 0x65, 0xc3, 0xb2, 0x1c,
    0x66, 0x9e, 0x12, 0x05, 0xa1, 0xce, 0xc1, 0xde, 0x8b, 0xc0, 0x11, 0xaa, 0x32, 0x51, 0x86, 0x4d,
    0x7f, 0x80, 0x93, 0x8b, 0xc8, 0xed, 0x6f, 0x3a, 0x34, 0x7d, 0x97, 0x79, 0x20, 0xe8, 0x6d, 0xc2,
};
const uint8_t s_exponent[3] = {0x01, 0x00, 0x01};

std::atomic<CredentialSeedHook> s_seedHook{nullptr};

// SHA-1 in the standard byte order (the digest words big-endian).
void Sha1(const uint8_t* a, uint32_t aBytes, const uint8_t* b, uint32_t bBytes, uint8_t out[HASH_LEN]) {
    ShsInfo info;
    uint32_t words[SHS_DIGEST_WORDS];
    ShsInit(&info, words);
    if (aBytes)
        ShsUpdate(&info, words, a, aBytes);
    if (bBytes)
        ShsUpdate(&info, words, b, bBytes);
    ShsFinal(&info, words);
    for (uint32_t i = 0; i < SHS_DIGEST_WORDS; ++i)
        ByteStoreU32Be(out + 4 * i, words[i]);
    // The hashed bytes are parts of the padded block.
    MemWipe(&info, sizeof(info));
    MemWipe(words, sizeof(words));
}

}  // namespace

void CredentialSetSeedHook(CredentialSeedHook hook) {
    s_seedHook = hook;
}

void CredentialPlaceNumber(uint8_t out[CREDENTIAL_BLOCK_BYTES], const uint8_t* digits, uint32_t bytes) {
    constexpr uint32_t k = CREDENTIAL_BLOCK_BYTES;
    ASSERT(bytes <= k);
    // A short number is placed at the end of the field behind zero bytes.
    MemZero(out, k);
    for (uint32_t i = 0; i < bytes && i < k; ++i)
        out[k - 1 - i] = digits[i];
}

void CredentialMask(const uint8_t* seed, uint32_t seedBytes, uint8_t* data, uint32_t dataBytes) {
    ASSERT(seed || !seedBytes);
    ASSERT(data || !dataBytes);
    for (uint32_t counter = 0, done = 0; done < dataBytes; ++counter) {
        uint8_t count[4];
        ByteStoreU32Be(count, counter);
        uint8_t digest[HASH_LEN];
        Sha1(seed, seedBytes, count, sizeof(count), digest);
        for (uint32_t i = 0; i < HASH_LEN && done < dataBytes; ++i)
            data[done++] ^= digest[i];
    }
}

uint32_t CredentialEncryptBytes(uint32_t outBytes, uint8_t* out, const uint8_t* message, uint32_t messageBytes) {
    ASSERTMSG(outBytes >= CREDENTIAL_BLOCK_BYTES, "dstBytes >= outBytes");
    constexpr uint32_t k = CREDENTIAL_BLOCK_BYTES;
    ASSERTMSG(messageBytes <= k - 2 * HASH_LEN - 2, "srcBytes <= destBytes - 2 * HASH_LEN - 2");
    uint8_t em[k] = {};
    uint8_t* seed = em + 1;
    uint8_t* block = em + 1 + HASH_LEN;
    constexpr uint32_t blockBytes = k - HASH_LEN - 1;
    NetRandomFill(HASH_LEN, seed);
    if (CredentialSeedHook hook = s_seedHook.load())
        hook(seed);
    Sha1(nullptr, 0, nullptr, 0, block);
    block[blockBytes - messageBytes - 1] = 0x01;
    MemCopy(block + blockBytes - messageBytes, message, messageBytes);
    CredentialMask(seed, HASH_LEN, block, blockBytes);
    CredentialMask(block, blockBytes, seed, HASH_LEN);

    // The numbers hold their bytes least significant first.
    uint8_t reversed[k];
    for (uint32_t i = 0; i < k; ++i)
        reversed[i] = em[k - 1 - i];
    TBigNumStack<k / 4> m;
    TBigNumStack<k / 4> n;
    TBigNumStack<1> e;
    TBigNumStack<2 * k / 4 + 2> c;
    BigNumInitBytes(&m, k, reversed);
    BigNumInitBytes(&n, k, s_modulus);
    BigNumInitBytes(&e, sizeof(s_exponent), s_exponent);
    const bool ok = BigNumModExp(&c, m, e, n);
    ASSERT(ok);
    uint32_t bytes = 0;
    const uint8_t* digits = BigNumGetBytes(c, &bytes);
    ASSERT(bytes <= k);
    CredentialPlaceNumber(out, digits, bytes);
    // The block's plain form does not outlive the call, wherever its digits
    // went.
    MemWipe(m.Ptr(), (size_t)m.m_alloc * sizeof(BigNum::Val));
    MemWipe(em, sizeof(em));
    MemWipe(reversed, sizeof(reversed));
    // The hashing and the powers kept parts of it in their own frames (the
    // processor's SHA path spills message blocks where the compiler chooses).
    MemWipeStack(STACK_WIPE_BYTES);
    return k;
}

uint32_t CredentialEncrypt(uint32_t outBytes, uint8_t* out, const char16_t* first, const char16_t* second) {
    char16_t pair[MAX_UNITS];
    StrPrintf(pair, MAX_UNITS, u"%s:%s", first, second);
    char message[3 * MAX_UNITS + 1];
    const uint32_t bytes = Utf8Encode(message, pair, sizeof(message));
    // A pair cut by the buffer would be longer than a block holds anyway.
    ASSERTMSG(StrLen(pair) + 1 < MAX_UNITS, "srcBytes <= destBytes - 2 * HASH_LEN - 2");
    const uint32_t length = CredentialEncryptBytes(outBytes, out, (const uint8_t*)message, bytes);
    MemWipe(pair, sizeof(pair));
    MemWipe(message, sizeof(message));
    return length;
}
