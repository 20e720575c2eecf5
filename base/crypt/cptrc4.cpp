/*
 * Runs RC4 over a 256-byte permutation: Rc4Init shuffles it by the key, and Rc4Process keeps
 * swapping entries while it draws one key-stream byte per data byte, saving both indices for the
 * next call.
 */
#include "base/crypt/cptrc4.h"

#include "base/rtl/rtlassert.h"

void Rc4Init(Rc4State* state, const uint8_t* key, uint32_t bytes) {
    ASSERT(bytes);
    ASSERT(key);
    uint8_t* s = state->s;
    for (uint32_t n = 0; n < 256; ++n)
        s[n] = (uint8_t)n;
    uint8_t j = 0;
    uint32_t k = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        j = (uint8_t)(j + s[n] + key[k]);
        // A key shorter than 256 bytes repeats; bytes past the first 256 of a longer one go
        // unused.
        if (++k == bytes)
            k = 0;
        const uint8_t t = s[n];
        s[n] = s[j];
        s[j] = t;
    }
    state->i = 0;
    state->j = 0;
}

void Rc4Process(Rc4State* state, uint8_t* out, const uint8_t* in, uint32_t bytes) {
    uint8_t* s = state->s;
    uint8_t i = (uint8_t)state->i;
    uint8_t j = (uint8_t)state->j;
    for (uint32_t n = 0; n < bytes; ++n) {
        i = (uint8_t)(i + 1);
        const uint8_t si = s[i];
        j = (uint8_t)(j + si);
        const uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        out[n] = in[n] ^ s[(uint8_t)(si + sj)];
    }
    state->i = i;
    state->j = j;
}
