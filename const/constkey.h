// Key tables of the constant game data: the default key bindings that the
// preference store copies into the player's key bindings when it resets
// them, in the layout of the frame system's key remap table (one entry per
// key code, the key or command key that the key delivers).
#pragma once

#include <cstdint>

// KEYS: the key codes the frame system delivers.
#include "base/os/osinput.h"

// Command keys: actions that bindings deliver instead of a key.
constexpr uint32_t CONST_KEY_FIRST = 128;
constexpr uint32_t CONST_KEY_TERM = 298;
// The string that shows its literal parameter as it stands.
constexpr uint32_t CONST_KEY_LITERAL_TEXT = 8;

// Generated placeholder data (tools/genkeybindings.py).
extern const uint32_t s_keyDefaultBindings[KEYS];

const uint32_t* ConstKeyGetDefaultBindings();

// The coded text of a key code below KEYS or of a command key: a printable
// key shows its character in the user's layout, the others their name.
const char16_t* ConstKeyGetText(uint32_t key);
// The coded text of a command key, numbered keys with their number and
// group.
const char16_t* ConstKeyGetCommandText(uint32_t key);
