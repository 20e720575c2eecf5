// The account and character preferences as the servers keep them: a blob of
// a version word and lettered sections, built from the store and applied to
// it. Blobs of older versions are brought to the current one first.
#pragma once

#include <cstdint>

constexpr uint32_t PREF_DATA_VERSION_ACCT = 8;
constexpr uint32_t PREF_DATA_VERSION_CHAR = 5;
// What the servers accept.
constexpr uint32_t PREF_DATA_MAX_BYTES_ACCT = 2048;
constexpr uint32_t PREF_DATA_MAX_BYTES_CHAR = 256;

// Builds the blob of the account or character location and hands it to its
// server (the account's to the authentication server's request queue, the
// character's to the game server when a character is in play).
void PrefDataSave(uint32_t location);
// Applies a blob to the store without scheduling a write. What was read
// before a fault in the blob stays applied.
void PrefDataLoad(uint32_t location, uint32_t bytes, const void* data);
