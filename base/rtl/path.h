// Path editing on 16-bit text. Each function writes a terminated result into
// a buffer of `chars` characters, cutting what does not fit; "/" and "\" are
// both read as separators and "\" is written.
#pragma once

#include "base/os/ospath.h"

// Directory and name with one separator between them; dest may be either input.
void PathJoin(char16_t* dest, const char16_t* dir, const char16_t* name, unsigned chars);
// The path with the extension added only when it has none.
void PathDefaultExt(char16_t* dest, const char16_t* path, const char16_t* ext, unsigned chars);
// The path with its extension replaced; a missing "." is supplied.
void PathSetExt(char16_t* dest, const char16_t* path, const char16_t* ext, unsigned chars);
void PathRemoveExt(char16_t* dest, const char16_t* path, unsigned chars);
// Drive and directory, ending in a separator when there is one.
void PathGetDir(char16_t* dest, const char16_t* path, unsigned chars);
// File name and extension.
void PathGetFileName(char16_t* dest, const char16_t* path, unsigned chars);
// Drive and directory of the running program; empty (and false) when the
// system cannot say.
bool PathGetProgramDir(char16_t* dest, unsigned chars);
