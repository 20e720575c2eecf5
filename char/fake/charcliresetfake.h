// A recording stand-in of the character client's reset at the end of a game
// connection, until the character client lands: it counts and writes one
// log line, "Character client stand-in: reset". Callers use the real name.
#pragma once

#include <cstdint>

void CharCliContextReset();

uint32_t CharCliResetFakeCalls();
void CharCliResetFakeClear();
