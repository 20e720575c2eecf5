#include "main/startup/tests/sttest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/os/oscmd.h"
#include "base/os/osinput.h"
#include "base/os/osreg.h"
#include "base/os/osstr.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "composite/fake/compositefake.h"
#include "download/download.h"
#include "download/fake/dnstartupfake.h"
#include "engine/agent/fake/agentfake.h"
#include "engine/event/evtapi.h"
#include "engine/model/fake/startup/mdlstartupfake.h"
#include "engine/sound/fake/sndfake.h"
#include "main/startup/startup.h"
#include "main/startup/tests/stchild.h"
#include "platform/window/api/platinputapi.h"
#include "pref/prconst.h"
#include "tests/support/testinput.h"
#include "ui/fake/uistartupfake.h"

namespace {

constexpr auto CHILD_LIMIT = std::chrono::seconds(60);

std::mutex s_logLock;
std::vector<std::string> s_log;

void ChildSink(int, const char16_t* text) {
    char line[1024];
    OsStrToNarrow(line, text, sizeof(line));
    if (!strstr(line, "stand-in"))
        return;
    std::lock_guard<std::mutex> lock(s_logLock);
    s_log.push_back(line);
}

uint64_t s_fileTime;
uint32_t s_seed[2];

void Quitter(const EventInfo*, const void*) {
    // What a terminal's kill would do.
    kill(getpid(), SIGTERM);
}

void OnRootFrame() {
    s_fileTime = TimeGetFileTime();
    // The generator keeps its seeds first.
    auto* generator = static_cast<const uint32_t*>(PropContextGet()->slots[PROP_SLOT_RANDOM]);
    s_seed[0] = generator[0];
    s_seed[1] = generator[1];
    // A local setting the user changed: written at the quit.
    StartChildChangeSetting();
    if (g_startQuitAfterRoot)
        EvtSetTimer(0.2f, Quitter, 0);
}

// Quiet but for the modifier keys the test holds.
const PlatInputApi s_keysApi = [] {
    PlatInputApi api = s_testQuietInputApi;
    api.keyIsDown = [](uint32_t vKey) { return (g_startKeysHeld & (1u << (vKey - 0x10))) != 0; };
    return api;
}();

uint32_t ReadLocalSortOrder() {
    if (!DownloadOpenArchive())
        return 0xFFFFFFFF;
    HProfile profile = ProfileCreate();
    char16_t path[3];
    FileIdToName(3, path);
    uint32_t value = ProfileLoad(profile, path) ? ProfileGetUnsigned(profile, u"Prefs", u"CharSortOrder", 99, 0)
                                                : 0xFFFFFFFE;
    HandleClose(profile);
    DownloadShutdown();
    return value;
}

void WriteFacts(const std::string& folder) {
    std::ofstream out(folder + "/facts");
    const DownloadFakeRecord& dn = DownloadFakeGet();
    out << "download.start " << dn.startCalls << "\n";
    out << "download.args " << dn.start.installMode << dn.start.imageRun << dn.start.updateOrRepair
        << dn.start.patchOption << dn.start.hostNameFlags << "\n";
    out << "download.enabled " << dn.enabled << "\n";
    out << "download.dialog " << dn.dialogCalls << " " << dn.dialogUninstall << "\n";
    const UiFakeRecord& ui = UiFakeGet();
    out << "ui.init " << ui.initializeCalls << "\n";
    out << "ui.log " << (ui.startupLog ? 1 : 0) << "\n";
    out << "ui.root " << ui.rootFrameCalls << "\n";
    out << "ui.shutdown " << ui.shutdownCalls << "\n";
    uint32_t limit60 = 0, limit0 = 0;
    for (uint32_t fps : ui.frameRateLimits) {
        limit60 += fps == 60;
        limit0 += fps == 0;
    }
    out << "ui.limits " << limit60 << " " << limit0 << " " << ui.frameRateLimits.size() << "\n";
    const ModelFakeRecord& model = ModelFakeGet();
    out << "model " << model.startupOption << " " << model.forceDetail << " " << model.forceFullRate << " "
        << model.shutdownCalls << "\n";
    const SndFakeRecord& snd = SndFakeGet();
    out << "snd.device " << snd.device << "\n";
    out << "snd.vars " << snd.varKeys.size() << "\n";
    out << "snd.files " << StartNarrow(snd.categories).size() << StartNarrow(snd.settings).size() << " "
        << (snd.categories != snd.settings) << "\n";
    out << "snd.init " << snd.initializeCalls << " " << snd.shutdownCalls << "\n";
    out << "composite " << CompositeFakeGet().startupCalls << " " << CompositeFakeGet().shutdownCalls << "\n";
    out << "agents " << AgentFakeRemoveAllCount() << " " << AgentFakeRemoveAllStep() << "\n";
    out << "filetime " << s_fileTime << "\n";
    out << "seed " << s_seed[0] << " " << s_seed[1] << "\n";
    if (ui.initializeCalls) {
        uint8_t bytes[LOGIN_RECORD_BYTES];
        LoginRecordWrite(&ui.record, bytes);
        std::ofstream(folder + "/record.bin", std::ios::binary).write((const char*)bytes, sizeof(bytes));
    }
    {
        uint8_t table[256 * 4];
        for (uint32_t i = 0; i < 256; ++i)
            ByteStoreU32(table + 4 * i, g_hashTable[i]);
        std::ofstream(folder + "/hash.bin", std::ios::binary).write((const char*)table, sizeof(table));
    }
    {
        // The run's lines, not those of the reading below.
        std::lock_guard<std::mutex> lock(s_logLock);
        std::ofstream logOut(folder + "/log");
        for (const std::string& line : s_log)
            logOut << line << "\n";
    }
    if (g_startReadPrefs)
        out << "prefs.sortorder " << ReadLocalSortOrder() << "\n";
}

[[noreturn]] void Child(const std::string& folder, const std::vector<std::string>& args,
                        const std::function<void(const std::string&)>& setUp) {
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    if (!freopen((folder + "/err").c_str(), "w", stderr))
        _exit(120);
    DownloadFakeSetFolder(StartWide(folder).c_str());
    PrefSetMappingProc(UiPrefMapping);
    OsInputApiSet(StartKeysApi());
    LogSinkInstall(ChildSink);
    UiFakeSetRootFrameHook(OnRootFrame);
    std::vector<char*> argv = {const_cast<char*>("Tq")};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    OsSetCommandLine((int)argv.size() - 1, argv.data());
    if (setUp)
        setUp(folder);
    if (!g_startInstalledAt.empty()) {
        RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
        RegValueWriteString(key, u"Path", StartWide(g_startInstalledAt).c_str());
        RegKeyClose(key);
    }
    int status = StartupMain();
    WriteFacts(folder);
    fflush(stderr);
    exit(status);
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool g_startQuitAfterRoot = true;
bool g_startReadPrefs = true;
uint32_t g_startKeysHeld;
std::string g_startInstalledAt;

const PlatInputApi* StartKeysApi() {
    return &s_keysApi;
}

std::string StartTempFolder(const std::string& name) {
    const char* tmp = getenv("TEST_TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp/") + "start-" + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::u16string StartWide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string StartNarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

StartRun RunStart(const std::vector<std::string>& args, const std::function<void(const std::string&)>& setUp) {
    static int s_runs;
    StartRun run;
    run.folder = StartTempFolder("run" + std::to_string(++s_runs));
    fflush(nullptr);
    pid_t pid = fork();
    if (!pid)
        Child(run.folder, args, setUp);
    int status = 0;
    auto until = std::chrono::steady_clock::now() + CHILD_LIMIT;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "start-up child did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = Slurp(run.folder + "/err");
    std::istringstream log(Slurp(run.folder + "/log"));
    for (std::string line; std::getline(log, line);)
        run.log.push_back(line);
    std::istringstream facts(Slurp(run.folder + "/facts"));
    for (std::string line; std::getline(facts, line);) {
        size_t space = line.find(' ');
        run.facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return run;
}

int StartFind(const StartRun& run, const std::string& text, int from) {
    for (size_t i = (size_t)from; i < run.log.size(); ++i) {
        if (run.log[i].find(text) != std::string::npos)
            return (int)i;
    }
    return -1;
}

std::string StartPython(const std::string& script, const std::vector<std::string>& args, int* status) {
    std::string command = "/usr/bin/python3 " + script;
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof(buf), pipe))
        out += buf;
    int raw = pipe ? pclose(pipe) : -1;
    *status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}
