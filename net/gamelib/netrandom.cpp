/*
 * Fills buffers from a shared pool that each fill also changes. The caller's bytes are folded into
 * the pool, clocks and I/O counters are stirred in, and the SHA-1 of the pool is XORed onto the
 * buffer and back into the pool. One lock guards the pool in fills, reads and replacements alike.
 */
#include "net/gamelib/netrandom.h"

#include <bit>
#include <mutex>

#include "base/os/exe/exeperf.h"
#include "base/crypt/cptapi.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "net/gamelib/netrandomint.h"

namespace {

// Drawn from by the socket thread and the game's thread.
std::mutex s_lock;
uint8_t s_pool[NET_RANDOM_POOL_BYTES];

constexpr unsigned POOL_IO_COUNTER_A = 5;
constexpr unsigned POOL_IO_COUNTER_B = 4;

// Under the lock.
void Stir(const NetRandomInputs& inputs) {
    // Runs on five 32-bit words. The order matters: p[1] and p[3] take the rotated p[0] twice,
    // once after the milliseconds and again after ioPerf5. p[4] stays as it was.
    uint32_t p[5];
    for (uint32_t i = 0; i < 5; ++i)
        p[i] = ByteLoadU32(s_pool + 4 * i);
    p[0] ^= inputs.ms;
    p[1] ^= std::rotl(p[0], 1);
    p[2] ^= (uint32_t)inputs.fileTime;
    p[3] ^= std::rotl(p[0], 1);
    p[0] ^= inputs.ioPerf5;
    p[1] ^= std::rotl(p[0], 1);
    p[2] ^= inputs.ioPerf4;
    p[3] ^= std::rotl(p[0], 1);
    for (uint32_t i = 0; i < 5; ++i)
        ByteStoreU32(s_pool + 4 * i, p[i]);
}

}  // namespace

void NetRandomFillWith(uint32_t bytes, void* buffer, const NetRandomInputs& inputs) {
    ASSERT(bytes);
    ASSERT(buffer);
    if (!bytes || !buffer)
        return;
    uint8_t* data = (uint8_t*)buffer;
    // Covers the longer of pool and buffer, so every byte of both takes part. With 4 bytes and a
    // 20-byte pool, each buffer byte enters five pool bytes and later receives five digest bytes.
    const uint32_t m = bytes <= NET_RANDOM_POOL_BYTES ? NET_RANDOM_POOL_BYTES : bytes;
    std::lock_guard<std::mutex> guard(s_lock);
    for (uint32_t k = 0; k < m; ++k)
        s_pool[k % NET_RANDOM_POOL_BYTES] ^= data[k % bytes];
    Stir(inputs);
    uint8_t digest[NET_RANDOM_POOL_BYTES];
    CryptDigestBuffer(CRYPT_ALGORITHM_SHA1, digest, sizeof(s_pool), s_pool);
    // XOR keeps the old contents as part of the result, so the buffer must be initialised before
    // the call.
    for (uint32_t k = 0; k < m; ++k)
        data[k % bytes] ^= digest[k % NET_RANDOM_POOL_BYTES];
    // Moves the pool on, so the next fill starts from a different state.
    for (uint32_t k = 0; k < NET_RANDOM_POOL_BYTES; ++k)
        s_pool[k] ^= digest[k];
}

void NetRandomFill(uint32_t bytes, void* buffer) {
    const NetRandomInputs inputs{ExeTimeGetMs(), ExeTimeGetFileTime(), ExeIoPerfGet(POOL_IO_COUNTER_B),
                                 ExeIoPerfGet(POOL_IO_COUNTER_A)};
    NetRandomFillWith(bytes, buffer, inputs);
}

void NetRandomFillWord(void* buffer) {
    NetRandomFill(sizeof(uint32_t), buffer);
}

void NetRandomPoolGet(uint8_t pool[NET_RANDOM_POOL_BYTES]) {
    std::lock_guard<std::mutex> guard(s_lock);
    for (uint32_t k = 0; k < NET_RANDOM_POOL_BYTES; ++k)
        pool[k] = s_pool[k];
}

// Replaces the whole state; the same pool, inputs and buffer contents then give the same
// NetRandomFillWith result.
void NetRandomPoolSet(const uint8_t pool[NET_RANDOM_POOL_BYTES]) {
    std::lock_guard<std::mutex> guard(s_lock);
    for (uint32_t k = 0; k < NET_RANDOM_POOL_BYTES; ++k)
        s_pool[k] = pool[k];
}
