// The main road of a start, headless, in a child process: start-up with the
// real download layer and network layer opens a fresh archive, fills it
// with the start-up manifest from the Python file server, and logs in to
// the account server at the same port on 127.0.0.1; with no user interface
// yet, the child does the login and reads the character list as the
// interface would, in the game's context once its root frame is made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeaddr.h"
#include "base/os/oscmd.h"
#include "base/os/osreg.h"
#include "base/os/osstr.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "base/services/dnsname.h"
#include "const/constapi.h"
#include "download/dnint.h"
#include "download/download.h"
#include "engine/event/evtapi.h"
#include "main/startup/startup.h"
#include "net/filecli/fcsrvint.h"
#include "net/filecli/filecli.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "pref/prconst.h"
#include "tests/support/testpeer.h"
#include "tests/support/testprocess.h"
#include "ui/fake/uirootfake.h"
#include "ui/fake/uistartupfake.h"

// The portal library's digests initialise their library once; unloading
// the portal library at shut-down unloads that library with its state.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

constexpr auto CHILD_LIMIT = std::chrono::seconds(240);
constexpr unsigned PEER_SECONDS = 300;
constexpr unsigned FILE_HOSTS = 12;
constexpr float POLL_SECONDS = 0.05f;
const char* const EMAIL = "Rowan.Hale@example.org";
const char* const PASSWORD = "lantern road";
const char* const CHARACTERS = "Aria,Bren,Corvin";
// The file server's content files: base ids 10001 on, enough to cover the
// start-up manifest's first ids and a few it does not name.
constexpr unsigned SERVED_FILES = 70;

std::string s_folder;
std::mutex s_logLock;
FILE* s_log;

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const char16_t* text) {
    char narrow[512];
    OsStrToNarrow(narrow, text, sizeof(narrow));
    return narrow;
}

void ChildSink(int, const char16_t* text) {
    std::lock_guard<std::mutex> lock(s_logLock);
    if (s_log) {
        fprintf(s_log, "%s\n", Narrow(text).c_str());
        fflush(s_log);
    }
}

std::ofstream s_facts;

void Fact(const std::string& key, const std::string& value) {
    s_facts << key << " " << value << "\n";
    s_facts.flush();
}

// The operating-system services that would touch the machine beyond the
// child's folder: the self-patch step, the single-instance lock, rights.
const DnOsApi s_os = {
    .patchStartup = [] { return 1u; },
    .patchInstall = [](const void*, unsigned, const char16_t*, bool) { Fact("patched", "1"); },
    .installRun = [](const void*, unsigned, const char16_t*, bool) { return false; },
    .checkAdmin = [] { return 1u; },
    .fileAllowAll = [](const char16_t*) {},
    .instanceLock = [](const char*, bool* timedOut) {
        *timedOut = false;
        return 0u;
    },
    .getSourceFolder = [](char16_t* dest, unsigned) { dest[0] = 0; },
    .browseFolder = [](unsigned, char16_t*) { return false; },
    .prepareFolder = [](void*, unsigned, char16_t*) { return true; },
    .getDefaultFolder = [](unsigned chars, char16_t* folder) { StrCopy(folder, Wide(s_folder).c_str(), chars); },
    .getInstalledPath = [](unsigned, char16_t* path) {
        path[0] = 0;
        return false;
    },
    .setChapter = [](unsigned) {},
};

void Quit() {
    // What a terminal's kill would do.
    kill(getpid(), SIGTERM);
}

// In the game's context, every few frames until the login answered.
void PollLogin(const EventInfo*, const void*) {
    if (!UiRootFakeCount(GC_UI_MSG_LOGIN)) {
        EvtSetTimer(POLL_SECONDS, PollLogin, 0);
        return;
    }
    const std::vector<uint8_t>* status = nullptr;
    for (const UiRootFakePost& post : UiRootFakePosts()) {
        if (post.code == GC_UI_MSG_LOGIN) {
            status = &post.data;
            break;
        }
    }
    uint32_t error = 0xFFFFFFFF;
    if (status->size() >= 4)
        error = (*status)[0] | (*status)[1] << 8 | (*status)[2] << 16 | (uint32_t)(*status)[3] << 24;
    Fact("login.error", std::to_string(error));
    Fact("login.bytes", std::to_string(status->size()));
    Fact("login.in", GcIsLoggedIn() ? "1" : "0");
    std::string names;
    GcCharacterSummary summary;
    for (uint32_t i = 0; GcGetCharacterSummaryByIndex(i, &summary); ++i)
        names += (i ? "," : "") + Narrow(summary.name);
    Fact("characters", names);
    Quit();
}

