// The download layer: what the rest of the program calls to get content
// into the data archive. Start-up opens the archive and runs the start-up
// download (checking the program's version, updating itself, copying
// installation discs, fetching the files needed to start); the user
// interface and the game modules queue base ids with request flags; the
// loading screen and the start-up window show progress; shut-down stops it
// all. Everything but the start-up and shut-down calls runs in the game's
// interactive event context.
#pragma once

#include <cstdint>

class CIoObject;
struct FileCliProgress;

// Request flags.
constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE = 0x1;        // remembered in the cancelable list
constexpr uint32_t DOWNLOAD_FLAG_TRACK = 0x2;             // the loading screen's estimate stops waiting
constexpr uint32_t DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4;
constexpr uint32_t DOWNLOAD_FLAG_LOW_PRIORITY = 0x8;      // only with a cancelable flag
constexpr uint32_t DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10;    // wins over 0x8
constexpr uint32_t DOWNLOAD_FLAG_ALL_FILES = 0x20;
constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000;  // remembered in the background list

// A request not made because downloads are paused.
constexpr uint32_t DOWNLOAD_NOT_SENT = 0xFFFFFFFF;

// Modes: 0 requests go out at once; 1 to 4 they wait in a batch until the
// next flush.
constexpr uint32_t DOWNLOAD_MODES = 5;

// Status codes.
constexpr uint32_t DOWNLOAD_STATUS_CONNECTING = 0;
constexpr uint32_t DOWNLOAD_STATUS_DOWNLOADING = 2;
constexpr uint32_t DOWNLOAD_STATUS_DECOMPRESSING = 3;
constexpr uint32_t DOWNLOAD_STATUS_LOADING = 4;
constexpr uint32_t DOWNLOAD_STATUS_FAILED = 5;

// The estimate's scale.
constexpr uint32_t DOWNLOAD_PROGRESS_FULL = 4096;

// ---------------------------------------------------------------------------
// Start-up and shut-down (main thread).

// False when start-up's command line disables downloading.
void DownloadInitialize(uint32_t enabled);
// Before the game's event context exists: the self-patch step, the
// single-instance lock and the archive. 0 when the program must end. Every
// path takes one reference on the archive.
uint32_t DownloadOpenArchive();
void DownloadShutdown();
// From any thread (a terminal's quit signal): the program is asked to end.
// The windows that wait for the user end as if closed, and the start-up
// download ends as the user's choice (one that had failed stays a failure).
void DownloadRequestStop();

// In the interactive context: starts the file client on the archive and runs
// the start-up download. 1 when the program may go on, 0 when it must end.
uint32_t DownloadStart(uint32_t installMode, uint32_t imageRun, uint32_t updateOrRepair, uint32_t patchOption,
                       uint32_t hostNameFlags);
// Why the last DownloadOpenArchive or DownloadStart answered 0. An end the
// user or the command line asked for (an image run filled the archive, the
// new program took over, the window was closed, another copy's window came
// up in this one's place) is no failure.
enum DownloadFailure : uint32_t {
    DOWNLOAD_FAILURE_NONE = 0,
    DOWNLOAD_FAILURE_SERVERS = 1,  // no file server answered
    DOWNLOAD_FAILURE_RIGHTS = 2,   // no rights to install or update the program
    DOWNLOAD_FAILURE_UPDATE = 3,   // the new program could not be put in place
    DOWNLOAD_FAILURE_ARCHIVE = 4,  // the archive could not be opened
    DOWNLOAD_FAILURE_RUNNING = 5,  // another copy runs and does not answer
    DOWNLOAD_FAILURE_MISSING = 6,  // a file the start needs is on no server
    DOWNLOAD_FAILURE_UNCONFIRMED = 7,  // an install that nobody could confirm
};
uint32_t DownloadGetStartFailure();
// The file id behind DOWNLOAD_FAILURE_MISSING.
uint32_t DownloadGetMissingFile();
void DownloadCloseSplash();
// Start-up is complete: the user interface is up and the start-up window
// goes.
void DownloadStartupComplete();

// ---------------------------------------------------------------------------
// Requests (interactive context).

