// Wiping secrets (passwords, tokens, key material) before their memory goes
// back, as a store the compiler may not leave out for nobody reading it.
#pragma once

#include <cstddef>

void MemWipe(void* dest, size_t bytes);

// Wipes `bytes` of the stack below the caller's frame: what the calls it
// made (hashing, big-number arithmetic) left in their frames, which no
// MemWipe of the caller's own variables reaches.
void MemWipeStack(size_t bytes);
