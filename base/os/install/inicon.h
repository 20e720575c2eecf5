// The program's icon as a file beside the installed program, which its
// desktop entries name.
#pragma once

#include <cstdint>
#include <vector>

// The icon's pixels as a PNG file (uncompressed blocks, no filter).
std::vector<uint8_t> InstallIconPng();
// Writes it to the path (readable by all, writable by its user only, under
// the umask); false when it cannot be written, leaving no file.
bool InstallWriteIconFile(const char16_t* path);
