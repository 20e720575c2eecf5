// The installer's folder choice: the folder proposed, a window to choose
// another, and the check that a folder can be created and written and has room.
#pragma once

#include <cstdint>

constexpr uint32_t INSTALL_REQUIRED_MB = 3600;

void InstallGetDefaultFolder(unsigned chars, char16_t* directory);
// Asks in a window until a valid folder is chosen (true, path updated) or
// the user gives up (false): the desktop's folder chooser where one is
// installed, else a dialog of our own. Without a screen nobody is asked:
// false.
bool InstallChooseFolder(unsigned chars, char16_t* path);
// The desktop's folder chooser, a program taking zenity's arguments
// ("zenity" by default, looked for in PATH; null for the default).
void InstallSetFolderChooser(const char* program);
// The owner is accepted for the caller's sake; messages go through
// InstallMessage.
bool InstallValidateFolder(void* owner, unsigned chars, char16_t* path);
uint32_t InstallPrepareFolder(unsigned chars, char16_t* path, char16_t* created);
bool InstallTestFolder(unsigned chars, const char16_t* folder);

// The free-space rule: true when the bytes reach the requirement; otherwise
// the message (install text 13) in dest.
bool InstallCheckFreeSpace(uint64_t freeBytes, unsigned chars, char16_t* dest);

