// Key tables of the constant game data: the default key bindings that the
// preference store copies into the player's key bindings when it resets
// them, in the layout of the frame system's key remap table (one entry per
// key code, the key or command key that the key delivers).
#pragma once

#include <cstdint>

constexpr uint32_t KEYS = 117;

// Generated placeholder data (tools/genkeybindings.py).
extern const uint32_t s_keyDefaultBindings[KEYS];

const uint32_t* ConstKeyGetDefaultBindings();
