// The start-up download: the program's version against the one the file
// servers announce, the self-update, installation discs, and the files
// needed to start, under the start-up window.
#include "base/os/exe/exeio.h"
#include "base/os/ospatch.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnsplashint.h"
#include "net/filecli/filecli.h"

namespace {

enum StartState : uint32_t {
    STATE_VERSION = 0,
    STATE_PROGRAM = 1,
    STATE_APPLY = 2,
    STATE_DISCS = 3,
    STATE_MANIFEST = 4,
    STATE_DONE = 5,
    STATE_FAILED = 6,
};

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t STARTUP_PRIORITY = 2;

DnSplashDialog* s_dlg;
bool s_installMode;
uint32_t s_failure;
uint32_t s_missingFile;
char16_t s_folder[MAX_PATH];

// The file client's answers can lag its progress record: once that says the
// work is done, ask again.
uint32_t SecondReading(uint32_t state, uint32_t (*read)(uint32_t*), uint32_t* value) {
    FileCliProgress progress;
    if (state < FILECLI_STATE_COMPLETE && FileCliGetProgress(&progress) >= FILECLI_STATE_COMPLETE)
        state = read(value);
    return state;
}

uint32_t ReadProgramId(uint32_t* fileId) {
    return SecondReading(FileCliGetProgramFileId(fileId), FileCliGetProgramFileId, fileId);
}

// A task that went without a file fails the start: what it fetched is not
// all the program needs.
uint32_t ReadTask(uint32_t task) {
    uint32_t state =
        SecondReading(FileCliGetTaskState(task), [](uint32_t* t) { return FileCliGetTaskState(*t); }, &task);
    if (state == FILECLI_STATE_MISSING && !s_failure) {
        s_failure = DOWNLOAD_FAILURE_MISSING;
        s_missingFile = FileCliGetTaskMissing(task);
        LogMsg(LOG_ERROR, "Start-up: file %u is on no file server", s_missingFile);
    }
    return state;
}

// The new program is written beside this one: that must be possible.
// False when it is not and the user may not be given the rights.
bool PatchFileCanBeWritten() {
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    for (int index = -1; index <= 0; ++index) {
        char16_t name[MAX_PATH];
        OsPatchImageName(program, index, name, MAX_PATH);
        int error = 0;
        HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        if (file) {
            HandleClose(file);
            DnOsGet()->fileAllowAll(name);
            return true;
        }
        char native[MAX_PATH * 4];
        if (!OsPathToNative(name, native, sizeof(native)))
            OsStrToNarrow(native, name, sizeof(native));
        LogMsg(LOG_WARNING, "Unable to create %s (%d)", native, error);
        if (error == FILE_ERROR_ACCESS_DENIED && !DnOsGet()->checkAdmin())
            return false;
    }
    return true;
}

void CreateSplash() {
    s_dlg = s_installMode ? DnInstallDlgCreate(s_folder, MAX_PATH) : DnUpdateDlgCreate();
    ITrackStart(0, 0);
}

}  // namespace

DnSplashDialog* DnSplashGet() {
    return s_dlg;
}

const char16_t* DnSplashFolder() {
    return s_folder;
}

void DnSplashDestroy() {
    if (!s_dlg)
        return;
    ITrackStop();
    delete s_dlg;
    s_dlg = nullptr;
}

void DownloadCloseSplash() {
    DnSplashDestroy();
}

void DownloadStartupComplete() {
    DnSplashDestroy();
}

uint32_t DownloadGetStartFailure() {
    return s_failure;
}

uint32_t DownloadGetMissingFile() {
    return s_missingFile;
}

void DnSetStartFailure(uint32_t failure) {
    s_failure = failure;
}

