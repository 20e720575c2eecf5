// Natural order of texts: runs of digits compare as numbers, so "Slot 2"
// sorts before "Slot 10".
#pragma once

#include <cstdint>

// -1, 0 or 1. A difference between two numbers decides only when both texts
// reach their next digit runs at the same place or both end; the first
// differing character before that decides instead (as unsigned 16-bit).
int CtlNaturalCompare(const char16_t* a, const char16_t* b);
