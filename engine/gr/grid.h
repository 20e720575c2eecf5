// Shader-constant names: every distinct name gets one constant slot for the
// life of the process; devices and models set constants by slot.
#pragma once

#include <cstdint>

uint32_t GrMatConstGetIndex(const char* name);
