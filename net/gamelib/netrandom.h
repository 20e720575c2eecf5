// The process's entropy pool: random bytes for connection keys, client
// nonces and the seed of the server-address choice.
#pragma once

#include <cstdint>

// Mixes the buffer's bytes into the pool, then XORs random bytes over them.
void NetRandomFill(uint32_t bytes, void* buffer);
void NetRandomFillWord(void* buffer);
