// SHA-1 and SHA-256 blocks with the processor's SHA instructions, compiled
// for them alone and chosen at run time.
#include <immintrin.h>

#include "base/crypt/cptshaint.h"

// Lets single functions use these instructions while the rest of the program is built without
// them. A helper needs the attribute as much as its caller does, or the compiler rejects the
// intrinsics in it.
#define TQ_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four big-endian message words, their bytes put in the order `order` gives.
TQ_SHA_TARGET inline __m128i Load(const uint8_t* at, __m128i order) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), order);
}

// SHA-1 works on four message words at a time, the first word in the top
// lane; the next four follow from the last sixteen.
TQ_SHA_TARGET inline __m128i ShsNextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    // The schedule is W[t] = rotl(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], 1). The first step joins
    // t-16 and t-14, the xor brings in t-8, and the last brings in t-3 and rotates, allowing for
    // the fourth new word's need of the first.
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

// Four rounds: `saved` is the ABCD before the previous four, from which the
// next E comes.
template <int F>
TQ_SHA_TARGET inline void ShsRounds(__m128i* abcd, __m128i* saved, __m128i w) {
    // E after four rounds is the A from before them rotated left by 30, so it comes from `saved`,
    // which may move on only after this.
    const __m128i e = _mm_sha1nexte_epu32(*saved, w);
    *saved = *abcd;
    *abcd = _mm_sha1rnds4_epu32(*abcd, e, F);
}

// W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16]: the first step gives the last two terms, the
// shift by one word across w2 and w3 picks out t-7 to t-4, and the final step adds s1.
TQ_SHA_TARGET inline __m128i Sha256NextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4)), w3);
}

// Four rounds over state halves ABEF and CDGH.
TQ_SHA_TARGET inline void Sha256Rounds(__m128i* abef, __m128i* cdgh, __m128i w, const uint32_t* k) {
    // One instruction runs two rounds on the two low sums and returns the new ABEF, while the old
    // ABEF becomes the new CDGH. The variables therefore swap roles here, and the second call
    // swaps them back.
    __m128i wk = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k)));
    *cdgh = _mm_sha256rnds2_epu32(*cdgh, *abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0E);
    *abef = _mm_sha256rnds2_epu32(*abef, *cdgh, wk);
}

}  // namespace

TQ_SHA_TARGET void ShsBlocksSha(uint32_t digest[5], const uint8_t* data, size_t blocks) {
    // Reverses all sixteen bytes, which both decodes the big-endian words and puts the first on
    // top: message bytes 0 to 3 end up as the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digest)), 0x1B);
    __m128i e0 = _mm_set_epi32((int)digest[4], 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdStart = abcd, eStart = e0;
        __m128i w0 = Load(data, reverse), w1 = Load(data + 16, reverse);
        __m128i w2 = Load(data + 32, reverse), w3 = Load(data + 48, reverse);
        __m128i saved = abcd;
        // The first E is given outright and not derived from an earlier A, so it is simply added.
        // This needs the lower three lanes of e0 to be zero, or they would spoil the other message
        // words.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w0), 0);
        ShsRounds<0>(&abcd, &saved, w1);
        ShsRounds<0>(&abcd, &saved, w2);
        ShsRounds<0>(&abcd, &saved, w3);
        // From here the four vectors form a ring, each new group replacing the oldest. The round
        // function changes every 20 rounds, at rounds 20, 40 and 60.
        w0 = ShsNextWords(w0, w1, w2, w3);
        ShsRounds<0>(&abcd, &saved, w0);
        w1 = ShsNextWords(w1, w2, w3, w0);
        ShsRounds<1>(&abcd, &saved, w1);
        w2 = ShsNextWords(w2, w3, w0, w1);
        ShsRounds<1>(&abcd, &saved, w2);
        w3 = ShsNextWords(w3, w0, w1, w2);
        ShsRounds<1>(&abcd, &saved, w3);
        w0 = ShsNextWords(w0, w1, w2, w3);
        ShsRounds<1>(&abcd, &saved, w0);
        w1 = ShsNextWords(w1, w2, w3, w0);
        ShsRounds<1>(&abcd, &saved, w1);
        w2 = ShsNextWords(w2, w3, w0, w1);
        ShsRounds<2>(&abcd, &saved, w2);
        w3 = ShsNextWords(w3, w0, w1, w2);
        ShsRounds<2>(&abcd, &saved, w3);
        w0 = ShsNextWords(w0, w1, w2, w3);
        ShsRounds<2>(&abcd, &saved, w0);
        w1 = ShsNextWords(w1, w2, w3, w0);
        ShsRounds<2>(&abcd, &saved, w1);
        w2 = ShsNextWords(w2, w3, w0, w1);
        ShsRounds<2>(&abcd, &saved, w2);
        w3 = ShsNextWords(w3, w0, w1, w2);
        ShsRounds<3>(&abcd, &saved, w3);
        w0 = ShsNextWords(w0, w1, w2, w3);
        ShsRounds<3>(&abcd, &saved, w0);
        w1 = ShsNextWords(w1, w2, w3, w0);
        ShsRounds<3>(&abcd, &saved, w1);
        w2 = ShsNextWords(w2, w3, w0, w1);
        ShsRounds<3>(&abcd, &saved, w2);
        w3 = ShsNextWords(w3, w0, w1, w2);
        ShsRounds<3>(&abcd, &saved, w3);
        // `saved` is the ABCD from before the last four rounds, so its A gives the final E, to
        // which the block's starting E is added. The lower lanes come from eStart and stay zero
        // for the next block.
        e0 = _mm_sha1nexte_epu32(saved, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digest), _mm_shuffle_epi32(abcd, 0x1B));
    digest[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

TQ_SHA_TARGET void Sha256BlocksSha(uint32_t state[8], const uint8_t* data, size_t blocks) {
    // Swaps the bytes within each word but leaves the words in place, since SHA-256 wants the
    // first word in the lowest lane.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // The round instruction wants A, B, E, F in one register and C, D, G, H in the other, highest
    // lane first, so the two halves of the state are regrouped once before the loop and not for
    // each block.
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abefStart = abef, cdghStart = cdgh;
        __m128i w0 = Load(data, swap), w1 = Load(data + 16, swap);
        __m128i w2 = Load(data + 32, swap), w3 = Load(data + 48, swap);
        Sha256Rounds(&abef, &cdgh, w0, SHA256_K);
        Sha256Rounds(&abef, &cdgh, w1, SHA256_K + 4);
        Sha256Rounds(&abef, &cdgh, w2, SHA256_K + 8);
        Sha256Rounds(&abef, &cdgh, w3, SHA256_K + 12);
        // Each pass runs 16 rounds, with g counting groups of four: g = 4 starts at round 16, and
        // g = 12 ends with the constants 60 to 63.
        for (int g = 4; g < 16; g += 4) {
            w0 = Sha256NextWords(w0, w1, w2, w3);
            Sha256Rounds(&abef, &cdgh, w0, SHA256_K + 4 * g);
            w1 = Sha256NextWords(w1, w2, w3, w0);
            Sha256Rounds(&abef, &cdgh, w1, SHA256_K + 4 * g + 4);
            w2 = Sha256NextWords(w2, w3, w0, w1);
            Sha256Rounds(&abef, &cdgh, w2, SHA256_K + 4 * g + 8);
            w3 = Sha256NextWords(w3, w0, w1, w2);
            Sha256Rounds(&abef, &cdgh, w3, SHA256_K + 4 * g + 12);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }
    // Undoes the regrouping, so that the words are stored in the order A to H again.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
