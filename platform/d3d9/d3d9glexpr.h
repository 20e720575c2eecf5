// What the pixel and vertex shader translations to GLSL write alike: the
// value of an arithmetic instruction both kinds of program share, from its
// sources as GLSL text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A source's text, row `row` of it for the matrix ops' second source.
using D3d9GlSourceText = std::function<std::string(uint32_t source, uint32_t row)>;

// The vec4 value of the instruction before its write mask, or empty for an
// opcode the two kinds do not share. Scalar ops read `scalar` (".x" or
// ".w") of their sources.
std::string D3d9GlSharedValue(uint32_t opcode, const D3d9GlSourceText& source, const char* scalar);
