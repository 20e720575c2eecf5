// A stand-in of the constant per-string security bit table (one bit per
// string id, set where a string may not be encoded): no string is marked.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TEXT_STRINGS = 100298;

const uint32_t* ConstTextStringTable();
