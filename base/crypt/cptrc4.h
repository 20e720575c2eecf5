// The RC4 stream cipher.
#pragma once

#include <cstdint>

struct Rc4State {
    uint32_t i;  // one byte each in use
    uint32_t j;
    uint8_t s[256];
};

void Rc4Init(Rc4State* state, const uint8_t* key, uint32_t bytes);
// out = in XOR the key stream, which goes on from where the last call
// stopped; out may be in.
void Rc4Process(Rc4State* state, uint8_t* out, const uint8_t* in, uint32_t bytes);
