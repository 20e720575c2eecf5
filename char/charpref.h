// The character's preference message: the preference store hands the game
// server every character blob it builds while a character is in play.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_PREF_DATA_BYTES = 256;

// Message 67 {u32 size, at most 256 bytes} when a controlled character
// exists; else nothing is sent and nothing reported. A larger size is fatal.
void CharCliPrefDataSend(uint32_t bytes, const void* data);

// The name the preference store uses.
inline void CharCliSendPrefs(uint32_t bytes, const void* data) {
    CharCliPrefDataSend(bytes, data);
}
