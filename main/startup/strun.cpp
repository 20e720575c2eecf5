// The main thread's part of start-up and shut-down.
#include <atomic>
#include <cstdio>

#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exethread.h"
#include "base/os/install/ininstall.h"
#include "base/os/osquitsignal.h"
#include "base/os/osstr.h"
#include "base/os/ossysteminfo.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "const/constapi.h"
#include "download/download.h"
#include "engine/event/evtapi.h"
#include "main/startup/startup.h"
#include "main/startup/stint.h"
#include "net/diaglib/diaglib.h"
#include "net/filecli/filecli.h"
#include "net/gamelib/gcconn.h"
#include "pref/prapi.h"

namespace {

constexpr uint32_t CRASH_TEXTS = 10;
constexpr uint32_t CRASH_TEXT_FIRST = 42;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

LogQueue* s_startupLog;
bool s_downloadStarted;
int s_exitStatus;
std::atomic<bool> s_quitRequested;
void (*s_userDataProc)(const char16_t* folder);

// Start-up ends here: nothing runs yet, so quitting requests shut-down.
void Stop() {
    EvtQuit();
}

void Fail(const char* what) {
    StartupFail(what);
    Stop();
}

bool ParseCommandLine() {
    if (ParamInitialize())
        return true;
    char name[64];
    OsStrToNarrow(name, ProductGetName(), sizeof(name));
    char message[512];
    OsStrToNarrow(message, ParamGetError(), sizeof(message));
    fprintf(stderr, "%s: %s\n", name, message);
    s_exitStatus = EXIT_BAD_COMMAND_LINE;
    return false;
}

// A terminal's quit: also ends the start-up windows, which would otherwise
// keep waiting for the user or the file servers.
void QuitFromTerminal() {
    s_quitRequested = true;
    // A repair of the archive being opened stops too.
    ArchiveSetRepairStop(true);
    DownloadRequestStop();
    EvtQuit();
}

}  // namespace

void StartupSetUserDataProc(void (*proc)(const char16_t* folder)) {
    s_userDataProc = proc;
}

void StartupFail(const char* what) {
    char name[64];
    OsStrToNarrow(name, ProductGetName(), sizeof(name));
    if (!s_exitStatus)
        fprintf(stderr, "%s: start-up failed: %s\n", name, what);
    LogMsg(LOG_ERROR, "Start-up failed: %s", what);
    s_exitStatus = EXIT_FAILED;
}

int StartupGetExitStatus() {
    return s_exitStatus;
}

LogQueue* StartupGetLogQueue() {
    return s_startupLog;
}

void StartupRun() {
    PathSetCurrentToProgramDir();
    UrlSetLanguage((int)OsGetUserLanguage());
    for (uint32_t i = 0; i < CRASH_TEXTS; ++i)
        ErrDumpSetText(i, ConstTextEmbGet(CRASH_TEXT_FIRST + i));
    s_startupLog = LogQueueCreate(0);
    DeadlockWatchdogStart(WATCHDOG_ENABLE_KEYS, 0);
    if (!ParseCommandLine())
        return Stop();
    if (ParamGetFlag(STARTUP_FLAG_LOCAL_SERVERS)) {
        ParamSetString(STARTUP_STRING_AUTHSRV, u"127.0.0.1");
        ParamSetString(STARTUP_STRING_PORTAL, u"127.0.0.1");
    }
    if (ParamGetFlag(STARTUP_FLAG_EXIT))
        return Stop();
    StartupInstallerTexts();
    char16_t userData[MAX_PATH] = {};
    if (InstallGetUserDataPath(userData, MAX_PATH))
        OsSetUserDataPath(userData);
    if (s_userDataProc && userData[0])
        s_userDataProc(userData);
    if (ParamGetFlag(STARTUP_FLAG_DIAG)) {
        char16_t logPath[MAX_PATH];
        PathJoin(logPath, userData, DiagGetLogFileName(), MAX_PATH);
        // Servers that all listen at the one port named (a local world).
        if (uint32_t port = ParamGetValue(STARTUP_VALUE_PORT); port && port <= 0xFFFF)
            DiagSetPortPair((uint16_t)port, (uint16_t)port);
        DiagLibRun(logPath);
        return Stop();
    }
    if (!InstallLocationCheck(0))
        return Stop();
    const char16_t* authServer = ParamGetString(STARTUP_STRING_AUTHSRV);
    if (authServer && authServer[0])
        GcSetAuthServer(authServer);
    // The file servers' port, and with it the authentication server's.
    if (uint32_t port = ParamGetValue(STARTUP_VALUE_PORT))
        FileCliSetPort(port);
    s_downloadStarted = true;
    DownloadInitialize(ParamGetFlag(STARTUP_FLAG_NO_DOWNLOAD) ? 0 : 1);
    if (!DownloadOpenArchive()) {
        // Another copy's window came up, the new program took over, or a
        // quit stopped the archive's repair: this copy ends as it should.
        const char* what = s_quitRequested ? nullptr : StartupDownloadFailure(DownloadGetStartFailure());
        return what ? Fail(what) : Stop();
    }
    // Every game context made from here on holds every game module's state.
    StartupRegisterContexts();
    // A replay: the playback context ends the process at the end of its
    // file; asking for shut-down now would stop it before it ran. Its start
    // reads the preferences and its quit writes them, as a live one's does.
    const char16_t* playback = ParamGetString(STARTUP_STRING_PLAYBACK);
    if (playback && playback[0]) {
        PrefInitialize();
        EvtContextCreatePlayback(StartupOnCreate, playback);
        return;
    }
    // Nothing would ever end a process without a context: it ends at once.
    const char16_t* noContext = ParamGetString(STARTUP_STRING_NO_CONTEXT);
    if (noContext && noContext[0])
        return Stop();
    PrefInitialize();
    LoginRecord record;
    LoginRecordFill(&record);
    uint8_t bytes[LOGIN_RECORD_BYTES];
    LoginRecordWrite(&record, bytes);
    // A recording keeps the record without the password: a replay logs in
    // to nothing, and the file must not give it away.
    MemWipe(record.password, sizeof(record.password));
    uint8_t recorded[LOGIN_RECORD_BYTES];
    LoginRecordWrite(&record, recorded);
    const char16_t* recordFile = ParamGetString(STARTUP_STRING_RECORD);
    EvtContextCreate(StartupOnCreate, LOGIN_RECORD_BYTES, bytes, recordFile && recordFile[0] ? recordFile : nullptr,
                     recorded);
    MemWipe(bytes, sizeof(bytes));
}

void ShutdownRun() {
    if (s_downloadStarted) {
        s_downloadStarted = false;
        DownloadShutdown();
    }
    if (s_startupLog) {
        LogQueueDestroy(s_startupLog);
        s_startupLog = nullptr;
    }
    // No Media Center shell and no elevated relaunch on this system.
}

int StartupMain() {
    // The timer period needs no raising here: the clock is exact already.
    // The operating-system layer first: its exit handler is what stops the
    // threads start-up begins (the watchdog among them).
    OsQuitSignalsHold();
    ExeInitialize();
    OsQuitSignalsInstall(QuitFromTerminal);
    StartupRun();
    ExeRun();
    // From here the layers stop one by one, the operating-system layer last
    // at the exit: a quit from a terminal now would reach them half gone.
    OsQuitSignalsStop();
    ShutdownRun();
    return s_exitStatus;
}
