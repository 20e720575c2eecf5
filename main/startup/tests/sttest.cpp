/*
 * Runs the whole start-up in a forked child and hands the test what the run left behind. RunStart
 * forks; the child installs its input table, log sink and root frame hook, calls StartupMain, then
 * writes its log, facts and binary tables into the run's folder, where the parent reads them once
 * the child has ended. Inside the child, log lines trigger the one-time actions and the probes,
 * and the root frame hook starts the count of updates that leads to the quit. What the child
 * changes in the file-scope state stays in its own copy of memory, so it does not reach the next
 * run.
 */
#include "main/startup/tests/sttest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "chat/ctapi.h"
#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exetime.h"
#include "base/os/oscmd.h"
#include "base/os/osinput.h"
#include "base/os/osreg.h"
#include "base/os/osstr.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "composite/data/compositedata.h"
#include "base/rtl/hash.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "char/charcontext.h"
#include "char/charevent.h"
#include "char/charskill.h"
#include "const/constgame.h"
#include "download/download.h"
#include "download/fake/dnstartupfake.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtint.h"
#include "engine/model/fake/preload/mdlpreloadfake.h"
#include "engine/model/fake/startup/mdlstartupfake.h"
#include "engine/sound/fake/sndfake.h"
#include "main/startup/startup.h"
#include "main/startup/tests/stchild.h"
#include "net/filecli/fcsrvint.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcint.h"
#include "param/param.h"
#include "platform/window/api/platinputapi.h"
#include "pref/prconst.h"
#include "tests/support/testinput.h"
#include "tests/support/testprocess.h"
#include "ui/fake/uistartupfake.h"

