// The start-up windows: the update window (progress, then a failure page)
// and the install window (connecting, folder, download and failure pages).
#pragma once

#include <cstdint>

#include "download/dnint.h"

struct FileCliProgress;

class DnSplashDialog : public DnDialog {
public:
    // False when the user has ended the window.
    virtual bool Update(uint32_t state, const FileCliProgress* progress) = 0;
    // On the page where the self-update may go ahead.
    virtual bool Ready() const = 0;
    // The failure page saying that the program could not be installed or
    // put in place.
    virtual void ShowInstallFailure() = 0;
    uint32_t Page() const { return m_page; }

protected:
    uint32_t m_page = 0;
    uint32_t m_lastValue = 0;
};

// Update pages.
constexpr uint32_t DN_UPDATE_PAGE_PROGRESS = 1;
constexpr uint32_t DN_UPDATE_PAGE_FAILURE = 2;
constexpr uint32_t DN_UPDATE_PAGE_END = 3;
// Install pages.
constexpr uint32_t DN_INSTALL_PAGE_CONNECTING = 1;
constexpr uint32_t DN_INSTALL_PAGE_FOLDER = 2;
constexpr uint32_t DN_INSTALL_PAGE_PREPARE = 3;
constexpr uint32_t DN_INSTALL_PAGE_DOWNLOAD = 4;
constexpr uint32_t DN_INSTALL_PAGE_FAILURE = 5;
constexpr uint32_t DN_INSTALL_PAGE_END = 7;

// Control codes of the start-up windows.
constexpr uint32_t DN_CODE_BUSY = 1;
constexpr uint32_t DN_CODE_PERCENT = 2;
constexpr uint32_t DN_CODE_STATUS = 3;
constexpr uint32_t DN_CODE_FILES = 4;
constexpr uint32_t DN_CODE_BAR = 5;
// Commands.
constexpr uint32_t DN_COMMAND_CHANGE = 2;
constexpr uint32_t DN_COMMAND_FOLDER_OK = 3;
constexpr uint32_t DN_COMMAND_FAILURE_OK = 4;
constexpr uint32_t DN_COMMAND_UPDATE_OK = 6;

DnSplashDialog* DnUpdateDlgCreate();
DnSplashDialog* DnInstallDlgCreate(char16_t* folder, unsigned chars);
// The installation folder the start-up download works with.
const char16_t* DnSplashFolder();
