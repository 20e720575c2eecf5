// The character's preference message: the preference store hands the game
// server every character blob it builds while a character is in play.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_PREF_DATA_BYTES = 256;

// Message 67 {u32 size, at most 256 bytes} when a controlled character
// exists; else nothing is sent and nothing reported. A larger size is fatal.
void CharCliPrefDataSend(uint32_t bytes, const void* data);

// The preference store's setters: the store links this module, so it hands
// them over when it starts (none: message 222 changes no preference).
struct CharPrefOps {
    void (*setFlag)(uint32_t pref, uint32_t value);
    void (*setValue)(uint32_t pref, uint32_t value);
};
void CharCliSetPrefOps(const CharPrefOps* ops);

// Message 222: the sealed deck's preferences start again from the server's
// value (its seed), then UI CHAR_UI_SKILLBAR_RESET with that value and
// CHAR_UI_SKILL_SLOTS with {agent}.
void CharCliSkillbarReset(uint32_t agent, uint32_t skillbarValue);

// The name the preference store uses.
inline void CharCliSendPrefs(uint32_t bytes, const void* data) {
    CharCliPrefDataSend(bytes, data);
}
