// The installer's folder choice: the folder proposed, a prompt for another,
// and the check that a folder can be created and written and has room.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t INSTALL_REQUIRED_MB = 3600;

void InstallGetDefaultFolder(unsigned chars, char16_t* directory);
// Asks on the terminal until a valid folder is given (true, path updated) or
// the user gives up (end of input: false).
bool InstallChooseFolder(unsigned chars, char16_t* path);
// The owner is accepted for the caller's sake; messages go through
// InstallMessage.
bool InstallValidateFolder(void* owner, unsigned chars, char16_t* path);
uint32_t InstallPrepareFolder(unsigned chars, char16_t* path, char16_t* created);
bool InstallTestFolder(unsigned chars, const char16_t* folder);

// The free-space rule: true when the bytes reach the requirement; otherwise
// the message (install text 13) in dest.
bool InstallCheckFreeSpace(uint64_t freeBytes, unsigned chars, char16_t* dest);

// The streams of the folder prompt (standard input and output by default).
void InstallSetPromptStreams(FILE* in, FILE* out);
