/*
 * Runs the download code inside a test process with its surroundings replaced: the system calls in
 * DnOsApi, sleep and, on request, the clock, the host lookup and the file server. Environment
 * makes one event context for the whole run, and InContext and Stop borrow it. Each test's SetUp
 * resets the shared s_ variables and points them at its own double; TearDown undoes this after the
 * download has stopped. A test opens the archive, then chooses its server, because the port goes
 * into the archive's settings profile, and then calls Start. While the download runs, the sleep
 * and watch hooks are how the test looks in and acts.
 */
#include "download/tests/dntest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/os/osinput.h"
#include "base/os/osstr.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/prop.h"
#include "base/services/dnsname.h"
#include "download/dntrackint.h"
#include "engine/event/evtint.h"
#include "net/filecli/filecli.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlogsink.h"
#include "tests/support/testname.h"

namespace {

constexpr unsigned SERVER_HOSTS = 12;

// Set by OnCreate while Environment makes the context; InContext and Stop dereference it, so it
// must exist before a test runs.
EvtContext* s_context;
std::atomic<bool> s_testClock;
// The wrap to 0 comes after 65,536 ms of test time. SetUp does not set the clock back, so it runs
// on from test to test: compare differences of Now, not absolute values.
std::atomic<uint32_t> s_clock{0xFFFF0000u};  // meets a wrap early
std::vector<uint32_t> s_sleeps;
std::function<void(uint32_t)> s_onSleep;
std::function<void(uint32_t, DnDialog*)> s_watch;
DnOsDouble* s_os;
IoApi s_realApi;

uint32_t TestClock() {
    return s_clock.load();
}

// The hook comes first and in both modes, so on the test clock it sees the time before this sleep
// is added. With the test clock on, no real time is slept: the wait is recorded and the clock
// jumps by ms. Real sleeps are not recorded.
void TestSleep(uint32_t ms) {
    if (s_onSleep)
        s_onSleep(ms);
    if (!s_testClock) {
        s_realApi.sleep(ms);
        return;
    }
    s_sleeps.push_back(ms);
    s_clock += ms;
    // Let the other threads breathe: the sleeper may be waiting for them.
    std::this_thread::yield();
}

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

void WatchProc(uint32_t point, DnDialog* dialog) {
    if (s_watch)
        s_watch(point, dialog);
}

// Each byte becomes one UTF-16 unit, which is right for ASCII text only.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Cuts the text to fit and always ends it with a zero: "abcde" with chars 4 gives "abc". chars
// must be at least 1, as 0 - 1 would wrap to a huge unsigned length.
void Copy(const std::u16string& from, char16_t* dest, unsigned chars) {
    size_t n = std::min<size_t>(from.size(), chars - 1);
    std::copy(from.begin(), from.begin() + n, dest);
    dest[n] = 0;
}

// Copies the bytes, so the record stays valid after the caller's buffer is gone.
DnOsDouble::Program Program(const void* bytes, unsigned size, const char16_t* target, bool option) {
    return {Bytes((const uint8_t*)bytes, (const uint8_t*)bytes + size), target, option};
}

// The entries are plain function pointers and cannot capture a test, so they reach its answers and
// records through s_os. That pointer must be set before the table is installed.
const DnOsApi s_double = {
    .patchStartup = [] { return s_os->patchStartup; },
    .patchInstall = [](const void* b, unsigned n, const char16_t* t, bool o) {
        s_os->patched.push_back(Program(b, n, t, o));
        return s_os->patchAnswer;
    },
    .installRun =
        [](const void* b, unsigned n, const char16_t* t, bool o) {
            s_os->installed.push_back(Program(b, n, t, o));
            return s_os->installRunAnswer;
        },
    .checkAdmin =
        [] {
            ++s_os->adminCalls;
            return s_os->admin;
        },
    .fileAllowAll = [](const char16_t* path) { s_os->allowed.push_back(path); },
    .instanceLock =
        [](const char*, bool* timedOut) {
            *timedOut = s_os->instanceTimedOut;
            return s_os->instanceLock;
        },
    .getSourceFolder = [](char16_t* dest, unsigned chars) { Copy(s_os->sourceFolder, dest, chars); },
    .browseFolder =
        [](unsigned chars, char16_t* folder) {
            ++s_os->browseCalls;
            // An empty answer plays a user who cancels: the result is false and the caller's
            // folder stays as it was.
            if (s_os->browseAnswer.empty())
                return false;
            Copy(s_os->browseAnswer, folder, chars);
            return true;
        },
    .prepareFolder =
        [](void*, unsigned, char16_t*) {
            ++s_os->prepareCalls;
            return s_os->prepareAnswer;
        },
    .getDefaultFolder = [](unsigned chars, char16_t* folder) { Copy(s_os->defaultFolder, folder, chars); },
    .getInstalledPath =
        [](unsigned chars, char16_t* path) {
            // With nothing installed the caller still gets an empty, terminated string along with
            // false.
            Copy(s_os->installedPath, path, chars);
            return !s_os->installedPath.empty();
        },
    .setChapter = [](unsigned chapter) { s_os->chapters.push_back(chapter); },
};

// The order in SetUp matters: the real table is saved before TestSleep goes in, since TestSleep
// calls through to it, and the real initialize is put back before ExeInitialize.
class Environment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(LogCaptureAllInstall());
        s_realApi = *IoApiGet();
        IoApi api = s_realApi;
        api.sleep = TestSleep;
        // No workers while the context is made: it runs only when a test
        // runs it.
        api.initialize = [] {};
        IoApiSet(api);
        EvtSetFrameRate(0);
        EvtContextCreate(OnCreate, 0, nullptr, nullptr);
        EvtSchedule(ExeTimeGetMs(), 1);
        ExeIdleProcRemove(EvtSchedule);
        api.initialize = s_realApi.initialize;
        IoApiSet(api);
        ExeInitialize();
        ASSERT_TRUE(s_context);
    }
    void TearDown() override { LogCaptureAllRemove(); }
};

