// The 15 install texts that the installer's prompts and shortcuts use.
#pragma once

constexpr unsigned INSTALL_STRINGS = 15;

enum InstallString : unsigned {
    INSTALL_STR_GAME_NAME = 0,
    INSTALL_STR_LOCATION = 1,
    INSTALL_STR_FOLDERS = 2,
    INSTALL_STR_SELECT_FOLDER = 3,
    INSTALL_STR_INVALID_FOLDER = 4,
    INSTALL_STR_CREATE_FAILED = 5,
    INSTALL_STR_OK = 6,
    INSTALL_STR_CANCEL = 7,
    INSTALL_STR_PROGRAM_FOLDER = 8,
    INSTALL_STR_WEB_SITE_NAME = 9,
    INSTALL_STR_SUPPORT_SITE_NAME = 10,
    INSTALL_STR_WEB_SITE = 11,
    INSTALL_STR_SUPPORT_SITE = 12,
    INSTALL_STR_NO_SPACE = 13,
    INSTALL_STR_UNINSTALLED = 14,
};

// Keeps the pointers (the texts must live as long as the process).
void IInStrSetStrings(const char* const texts[INSTALL_STRINGS]);
const char* IInStrGet(unsigned index);
char16_t* IInStrGetW(unsigned index, unsigned chars, char16_t* dest);
const char16_t* IInStrGetLocalizedGameName();