// Once the root frame is made: the interface would now log in with the
// login record start-up handed it.
void OnRootFrame() {
    Fact("root", "1");
    UiRootFakeInstall();
    const LoginRecord& record = UiFakeGet().record;
    Fact("record.email", Narrow(record.email));
    GcPortalLogin(record.email, record.password, nullptr, u"");
    EvtSetTimer(POLL_SECONDS, PollLogin, 0);
}

void ResolveServers() {
    for (unsigned i = 0; i < FILE_HOSTS; ++i) {
        char16_t name[128];
        DnsNameBuild(0, u"File", i + 1, ProductGetId(), 128, name, 0);
        ExeLookupOverride(Narrow(name).c_str(), htonl(INADDR_LOOPBACK + 1 + i));
    }
    // The network layer asks for the fully qualified name.
    char16_t name[128];
    DnsNameBuild(0, u"Auth", 1, ProductGetId(), 128, name, DNS_NAME_FLAG_ROOTED);
    ExeLookupOverride(Narrow(name).c_str(), htonl(INADDR_LOOPBACK));
}

// This program, recorded as the installed copy: a plain start.
void InstalledHere() {
    char16_t program[MAX_PATH];
    ASSERT_TRUE(PathGetProgramFile(program, MAX_PATH));
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", program);
    RegKeyClose(key);
}

// What arrived, read back from the archive after the program shut down.
void DumpArchive(const std::vector<std::pair<uint32_t, uint32_t>>& table) {
    if (!DownloadArchiveOpen(1)) {
        Fact("reopen", "0");
        return;
    }
    std::filesystem::create_directories(s_folder + "/got");
    for (const auto& [fileId, baseId] : table) {
        int error = 0;
        HFile file = FileOpenId(baseId, FILE_OPEN_READ, &error);
        if (!file)
            continue;
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::ofstream(s_folder + "/got/" + std::to_string(baseId) + ".bin", std::ios::binary)
            .write((const char*)data, bytes);
        FileUnlock(file, data);
        HandleClose(file);
    }
    DownloadArchiveRelease();
}

