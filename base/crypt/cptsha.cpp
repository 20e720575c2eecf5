/*
 * Hashes byte streams with SHA-1 and SHA-256 in 64-byte blocks. Init sets the chaining words,
 * update takes the message in pieces of any size, and final pads, adds the bit length and
 * compresses the last block or two. An update tops up a partly filled buffer first, then
 * compresses whole blocks straight from the caller's memory and keeps the tail. These calls reach
 * the SHA instructions or the portable loops through a processor check. SHA-1's chaining words
 * live in an array the caller passes along with the info; SHA-256's live in the info itself.
 */
#include "base/crypt/cptsha.h"

#include <bit>

#include "base/crypt/cptshaint.h"
#include "base/rtl/byteio.h"
#include "base/rtl/cpu.h"
#include "base/rtl/mem.h"

namespace {

// One constant for each group of 20 rounds.
constexpr uint32_t SHS_K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

}  // namespace

const uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

constexpr uint32_t SHA256_H0[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

void Sha256Block(uint32_t state[8], const uint8_t* block) {
    // The message schedule in a ring of 16 words, expanded as the rounds
    // need it.
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = ByteLoadU32Be(block + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        // From round 16 on, slot t & 15 still holds the word from 16 rounds back, which is the
        // first term of the new word. Round 16 thus adds words 1, 9 and 14, two of them mixed, to
        // word 0 and overwrites slot 0, which no later round needs in its old form.
        uint32_t wt = w[t & 15];
        if (t >= 16) {
            const uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
            const uint32_t s0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
            const uint32_t s1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
            wt += s0 + w[(t - 7) & 15] + s1;
            w[t & 15] = wt;
        }
        const uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            SHA256_K[t] + wt;
        const uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the old state back makes the block function hard to invert and chains this block to
    // the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void ShsBlock(uint32_t digest[SHS_DIGEST_WORDS], const uint8_t* block) {
    // The message schedule in a ring of 16 words, expanded as the rounds
    // need it.
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = ByteLoadU32Be(block + 4 * t);
    // Must be called once for each t in rising order, because from 16 on it overwrites the ring.
    // For t = 16 it combines slots 13, 8, 2 and 0 and stores the result in slot 0.
    auto schedule = [&w](int t) {
        if (t < 16)
            return w[t];
        const uint32_t v = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        w[t & 15] = v;
        return v;
    };
    uint32_t a = digest[0], b = digest[1], c = digest[2], d = digest[3], e = digest[4];
    // Works on a to e by reference, while f comes by value: the caller computes it from b, c and d
    // before the round shifts them along.
    auto round = [&](uint32_t f, uint32_t k, uint32_t wt) {
        const uint32_t temp = std::rotl(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t)
        round((b & c) | (~b & d), SHS_K[0], schedule(t));
    for (int t = 20; t < 40; ++t)
        round(b ^ c ^ d, SHS_K[1], schedule(t));
    for (int t = 40; t < 60; ++t)
        round((b & c) | (b & d) | (c & d), SHS_K[2], schedule(t));
    for (int t = 60; t < 80; ++t)
        round(b ^ c ^ d, SHS_K[3], schedule(t));
    digest[0] += a;
    digest[1] += b;
    digest[2] += c;
    digest[3] += d;
    digest[4] += e;
}

// The block count may be zero, as an update that completes no whole block from its input still
// calls this. The portable loop then leaves the digest as it is.
void ShsBlocks(uint32_t digest[SHS_DIGEST_WORDS], const uint8_t* data, size_t blocks) {
    if (CpuHasFeatures(CPU_FEATURE_SHA))
        ShsBlocksSha(digest, data, blocks);
    else
        ShsBlocksPortable(digest, data, blocks);
}

void Sha256Blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    if (CpuHasFeatures(CPU_FEATURE_SHA))
        Sha256BlocksSha(state, data, blocks);
    else
        Sha256BlocksPortable(state, data, blocks);
}

} // namespace

void ShsBlocksPortable(uint32_t digest[5], const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64)
        ShsBlock(digest, data);
}

void Sha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64)
        Sha256Block(state, data);
}

// Compresses one raw block, with no padding and no length count, so the caller must supply
// chaining words that are already set.
void ShsTransform(uint32_t digest[SHS_DIGEST_WORDS], const uint8_t block[64]) {
    ShsBlocks(digest, block, 1);
}

void ShsInit(ShsInfo* shsInfo, uint32_t digest[SHS_DIGEST_WORDS]) {
    ASSERT(shsInfo);
    ASSERT(digest);
    digest[0] = 0x67452301;
    digest[1] = 0xEFCDAB89;
    digest[2] = 0x98BADCFE;
    digest[3] = 0x10325476;
    digest[4] = 0xC3D2E1F0;
    shsInfo->countLo = 0;
    shsInfo->countHi = 0;
}