namespace {

constexpr auto CHILD_LIMIT = std::chrono::seconds(60);
// A sound file the character module's probe plays (any id with a name).
constexpr uint32_t PROBE_SOUND_FILE = 175191;

// Guards s_log, which Keep fills from whichever thread logs and WriteFacts reads.
std::mutex s_logLock;
std::vector<std::string> s_log;

// An action tied to a piece of log text. The atomic flag is exchanged before the action runs, so
// two threads logging matching lines still run it once.
struct LineAction {
    std::string text;
    std::function<void()> action;
    std::atomic<bool> done{false};
};
// Held by pointer because the atomic member makes the struct immovable. ChildSink walks this list
// without a lock, so entries have to be added before other threads log.
std::vector<std::unique_ptr<LineAction>> s_lineActions;

// From the root frame to the end of the quit, every stand-in line first
// looks at what leaves no line of its own: whether the changed local
// setting is in the archive yet and whether the network layer runs. A
// change goes into the log before the line that saw it. Only the game
// context's thread logs stand-in lines then.
std::atomic<bool> s_probing;
// What the last probe saw. OnRootFrame fills these three before it sets s_probing, so only later
// changes are reported.
bool s_prefsWritten;
bool s_networkUp;
bool s_chatUp;

void Keep(const std::string& line) {
    std::lock_guard<std::mutex> lock(s_logLock);
    s_log.push_back(line);
}

// Reads the setting from the archive itself, not from the preference module's memory. A file that
// does not load gives 0xFFFFFFFE, which Probe takes as not written because it is not 2.
uint32_t LocalSortOrder() {
    HProfile profile = ProfileCreate();
    char16_t path[3];
    FileIdToName(3, path);
    uint32_t value = ProfileLoad(profile, path) ? ProfileGetUnsigned(profile, u"Prefs", u"CharSortOrder", 99, 0)
                                                : 0xFFFFFFFE;
    HandleClose(profile);
    return value;
}

// The chat's log holds the line the root put in until the chat stops.
bool ChatUp() {
    uint32_t index = 0, channel = 0;
    uint64_t fileTime = 0;
    return ChatLogGetEntry(&index, &channel, &fileTime) != nullptr;
}

void Probe() {
    bool written = LocalSortOrder() == 2;
    bool up = GcGetSendQueue() != nullptr;
    if (written != s_prefsWritten) {
        s_prefsWritten = written;
        Keep(written ? "Probe: local preferences written" : "Probe: local preferences gone");
    }
    if (up != s_networkUp) {
        s_networkUp = up;
        Keep(up ? "Probe: network started" : "Probe: network stopped");
    }
    if (ChatUp() != s_chatUp) {
        s_chatUp = !s_chatUp;
        Keep(s_chatUp ? "Probe: chat started" : "Probe: chat stopped");
    }
}

// The log sink of the child: it drops lines no test looks at, runs the matching actions, probes,
// and keeps the line last.
void ChildSink(int, const char16_t* text) {
    char line[1024];
    OsStrToNarrow(line, text, sizeof(line));
    // The engine agents, the composites and the diagnostics are the real
    // modules: the agents' removal at the quit, the composite data's load
    // and the caches' release, and the diagnostics' end count.
    if (!strstr(line, "stand-in") && !strstr(line, "Agents: remove all") && !strstr(line, "Diagnostics: ") &&
        !strstr(line, "Composite data loaded") && !strstr(line, "Composite caches emptied"))
        return;
    // No lock is held while an action runs, so one that logs can pass through here again; its flag
    // is already set by then and it does not start a second time.
    for (auto& a : s_lineActions) {
        if (strstr(line, a->text.c_str()) && !a->done.exchange(true))
            a->action();
    }
    if (s_probing) {
        Probe();
        // The last line that is probed. Later ones are kept without another look at the archive or
        // the network layer.
        if (strstr(line, "Sound stand-in: shut down"))
            s_probing = false;
    }
    Keep(line);
}

// The clock and the random generator's two seeds as they stood when the root frame was made;
// WriteFacts prints them after the run.
uint64_t s_fileTime;
uint32_t s_seed[2];
std::string s_rootProbe;

// A run quits after this many updates from the root frame on: how many
// frames it saw does not hang on how fast the machine was.
constexpr size_t QUIT_AFTER_UPDATES = 12;

void Quitter(const EventInfo*, const void*);

// The frame stamps of the updates after the root frame (performance
// counter), on the context's thread.
std::vector<uint64_t> s_updates;

void UpdateSeen(const EventInfo*, const void*) {
    s_updates.push_back(EventContextGetActive()->frameStamp);
    // Tested for equality, so the quit starts once even though updates keep coming while Quitter
    // waits for the listener.
    if (g_startQuitAfterRoot && s_updates.size() == QUIT_AFTER_UPDATES)
        Quitter(nullptr, nullptr);
}

// The window's messages, handed over from the root frame on.
std::mutex s_windowLock;
bool s_windowOpen;
size_t s_windowNext;

// Hands over the run's messages in order. With remove false the message stays, and the next call
// gives the same one; before the root frame there is none.
bool NextWindowMessage(PlatWndMsg* msg, bool remove) {
    std::lock_guard<std::mutex> lock(s_windowLock);
    if (!s_windowOpen || s_windowNext >= g_startWindowMessages.size())
        return false;
    *msg = {nullptr, g_startWindowMessages[s_windowNext].first, g_startWindowMessages[s_windowNext].second, 0};
    if (remove)
        ++s_windowNext;
    return true;
}

// Stays -1 when the run has no port check, which is how WriteFacts knows whether there is a thread
// to join.
int s_listener = -1;
std::thread s_listening;
std::atomic<bool> s_accepted;
std::atomic<bool> s_stopListening;
uint32_t s_quitWaits;

// Takes a single connection, closes it at once and ends. Accepting it is all the check needs;
// nothing is read.
void Listen() {
    while (!s_stopListening && !s_accepted) {
        pollfd p = {s_listener, POLLIN, 0};
        // The wait is cut off after 100 ms so that s_stopListening is noticed even when nobody
        // connects.
        if (poll(&p, 1, 100) > 0) {
            int peer = accept(s_listener, nullptr, nullptr);
            if (peer >= 0) {
                s_accepted = true;
                close(peer);
            }
        }
    }
}

void StartListening() {
    s_listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one at bind and getsockname reads it back. Runs
    // side by side therefore do not fight over a number.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (s_listener < 0 || bind(s_listener, (sockaddr*)&address, sizeof(address)) ||
        listen(s_listener, 4) || getsockname(s_listener, (sockaddr*)&address, &size))
        _exit(121);
    uint16_t port = ntohs(address.sin_port);
    // Where the download layer would have put the port the servers last
    // used; start-up hands the network layer what the file client says.
    FcSrvSetPortPair(port, port);
    s_listening = std::thread(Listen);
}

