// The operating-system services of the download layer, and where tests
// watch its windows.
#include <atomic>

#include "base/os/exe/exeio.h"
#include "base/os/install/infolder.h"
#include "base/os/install/ininstall.h"
#include "base/os/oslock.h"
#include "base/os/ospatch.h"
#include "base/os/ostime.h"
#include "download/dnint.h"

namespace {

const DnOsApi s_real = {
    .patchStartup = OsPatchStartup,
    .patchInstall = OsPatchInstall,
    .installRun = InstallRun,
    .checkAdmin = InstallCheckAdmin,
    .fileAllowAll = OsSetFileOpenSecurity,
    .instanceLock = InstanceLockAcquire,
    .getSourceFolder = InstallGetCD,
    .browseFolder = InstallChooseFolder,
    .prepareFolder = InstallValidateFolder,
    .getDefaultFolder = InstallGetDefaultFolder,
    .getInstalledPath = InstallGetPath,
    .setChapter = InstallSetChapter,
};

const DnOsApi* s_api = &s_real;
DnWatchProc s_watch;
std::atomic<bool> s_stop;

}  // namespace

const DnOsApi* DnOsGet() {
    return s_api;
}

void DnOsSet(const DnOsApi* api) {
    s_api = api ? api : &s_real;
}

void DnSetWatch(DnWatchProc proc) {
    s_watch = proc;
}

void DnWatch(uint32_t point, DnDialog* dialog) {
    if (s_watch)
        s_watch(point, dialog);
}

bool DnCanWait(const AlertDialog& dialog) {
    return !s_stop && (dialog.IsShown() || (!dialog.WasClosed() && s_watch));
}

void DownloadRequestStop() {
    s_stop = true;
}

void DnPassWait(const AlertDialog& dialog) {
    // A window (or a test watching one) is pumped often enough to follow
    // the user; without one, the file client's progress is all there is to
    // look at, a few times a second.
    if (!s_stop)
        ExeSleep(dialog.IsShown() || s_watch ? DN_PASS_MS : DN_PASS_UNSEEN_MS);
}

bool DnStopRequested() {
    return s_stop;
}

void DnStopClear() {
    s_stop = false;
}
