// The program's installation: where it is installed (recorded in the
// registry, machine-wide or per user), installing the program file with its
// menu entries, desktop entries, web links and uninstall entry as a list of
// reversible actions, and removing all of it again.
#pragma once

#include <cstdint>

#include "base/os/install/instring.h"
#include "base/rtl/array.h"

constexpr uint32_t INSTALL_FLAG_MACHINE = 1;
constexpr uint32_t INSTALL_FLAG_USER = 2;
constexpr uint32_t INSTALL_FLAG_OPTIONAL = 4;
constexpr uint32_t INSTALL_FLAG_NOTIFY = 8;

// Special folders, by the system's numbers. The entries of the start menu are
// the freedesktop applications folders (the first of $XDG_DATA_DIRS for all
// users, $XDG_DATA_HOME for the user), the desktop is $XDG_DESKTOP_DIR or
// ~/Desktop; there is no desktop shared by all users.
constexpr uint32_t CSIDL_PROGRAMS = 0x02;
constexpr uint32_t CSIDL_PERSONAL = 0x05;
constexpr uint32_t CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr uint32_t CSIDL_COMMON_PROGRAMS = 0x17;
constexpr uint32_t CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;
constexpr uint32_t CSIDL_PROGRAM_FILES = 0x26;
constexpr uint32_t CSIDL_FLAG_CREATE = 0x8000;

void InstallInit(const char* const texts[INSTALL_STRINGS], const uint8_t guid[16]);
bool InstallRun(const void* data, unsigned size, const char16_t* target, bool addImage);
void InstallUninstall();
unsigned InstallCheckAdmin();
bool InstallGetPath(unsigned chars, char16_t* dest);
void InstallGetCD(char16_t* dest, unsigned chars);
bool InstallGetUserDataPath(char16_t* userDataPath, unsigned chars);
int32_t InstallGetTerritory();
void InstallSetTerritory(uint32_t territory);
void InstallSetChapter(unsigned chapter);
void InstallReadValue(unsigned chars, char16_t* dest, const char16_t* keyName, const char16_t* valueName,
                      uint32_t* where);
bool InstallGetFolderPath(uint32_t csidl, unsigned chars, char16_t* dest);
// Whether the program goes where programs for every user of the machine go
// (/opt, /usr/local, /usr): only such an installation gets the menu entries
// and records for every user; any other, root's included, the user's own.
bool InstallIsForEveryone(const char16_t* target);
// Names the one folder for every user instead of the system's (a native
// path; null for the system's), for tests.
void InstallSetSharedProgramFolder(const char* folder);

// Messages of the installer (a text and a caption). The default writes them
// to the standard error stream; a user interface installs its own.
using InstallMessageProc = void (*)(const char16_t* text, const char16_t* caption);
InstallMessageProc InstallSetMessageProc(InstallMessageProc proc);
void InstallMessage(const char16_t* text, const char16_t* caption);

// One reversible step of an installation.
class InstallAction {
public:
    explicit InstallAction(uint32_t flags) : m_flags(flags) {}
    virtual ~InstallAction() = default;
    virtual bool Apply() = 0;
    virtual void Remove() = 0;
    uint32_t m_flags;
};

using InstallActionList = TArray<InstallAction*>;

// The steps of an installation and of its removal, as InstallRun and
// InstallUninstall use them.
void InstallBuildActions(InstallActionList* list, const char16_t* target, const char16_t* imagePath,
                         const void* data, unsigned size);
// Applies in order; the index of the action at which the run stopped, or -1.
// *kind: the kind of installation already chosen (INSTALL_FLAG_USER skips
// the machine's actions), or 0 for the first refused action to choose;
// the kind applied on return.
int InstallApplyActions(InstallActionList* list, uint32_t* kind);
// Removes from the start index back to the first (none with -1), then
// destroys every action of the list.
void InstallRemoveActions(InstallActionList* list, int start, uint32_t kind);