void Quitter(const EventInfo*, const void*) {
    // The game's connection is made on the socket threads: give it time.
    if (g_startPortCheck && !s_accepted && ++s_quitWaits < 100) {
        EvtSetTimer(0.1f, Quitter, 0);
        return;
    }
    // What a terminal's kill would do.
    kill(getpid(), SIGTERM);
}

// What the character module's installed calls reached once the root frame
// was made: the sound stand-in's record of a 3d sound the module played and
// stopped, and the names the model stand-in was asked to preload.
std::string s_charSounds;
size_t s_charPreloads;

// A sound at a point (message 167) that ends, a second one, which lets the
// first go, then the map's reset, which stops the second; then every skill
// preloads its effects' models.
void ProbeCharacterCalls() {
    // Plays made before this point belong to the start-up itself and are left out of the record.
    const size_t before = SndFakePlays().size();
    CharCliSoundPlay3d({12.0f, -3.0f, 0, 0}, PROBE_SOUND_FILE);
    // The last entry is the sound just played only as long as nothing else is recorded between
    // these two calls.
    SndFakeEndSound(SndFakePlays().back().sound);
    CharCliSoundPlay3d({12.0f, -3.0f, 0, 0}, PROBE_SOUND_FILE);
    CharCliAgentEventsReset(CharCliContextGet());
    for (size_t i = before; i < SndFakePlays().size(); ++i) {
        const SndFakePlay& p = SndFakePlays()[i];
        char text[96];
        if (p.kind == SndFakePlay::PLAY_3D)
            snprintf(text, sizeof(text), "play %s %u %g %g %g %g", StartNarrow(p.path).c_str(), p.flags,
                     p.position[0], p.position[1], p.position[2], p.rangeFactor);
        else
            snprintf(text, sizeof(text), "%s %d", p.kind == SndFakePlay::STOP ? "stop" : "other", p.value);
        // Entries are joined with "|", without one in front of the first. A closed sound is
        // written as the bare word, and the text built above is not used for it.
        s_charSounds += (s_charSounds.empty() ? "" : "|") +
                        (p.kind == SndFakePlay::CLOSED ? std::string("closed") : std::string(text));
    }
    // Skill 0 is left out; the loop covers 1 to SKILLS - 1.
    for (uint32_t skill = 1; skill < SKILLS; ++skill)
        SkillPreloadEffects(skill);
    // The whole list's size, with no earlier count taken off as is done for the sounds.
    s_charPreloads = ModelPreloadFakeNames().size();
}

// The hook called when the root frame is made. It first records the state of that moment, then
// changes a setting and starts the chat, and only then turns on the probes, the update count and
// the window messages.
void OnRootFrame() {
    s_fileTime = TimeGetFileTime();
    // The generator keeps its seeds first.
    auto* generator = static_cast<const uint32_t*>(PropContextGet()->slots[PROP_SLOT_RANDOM]);
    s_seed[0] = generator[0];
    s_seed[1] = generator[1];
    // A local setting the user changed: written at the quit.
    StartChildChangeSetting();
    // Read after the change, so a setting that went to the archive at once would show as 1 in
    // s_rootProbe, and not as a later probe line.
    s_prefsWritten = LocalSortOrder() == 2;
    s_networkUp = GcGetSendQueue() != nullptr;
    // The chat as the interface's start leaves it (its stand-in starts none).
    ChatStartup();
    ChatLogAdd(u"root", 0);
    s_chatUp = ChatUp();
    // Preferences first, network second: "0 1" means the change is not in the archive yet and the
    // network layer runs.
    s_rootProbe = std::to_string(s_prefsWritten) + " " + std::to_string(s_networkUp);
    ProbeCharacterCalls();
    // Set after the starting states are known and the character probe is over, so lines logged by
    // that probe are kept without a look at the archive.
    s_probing = true;
    EvtRegisterHandler(EVENT_UPDATE, UpdateSeen, 0);
    {
        std::lock_guard<std::mutex> lock(s_windowLock);
        s_windowOpen = true;
    }
    // A replay makes no connection here, whatever the port check says.
    if (g_startPortCheck && !EvtIsPlayback()) {
        NetAddress loopback{};
        ExeAddrParse(&loopback, u"127.0.0.1", 0);
        uint8_t header[GC_GAME_HEADER_BYTES] = {};
        GcGameConnect(1, &loopback, sizeof(header), header);
    }
}

