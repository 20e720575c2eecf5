// Where the program runs from: the installed copy, a copy with its own data
// archive beside it, or another copy, which asks the user what to do.
#include "base/os/install/ininstall.h"
#include "base/os/ospatch.h"
#include "base/os/ospath.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "const/constapi.h"
#include "download/download.h"
#include "main/startup/startup.h"
#include "main/startup/stint.h"

namespace {

constexpr uint32_t INSTALLER_TEXT_FIRST = 27;

// Made up for this product; the installation keeps it with its texts.
constexpr uint8_t PRODUCT_GUID[16] = {0x5b, 0x1e, 0x7a, 0x43, 0x92, 0x0c, 0x4d, 0x6f,
                                      0xa1, 0x38, 0x7e, 0x54, 0xc2, 0x19, 0x66, 0xd0};

uint32_t s_installedHere;

// Program files on this system have no extension; such a file counts as the
// system's program extension.
bool IsProgramFile(const char16_t* path) {
    const char16_t* ext = PathFindExtension(path);
    return !ext || !ext[0] || !StrCmpI(ext, u".exe");
}

bool ArchiveBesideProgram() {
    char16_t folder[MAX_PATH];
    char16_t path[MAX_PATH];
    if (!PathGetProgramDir(folder, MAX_PATH))
        return false;
    PathJoin(path, folder, ProductGetShortName(), MAX_PATH);
    StrCat(path, u".dat", MAX_PATH);
    return PathIsFile(path);
}

}  // namespace

void StartupSetInstalledHere(uint32_t installedHere) {
    s_installedHere = installedHere;
}

uint32_t StartupIsInstalledHere() {
    return s_installedHere;
}

void StartupInstallerTexts() {
    const char* texts[INSTALL_STRINGS];
    for (uint32_t i = 0; i < INSTALL_STRINGS; ++i)
        texts[i] = ConstTextEmbGet(INSTALLER_TEXT_FIRST + i);
    InstallInit(texts, PRODUCT_GUID);
}

uint32_t InstallLocationCheck(uint32_t mode) {
    char16_t installed[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, installed))
        installed[0] = 0;
    if (!installed[0])
        return 1;
    uint32_t uninstall = ParamGetFlag(STARTUP_FLAG_UNINSTALL);
    char16_t program[MAX_PATH];
    if (!PathGetProgramFile(program, MAX_PATH) || !IsProgramFile(program))
        return 1;
    if (!uninstall) {
        if (!StrCmpI(program, installed) || ArchiveBesideProgram()) {
            s_installedHere = 1;
            return 1;
        }
    }
    if (!InstallCheckAdmin()) {
        StartupFail("no rights to change the installation");
        return 0;
    }
    uint32_t inst = DownloadInstallDialog(installed, uninstall);
    switch (inst) {
        case DOWNLOAD_INSTALL_RUN:
            if (!PathIsFile(installed))
                return 1;
            // The installed copy starts as a plain start would (the patch
            // layer passes no mode on); this one ends.
            (void)mode;
            if (!OsPatchInstall(nullptr, 0, installed, false))
                StartupFail("the installed program could not be started");
            return 0;
        case DOWNLOAD_INSTALL_REINSTALL:
            s_installedHere = 0;
            return 1;
        case DOWNLOAD_INSTALL_UNINSTALL:
            InstallUninstall();
            return 0;
        case DOWNLOAD_INSTALL_CLOSED:
            return 0;
        default:
            ASSERT_SWITCH(inst);
            return 0;
    }
}