// Registered during static initialization, so it is in place before the tests run; GoogleTest owns
// the object and deletes it.
testing::Environment* const s_environment = testing::AddGlobalTestEnvironment(new Environment);

void ResolveAllTo(uint32_t first, bool each) {
    ExeLookupClearOverrides();
    for (unsigned i = 0; i < SERVER_HOSTS; ++i) {
        char16_t wide[128];
        DnsNameBuild(0, u"File", i + 1, ProductGetId(), 128, wide, 0);
        char name[256];
        OsStrToNarrow(name, wide, sizeof(name));
        ExeLookupOverride(name, first ? htonl(ntohl(first) + (each ? i : 0)) : 0);
    }
}

// Archive file 1: the settings profile with the file servers' port.
void WritePortProfile(uint32_t port) {
    std::string text = "[File]\r\nClientPort=" + std::to_string(port) + "\r\n";
    // The profile is UTF-16 little-endian: the byte order mark, then each ASCII character followed
    // by a zero byte.
    Bytes bytes = {0xFF, 0xFE};
    for (char c : text) {
        bytes.push_back((uint8_t)c);
        bytes.push_back(0);
    }
    uint32_t opened = 0;
    ArchiveFileWrite(DownloadArchiveGet(), 1, 0, bytes.data(), (uint32_t)bytes.size(), false, &opened);
    ArchiveFileClose(DownloadArchiveGet(), 1, 0, &opened);
}

}  // namespace

int LoggedContaining(const std::string& text) {
    return LogCaptureAllContaining(text);
}

void DnTest::SetUp() {
    LogCaptureAllClear();
    m_os = DnOsDouble();
    s_os = &m_os;
    DnOsSet(&s_double);
    DnSetWatch(nullptr);
    s_watch = nullptr;
    s_onSleep = nullptr;
    s_sleeps.clear();
    s_testClock = false;
    DnApiReset();
    DnTrackReset();
    DownloadInitialize(1);
    m_folder = testing::TempDir() + "dn_" + TestFileName();
    // An aborted run may have left its folder behind, and its archive would make files look
    // already downloaded.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    DnArchiveSetFolder(WideFolder().c_str());
    setenv("LC_ALL", "C.UTF-8", 1);  // English texts; a locale every system has
}