// Quiet but for the window messages and the modifier keys the test holds.
const PlatInputApi s_keysApi = [] {
    // Starts from a copy of the quiet table, so the entries not replaced below keep their quiet
    // behaviour.
    PlatInputApi api = s_testQuietInputApi;
    api.nextMessage = NextWindowMessage;
    // The virtual keys of Shift, Control and Alt are 0x10, 0x11 and 0x12. Control shifts by 0x11 -
    // 0x10 = 1 and so tests bit 1 of the held keys.
    api.keyIsDown = [](uint32_t vKey) { return (g_startKeysHeld & (1u << (vKey - 0x10))) != 0; };
    return api;
}();

// For use after StartupMain has returned: it opens the archive anew through the download layer and
// shuts that down again. 0xFFFFFFFF means the archive did not open, 0xFFFFFFFE that the file did
// not load.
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

// Writes one fact a line, a key and then its values. RunStart splits at the first space, so a key
// must not hold one.
void WriteFacts(const std::string& folder) {
    std::ofstream out(folder + "/facts");
    const DownloadFakeRecord& dn = DownloadFakeGet();
    // The five values run together without spaces, so the test compares them as one string.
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
    // Counts of the limits 60 and 0, then of all limits set: 60, 0, 60 gives "2 1 3".
    uint32_t limit60 = 0, limit0 = 0;
    for (uint32_t fps : ui.frameRateLimits) {
        limit60 += fps == 60;
        limit0 += fps == 0;
    }
    out << "ui.limits " << limit60 << " " << limit0 << " " << ui.frameRateLimits.size() << "\n";
    const ModelFakeRecord model = ModelFakeGet();
    out << "model " << model.keepUnused << " " << model.forceDetail << " " << model.forceFullDetail << " "
        << model.shutdownCalls << "\n";
    out << "model.effects " << model.effectsFileId << " " << model.effectsCalls << "\n";
    const SndFakeRecord& snd = SndFakeGet();
    out << "snd.device " << snd.device << "\n";
    out << "snd.vars " << snd.varKeys.size() << "\n";
    // The two name lengths are printed side by side, so 2 and 2 read "22"; the second value says
    // whether the names differ.
    out << "snd.files " << StartNarrow(snd.categories).size() << StartNarrow(snd.settings).size() << " "
        << (snd.categories != snd.settings) << "\n";
    out << "snd.init " << snd.initializeCalls << " " << snd.shutdownCalls << "\n";
    {
        // The agents' removals and the flush of the last.
        std::lock_guard<std::mutex> lock(s_logLock);
        // The flush value is overwritten by each removal line, so the last one is reported. It
        // stays 9 when no line was found.
        uint32_t removals = 0;
        unsigned flush = 9;
        for (const std::string& line : s_log) {
            const char* at = strstr(line.c_str(), "Agents: remove all");
            if (at && sscanf(at, "Agents: remove all, flush %u", &flush) == 1)
                ++removals;
        }
        out << "agents " << removals << " " << flush << "\n";
        // The composites' start and stop.
        uint32_t loads = 0, stops = 0;
        for (const std::string& line : s_log) {
            loads += strstr(line.c_str(), "Composite data loaded") != nullptr;
            stops += strstr(line.c_str(), "Composite caches emptied") != nullptr;
        }
        out << "composite " << loads << " " << stops << "\n";
    }
    out << "snd.active";
    for (uint32_t active : snd.active)
        out << " " << active;
    out << "\n";
    out << "probe.root " << s_rootProbe << "\n";
    out << "char.sounds " << s_charSounds << "\n";
    out << "char.preloads " << s_charPreloads << "\n";
    out << "model.preload.updates " << ModelPreloadFakeUpdates() << "\n";
    // One gap needs two stamps. With fewer updates the "frames" fact is missing altogether.
    if (s_updates.size() >= 2) {
        auto gap = [](uint64_t a, uint64_t b) {
            // Counter ticks to microseconds, multiplied first to keep the fraction: 160000 ticks
            // at 10000000 a second give 16000.
            return (long long)((b - a) * 1000000 / ExePerfCounterFrequency());
        };
        long long least = gap(s_updates[0], s_updates[1]);
        for (size_t i = 2; i < s_updates.size(); ++i)
            least = std::min(least, gap(s_updates[i - 1], s_updates[i]));
        // n stamps have n - 1 gaps between them, so twelve updates are divided by 11.
        long long mean = gap(s_updates.front(), s_updates.back()) / (long long)(s_updates.size() - 1);
        out << "frames " << s_updates.size() << " " << mean << " " << least << "\n";
    }
    if (s_listener >= 0) {
        // Set before the join, or a listener nobody reached would never end. The join itself is
        // needed too: a thread object still joinable when exit destroys it ends the process
        // through std::terminate.
        s_stopListening = true;
        s_listening.join();
        out << "port.accepted " << (s_accepted ? 1 : 0) << "\n";
    }
    {
        // The password the command line gave, where start-up could keep it
        // after the login took it; the other arguments stay.
        const std::string line = StartNarrow(OsGetCommandLine());
        // A null and an empty string both count as not kept. A run that dropped the password but
        // left the other arguments alone reads "0 0 1".
        const char16_t* option = ParamGetString(45);
        out << "password.kept " << (line.find("secret") != std::string::npos) << " "
            << (option && option[0] ? 1 : 0) << " " << (line.find("pat@example.test") != std::string::npos) << "\n";
    }
    out << "filetime " << s_fileTime << "\n";
    out << "seed " << s_seed[0] << " " << s_seed[1] << "\n";
    // Without an interface start there is no login record, and record.bin is not made.
    if (ui.initializeCalls) {
        uint8_t bytes[LOGIN_RECORD_BYTES];
        LoginRecordWrite(&ui.record, bytes);
        std::ofstream(folder + "/record.bin", std::ios::binary).write((const char*)bytes, sizeof(bytes));
    }
    {
        uint8_t table[256 * 4];
        // Stored through ByteStoreU32 four bytes apart, entry 1 at offset 4, which makes 1024
        // bytes in all.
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
    // Stands outside the block above because this reading can log, and Keep takes the same lock,
    // which is not recursive.
    if (g_startReadPrefs)
        out << "prefs.sortorder " << ReadLocalSortOrder() << "\n";
}

// The child's whole life, from the fork to exit; it never returns into the test. Everything
// installed here has to be in place before StartupMain runs.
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
    // The pointers lead into args itself, which stays alive because this function ends the
    // process.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The closing null is not counted: two arguments make four entries and a count of 3.
    OsSetCommandLine((int)argv.size() - 1, argv.data());
    // The composite data every start loads, as the start-up files bring it:
    // an empty list, written once the download layer holds the archive.
    StartOnLine("Download stand-in: start", [] {
        HFile file = FileOpenId(COMPOSITE_DATA_FILE_ID, FILE_OPEN_WRITE, nullptr);
        if (file) {
            const uint8_t noRaces = 0;
            FileWrite(file, &noRaces, 1);
            HandleClose(file);
        }
    });
    // Comes after the defaults above, so a set-up may replace them, and before the checks below,
    // which read globals it may have set. The listener thread is also made later and so inherits a
    // dropped write override.
    if (setUp)
        setUp(folder);
    if (g_startPortCheck)
        StartListening();
    if (!g_startInstalledAt.empty()) {
        RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
        RegValueWriteString(key, u"Path", StartWide(g_startInstalledAt).c_str());
        RegKeyClose(key);
    }
    int status = StartupMain();
    // Reached only when StartupMain returns. A child that dies earlier leaves no facts, and the
    // test sees an empty map.
    WriteFacts(folder);
    fflush(stderr);
    exit(status);
}

