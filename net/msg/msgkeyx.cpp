/*
 * Computes the client's half of a Diffie-Hellman exchange. The connection's 20-byte seed is
 * expanded into a private exponent, which gives both the public value to send and the secret
 * shared with the server; the secret's first bytes then overwrite the seed, where the handshake
 * later picks them up to unmask the session key.
 */
#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/services/bignum.h"
#include "net/msg/msgint.h"

namespace {

// Version 1, generator 4, then the 512-bit safe prime and the server's
// public value, least significant byte first.
constexpr uint8_t DH_SERVER_PARAMS[MSG_DH_PARAM_BYTES] = {
    0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x17, 0x0f, 0x63, 0x03,
    0x94, 0x38, 0xa6, 0x13, 0x50, 0x02, 0x2c, 0x18, 0xe9, 0x22, 0xd0, 0x45,
    0xa7, 0x9d, 0x3c, 0x37, 0xa7, 0xdf, 0xcb, 0x91, 0xce, 0x3f, 0x14, 0x1b,
    0x30, 0x24, 0xfe, 0x5b, 0x47, 0x98, 0x24, 0x17, 0x69, 0xbc, 0xa0, 0x9b,
    0x16, 0xf4, 0x8c, 0x76, 0x7d, 0x0b, 0x94, 0x59, 0xd3, 0xe9, 0x53, 0x6b,
    0x00, 0x30, 0xd6, 0x67, 0xbc, 0x33, 0xb7, 0x42, 0x33, 0x6a, 0x38, 0xf0,
    0x06, 0x6a, 0xc7, 0x58, 0x39, 0xf2, 0x76, 0x4a, 0x35, 0x83, 0xc0, 0xeb,
    0xa4, 0xb0, 0xf4, 0x07, 0xa0, 0x3f, 0x5b, 0xf1, 0xd6, 0x4b, 0x78, 0x69,
    0xef, 0x22, 0xae, 0x97, 0x4d, 0x31, 0x5c, 0xc2, 0xaa, 0x64, 0x02, 0x19,
    0x36, 0x60, 0x0a, 0x66, 0x84, 0x47, 0xd0, 0x15, 0x89, 0x3c, 0x88, 0xd8,
    0xc1, 0x3a, 0xf1, 0xbb, 0xd3, 0xcc, 0xb5, 0xc6, 0x85, 0x6e, 0xda, 0xf3,
    0x12, 0xe4, 0x4e, 0x8b,
};

constexpr uint32_t PRIVATE_EXPONENT_BITS = 512;
// 64 bytes make 16 digits of 32 bits.
constexpr uint32_t NUMBER_DIGITS = MSG_DH_NUMBER_BYTES / 4;

}  // namespace

// Hands out the static table itself, so the caller must not free it.
const void* MsgDhServerParams(uint32_t* bytes) {
    ASSERT(bytes);
    *bytes = sizeof(DH_SERVER_PARAMS);
    return DH_SERVER_PARAMS;
}

void MsgConnKeyExchange(MsgConn* conn, uint32_t paramBytes, const void* params, uint8_t* publicValue,
                        uint32_t* publicBytes) {
    // 2 * 16 + 2 = 34 digits, room for the double-width products of 16-digit numbers.
    TBigNumStack<2 * NUMBER_DIGITS + 2> secret;
    TBigNumStack<2 * NUMBER_DIGITS + 2> clientPublic;
    // Records of another size or version skip the computation, and secret and clientPublic stay as
    // constructed.
    if (paramBytes == MSG_DH_PARAM_BYTES && params && ByteLoadU32(params) == MSG_DH_VERSION) {
        ByteReader reader(params, paramBytes);
        // Steps over the version, already checked; the reads below must follow the record's order
        // of generator, prime and server value.
        reader.U32();
        const uint32_t g = reader.U32();
        const uint8_t* prime = reader.Take(MSG_DH_NUMBER_BYTES);
        const uint8_t* serverPublic = reader.Take(MSG_DH_NUMBER_BYTES);
        TBigNumStack<NUMBER_DIGITS + 1> p, s, generator, seed;
        TBigNumStack<NUMBER_DIGITS + 1> x;
        BigNumSetBytes(&p, MSG_DH_NUMBER_BYTES, prime);
        BigNumSetBytes(&s, MSG_DH_NUMBER_BYTES, serverPublic);
        BigNumInit(&generator, g);
        BigNumSetBytes(&seed, sizeof(conn->keySeed), conn->keySeed);
        BigNumRandomFromSeed(&x, PRIVATE_EXPONENT_BITS, &seed);
        // A zero prime leaves both values zero: the server then refuses.
        if (!BigNumModExp(&secret, s, x, p) || !BigNumModExp(&clientPublic, generator, x, p)) {
            secret.SetCount(0);
            clientPublic.SetCount(0);
        }
        // Clears the whole allocation, not just the digits in use, since digits beyond the current
        // count may still hold earlier values.
        MemZero(seed.Ptr(), (size_t)seed.m_alloc * sizeof(BigNum::Val));
        MemZero(x.Ptr(), (size_t)x.m_alloc * sizeof(BigNum::Val));
    }

    uint32_t bytes;
    const uint8_t* secretBytes = BigNumGetBytes(secret, &bytes);
    // Cleared first, so a secret shorter than 20 bytes is followed by zeros and not by leftover
    // seed bytes.
    MemZero(conn->keySeed, sizeof(conn->keySeed));
    MemCopy(conn->keySeed, secretBytes, bytes < sizeof(conn->keySeed) ? bytes : sizeof(conn->keySeed));
    MemZero(secret.Ptr(), (size_t)secret.m_alloc * sizeof(BigNum::Val));

    const uint8_t* publicData = BigNumGetBytes(clientPublic, &bytes);
    // The caller's buffer has exactly this much room behind the record header.
    ASSERT(bytes <= MSG_HANDSHAKE_MAX_PUBLIC_BYTES);
    MemCopy(publicValue, publicData, bytes);
    *publicBytes = bytes;
}
