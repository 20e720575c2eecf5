// The program's command-line options, parsed once at start-up and read by id.
#pragma once

#include <cstdint>

constexpr unsigned PARAM_FLAG_FIRST = 0;
constexpr unsigned PARAM_STRING_FIRST = 39;
constexpr unsigned PARAM_VALUE_FIRST = 51;
constexpr unsigned PARAM_STRING_CHARS = 260;

// False when the command line held an error (each is logged).
bool ParamInitialize();
// The first error's message; empty when there was none.
const char16_t* ParamGetError();
// The option table's rows, in order: false past the last. The kind is
// PARAM_KIND_*.
bool ParamGetOption(unsigned index, const char16_t** name, unsigned* kind);
constexpr unsigned PARAM_KIND_FLAG = 0;
constexpr unsigned PARAM_KIND_STRING = 1;
constexpr unsigned PARAM_KIND_VALUE = 2;
uint32_t ParamGetFlag(unsigned flag);
const char16_t* ParamGetString(unsigned string);
uint32_t ParamGetValue(unsigned value);
unsigned ParamSetFlag(unsigned flag, uint32_t value);
unsigned ParamSetString(unsigned string, const char16_t* text);
