// A ghost's tint from the colour table, apart from the ghosts: the constant
// tables' header and the models' name the texture slots' count alike.
#pragma once

#include <cstdint>

// The five adjustment values of a colour id, 1 to 7; false (logged) for
// another.
bool GhostColorValues(uint32_t color, float values[5]);
