// The data archive beside the program: opened at start-up with retries and a
// repair window, shared with the file client, closed at shut-down; and the
// stand-alone error window.
#include <cstring>

#include "alert/alertctl.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnint.h"

namespace {

constexpr uint32_t OPEN_ATTEMPTS = 10;
constexpr uint32_t OPEN_RETRY_MS = 500;
constexpr uint32_t ARCHIVE_READ_WRITE = FILE_OPEN_READ | FILE_OPEN_WRITE;
constexpr uint32_t TEXT_REPAIRING = 7;
constexpr uint32_t TEXT_OPEN_FAILED = 10;
constexpr uint32_t TEXT_OK = 13;
constexpr unsigned ERROR_TEXT_BYTES = 520 * 3;  // 520 characters of UTF-8
constexpr uint32_t ERROR_WAIT_MS = 10;
constexpr uint32_t CODE_OK = 1;
constexpr uint32_t CODE_BAR = 1;

HArchive s_archive;
CIoObject* s_archiveInterface;
uint32_t s_archiveRefCount;
bool s_autoSave = true;
DnDialog* s_repair;
char16_t s_folder[MAX_PATH];

class DnErrorDialog : public DnDialog {
public:
    void Command(uint32_t code) override {
        if (code == CODE_OK)
            m_done = 1;
    }
};

void ArchivePath(char16_t* path) {
    char16_t folder[MAX_PATH];
    if (s_folder[0])
        StrCopy(folder, s_folder, MAX_PATH);
    else
        PathGetProgramDir(folder, MAX_PATH);
    PathJoin(path, folder, ProductGetShortName(), MAX_PATH);
    StrCat(path, u".dat", MAX_PATH);
}

void ShowRepairWindow() {
    s_repair = new DnDialog;
    s_repair->Create(ConstTextEmbGet(27), DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, false);
    DnAddStandardControls(s_repair);
    s_repair->AddControl(new DnLabel(ConstTextEmbGet(TEXT_REPAIRING), 0, {80, 298, 404, 326}, 0xFF464646, 256));
    s_repair->AddControl(new DnBar(CODE_BAR, {80, 330, 404, 334}, 0xFF464646));
    s_repair->FocusNext(false, false);
}

// Turning automatic saving on is what saves the pending changes (when no
// save runs already); then it goes back to how it was.
void SaveNow() {
    ArchiveSetAutoFlush(s_archive, true);
    if (!s_autoSave)
        ArchiveSetAutoFlush(s_archive, false);
}

void CloseRepairWindow() {
    delete s_repair;
    s_repair = nullptr;
}

}  // namespace

DnDialog* DnArchiveRepairWindow() {
    return s_repair;
}

void DnArchiveSetFolder(const char16_t* folder) {
    StrCopy(s_folder, folder ? folder : u"", MAX_PATH);
}

bool DnArchiveHeld() {
    return s_archiveRefCount != 0;
}

// Only an open that succeeds holds a reference: a failed one left behind
// would keep the archive open past its last real release.
uint32_t DownloadArchiveOpen(uint32_t open) {
    if (s_archive || !open) {
        ++s_archiveRefCount;
        return 1;
    }
    char16_t path[MAX_PATH];
    ArchivePath(path);
    for (uint32_t attempt = 0;; ++attempt) {
        int error = 0;
        s_archive = ArchiveOpen(path, ARCHIVE_READ_WRITE, &error, DnArchiveRepairProgress);
        // A repair that gave up, after which the open failed or started a new
        // archive, never reported its last step.
        CloseRepairWindow();
        if (s_archive)
            break;
        char shownPath[MAX_PATH * 4];
        if (!OsPathToNative(path, shownPath, sizeof(shownPath)))
            OsStrToNarrow(shownPath, path, sizeof(shownPath));
        LogMsg(LOG_WARNING, "Unable to open archive %s (%d)", shownPath, error);
        // A quit stopped its repair: nothing to retry or tell.
        if (error == FILE_ERROR_STOPPED)
            return 0;
        // Rights may be what is missing: the platform can restart the
        // program with them, or tells the user.
        if (!attempt && !DnOsGet()->checkAdmin())
            return 0;
        if (attempt + 1 == OPEN_ATTEMPTS) {
            // The user reads the path as the system writes it.
            char native[ERROR_TEXT_BYTES];
            char16_t shown[MAX_PATH];
            if (!OsPathToNative(path, native, sizeof(native)))
                native[0] = 0;
            Utf8Decode(shown, native, MAX_PATH);
            char text[ERROR_TEXT_BYTES];
            StrPrintfA(text, sizeof(text), ConstTextEmbGet(TEXT_OPEN_FAILED), shown);
            DnErrorShow(text);
            return 0;
        }
        ExeSleep(OPEN_RETRY_MS);
    }
    ++s_archiveRefCount;
    DnOsGet()->fileAllowAll(path);
    s_autoSave = true;
    ArchiveSetDefault(s_archive);
    s_archiveInterface = FileGetIoObject(s_archive);
    return 1;
}

void DownloadArchiveRelease() {
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    if (!s_archiveRefCount || --s_archiveRefCount || !s_archive)
        return;
    ArchiveSetAutoFlush(s_archive, true);
    // Closing the default archive clears the default.
    HandleClose(s_archive);
    s_archive = nullptr;
    s_archiveInterface = nullptr;
}

void DownloadArchiveSetAutoSave(uint32_t on) {
    ASSERTMSG(s_archive, "s_archive");
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    if (!s_archive)
        return;
    s_autoSave = on != 0;
    SaveNow();
}

void DnArchiveSave() {
    if (s_archive)
        SaveNow();
}

CIoObject* DownloadArchiveGet() {
    ASSERTMSG(s_archiveInterface, "s_archiveInterface");
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    return s_archiveInterface;
}

void DnArchiveRepairProgress(uint32_t done, uint32_t total) {
    if (done == total && !s_repair)
        return;
    if (!s_repair)
        ShowRepairWindow();
    uint32_t value = total ? (uint32_t)((uint64_t)done * DOWNLOAD_PROGRESS_FULL / total) : DOWNLOAD_PROGRESS_FULL;
    s_repair->SetControlValue(CODE_BAR, value);
    s_repair->Redraw();
    OsWindowPump(false);
    DnWatch(DN_WATCH_REPAIR, s_repair);
    if (done == total)
        CloseRepairWindow();
}

void DnErrorShow(const char* text) {
    LogMsg(LOG_ERROR, "%s", text);
    DnErrorDialog dialog;
    dialog.Create(ConstTextEmbGet(27), DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, false);
    DnAddStandardControls(&dialog);
    dialog.AddControl(new DnPanel({32, 158, 480, 294}, 0xF0804040));
    dialog.AddControl(new DnFrame({32, 158, 480, 294}, 0xFF000000));
    dialog.AddControl(new DnLabel(text, 0, {36, 162, 476, 290}, 0xFFFFFFFF, 48));
    dialog.AddControl(new DnButton(ConstTextEmbGet(TEXT_OK), CODE_OK, 0, {388, 258, 468, 282}, 0xFFD4D0C8,
                                   0xFF000000));
    dialog.FocusNext(false, false);
    dialog.Redraw();
    while (!dialog.m_done && DnCanWait(dialog)) {
        OsWindowPump(false);
        DnWatch(DN_WATCH_ERROR, &dialog);
        if (!dialog.m_done)
            ExeSleep(ERROR_WAIT_MS);
    }
    dialog.Destroy();
}