void ShsUpdate(ShsInfo* shsInfo, uint32_t digest[SHS_DIGEST_WORDS], const void* buffer, uint32_t bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    const uint8_t* src = (const uint8_t*)buffer;
    // The buffer's fill level is not stored but derived from the bit count: after 100 bytes
    // countLo is 800, and 800 >> 3 is 100, which leaves 36 bytes waiting.
    uint32_t used = (shsInfo->countLo >> 3) & 63;
    // The shift drops the top three bits of the byte count, and bytes >> 29 adds them to countHi
    // below. A sum smaller than the old value means the low word wrapped, which carries one more.
    const uint32_t lo = shsInfo->countLo + (bytes << 3);
    if (lo < shsInfo->countLo)
        ++shsInfo->countHi;
    shsInfo->countLo = lo;
    shsInfo->countHi += bytes >> 29;

    if (used) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 go to the
        // start of the buffer at the end.
        const uint32_t take = bytes < 64 - used ? bytes : 64 - used;
        MemCopy(shsInfo->data + used, src, take);
        used += take;
        src += take;
        bytes -= take;
        if (used < 64)
            return;
        ShsBlocks(digest, shsInfo->data, 1);
    }
    ShsBlocks(digest, src, bytes / 64);
    src += bytes & ~63u;
    bytes &= 63;
    if (bytes)
        MemCopy(shsInfo->data, src, bytes);
}

void ShsFinal(ShsInfo* shsInfo, uint32_t digest[SHS_DIGEST_WORDS]) {
    ASSERT(shsInfo);
    ASSERT(digest);
    uint32_t used = (shsInfo->countLo >> 3) & 63;
    // At most 63 bytes wait here, so the marker byte has room.
    shsInfo->data[used++] = 0x80;
    // The length takes the last 8 bytes of a block. With 55 bytes waiting, the marker brings used
    // to 56 and all fits; with 56 it becomes 57, so this block is zero-filled and compressed, and
    // the length goes into another.
    if (used > 56) {
        MemZero(shsInfo->data + used, 64 - used);
        ShsBlocks(digest, shsInfo->data, 1);
        used = 0;
    }
    MemZero(shsInfo->data + used, 56 - used);
    // The 64-bit length goes in high word first, each word big-endian. The digest stays as words,
    // so turning it into bytes is up to the caller.
    ByteStoreU32Be(shsInfo->data + 56, shsInfo->countHi);
    ByteStoreU32Be(shsInfo->data + 60, shsInfo->countLo);
    ShsBlocks(digest, shsInfo->data, 1);
}

void Sha256Init(Sha256Info* info) {
    ASSERT(info);
    MemCopy(info->state, SHA256_H0, sizeof(SHA256_H0));
    info->bitCount = 0;
    info->waiting = 0;
}

void Sha256Update(Sha256Info* info, const void* data, uint32_t bytes) {
    ASSERT(info);
    ASSERT(data || !bytes);
    const uint8_t* src = (const uint8_t*)data;
    // Widened before the shift, so no bits are lost even for the largest 32-bit size.
    info->bitCount += (uint64_t)bytes << 3;
    if (info->waiting) {
        const uint32_t take = bytes < 64 - info->waiting ? bytes : 64 - info->waiting;
        MemCopy(info->data + info->waiting, src, take);
        info->waiting += take;
        src += take;
        bytes -= take;
        if (info->waiting < 64)
            return;
        Sha256Blocks(info->state, info->data, 1);
        // The tail code sets the count only when bytes remain, so without this reset an input that
        // ends on a block boundary would leave 64 waiting.
        info->waiting = 0;
    }
    // Whole blocks straight from the input while nothing waits.
    Sha256Blocks(info->state, src, bytes / 64);
    src += bytes & ~63u;
    bytes &= 63;
    if (bytes) {
        MemCopy(info->data, src, bytes);
        info->waiting = bytes;
    }
}

void Sha256Final(Sha256Info* info, uint8_t digest[SHA256_DIGEST_BYTES]) {
    ASSERT(info);
    ASSERT(digest);
    uint32_t used = info->waiting;
    info->data[used++] = 0x80;
    // The same limit as in ShsFinal: up to 55 waiting bytes end in one block, 56 or more need two.
    if (used > 56) {
        MemZero(info->data + used, 64 - used);
        Sha256Blocks(info->state, info->data, 1);
        used = 0;
    }
    MemZero(info->data + used, 56 - used);
    ByteStoreU32Be(info->data + 56, (uint32_t)(info->bitCount >> 32));
    ByteStoreU32Be(info->data + 60, (uint32_t)info->bitCount);
    Sha256Blocks(info->state, info->data, 1);
    for (int i = 0; i < 8; ++i)
        ByteStoreU32Be(digest + 4 * i, info->state[i]);
    // The chaining words and bit count keep their final values, so another message needs
    // Sha256Init first.
    info->waiting = 0;
}