// A file that is missing gives an empty string, so a child that died early yields an empty log,
// not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The defaults of a run. Set in RunStart's set-up, a change lives in that child alone; set in the
// test process, it carries over to later runs until put back.
bool g_startQuitAfterRoot = true;
bool g_startReadPrefs = true;
uint32_t g_startKeysHeld;
std::string g_startInstalledAt;
std::vector<std::pair<uint32_t, uint64_t>> g_startWindowMessages;
bool g_startPortCheck;

// Several entries may match one line; they run in the order they were added.
void StartOnLine(const std::string& text, std::function<void()> action) {
    auto entry = std::make_unique<LineAction>();
    entry->text = text;
    entry->action = std::move(action);
    s_lineActions.push_back(std::move(entry));
}

namespace {

// Opens the run's archive, makes it the default, runs fn and closes it again. A failed opening
// returns from here without calling fn, and the caller goes on.
void WithArchive(const std::string& folder, const std::function<void()>& fn) {
    const std::string path = folder + "/Tq.dat";
    int error = 0;
    HArchive archive = ArchiveOpen(StartWide(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    // FileOpenId and ProfileSave are given no archive by the callers' functions, so they depend on
    // this default.
    ArchiveSetDefault(archive);
    fn();
    ArchiveSetAutoFlush(archive, true);
    HandleClose(archive);
    // Waits before returning, so that the next opening of the same file, such as the start's own,
    // does not run into this one.
    TestWaitUnlocked(path);
}

}  // namespace

void StartWriteArchiveFile(const std::string& folder, uint32_t fileId, const std::string& bytes) {
    WithArchive(folder, [&] {
        int error = 0;
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        // On failure this leaves the lambda only; WithArchive still closes the archive.
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    });
}

void StartWriteLocalPrefs(const std::string& folder,
                          const std::vector<std::pair<std::u16string, std::u16string>>& keys) {
    WithArchive(folder, [&] {
        // A new profile that is not loaded from the file first, so what is saved holds the given
        // keys alone.
        HProfile profile = ProfileCreate();
        for (const auto& [key, value] : keys)
            ProfileSetString(profile, u"Prefs", key.c_str(), value.c_str(), 0);
        char16_t path[3];
        FileIdToName(3, path);
        EXPECT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    });
}

// Needs calling before the threads it should cover are made, since Linux keeps capabilities per
// thread.
bool StartDropWriteOverride() {
    // An ordinary user is taken to have no such override, so there is nothing to drop.
    if (geteuid() != 0)
        return true;
    // Process id 0 means the calling thread. Version 3 of the interface uses two data blocks of 32
    // capabilities each.
    __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &head, data))
        return false;
    // These are capabilities 1 and 2, so the mask is 2 | 4 = 6 and lies in the first block. The
    // rest were read by capget and are written back as they were.
    uint32_t drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~drop;
    // Cleared here as well, since a thread may raise again whatever is still permitted.
    data[0].permitted &= ~drop;
    data[0].inheritable &= ~drop;
    return syscall(SYS_capset, &head, data) == 0;
}

