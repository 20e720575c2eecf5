// What the download layer's files share: the operating-system services it
// calls (a table that tests replace with recording doubles), the places
// where tests watch its windows, and the windows' common parts.
#pragma once

#include <cstdint>

#include "alert/dndialog.h"
#include "download/dnpictureint.h"

// The operating-system layer's installation, patching and locking services.
struct DnOsApi {
    // 0: this process has handed over to the real program and must end.
    unsigned (*patchStartup)();
    // Writes the program bytes beside the target and starts them.
    // False when the new program could not be written or started.
    bool (*patchInstall)(const void* bytes, unsigned size, const char16_t* target, bool option);
    // Installs the program at the target; false when a step failed.
    bool (*installRun)(const void* bytes, unsigned size, const char16_t* target, bool option);
    // Non-zero when the program has the rights it needs.
    unsigned (*checkAdmin)();
    void (*fileAllowAll)(const char16_t* path);
    // 0 when this copy holds the lock; 1 when another copy runs.
    unsigned (*instanceLock)(const char* name, bool* timedOut);
    void (*getSourceFolder)(char16_t* dest, unsigned chars);
    // true with the chosen folder.
    bool (*browseFolder)(unsigned chars, char16_t* folder);
    // Creates the folder and checks its room, telling the user when it fails.
    bool (*prepareFolder)(void* window, unsigned chars, char16_t* folder);
    void (*getDefaultFolder)(unsigned chars, char16_t* folder);
    bool (*getInstalledPath)(unsigned chars, char16_t* path);
    void (*setChapter)(unsigned chapter);
};

const DnOsApi* DnOsGet();
// Null puts the real services back.
void DnOsSet(const DnOsApi* api);

// Where tests watch and work the windows: called with the dialog on every
// pass of the loops that wait for the user or show progress.
enum DnWatchPoint : uint32_t {
    DN_WATCH_REPAIR = 0,     // the repair window after a progress step
    DN_WATCH_ERROR = 1,      // the error window, waiting for OK
    DN_WATCH_DISC = 2,       // the disc install window after a progress step
    DN_WATCH_DISC_ASK = 3,   // the disc prompt, waiting
    DN_WATCH_SPLASH = 4,     // the start-up window after its update
    DN_WATCH_CHOICE = 5,     // the install choice, waiting
};
using DnWatchProc = void (*)(uint32_t point, DnDialog* dialog);
void DnSetWatch(DnWatchProc proc);
void DnWatch(uint32_t point, DnDialog* dialog);
// Whether a loop may wait for the user of the dialog: while its window is
// there, or, for a dialog that could not be shown (no display), while a
// watcher acts as the user. Without either nobody can answer.
bool DnCanWait(const AlertDialog& dialog);
// Whether the program was asked to end (DownloadRequestStop); tests clear it.
bool DnStopRequested();
void DnStopClear();
// The wait between two passes of a start-up window's loop: short while a
// window is shown (or a test watches one), longer while nobody sees one;
// none once the program is asked to end.
constexpr uint32_t DN_PASS_MS = 10;
constexpr uint32_t DN_PASS_UNSEEN_MS = 100;
void DnPassWait(const AlertDialog& dialog);

// The folder the archive lies in (tests: their own); null: the program's.
void DnArchiveSetFolder(const char16_t* folder);
// Whether an open holds the archive (a failed start's holds nothing).
bool DnArchiveHeld();
// The repair window while it is shown.
DnDialog* DnArchiveRepairWindow();
// Saves the archive's pending changes, leaving automatic saving as it is.
void DnArchiveSave();

// The windows' size and their two standard controls: the grey stripes over
// the whole window and the start-up picture.
constexpr int DN_WINDOW_WIDTH = 512;
constexpr int DN_WINDOW_HEIGHT = 360;
void DnAddStandardControls(DnDialog* dialog);
// The start-up picture for this system: the large one on traditional
// Chinese systems.
const AlertPicture* DnStartupPicture();
// Formats an embedded text (UTF-8) with unsigned numbers.
void DnFormatText(char* dest, unsigned bytes, uint32_t textId, ...);

// The start-up window, while it exists.
class DnSplashDialog;
DnSplashDialog* DnSplashGet();
void DnSplashDestroy();
// What DownloadGetStartFailure answers.
void DnSetStartFailure(uint32_t failure);
// The module's state between calls (tests reset it).
void DnApiReset();
