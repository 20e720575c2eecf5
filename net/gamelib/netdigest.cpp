/*
 * Builds the two SHA-1 digests of a login by packing the fields into a stack buffer and hashing
 * it. The password digest is the last field of the proof record, so it has to be computed first.
 */
#include "net/gamelib/netdigest.h"

#include "base/crypt/cptapi.h"
#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

void NetPasswordDigest(const char16_t* accountName, const char16_t* password, uint8_t out[NET_DIGEST_BYTES]) {
    ASSERT(accountName);
    ASSERT(password);
    ASSERT(out);
    char16_t name[NET_ACCOUNT_NAME_MAX_CHARS + 1];
    StrLowerCopy(name, accountName, NET_ACCOUNT_NAME_MAX_CHARS + 1);
    uint8_t text[(NET_PASSWORD_MAX_CHARS + NET_ACCOUNT_NAME_MAX_CHARS) * 2];
    ByteWriter writer(text, sizeof(text));
    uint32_t chars = 0;
    // Characters past the 100th are dropped, which keeps password and name within the 326 bytes of
    // text.
    for (const char16_t* c = password; *c && chars < NET_PASSWORD_MAX_CHARS; ++c, ++chars)
        writer.U16(*c);
    for (const char16_t* c = name; *c; ++c)
        writer.U16(*c);
    ASSERT(writer.Ok());
    // Hashes just the bytes written, not the unused tail of the buffer.
    CryptDigestBuffer(CRYPT_ALGORITHM_SHA1, out, (uint32_t)writer.Offset(), text);
}

void NetLoginProofDigest(uint32_t clientValue, uint32_t serverValue, const uint8_t passwordDigest[NET_DIGEST_BYTES],
                         uint8_t out[NET_DIGEST_BYTES]) {
    ASSERT(passwordDigest);
    ASSERT(out);
    uint8_t record[8 + NET_DIGEST_BYTES];
    ByteWriter writer(record, sizeof(record));
    // Field order is part of the digest: swapping the two values changes the result.
    writer.U32(clientValue);
    writer.U32(serverValue);
    writer.Bytes(passwordDigest, NET_DIGEST_BYTES);
    ASSERT(writer.Ok());
    CryptDigestBuffer(CRYPT_ALGORITHM_SHA1, out, sizeof(record), record);
}
