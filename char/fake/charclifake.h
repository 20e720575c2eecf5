// A recording fake of the character client's preference message, standing
// in until the character client lands. With a character in play every send
// is kept in order; with none, nothing is sent and nothing is reported.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t CHAR_PREF_DATA_BYTES = 256;

// Message 67: {u32 size, at most 256 bytes}; a larger size is fatal.
void CharCliPrefDataSend(uint32_t bytes, const void* data);

// The name the preference store uses.
inline void CharCliSendPrefs(uint32_t bytes, const void* data) {
    CharCliPrefDataSend(bytes, data);
}

void CharCliFakeSetInPlay(bool inPlay);
const std::vector<std::vector<uint8_t>>& CharCliFakePrefSends();
void CharCliFakeClear();