// Stop closes the test's archive itself, hence the else. The system double stays installed until
// the download and its window are gone, so that nothing they call on the way out reaches the real
// system. The folder goes last, and a failure to remove it does not fail the test.
void DnTest::TearDown() {
    if (m_started)
        Stop();
    else if (m_archiveOpen)
        CloseArchive();
    DnSplashDestroy();
    m_peer.Kill();
    if (m_silentFd >= 0)
        close(m_silentFd);
    m_silentFd = -1;
    ExeLookupClearOverrides();
    DnSetWatch(nullptr);
    s_watch = nullptr;
    s_onSleep = nullptr;
    DnOsSet(nullptr);
    DnArchiveSetFolder(nullptr);
    ExeTimeSetSource(nullptr);
    s_testClock = false;
    unsetenv("LC_ALL");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

// Ends with no context set rather than the previous one, so calls must not nest: after an inner
// call the rest of the outer fn would run without a context.
void DnTest::InContext(const std::function<void()>& fn) {
    PropContextSet(s_context->property);
    fn();
    PropContextSet(nullptr);
}

void DnTest::RunContext() {
    EvtSchedule(ExeTimeGetMs(), 1);
}

// Source and flag belong together: with the source alone, sleeping would not move the clock, and a
// loop waiting for a time to pass would never end.
void DnTest::UseTestClock() {
    ExeTimeSetSource(TestClock);
    s_testClock = true;
}

void DnTest::Advance(uint32_t ms) {
    s_clock += ms;
}

uint32_t DnTest::Now() {
    return ExeTimeGetMs();
}

std::vector<uint32_t>& DnTest::Sleeps() {
    return s_sleeps;
}

void DnTest::OnSleep(const std::function<void(uint32_t)>& fn) {
    s_onSleep = fn;
}

// An empty fn also takes WatchProc out of the download code, so that it finds nobody watching; an
// empty s_watch alone would still count as a watcher.
void DnTest::Watch(const std::function<void(uint32_t, DnDialog*)>& fn) {
    s_watch = fn;
    DnSetWatch(fn ? WatchProc : nullptr);
}

// Clicks the middle of the control through the dialog's own input path. A missing control fails
// the test, but the assertion leaves only Press and the caller carries on.
void DnTest::Press(DnDialog* dialog, uint32_t code) {
    AlertControl* control = dialog->FindControl(code);
    ASSERT_TRUE(control) << "no control " << code;
    int x = (control->m_rect.left + control->m_rect.right) / 2;
    int y = (control->m_rect.top + control->m_rect.bottom) / 2;
    OsInputRecord down = {OS_INPUT_MOUSE_DOWN, x, y, 0, 0, nullptr};
    OsInputRecord up = {OS_INPUT_MOUSE_UP, x, y, 0, 0, nullptr};
    dialog->Input(&down);
    dialog->Input(&up);
}

std::u16string DnTest::WideFolder() const {
    return Wide(m_folder);
}

void DnTest::OpenArchive() {
    ASSERT_EQ(DownloadArchiveOpen(1), 1u);
    m_archiveOpen = true;
}

void DnTest::CloseArchive() {
    if (!m_archiveOpen)
        return;
    DownloadArchiveRelease();
    m_archiveOpen = false;
}

// Polls up to 5000 times, 1 ms apart, so about five seconds or somewhat more. The lock is dropped
// before each pause to let another thread close the file, and the pause is real time even on the
// test clock.
void DnTest::WaitArchiveClosed(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    char16_t full[MAX_PATH];
    ASSERT_TRUE(PathFromString(full, wide.c_str(), MAX_PATH));
    for (int i = 0; i < 5000; ++i) {
        {
            FileLayerScope lock;
            if (!IoObjectFind(full))
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << path << " still open";
}

// Returns false and leaves bytes alone when the file cannot be opened in that stream. The data is
// copied out before the unlock.
bool DnTest::Get(uint32_t fileId, Bytes* bytes, uint8_t stream) {
    uint32_t opened = 0;
    CIoObject* archive = DownloadArchiveGet();
    if (!ArchiveFileOpen(archive, fileId, stream, 1, &opened))
        return false;
    uint32_t size = 0;
    void* data = ArchiveFileLock(archive, fileId, stream, opened, &size);
    bytes->assign((const uint8_t*)data, (const uint8_t*)data + size);
    FileBufferUnlock(data);
    ArchiveFileClose(archive, fileId, stream, &opened);
    return true;
}

void DnTest::Put(uint32_t fileId, const Bytes& bytes) {
    uint32_t opened = 0;
    ArchiveFileWrite(DownloadArchiveGet(), fileId, 0, bytes.data(), (uint32_t)bytes.size(), false, &opened);
    ArchiveFileClose(DownloadArchiveGet(), fileId, 0, &opened);
}

// Needs an open archive, and the peer must be running before its port can be written to the
// profile.
void DnTest::StartFilePeer(const std::vector<std::string>& options) {
    m_peerLog = m_folder + "/peer.log";
    std::vector<std::string> all = {"fixtures=" + m_folder + "/fixtures", "log=" + m_peerLog};
    all.insert(all.end(), options.begin(), options.end());
    ASSERT_TRUE(m_peer.Start("files", all, 60000, 120));
    WritePortProfile(m_peer.Port());
    in_addr first{};
    inet_pton(AF_INET, "127.0.0.2", &first);
    ResolveAllTo(first.s_addr, true);
}

std::map<uint32_t, Bytes> DnTest::PeerFiles() {
    return FilePeerFiles(m_folder + "/fixtures");
}

std::vector<std::pair<uint32_t, uint32_t>> DnTest::PeerTable() {
    return FilePeerTable(m_folder + "/fixtures");
}

std::vector<std::string> DnTest::PeerLog() {
    return ReadLines(m_peerLog);
}

std::vector<uint32_t> DnTest::PeerRequested() {
    std::vector<uint32_t> ids;
    for (const std::string& line : PeerLog()) {
        if (line.rfind("request ", 0))
            continue;
        std::istringstream words(line.substr(8));
        std::string word;
        words >> word;  // the address
        while (words >> word)
            ids.push_back((uint32_t)std::stoul(word.substr(0, word.find(':'))));
    }
    return ids;
}

// Listens but never accepts: the system completes the connection from the backlog, and the client
// then waits for an answer that does not come. Port 0 lets the system pick a free one, which
// getsockname reads back. All names share one address because the socket is bound to that alone.
void DnTest::UseSilentServer() {
    m_silentFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(m_silentFd, (sockaddr*)&address, sizeof(address)), 0);
    ASSERT_EQ(listen(m_silentFd, 16), 0);
    socklen_t length = sizeof(address);
    getsockname(m_silentFd, (sockaddr*)&address, &length);
    WritePortProfile(ntohs(address.sin_port));
    ResolveAllTo(htonl(INADDR_LOOPBACK), false);
}

void DnTest::UseNoServers() {
    ResolveAllTo(0, false);
}

uint32_t DnTest::Start(uint32_t installMode, uint32_t imageRun, uint32_t updateOrRepair) {
    uint32_t result = 0;
    // Set before the call, so that TearDown shuts the download down even when the start fails.
    m_started = true;
    InContext([&] { result = DownloadStart(installMode, imageRun, updateOrRepair, 0, 0); });
    return result;
}

void DnTest::Stop() {
    // The client context quits first, as at the program's end.
    InContext([] { EvtDispatchHandlers(s_context, 0, EVENT_QUIT, 0, nullptr, nullptr); });
    if (m_fileCliDirect)
        FileCliStop();
    DownloadShutdown();
    // The shut-down lets go of the start-up's own open only: the test's
    // open is the test's to release.
    CloseArchive();
    m_started = m_fileCliDirect = false;
}

// Gives the next case an empty archive in a folder of its own, round1 first, so nothing fetched
// earlier is found there. The peer and the lookup overrides stay, but the port was in the old
// archive and has to be written again.
void DnTest::NextRound() {
    if (m_started)
        Stop();
    else
        CloseArchive();
    std::string folder = m_folder + "/round" + std::to_string(++m_round);
    std::filesystem::create_directories(folder);
    std::u16string wide(folder.begin(), folder.end());
    DnArchiveSetFolder(wide.c_str());
    OpenArchive();
    if (m_peer.Port())
        WritePortProfile(m_peer.Port());
}
