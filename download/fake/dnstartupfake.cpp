#include "download/fake/dnstartupfake.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/os/ospath.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "download/download.h"

namespace {

DownloadFakeRecord s_record;
char16_t s_folder[MAX_PATH];
uint32_t s_openResult = 1;
uint32_t s_startResult = 1;
uint32_t s_openFailure;
uint32_t s_startFailure;
// Why the last opening or start answered 0.
uint32_t s_lastFailure;
uint32_t s_dialogAnswer = DOWNLOAD_INSTALL_REINSTALL;
HArchive s_archive;

}  // namespace

void DownloadFakeSetFolder(const char16_t* folder) {
    StrCopy(s_folder, folder ? folder : u"", MAX_PATH);
}

void DownloadFakeSetOpenResult(uint32_t result, uint32_t failure) {
    s_openResult = result;
    s_openFailure = result ? 0 : failure;
}

void DownloadFakeSetStartResult(uint32_t result, uint32_t failure) {
    s_startResult = result;
    s_startFailure = result ? 0 : failure;
}

void DownloadFakeSetDialogAnswer(uint32_t answer) {
    s_dialogAnswer = answer;
}

const DownloadFakeRecord& DownloadFakeGet() {
    return s_record;
}

void DownloadFakeReset() {
    s_record = DownloadFakeRecord{};
}

void DownloadInitialize(uint32_t enabled) {
    ++s_record.initializeCalls;
    s_record.enabled = enabled;
    LogMsg(LOG_NOTE, "Download stand-in: initialize %u", enabled);
}

uint32_t DownloadOpenArchive() {
    ++s_record.openCalls;
    LogMsg(LOG_NOTE, "Download stand-in: open archive");
    s_lastFailure = s_openFailure;
    if (!s_openResult)
        return 0;
    char16_t folder[MAX_PATH];
    if (s_folder[0])
        StrCopy(folder, s_folder, MAX_PATH);
    else
        PathGetProgramDir(folder, MAX_PATH);
    char16_t path[MAX_PATH];
    PathJoin(path, folder, ProductGetShortName(), MAX_PATH);
    StrCat(path, u".dat", MAX_PATH);
    int error = 0;
    s_archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!s_archive) {
        LogMsgW(LOG_ERROR, u"Download stand-in: unable to open archive %s (%d)", path, error);
        s_lastFailure = DOWNLOAD_FAILURE_ARCHIVE;
        return 0;
    }
    ArchiveSetDefault(s_archive);
    return 1;
}

uint32_t DownloadStart(uint32_t installMode, uint32_t imageRun, uint32_t updateOrRepair, uint32_t patchOption,
                       uint32_t hostNameFlags) {
    ++s_record.startCalls;
    s_record.start = {installMode, imageRun, updateOrRepair, patchOption, hostNameFlags};
    LogMsg(LOG_NOTE, "Download stand-in: start %u %u %u %u %u", installMode, imageRun, updateOrRepair, patchOption,
           hostNameFlags);
    s_lastFailure = s_startFailure;
    return s_startResult;
}

uint32_t DownloadGetStartFailure() {
    return s_lastFailure;
}

uint32_t DownloadGetMissingFile() {
    // The stand-in fetches nothing, so it misses nothing.
    return 0;
}

void DownloadRequestStop() {
    LogMsg(LOG_NOTE, "Download stand-in: stop requested");
}

void DownloadStartupComplete() {
    ++s_record.completeCalls;
    LogMsg(LOG_NOTE, "Download stand-in: start-up complete");
}

void DownloadShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "Download stand-in: shut down");
    if (s_archive) {
        // Closing the default archive also ends it being the default.
        ArchiveSetAutoFlush(s_archive, true);
        HandleClose(s_archive);
        s_archive = nullptr;
    }
}

uint32_t DownloadInstallDialog(const char16_t* installedPath, uint32_t uninstallMode) {
    ++s_record.dialogCalls;
    s_record.dialogPath = installedPath ? installedPath : u"";
    s_record.dialogUninstall = uninstallMode;
    LogMsg(LOG_NOTE, "Download stand-in: install dialog %u, answer %u", uninstallMode, s_dialogAnswer);
    return s_dialogAnswer;
}

// Each frame's update and the files asked for: the stand-in has no file
// servers; it keeps the ids, one line per request.
uint32_t DownloadUpdate() {
    ++s_record.updateCalls;
    return 0;
}

void DownloadQueueFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags) {
    for (uint32_t i = 0; i < count; ++i) {
        s_record.queued.push_back(baseIds[i]);
        s_record.queuedFlags.push_back(flags);
    }
    LogMsg(LOG_NOTE, "Download stand-in: %u files queued, first %u, flags %#x", count, count ? baseIds[0] : 0,
           flags);
}

// What else the game modules ask of the download layer (the mission
// client's manifests, the game view's progress): no download runs here, so
// nothing is busy and a completion procedure runs at once.
void DownloadCallWhenDone(DownloadCallback function, uint32_t) {
    if (function)
        function();
}

void DownloadRemoveCallback(DownloadCallback) {}

// A cut-scene pauses background downloads and resumes them.
void DownloadPause(uint32_t paused) {
    s_record.paused = paused;
    LogMsg(LOG_NOTE, "Download stand-in: pause %u", paused);
}

void DownloadCancelRequests() {}

uint32_t ITrackIsLoadingScreenActive() {
    return 0;
}

void DownloadGetTrackedBytes(uint32_t* bytes) {
    *bytes = 0;
}

void DownloadGetPendingBytes(uint32_t* bytes) {
    *bytes = 0;
}

// Download tracking for the status indicator: never busy, nothing tracked.
void DownloadTrackStart(uint32_t, uint32_t) {}

void DownloadTrackStop() {}

uint32_t DownloadIsBusy() {
    return 0;
}