const PlatInputApi* StartKeysApi() {
    return &s_keysApi;
}

// The process id keeps test processes apart. Removing the folder first clears what an earlier
// process with the same id may have left.
std::string StartTempFolder(const std::string& name) {
    const char* tmp = getenv("TEST_TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp/") + "start-" + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Copies character by character without decoding, so it holds for ASCII text only.
std::u16string StartWide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Keeps the low byte of each unit, which is exact for ASCII only.
std::string StartNarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

StartRun RunStart(const std::vector<std::string>& args, const std::function<void(const std::string&)>& setUp) {
    // Numbers the runs of this process, so each has a folder of its own and earlier results stay
    // readable.
    static int s_runs;
    StartRun run;
    run.folder = StartTempFolder("run" + std::to_string(++s_runs));
    // Empties the buffers before the fork; otherwise the child, which ends through exit, would
    // print the copied output again.
    fflush(nullptr);
    pid_t pid = fork();
    if (!pid)
        Child(run.folder, args, setUp);
    int status = TestWaitChild(pid, CHILD_LIMIT, "start-up child");
    // A child ended by a signal gives 128 plus its number, as a shell does: SIGTERM, 15, reads
    // 143.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = Slurp(run.folder + "/err");
    std::istringstream log(Slurp(run.folder + "/log"));
    for (std::string line; std::getline(log, line);)
        run.log.push_back(line);
    std::istringstream facts(Slurp(run.folder + "/facts"));
    for (std::string line; std::getline(facts, line);) {
        // "port.accepted 1" becomes the key "port.accepted" with the value "1". A line without a
        // space gets an empty value, and a repeated key keeps the last.
        size_t space = line.find(' ');
        run.facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return run;
}

// The search includes the line at from, so continuing after a hit needs its index plus one. A
// negative from becomes a huge index and gives -1 as well.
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
    // Reads to the end before pclose, so the script can finish writing. Lines longer than the
    // buffer arrive in pieces and are joined again.
    while (pipe && fgets(buf, sizeof(buf), pipe))
        out += buf;
    // The status is the script's exit code, or -1 when the pipe did not open or a signal ended the
    // command.
    int raw = pipe ? pclose(pipe) : -1;
    *status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}
