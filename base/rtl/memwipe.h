// Wiping secrets (passwords, tokens, key material) before their memory goes
// back, as a store the compiler may not leave out for nobody reading it.
#pragma once

#include <cstddef>

void MemWipe(void* dest, size_t bytes);