[[noreturn]] void Child(uint16_t port) {
    setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (s_folder + "/data").c_str(), 1);
    if (!freopen((s_folder + "/err").c_str(), "w", stderr))
        _exit(120);
    s_log = fopen((s_folder + "/log").c_str(), "w");
    s_facts.open(s_folder + "/facts");
    LogSinkInstall(ChildSink);
    PrefSetMappingProc(UiPrefMapping);
    std::vector<std::string> args = {"Tq", "-email", EMAIL, "-password", PASSWORD, "-nosound"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    OsSetCommandLine((int)argv.size() - 1, argv.data());
    InstalledHere();
    DnArchiveSetFolder(Wide(s_folder).c_str());
    DnOsSet(&s_os);
    // The file servers' port as the build would know it; the archive is
    // new and names none.
    FcSrvSetPortPair(port, port);
    ResolveServers();
    const std::string portal = TQ_PORTAL_LIBRARY;
    GcPortalSetFolder(Wide(portal.substr(0, portal.rfind('/'))).c_str());
    GcPortalSetFileName(Wide(portal.substr(portal.rfind('/') + 1)).c_str());
    UiFakeSetRootFrameHook(OnRootFrame);
    int status = StartupMain();
    Fact("failure", std::to_string(DownloadGetStartFailure()));
    DumpArchive(FilePeerTable(s_folder + "/fixtures"));
    fflush(stderr);
    {
        std::lock_guard<std::mutex> lock(s_logLock);
        fclose(s_log);
        s_log = nullptr;
    }
    exit(status);
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> Facts(const std::string& path) {
    std::map<std::string, std::string> facts;
    std::istringstream lines(Slurp(path));
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

int RunChild(uint16_t port) {
    fflush(nullptr);
    pid_t pid = fork();
    if (!pid)
        Child(port);
    int status = TestWaitChild(pid, CHILD_LIMIT, "the start");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MainRoad, FreshArchiveFillsFromTheFileServerAndTheAccountLogsIn) {
    const char* tmp = getenv("TEST_TMPDIR");
    s_folder = std::string(tmp ? tmp : "/tmp/") + "mainroad-" + std::to_string(getpid());
    std::filesystem::remove_all(s_folder);
    std::filesystem::create_directories(s_folder);

    // The account server must take the file servers' port on 127.0.0.1,
    // which something else may hold: then both start again.
    TestPeer files, accounts;
    bool ready = false;
    for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
        ASSERT_TRUE(files.Start("files",
                                {"files=" + std::to_string(SERVED_FILES),
                                 "program=" + std::to_string(ConstGetProgramFileId()),
                                 "fixtures=" + s_folder + "/fixtures", "log=" + s_folder + "/files.log"},
                                30000, PEER_SECONDS));
        ready = accounts.Start("auth",
                               {"--port", std::to_string(files.Port()),
                                std::string("account=") + EMAIL + ":" + PASSWORD, std::string("chars=") + CHARACTERS},
                               30000, PEER_SECONDS);
    }
    ASSERT_TRUE(ready) << "no port free for both servers";

    int status = RunChild(files.Port());
    std::string err = Slurp(s_folder + "/err");
    auto facts = Facts(s_folder + "/facts");
    EXPECT_EQ(status, 0) << err << "\n" << Slurp(s_folder + "/log");
    EXPECT_EQ(err, "");
    EXPECT_EQ(facts["failure"], "0");
    EXPECT_EQ(facts["root"], "1");
    EXPECT_EQ(facts["record.email"], EMAIL);

    // The login through the portal and the account server: no error, and
    // the account's characters in the server's order.
    EXPECT_EQ(facts["login.error"], "0");
    EXPECT_EQ(facts["login.bytes"], std::to_string(GC_LOGIN_STATUS_BYTES));
    EXPECT_EQ(facts["login.in"], "1");
    EXPECT_EQ(facts["characters"], CHARACTERS);
    // The account server's script saw every step it expects and the close.
    EXPECT_EQ(accounts.Wait(30000), 0);

    // The start-up manifest's files the server has arrived whole, with what
    // they need; the server's other files were never asked for.
    uint32_t count = 0;
    const uint32_t* manifest = ConstManifestGetFiles(CONST_MANIFEST_STARTUP, &count);
    const std::set<uint32_t> named(manifest, manifest + count);
    auto served = FilePeerFiles(s_folder + "/fixtures");
    auto table = FilePeerTable(s_folder + "/fixtures");
    ASSERT_FALSE(table.empty());
    // The server's base id 10064 needs 10065 and 10066, which the manifest
    // does not name.
    const std::set<uint32_t> needed = {10065, 10066};
    unsigned arrived = 0, absent = 0;
    for (const auto& [fileId, baseId] : table) {
        const std::string got = s_folder + "/got/" + std::to_string(baseId) + ".bin";
        if (baseId < 10001)
            continue;  // the dependency table and the program file
        if (!named.count(baseId) && !needed.count(baseId)) {
            EXPECT_FALSE(std::filesystem::exists(got)) << baseId;
            ++absent;
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(got)) << "base id " << baseId << " missing";
        const std::string bytes = Slurp(got);
        const std::vector<uint8_t>& want = served[fileId];
        EXPECT_EQ(bytes.size(), want.size()) << baseId;
        EXPECT_TRUE(bytes == std::string(want.begin(), want.end())) << baseId;
        ++arrived;
    }
    EXPECT_EQ(arrived, 66u);
    EXPECT_EQ(absent, SERVED_FILES - 66);
    // The build's own program: nothing to update, so what the client asked
    // the server for is the dependency table and those files only.
    EXPECT_EQ(facts.count("patched"), 0u);
    std::map<uint32_t, uint32_t> baseOf(table.begin(), table.end());
    unsigned requested = 0;
    for (const std::string& line : ReadLines(s_folder + "/files.log")) {
        if (line.rfind("request ", 0))
            continue;
        std::istringstream words(line.substr(8));
        std::string word;
        words >> word;  // the server's address
        while (words >> word) {
            const uint32_t fileId = (uint32_t)std::stoul(word.substr(0, word.find(':')));
            const uint32_t baseId = baseOf.count(fileId) ? baseOf[fileId] : 0;
            EXPECT_TRUE(baseId == FILECLI_BASE_DEPENDENCIES || named.count(baseId) || needed.count(baseId)) << fileId;
            ++requested;
        }
    }
    EXPECT_GE(requested, 66u);

    files.Kill();
    std::error_code ignored;
    if (!HasFailure())
        std::filesystem::remove_all(s_folder, ignored);
}

}  // namespace