uint32_t DownloadIsEnabled();
uint32_t DownloadIsBusy();
// Every frame: flushes the batch and lets the archive filler work; 1 when a
// file finished. The second form leaves the batch alone.
uint32_t DownloadUpdate();
uint32_t DownloadUpdateArchive();
void DownloadQueueFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags);
void DownloadFlushQueued();
// The file client task's sequence, or DOWNLOAD_NOT_SENT.
uint32_t DownloadRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags);
void DownloadCancelRequests();
void DownloadPause(uint32_t paused);
void DownloadSetMode(uint32_t mode);
// The background manifests, or only the first of them with no flags.
void DownloadQueueBackground();
void DownloadQueueManifest();

// Called without arguments once what was requested has arrived (or, with
// whenComplete, once the file client has nothing left to do); at once when
// nothing is being downloaded.
using DownloadCallback = void (*)();
void DownloadCallWhenDone(DownloadCallback function, uint32_t whenComplete);
void DownloadRemoveCallback(DownloadCallback function);

// ---------------------------------------------------------------------------
// Progress (interactive context).

void DownloadTrackStart(uint32_t waiting, uint32_t loadingScreen);
void DownloadTrackStop();
uint32_t DownloadIsLoadingScreenActive();
// Bytes received since tracking started.
void DownloadGetTrackedBytes(uint32_t* bytes);
// Bytes still to come for what has been requested: the rest of the
// arriving file and the files not yet started at the size the tracked
// files averaged; 0 once every requested file has arrived.
void DownloadGetPendingBytes(uint32_t* bytes);
// token changes whenever anything shown changes; percent 0..100; rate in
// bytes per second; filesLeft DOWNLOAD_NOT_SENT (-1) when unknown.
void DownloadGetStatus(uint32_t* token, uint32_t* percent, uint32_t* status, uint32_t* bytes, uint32_t* rate,
                       uint32_t* filesLeft);

// The tracker itself, as the start-up window uses it.
void ITrackStart(uint32_t waiting, uint32_t loadingScreen);
void ITrackStop();
void ITrackResume();
uint32_t ITrackIsLoadingScreenActive();
uint32_t ITrackComputeProgress(const FileCliProgress* progress);
uint32_t ITrackPendingBytes(const FileCliProgress* progress);
// percent and value may be null.
void ITrackGetStatus(uint32_t state, const FileCliProgress* progress, uint32_t* token, uint32_t* percent,
                     uint32_t* value, uint32_t* status, uint32_t* bytes, uint32_t* rate, uint32_t* filesLeft);

// ---------------------------------------------------------------------------
// The data archive and installation discs.

// Takes a reference; opens the archive beside the program when asked and
// not open yet (retrying, with the repair window while it repairs). 0 when
// it cannot be opened.
uint32_t DownloadArchiveOpen(uint32_t open);
void DownloadArchiveRelease();
void DownloadArchiveSetAutoSave(uint32_t on);
// The archive object the file client works on.
CIoObject* DownloadArchiveGet();
void DnArchiveRepairProgress(uint32_t done, uint32_t total);
// 1 when there was nothing to install or the copy finished, 0 when abandoned.
uint32_t DnArchiveInstallFromDiscs();
void DnErrorShow(const char* text);

// ---------------------------------------------------------------------------
// The start-up windows.

uint32_t DownloadStartSplash(uint32_t installMode, uint32_t imageRun, uint32_t updateOrRepair,
                             uint32_t patchOption);
uint32_t DownloadApplyUpdate(uint32_t programFileId, uint32_t patchOption);

// The install choice when the program runs from elsewhere than its
// installed location.
enum DownloadInstallChoice : uint32_t {
    DOWNLOAD_INSTALL_RUN = 0,
    DOWNLOAD_INSTALL_REINSTALL = 1,
    DOWNLOAD_INSTALL_UNINSTALL = 2,
    DOWNLOAD_INSTALL_CLOSED = 3,
};
uint32_t DownloadInstallDialog(const char16_t* installedPath, uint32_t uninstallMode);

// The names the interface's status indicator uses for download tracking.
inline void DownloadBeginMap(uint32_t downloadSet, uint32_t flag) {
    DownloadTrackStart(downloadSet, flag);
}
inline void DownloadEndMap() {
    DownloadTrackStop();
}
inline uint32_t DownloadGetActivity() {
    return DownloadIsBusy();
}
