/*
 * Turns a session key of at most 20 bytes into RC4 state and runs bytes through that state. RC4 is
 * a running key stream, so both ends must mix the key identically and process the same bytes in
 * the same order.
 */
#include <bit>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "net/msg/msgconn.h"

namespace {

// Both ends mix the session key with these words before keying RC4.
constexpr uint32_t MIX_WORDS[5] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F};
constexpr uint32_t MIX_ROUNDS = 4;

}  // namespace

void MsgCipherInit(Rc4State* state, const void* key, uint32_t bytes) {
    ASSERT(state);
    ASSERT(key || !bytes);
    ASSERT(bytes <= MSG_HANDSHAKE_KEY_BYTES);
    if (bytes > MSG_HANDSHAKE_KEY_BYTES)
        bytes = MSG_HANDSHAKE_KEY_BYTES;
    // Starts as zeros, so a key shorter than 20 bytes is padded with them.
    uint8_t buffer[MSG_HANDSHAKE_KEY_BYTES] = {};
    for (uint32_t i = 0; i < bytes; ++i)
        buffer[i] ^= ((const uint8_t*)key)[i];
    uint32_t w[5];
    for (uint32_t i = 0; i < 5; ++i)
        w[i] = ByteLoadU32(buffer + 4 * i);
    for (uint32_t r = 0; r < MIX_ROUNDS; ++r) {
        for (uint32_t i = 0; i < 5; ++i) {
            w[i] += MIX_WORDS[(i + r) % 5];
            w[i] = std::rotl(w[i], (int)(5 + 3 * i));
            // The words change in place: word 4 is mixed with words 0 and 1 as this round already
            // left them, so the order of i matters.
            w[i] ^= w[(i + 1) % 5];
            w[i] ^= w[(i + 2) % 5] & 0x00FF00FF;
        }
    }
    for (uint32_t i = 0; i < 5; ++i)
        ByteStoreU32(buffer + 4 * i, w[i]);
    Rc4Init(state, buffer, sizeof(buffer));
}

void MsgCipherProcess(Rc4State* state, void* out, const void* in, uint32_t bytes) {
    Rc4Process(state, (uint8_t*)out, (const uint8_t*)in, bytes);
}
