// Loading a shared library at run time and resolving its entry points: the
// one place the program asks the host's dynamic loader.
#pragma once

struct PlatLibrary;

// Null on failure, with the loader's text in `error` (cut to `errorBytes`).
PlatLibrary* PlatLibraryLoad(const char* path, char* error, unsigned errorBytes);
void* PlatLibraryFind(PlatLibrary* library, const char* name);
// False when the loader refused, with its text in `error`.
bool PlatLibraryFree(PlatLibrary* library, char* error, unsigned errorBytes);
