// A chunk's dependency name list (each name with its terminator, then one
// more zero) as an index of its names.
#pragma once

#include <cstdint>
#include <vector>

// The names in order; an empty list for null. Stops at the closing zero.
std::vector<const char16_t*> MapDepNames(const char16_t* deps);
