// OpenSSL's RC4 is deprecated in its headers but still the reference here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/crypt/cptapi.h"
#include "base/crypt/cptsha.h"
#include "base/crypt/cptshaint.h"
#include "base/rtl/cpu.h"
#include "base/rtl/handle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A last digit without a partner is dropped, and an empty string gives no bytes.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Draws once per byte and keeps the low eight bits, so a fixed seed gives the same data on each
// run.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& v : b)
        v = (uint8_t)rng();
    return b;
}

// The stored SHA-1 form: each group of four bytes of the standard digest
// reversed (the chaining words as little-endian words).
Bytes ShsStoredForm(const Bytes& standard) {
    Bytes out(standard.size());
    // The length must be a multiple of four, as the index runs to the end of its group: byte 5
    // comes from 4 + 3 - 1 = 6.
    for (size_t i = 0; i < standard.size(); ++i)
        out[i] = standard[i / 4 * 4 + 3 - i % 4];
    return out;
}

// Hashes the data as one buffer, giving the SHA-1 result in its stored form.
Bytes Digest(uint32_t algorithm, const Bytes& data) {
    Bytes out(algorithm == CRYPT_ALGORITHM_SHA1 ? 20 : 32);
    CryptDigestBuffer(algorithm, out.data(), (uint32_t)data.size(), data.data());
    return out;
}

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The digests run once with the SHA instructions (where the processor has
// them) and once on the portable path.
class CryptDigestPaths : public testing::TestWithParam<bool> {
protected:
    // The parameter is true for the portable path. The switch outlives the test object, so
    // TearDown resets it and later tests do not inherit the setting.
    void SetUp() override { CpuSetPortableOnly(GetParam()); }
    void TearDown() override { CpuSetPortableOnly(false); }
};

INSTANTIATE_TEST_SUITE_P(Paths, CryptDigestPaths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Fastest"; });

TEST_P(CryptDigestPaths, Fips180Vectors) {
    const std::string million(1000000, 'a');
    // These 56 bytes leave no room in their block for the padding byte and the 8-byte length, so
    // the padding runs into a second block. The million bytes are exactly 15,625 blocks, so there
    // the padding has a block to itself.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        std::string message, sha1, sha256;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const Bytes data = Str(c.message);
        // The length identifies a failing case without printing a million characters.
        EXPECT_EQ(Digest(CRYPT_ALGORITHM_SHA1, data), ShsStoredForm(FromHex(c.sha1))) << c.message.size();
        EXPECT_EQ(Digest(CRYPT_ALGORITHM_SHA256, data), FromHex(c.sha256)) << c.message.size();
    }
    // The stored SHA-1 bytes of "abc": each word of a9993e36 4706816a ...
    // little-endian.
    EXPECT_EQ(Digest(CRYPT_ALGORITHM_SHA1, Str("abc")), FromHex("363e99a96a81064771253eba6cc250789dd8d09c"));
}

// Every length 0 to 1,000 against OpenSSL, whole and split in two buffers.
TEST_P(CryptDigestPaths, AgreesWithOpenSslOnEveryLength) {
    std::mt19937 rng(1);
    for (size_t n = 0; n <= 1000; ++n) {
        // The lengths cover each fill of the last block many times over, including 55 to 56, where
        // the padding starts to need another block.
        const Bytes data = RandomBytes(rng, n);
        Bytes sha1(20), sha256(32);
        SHA1(data.data(), n, sha1.data());
        SHA256(data.data(), n, sha256.data());
        ASSERT_EQ(Digest(CRYPT_ALGORITHM_SHA1, data), ShsStoredForm(sha1)) << n;
        ASSERT_EQ(Digest(CRYPT_ALGORITHM_SHA256, data), sha256) << n;

        // The split may fall on 0 or n, so either buffer can be empty.
        const uint32_t split = n ? (uint32_t)(rng() % (n + 1)) : 0;
        const uint32_t sizes[2] = {split, (uint32_t)n - split};
        const void* parts[2] = {data.data(), data.data() + split};
        Bytes out1(20), out256(32);
        CryptDigest(CRYPT_ALGORITHM_SHA1, out1.data(), 2, sizes, parts);
        CryptDigest(CRYPT_ALGORITHM_SHA256, out256.data(), 2, sizes, parts);
        ASSERT_EQ(out1, ShsStoredForm(sha1)) << n << " split " << split;
        ASSERT_EQ(out256, sha256) << n << " split " << split;
    }
}

// Small feeds that fill the block buffer across calls, byte by byte and in
// odd pieces.
TEST_P(CryptDigestPaths, StreamedFeedsMatchOneBuffer) {
    std::mt19937 rng(2);
    // 777 bytes are 12 blocks and 9 bytes, so the end always leaves a partial block for the final
    // call.
    const Bytes data = RandomBytes(rng, 777);
    // Pieces of 1 and 3 fill a block slowly, and 3 also straddles its edge. Pieces of 63 and 65
    // shift the fill by one each time, 64 keeps to the block edges until the tail, and 200 covers
    // whole blocks with a rest.
    for (uint32_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        ShsInfo shs;
        uint32_t words[SHS_DIGEST_WORDS];
        Sha256Info sha;
        // The chaining words are in `words` and not in ShsInfo, so the same array has to go to
        // each of the SHA-1 calls.
        ShsInit(&shs, words);
        Sha256Init(&sha);
        for (size_t at = 0; at < data.size(); at += piece) {
            const uint32_t n = (uint32_t)std::min<size_t>(piece, data.size() - at);
            ShsUpdate(&shs, words, data.data() + at, n);
            Sha256Update(&sha, data.data() + at, n);
        }
        // A null buffer is allowed when the length is zero, and must leave the digest unchanged.
        ShsUpdate(&shs, words, nullptr, 0);
        ShsFinal(&shs, words);
        Bytes out256(32);
        Sha256Final(&sha, out256.data());
        Bytes std1(20);
        SHA1(data.data(), data.size(), std1.data());
        for (int w = 0; w < 5; ++w) {
            // Compares the words as numbers, with the standard digest read big-endian: bytes a9 99
            // 3e 36 make 0xa9993e36.
            const uint32_t expected = (uint32_t)std1[4 * w] << 24 | (uint32_t)std1[4 * w + 1] << 16 |
                                      (uint32_t)std1[4 * w + 2] << 8 | std1[4 * w + 3];
            EXPECT_EQ(words[w], expected) << piece;
        }
        // The one-buffer result can serve as the reference because AgreesWithOpenSslOnEveryLength
        // checks that path against OpenSSL.
        EXPECT_EQ(out256, Digest(CRYPT_ALGORITHM_SHA256, data)) << piece;
    }
}

// The block functions side by side on runs of random blocks, from the same
// chaining values.
TEST(CryptDigest, ShaInstructionsMatchPortableBlocks) {
    // The hardware functions are called directly below, with no run-time choice in between, so a
    // processor without the instructions has to be ruled out first.
    if (!CpuHasFeatures(CPU_FEATURE_SHA))
        GTEST_SKIP() << "no SHA instructions on this processor";
    std::mt19937 rng(4);
    for (size_t blocks : {1u, 2u, 5u, 64u}) {
        // The seven spare bytes make room for the largest starting offset, 7.
        const Bytes data = RandomBytes(rng, 64 * blocks + 7);
        const uint8_t* at = data.data() + rng() % 8;  // unaligned too
        uint32_t shsA[5], shsB[5], shaA[8], shaB[8];
        // Random chaining values test the functions from states other than the standard initial
        // one, as they meet them in the middle of a message.
        for (auto& w : shsA)
            w = rng();
        for (auto& w : shaA)
            w = rng();
        // Each function overwrites its state, so both need their own copy of the same start.
        std::copy(shsA, shsA + 5, shsB);
        std::copy(shaA, shaA + 8, shaB);
        ShsBlocksPortable(shsA, at, blocks);
        ShsBlocksSha(shsB, at, blocks);
        Sha256BlocksPortable(shaA, at, blocks);
        Sha256BlocksSha(shaB, at, blocks);
        EXPECT_TRUE(std::equal(shsA, shsA + 5, shsB)) << blocks;
        EXPECT_TRUE(std::equal(shaA, shaA + 8, shaB)) << blocks;
    }
}

// Each call moves the key's stream on, so calls with one handle continue each other and a fresh
// handle starts from the beginning.
Bytes Rc4(HCryptKey key, const Bytes& input) {
    TArray<uint8_t> out;
    CryptKeyProcess(key, &out, (uint32_t)input.size(), input.data());
    return Bytes(out.begin(), out.end());
}

// RFC 6229: key stream of the keys 01 02 03 ... at offsets up to 4096.
TEST(CryptKey, Rfc6229Vectors) {
    struct Case {
        uint32_t keyBytes, offset;
        std::string stream;
    } cases[] = {
        {5, 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {5, 16, "6982944f18fc82d589c403a47a0d0919"},
        {5, 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {5, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {5, 496, "42b7d0cdd918a8a33dd51781c81f4041"},
        {5, 512, "6459844432a7da923cfb3eb4980661f6"},
        {5, 752, "ec10327bde2beefd18f9277680457e22"},
        {5, 768, "eb62638d4f0ba1fe9fca20e05bf8ff2b"},
        {5, 1008, "45129048e6a0ed0b56b490338f078da5"},
        {5, 1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
        {5, 1520, "3294f744d8f9790507e70f62e5bbceea"},
        {5, 1536, "d8729db41882259bee4f825325f5a130"},
        {5, 2032, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"},
        {5, 2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
        {5, 3056, "f2e30f9bd102ecbf75aaade9bc35c43c"},
        {5, 3072, "ec0e11c479dc329dc8da7968fe965681"},
        {5, 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {5, 4096, "ff25b58995996707e51fbdf08b34d875"},
        {16, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {16, 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {16, 240, "065902e4b620f6cc36c8589f66432f2b"},
        {16, 256, "d39d566bc6bce3010768151549f3873f"},
        {16, 496, "b6d1e6c4a5e4771cad79538df295fb11"},
        {16, 512, "c68c1d5c559a974123df1dbc52a43b89"},
        {16, 752, "c5ecf88de897fd57fed301701b82a259"},
        {16, 768, "eccbe13de1fcc91c11a0b26c0bc8fa4d"},
        {16, 1008, "e7a72574f8782ae26aabcf9ebcd66065"},
        {16, 1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
        {16, 1520, "b40110c4190b5622a96116b0017ed297"},
        {16, 1536, "ffa0b514647ec04f6306b892ae661181"},
        {16, 2032, "d03d1bc03cd33d70dff9fa5d71963ebd"},
        {16, 2048, "8a44126411eaa78bd51e8d87a8879bf5"},
        {16, 3056, "fabeb76028ade2d0e48722e46c4615a3"},
        {16, 3072, "c05d88abd50357f935a63c59ee537623"},
        {16, 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
        {16, 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (uint32_t keyBytes : {5u, 16u}) {
        Bytes keyData(keyBytes);
        for (uint32_t i = 0; i < keyBytes; ++i)
            keyData[i] = (uint8_t)(i + 1);
        HCryptKey key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, keyBytes, keyData.data());
        // RC4 xors its key stream with the input, so zero bytes give the stream itself. 4,112
        // bytes reach the end of the last vector, 4096 + 16.
        const Bytes stream = Rc4(key, Bytes(4112));
        HandleClose(key);
        for (const auto& c : cases) {
            if (c.keyBytes != keyBytes)
                continue;
            EXPECT_EQ(Bytes(stream.begin() + c.offset, stream.begin() + c.offset + 16), FromHex(c.stream))
                << keyBytes << "@" << c.offset;
        }
    }
}

// Random keys and messages against OpenSSL, processed in random pieces.
TEST(CryptKey, AgreesWithOpenSslAcrossCalls) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        // Key lengths run from 1 to 256 bytes, the whole range that RC4's key setup can use.
        const Bytes keyData = RandomBytes(rng, 1 + rng() % 256);
        const Bytes message = RandomBytes(rng, rng() % 3000);
        RC4_KEY ref;
        RC4_set_key(&ref, (int)keyData.size(), keyData.data());
        Bytes expected(message.size());
        RC4(&ref, message.size(), message.data(), expected.data());

        HCryptKey key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, (uint32_t)keyData.size(), keyData.data());
        Bytes got;
        for (size_t at = 0; at < message.size();) {
            // A piece holds 0 to 699 bytes. An empty one makes no progress and simply leads to
            // another draw, but it also checks that an empty call leaves the stream where it was.
            const size_t n = std::min<size_t>(message.size() - at, rng() % 700);
            const Bytes part = Rc4(key, Bytes(message.begin() + at, message.begin() + at + n));
            got.insert(got.end(), part.begin(), part.end());
            at += n;
        }
        HandleClose(key);
        ASSERT_EQ(got, expected) << trial;
    }
}

TEST(CryptKey, ProcessesInPlaceAndShrinksOutput) {
    const uint8_t keyData[] = {1, 2, 3, 4, 5};
    // Two handles with the same key have separate streams, so b can repeat from the start what a
    // has already produced.
    HCryptKey a = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof(keyData), keyData);
    HCryptKey b = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof(keyData), keyData);
    const Bytes message = Str("attack at dawn, attack at dawn");
    const Bytes expected = Rc4(a, message);

    TArray<uint8_t> buffer;
    buffer.Assign(message.data(), (uint32_t)message.size());
    // The buffer is input and output at once, so the call must not lose the input while it sizes
    // the output.
    CryptKeyProcess(b, &buffer, buffer.Count(), buffer.Ptr());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), expected);

    // The output takes the length given, whatever it held.
    CryptKeyProcess(b, &buffer, 4, message.data());
    // The stream of b has already moved past the message, so only the length is checked here and
    // not the bytes.
    EXPECT_EQ(buffer.Count(), 4u);
    CryptKeyProcess(b, &buffer, 0, nullptr);
    EXPECT_EQ(buffer.Count(), 0u);
    HandleClose(a);
    HandleClose(b);
}

// The fold written out from its description: material folded onto 20 bytes,
// read as little-endian words, five SHA-1 rounds from the initial value.
Bytes ReferenceFold(const Bytes& material) {
    uint8_t f[20];
    // Material shorter than 20 bytes repeats. It must not be empty, as the remainder would divide
    // by zero.
    for (size_t i = 0; i < 20; ++i)
        f[i] = material[i % material.size()];
    // Later bytes are xored in at their position modulo 20: byte 45 lands on f[5].
    for (size_t k = 20; k < material.size(); ++k)
        f[k % 20] ^= material[k];
    uint32_t w[5];
    // The cast on the top byte keeps values from 0x80 up from being shifted into the sign bit of
    // an int.
    for (int i = 0; i < 5; ++i)
        w[i] = f[4 * i] | f[4 * i + 1] << 8 | f[4 * i + 2] << 16 | (uint32_t)f[4 * i + 3] << 24;
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (int t = 0; t < 5; ++t) {
        auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
        // The choice function and the constant are those of SHA-1's first 20 rounds, so five
        // rounds need no others. The words below move from h[4] upwards, so that each takes its
        // neighbour's old value.
        uint32_t tmp = rotl(h[0], 5) + ((h[1] & h[2]) | (~h[1] & h[3])) + h[4] + 0x5A827999 + w[t];
        h[4] = h[3];
        h[3] = h[2];
        h[2] = rotl(h[1], 30);
        h[1] = h[0];
        h[0] = tmp;
    }
    Bytes out(20);
    for (int i = 0; i < 5; ++i) {
        // Adds the folded material to the result, where SHA-1 itself would add the initial
        // chaining value.
        const uint32_t v = w[i] + h[i];
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = (uint8_t)(v >> (8 * k));
    }
    return out;
}

Bytes Fold(const Bytes& material) {
    TArray<uint8_t> out;
    CryptKeyFold(CRYPT_ALGORITHM_RC4, (uint32_t)material.size(), material.data(), &out);
    return Bytes(out.begin(), out.end());
}

TEST(CryptKey, Fold) {
    // One byte repeats into all 20; 40 bytes fold their second half onto the
    // first; 20 bytes are taken as they are.
    const Bytes one = {0x5A};
    EXPECT_EQ(Fold(one), Fold(Bytes(20, 0x5A)));
    std::mt19937 rng(4);
    const Bytes forty = RandomBytes(rng, 40);
    Bytes folded(20);
    for (int i = 0; i < 20; ++i)
        folded[i] = forty[i] ^ forty[i + 20];
    EXPECT_EQ(Fold(forty), Fold(folded));
    // The equalities above would also hold for a fold that ignored its input; this shows that the
    // second half changes the result.
    EXPECT_NE(Fold(forty), Fold(Bytes(forty.begin(), forty.begin() + 20)));

    // Lengths below 20 repeat, with 7, 8 and 19 breaking off partway through a repeat. 21 folds a
    // single byte back, and 100 stacks five layers.
    for (size_t n : {1, 7, 8, 19, 20, 21, 40, 100}) {
        const Bytes material = RandomBytes(rng, n);
        EXPECT_EQ(Fold(material), ReferenceFold(material)) << n;
    }

}

TEST(CryptDeathTest, CallerErrorsAreFatal) {
    uint8_t digest[32];
    const uint8_t key[] = {1};
    // Each statement dies in a child process, so the test itself goes on to the next. The second
    // argument is a pattern that the child's error output must match, which ties the death to the
    // intended check.
    EXPECT_DEATH(CryptDigestBuffer(2, digest, 1, key), "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CryptKeyCreate(0, 1, key), "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CryptKeyFold(1, 1, key, nullptr), "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 0, key), "bytes");
    EXPECT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 1, nullptr), "data");
    ShsInfo info;
    uint32_t words[5];
    EXPECT_DEATH(ShsInit(nullptr, words), "shsInfo");
    EXPECT_DEATH(ShsInit(&info, nullptr), "digest");
    // Runs outside a death check, so that the state is valid in this process and the next failure
    // can only come from the buffer.
    ShsInit(&info, words);
    // Null with three bytes is fatal, while null with none is accepted, as
    // StreamedFeedsMatchOneBuffer relies on.
    EXPECT_DEATH(ShsUpdate(&info, words, nullptr, 3), "buffer \\|\\| !bytes");

    // A handle of another kind given to the cipher.
    class CFile : public HandleObject {};
    // The keys in the message are four letters packed with the first on top: "file" is 66 69 6c
    // 65. The handle is made inside the statement, so it exists only in the child and needs no
    // closing here.
    EXPECT_DEATH(
        {
            void* file = HandleCreate(new CFile, "HFile", HandleKey("file"), nullptr, nullptr);
            TArray<uint8_t> out;
            CryptKeyProcess((HCryptKey)file, &out, 1, key);
        },
        "accessKey \\(0x63727970\\) != rec->accessKey \\(0x66696c65\\)");
}

} // namespace