uint32_t DownloadStartSplash(uint32_t installMode, uint32_t imageRun, uint32_t updateOrRepair,
                             uint32_t patchOption) {
    s_installMode = installMode != 0;
    s_failure = DOWNLOAD_FAILURE_NONE;
    s_missingFile = 0;
    const DnOsApi* os = DnOsGet();
    if (s_installMode && !os->checkAdmin()) {
        s_failure = DOWNLOAD_FAILURE_RIGHTS;
        return 0;
    }
    os->getDefaultFolder(MAX_PATH, s_folder);

    uint32_t state = STATE_VERSION;
    uint32_t fcState = NONE;
    uint32_t programFileId = 0;
    uint32_t programTask = 0;
    uint32_t manifestTask = 0;
    for (;;) {
        // Files converted in this context (maps) would otherwise wait here
        // for ever, and the manifest with them.
        FcArchiveUpdate();
        if (state == STATE_VERSION) {
            fcState = ReadProgramId(&programFileId);
            if (fcState > FILECLI_STATE_COMPLETE) {
                state = STATE_FAILED;
            } else if (fcState == FILECLI_STATE_COMPLETE) {
                bool differs = programFileId != ConstGetProgramFileId();
                if (differs && !PatchFileCanBeWritten()) {
                    s_failure = DOWNLOAD_FAILURE_RIGHTS;
                    return 0;
                }
                state = differs || s_installMode ? STATE_PROGRAM : STATE_DISCS;
            }
        }
        if (state == STATE_PROGRAM) {
            if (!programTask)
                programTask = FileCliRequestProgram();
            fcState = ReadTask(programTask);
            if (fcState > FILECLI_STATE_COMPLETE)
                state = STATE_FAILED;
            else if (fcState == FILECLI_STATE_COMPLETE)
                state = STATE_APPLY;
        }
        if (state == STATE_DISCS) {
            if (s_installMode || updateOrRepair) {
                DnSplashDestroy();
                if (!DnArchiveInstallFromDiscs())
                    return 0;
            }
            state = STATE_MANIFEST;
        }
        if (state == STATE_MANIFEST) {
            if (!manifestTask) {
                uint32_t count = 0;
                const uint32_t* ids = ConstManifestGetFiles(CONST_MANIFEST_STARTUP, &count);
                manifestTask =
                    FileCliRequestFiles(ids, count, STARTUP_PRIORITY | (imageRun ? FILECLI_REQ_ALL_FILES : 0));
            }
            fcState = ReadTask(manifestTask);
            if (fcState > FILECLI_STATE_COMPLETE)
                state = STATE_FAILED;
            else if (fcState == FILECLI_STATE_COMPLETE)
                state = STATE_DONE;
        }

        if (!s_dlg)
            CreateSplash();
        ASSERTMSG(fcState != NONE, "state != (EFileCliState)-1");
        FileCliProgress progress = {};
        FileCliGetProgress(&progress);
        // Asked to end while the servers keep it waiting: as if closed.
        if (DnStopRequested() || !s_dlg->Update(fcState, &progress)) {
            // A failure page ends the window as a failure, whoever ended it;
            // closing the window before is the user's choice.
            if (state == STATE_FAILED && !s_failure)
                s_failure = DOWNLOAD_FAILURE_SERVERS;
            DnSplashDestroy();
            return 0;
        }
        DnWatch(DN_WATCH_SPLASH, s_dlg);
        if (state == STATE_APPLY && s_dlg->Ready()) {
            // The new program takes over.
            if (DownloadApplyUpdate(programFileId, patchOption))
                return 0;
            // Told on the window's failure page, which the user confirms.
            s_failure = DOWNLOAD_FAILURE_UPDATE;
            s_dlg->ShowInstallFailure();
            state = STATE_FAILED;
        }
        if (state == STATE_DONE) {
            s_dlg->Redraw();
            // An image run only fills the archive.
            return imageRun ? 0 : 1;
        }
        DnPassWait(*s_dlg);
    }
}

uint32_t DownloadApplyUpdate(uint32_t programFileId, uint32_t patchOption) {
    int error = 0;
    HFile file = FileOpenId(programFileId, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Program file %#x missing from the archive (%d)", programFileId, error);
        return 0;
    }
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    TArray<uint8_t> program;
    program.Assign(static_cast<const uint8_t*>(data), bytes);
    FileUnlock(file, data);
    HandleClose(file);
    if (!bytes) {
        LogMsg(LOG_ERROR, "Program file %#x is corrupt", programFileId);
        return 0;
    }
    // The program file has no extension on this system.
    char16_t target[MAX_PATH];
    PathJoin(target, s_folder, ProductGetShortName(), MAX_PATH);
    const DnOsApi* os = DnOsGet();
    if (s_installMode)
        return os->installRun(program.Ptr(), bytes, target, patchOption != 0) ? 1 : 0;
    return os->patchInstall(program.Ptr(), bytes, target, patchOption != 0) ? 1 : 0;
}
