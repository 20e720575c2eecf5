// The SHA-1 digests of the login data. Each is the 20-byte digest form the
// servers expect: the five chaining words, each stored little-endian.
#pragma once

#include <cstdint>

constexpr uint32_t NET_DIGEST_BYTES = 20;
constexpr uint32_t NET_PASSWORD_MAX_CHARS = 100;
constexpr uint32_t NET_ACCOUNT_NAME_MAX_CHARS = 63;

// The password followed by the account name in lower case, as UTF-16.
void NetPasswordDigest(const char16_t* accountName, const char16_t* password, uint8_t out[NET_DIGEST_BYTES]);
// The login proof record: u32 client value, u32 server value, the password
// digest.
void NetLoginProofDigest(uint32_t clientValue, uint32_t serverValue, const uint8_t passwordDigest[NET_DIGEST_BYTES],
                         uint8_t out[NET_DIGEST_BYTES]);
