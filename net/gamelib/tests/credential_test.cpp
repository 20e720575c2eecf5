// Credential encryption against OpenSSL: its OAEP decryption with the
// private test key reads back the pair, and its MGF1 gives the same mask.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/services/bignum.h"
#include "net/gamelib/credential.h"
#include "net/gamelib/tests/gcfreed.h"

namespace {

EVP_PKEY* PrivateKey() {
    FILE* file = fopen(TQ_TEST_KEY, "r");
    EXPECT_TRUE(file) << TQ_TEST_KEY;
    if (!file)
        return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    fclose(file);
    return key;
}

// The plaintext, or "(refused)".
std::string Decrypt(const uint8_t* block, size_t bytes) {
    EVP_PKEY* key = PrivateKey();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
    std::vector<uint8_t> out(256);
    size_t outBytes = out.size();
    const bool ok = EVP_PKEY_decrypt(ctx, out.data(), &outBytes, block, bytes) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok ? std::string((const char*)out.data(), outBytes) : "(refused)";
}

TEST(Credential, OpenSslReadsThePairAndTwoEncryptionsDiffer) {
    struct Case {
        const char16_t* first;
        const char16_t* second;
        const char* expected;
    } cases[] = {
        {u"4111222233334444", u"123", "4111222233334444:123"},
        {u"", u"", ":"},
        // UTF-8, a surrogate pair as one four-byte sequence.
        {u"\u00e9\u4e2d", u"\U0001F600", "\xc3\xa9\xe4\xb8\xad:\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        uint8_t a[CREDENTIAL_BLOCK_BYTES];
        uint8_t b[CREDENTIAL_BLOCK_BYTES];
        EXPECT_EQ(CredentialEncrypt(sizeof(a), a, c.first, c.second), CREDENTIAL_BLOCK_BYTES);
        EXPECT_EQ(CredentialEncrypt(sizeof(b), b, c.first, c.second), CREDENTIAL_BLOCK_BYTES);
        EXPECT_NE(std::string((const char*)a, sizeof(a)), std::string((const char*)b, sizeof(b)));
        EXPECT_EQ(Decrypt(a, sizeof(a)), c.expected);
        EXPECT_EQ(Decrypt(b, sizeof(b)), c.expected);
    }
}

// MGF1 with SHA-1 from its definition over OpenSSL's SHA-1.
std::vector<uint8_t> Mgf1(const uint8_t* seed, size_t seedBytes, size_t bytes) {
    std::vector<uint8_t> mask;
    for (uint32_t counter = 0; mask.size() < bytes; ++counter) {
        std::vector<uint8_t> input(seed, seed + seedBytes);
        for (int shift = 24; shift >= 0; shift -= 8)
            input.push_back((uint8_t)(counter >> shift));
        uint8_t digest[20];
        unsigned int digestBytes = 0;
        EVP_Digest(input.data(), input.size(), digest, &digestBytes, EVP_sha1(), nullptr);
        mask.insert(mask.end(), digest, digest + 20);
    }
    mask.resize(bytes);
    return mask;
}

// The block for a message and seed as OpenSSL computes it: OAEP with SHA-1
// and an empty label built from its definition, then the key's public
// operation without padding, whose result always fills the whole field.
std::vector<uint8_t> PaddedBlock(const std::string& message, const uint8_t seed[20]) {
    constexpr size_t k = CREDENTIAL_BLOCK_BYTES;
    std::vector<uint8_t> db(k - 21, 0);
    unsigned int hashBytes = 0;
    EVP_Digest("", 0, db.data(), &hashBytes, EVP_sha1(), nullptr);
    db[db.size() - message.size() - 1] = 1;
    std::copy(message.begin(), message.end(), db.end() - (ptrdiff_t)message.size());
    std::vector<uint8_t> dbMask = Mgf1(seed, 20, db.size());
    for (size_t i = 0; i < db.size(); ++i)
        db[i] ^= dbMask[i];
    std::vector<uint8_t> seedMask = Mgf1(db.data(), db.size(), 20);
    std::vector<uint8_t> em = {0};
    for (size_t i = 0; i < 20; ++i)
        em.push_back(seed[i] ^ seedMask[i]);
    em.insert(em.end(), db.begin(), db.end());
    return em;
}

std::vector<uint8_t> ExpectedBlock(const std::string& message, const uint8_t seed[20]) {
    constexpr size_t k = CREDENTIAL_BLOCK_BYTES;
    const std::vector<uint8_t> em = PaddedBlock(message, seed);
    EVP_PKEY* key = PrivateKey();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    std::vector<uint8_t> out(k);
    size_t outBytes = out.size();
    const bool ok = EVP_PKEY_encrypt(ctx, out.data(), &outBytes, em.data(), em.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    EXPECT_TRUE(ok);
    EXPECT_EQ(outBytes, k);
    return out;
}

uint8_t s_seed[20];

void GivenSeed(uint8_t seed[20]) {
    std::copy(s_seed, s_seed + 20, seed);
}

TEST(Credential, LongestMessageFitsAndBlocksAreOpenSslsForTheirSeed) {
    const std::string longest(CREDENTIAL_MAX_BYTES, 'x');
    uint8_t block[CREDENTIAL_BLOCK_BYTES];
    CredentialEncryptBytes(sizeof(block), block, (const uint8_t*)longest.data(), (uint32_t)longest.size());
    EXPECT_EQ(Decrypt(block, sizeof(block)), longest);
    // Seeds whose block has a nonzero top byte and a zero one (about one in
    // 256), each exactly OpenSSL's.
    CredentialSetSeedHook(GivenSeed);
    bool full = false, shorter = false;  // the top byte nonzero, zero
    for (uint32_t n = 0; n < 20000 && !(full && shorter); ++n) {
        for (int i = 0; i < 20; ++i)
            s_seed[i] = (uint8_t)(n >> (8 * (i % 4))) ^ (uint8_t)(i * 37);
        const std::vector<uint8_t> expected = ExpectedBlock("ab", s_seed);
        const bool zeroTop = expected[0] == 0;
        if (zeroTop ? shorter : full)
            continue;
        SCOPED_TRACE(n);
        CredentialEncryptBytes(sizeof(block), block, (const uint8_t*)"ab", 2);
        EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof(block)), expected);
        EXPECT_EQ(Decrypt(block, sizeof(block)), "ab");
        (zeroTop ? shorter : full) = true;
    }
    CredentialSetSeedHook(nullptr);
    EXPECT_TRUE(full);
    EXPECT_TRUE(shorter);
}

// The padded block is the plain text in all but name: once the call has
// returned, neither the stack its callees used (the big numbers' division
// and powers) nor a block the heap took back holds it, in either byte order.
__attribute__((noinline)) void EncryptAtDepth(const std::string& message) {
    uint8_t block[CREDENTIAL_BLOCK_BYTES];
    CredentialEncryptBytes(sizeof(block), block, (const uint8_t*)message.data(), (uint32_t)message.size());
    __asm__ __volatile__("" : : "r"(block) : "memory");
}

// What the calls before left on the stack below this frame.
__attribute__((noinline)) void StackBelow(std::vector<uint8_t>* copy) {
    uint8_t* area = static_cast<uint8_t*>(__builtin_alloca(copy->size()));
    __asm__ __volatile__("" : : "r"(area) : "memory");
    std::memcpy(copy->data(), area, copy->size());
}

// Clears the stack below this frame: what the test's own hashing (OpenSSL's)
// left there is not taken for the call's.
__attribute__((noinline)) void ScrubStackBelow(size_t bytes) {
    uint8_t* area = static_cast<uint8_t*>(__builtin_alloca(bytes));
    std::memset(area, 0, bytes);
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

bool Holds(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& part) {
    return std::search(memory.begin(), memory.end(), part.begin(), part.end()) != memory.end();
}

TEST(Credential, ThePaddedBlockIsLeftNowhere) {
    for (int i = 0; i < 20; ++i)
        s_seed[i] = (uint8_t)(0xA5 ^ i * 29);
    const std::string message = "4111222233334444:123";
    const std::vector<uint8_t> em = PaddedBlock(message, s_seed);
    // 32 bytes from the middle of the block, as written and as the numbers
    // hold them (least significant first); and 32 from its end, which the
    // last hashing of the mask (of the masked block's tail) held.
    const std::vector<uint8_t> part(em.begin() + 48, em.begin() + 80);
    const std::vector<uint8_t> reversed(part.rbegin(), part.rend());
    const std::vector<uint8_t> tail(em.begin() + 216, em.begin() + 248);
    CredentialSetSeedHook(GivenSeed);
    FreedSearchStart(part);
    EncryptAtDepth(message);
    const int freedWritten = FreedSearchStop();
    FreedSearchStart(reversed);
    EncryptAtDepth(message);
    const int freedReversed = FreedSearchStop();
    std::vector<uint8_t> stack(64 * 1024);
    ScrubStackBelow(stack.size() + 4096);
    EncryptAtDepth(message);
    StackBelow(&stack);
    CredentialSetSeedHook(nullptr);
    EXPECT_EQ(freedWritten, 0);
    EXPECT_EQ(freedReversed, 0);
    EXPECT_FALSE(Holds(stack, part));
    EXPECT_FALSE(Holds(stack, reversed));
    EXPECT_FALSE(Holds(stack, tail));
}

// The numbers' digits, as the big numbers hold them, go into the field as
// OpenSSL pads a number to it: a shorter number (a block only becomes one
// when its top four bytes are zero, too rare to meet by chance) keeps its
// leading zeros.
TEST(Credential, NumbersArePlacedAsOpenSslPadsThem) {
    for (uint32_t length : {1u, 3u, 4u, 5u, 128u, 251u, 252u, 253u, 255u, 256u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> big(length);
        for (uint32_t i = 0; i < length; ++i)
            big[i] = (uint8_t)(i * 73 + length);
        big[0] = 0x80 | big[0];  // exactly `length` bytes long
        BIGNUM* number = BN_bin2bn(big.data(), (int)length, nullptr);
        std::vector<uint8_t> expected(CREDENTIAL_BLOCK_BYTES);
        ASSERT_EQ(BN_bn2binpad(number, expected.data(), (int)expected.size()), (int)expected.size());
        std::vector<uint8_t> little(length);
        BN_bn2lebinpad(number, little.data(), (int)length);
        BN_free(number);
        TBigNumStack<CREDENTIAL_BLOCK_BYTES / 4> ours;
        BigNumInitBytes(&ours, length, little.data());
        uint32_t bytes = 0;
        const uint8_t* digits = BigNumGetBytes(ours, &bytes);
        std::vector<uint8_t> out(CREDENTIAL_BLOCK_BYTES, 0xEE);
        CredentialPlaceNumber(out.data(), digits, bytes);
        EXPECT_EQ(out, expected);
    }
}

TEST(Credential, MaskIsMgf1WithSha1) {
    const uint8_t seed[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // MGF1 from its definition over OpenSSL's SHA-1: the digests of the
    // seed with a big-endian counter, end to end.
    std::vector<uint8_t> expected;
    for (uint8_t counter = 0; expected.size() < 45; ++counter) {
        uint8_t input[24] = {};
        std::copy(seed, seed + 20, input);
        input[23] = counter;
        uint8_t digest[20];
        unsigned int bytes = 0;
        ASSERT_EQ(EVP_Digest(input, sizeof(input), digest, &bytes, EVP_sha1(), nullptr), 1);
        expected.insert(expected.end(), digest, digest + 20);
    }
    expected.resize(45);
    std::vector<uint8_t> mask(45, 0);
    CredentialMask(seed, sizeof(seed), mask.data(), (uint32_t)mask.size());
    EXPECT_EQ(mask, expected);
}

using CredentialDeathTest = testing::Test;

TEST(CredentialDeathTest, PairTooLongForTheBlock) {
    const std::u16string first(CREDENTIAL_MAX_BYTES, u'y');  // with ":" 215 bytes
    uint8_t block[CREDENTIAL_BLOCK_BYTES];
    EXPECT_DEATH(CredentialEncrypt(sizeof(block), block, first.c_str(), u""), "srcBytes <= destBytes");
    EXPECT_DEATH(CredentialEncrypt(sizeof(block) - 1, block, u"a", u"b"), "dstBytes >= outBytes");
}

}  // namespace
